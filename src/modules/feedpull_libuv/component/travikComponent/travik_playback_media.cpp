// The mobile recorders' playback stream: packets, time steps, sinks, texts.
#include "travik_playback_media.h"

#include <cstdio>
#include <cstring>

#include "data_type/codec_type.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "json_escape.h"
#include "module.h"
#include "travik_media.h"

namespace {

#define PB_HEADER_LEN ((int)sizeof(TRAVIK_PLAYBACK_PACKET_HEADER))
// The bytes of a video-header packet's length field: 32, big-endian.
#define SYNC_LEN_OFFSET 6

// Reads field by field in wire order, big-endian. The two flags, audio length and meta length take
// 2 bytes each, which puts the video length at offset 6, where isSyncAt looks for it.
void decodePacketHeader(const uint8_t *buf, TRAVIK_PLAYBACK_PACKET_HEADER *h)
{
    TRAVIK_READER r = travik_reader(buf, PB_HEADER_LEN);
    h->flag[0] = (uint8_t)travik_be(&r, 1);
    h->flag[1] = (uint8_t)travik_be(&r, 1);
    h->audio_len = (uint16_t)travik_be(&r, 2);
    h->meta_len = (uint16_t)travik_be(&r, 2);
    h->video_len = travik_be(&r, 4);
}

// The caller must have TRAVIK_PB_VIDEO_HEADER_LEN bytes ready, since this decoding can't resume
// halfway. The reserved bytes are zeroed rather than copied from the stream.
void decodeVideoHeader(const uint8_t *buf, TRAVIK_PLAYBACK_VIDEO_HEADER *h)
{
    TRAVIK_READER r = travik_reader(buf, TRAVIK_PB_VIDEO_HEADER_LEN);
    h->ch = (uint8_t)travik_be(&r, 1);
    h->type = (uint8_t)travik_be(&r, 1);
    h->msec = (uint16_t)travik_be(&r, 2);
    h->sec = travik_be(&r, 4);
    h->seq = travik_be(&r, 4);
    h->time_zone = (int16_t)travik_be(&r, 2);
    h->day_light_saving = (uint8_t)travik_be(&r, 1);
    h->codec_type = (uint8_t)travik_be(&r, 1);
    h->width = (uint16_t)travik_be(&r, 2);
    h->height = (uint16_t)travik_be(&r, 2);
    h->size = travik_be(&r, 4);
    h->event_flag = travik_be(&r, 4);
    h->title_len = (uint8_t)travik_be(&r, 1);
    memset(h->resv, 0, sizeof h->resv);
}

// Tests the first flag and the video length together, as the flag byte alone could easily turn up
// inside payload data. Needs PB_HEADER_LEN readable bytes at p.
int isSyncAt(const uint8_t *p)
{
    TRAVIK_READER r = travik_reader(p + SYNC_LEN_OFFSET, 4);
    return p[0] == TRAVIK_PB_FLAG_VIDEO_HEADER && travik_be(&r, 4) == TRAVIK_PB_VIDEO_HEADER_LEN;
}

// Checks one packet header and picks the state for what follows it. Returns 0 while the header is
// incomplete, -1 when the lengths can't be right, otherwise the header's size. The limits checked
// here are what let the payload states copy into the session's buffers without checking again.
int packetHeader(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len)
{
    if (len < PB_HEADER_LEN)
        return 0;
    TRAVIK_PLAYBACK_PACKET_HEADER h;
    decodePacketHeader(buf, &h);
    if ((h.audio_len != 0 && (h.audio_len < 2 || h.audio_len > TRAVIK_PB_MAX_AUDIO_LEN)) ||
        h.meta_len > TRAVIK_PB_MAX_META_LEN || h.video_len > TRAVIK_PB_MAX_VIDEO_LEN) {
        // An audio block carries its channel and codec bytes, so fewer than 2 is as wrong as too many.
        printf("playback packet lengths out of range: audio %u meta %u video %u\n", h.audio_len, h.meta_len,
               h.video_len);
        return -1;
    }
    // An empty packet has no payload to wait for, so the state stays at the packet header and the
    // stored header is left alone.
    if (h.audio_len == 0 && h.meta_len == 0 && h.video_len == 0)
        return PB_HEADER_LEN;
    s->playback_packet_header = h;
    // The flag is tested before the lengths, because a video header travels in the video length
    // field and would otherwise be taken for picture data.
    if (h.flag[0] == TRAVIK_PB_FLAG_VIDEO_HEADER) {
        if (h.video_len != TRAVIK_PB_VIDEO_HEADER_LEN) {
            printf("playback video header of %u bytes, not %d\n", h.video_len, TRAVIK_PB_VIDEO_HEADER_LEN);
            return -1;
        }
        s->parsingState = THREAD_RECV_STEP_VIDEO_HEADER;
        // A new video header starts a new frame, so pieces of a frame that never got its end flag
        // are discarded here.
        s->frame_read = 0;
        s->frameDropped = 0;
    } else if (h.audio_len) {
        s->parsingState = THREAD_RECV_STEP_AUDIO_DATA;
    } else if (h.meta_len) {
        s->parsingState = THREAD_RECV_STEP_META_DATA;
    } else {
        s->parsingState = THREAD_RECV_STEP_VIDEO_DATA;
    }
    // payload() counts from here; a leftover count would shift the next copy and end the payload
    // early.
    s->packet_read = 0;
    return PB_HEADER_LEN;
}

// Copies up to the rest of a payload of size bytes into dst; 1 when complete.
int payload(LIBTRAVIK_INFO_STRU *s, uint8_t *dst, uint32_t size, const uint8_t *buf, int len, int *used)
{
    // packet_read never passes size, so this can't wrap. For a payload of 1000 bytes with 600
    // already in and 500 buffered, want is 400: those are taken, the payload is complete, and the
    // other 100 bytes are left for the next packet header.
    uint32_t want = size - s->packet_read;
    uint32_t n = (uint32_t)len < want ? (uint32_t)len : want;
    // A null dst still advances the count, which is how a dropped frame's bytes are skipped
    // without losing packet alignment.
    if (dst)
        memcpy(dst + s->packet_read, buf, n);
    s->packet_read += n;
    *used = (int)n;
    return s->packet_read == size;
}

// Collects one frame from several packets. frame_read counts the bytes of finished pieces and
// packet_read the position inside the current piece, so the copy goes to frame_data + frame_read +
// packet_read.
int videoData(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len)
{
    const TRAVIK_PLAYBACK_PACKET_HEADER &h = s->playback_packet_header;
    // Checked against the whole announced piece before its first byte is copied. frame_read moves
    // only when a piece is complete, so repeated calls for the same piece give the same answer.
    // The 64-bit sum can't wrap.
    if (!s->frameDropped && (uint64_t)s->frame_read + h.video_len > MAX_FRAME_SIZE) {
        // Its pieces go by uncopied up to the frame's last one.
        printf("playback frame of ch %d passes %d bytes, dropped\n", s->playback_video_header.ch, MAX_FRAME_SIZE);
        s->frameDropped = 1;
    }
    int used;
    uint8_t *dst = s->frameDropped ? NULL : s->frame_data + s->frame_read;
    if (!payload(s, dst, h.video_len, buf, len, &used))
        return used;
    if (!s->frameDropped)
        s->frame_read += h.video_len;
    // Only the end flag delivers the frame; other pieces just return to the packet header with
    // frame_read kept for the next one.
    if (h.flag[0] == TRAVIK_PB_FLAG_FRAME_END) {
        int ch = s->playback_video_header.ch;
        if (!s->frameDropped && ch >= MAX_TRAVIK_CHANNEL_NUM)
            printf("playback video ch %d out of range, frame dropped\n", ch);
        else if (!s->frameDropped) {
            // Records the frame's time as the channel's sync point, which later audio blocks of
            // that channel are timed from. The range check above protects the per-channel arrays
            // it writes.
            travik_playback_video_time_calibration(s, ch);
            travik_playback_process_videoframe(s, s->frame_data, s->frame_read);
        }
        s->frame_read = 0;
        s->frameDropped = 0;
    }
    s->parsingState = THREAD_RECV_STEP_PACKET_HEADER;
    return used;
}

// Gathers the block across reads, then splits off its first two bytes, channel and codec.
// packetHeader let through no non-zero length under 2, so both bytes exist and size - 2 can't
// wrap.
int audioData(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len)
{
    const uint32_t size = s->playback_packet_header.audio_len;
    int used;
    if (!payload(s, s->audio_data, size, buf, len, &used))
        return used;
    // Set before the channel check, so a dropped block still leaves the parser at the next packet
    // header.
    s->parsingState = THREAD_RECV_STEP_PACKET_HEADER;
    s->playback_audio_header.ch = s->audio_data[0];
    s->playback_audio_header.codec = s->audio_data[1];
    int ch = s->audio_data[0];
    if (ch >= MAX_TRAVIK_CHANNEL_NUM) {
        printf("playback audio ch %d out of range, block dropped\n", ch);
        return used;
    }
    travik_playback_audio_time_calibration(s, ch, (int)size);
    travik_playback_process_audioframe(s, s->audio_data + 2, size - 2);
    return used;
}

int metaData(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len)
{
    const uint32_t size = s->playback_packet_header.meta_len;
    int used;
    if (!payload(s, s->meta_data, size, buf, len, &used))
        return used;
    s->parsingState = THREAD_RECV_STEP_PACKET_HEADER;
    travik_playback_process_metaframe(s, s->meta_data, (int)size);
    return used;
}

// Sends one JSON text (without its NUL) and prints it.
void sendText(int msgID, const char *text, int n, int print)
{
    // n is snprintf's result: negative on an error, and the length the full text would have had
    // when it didn't fit. The clamp below keeps the send within the characters really written.
    if (n <= 0)
        return;
    if (n >= TRAVIK_META_TEXT_LEN)
        n = TRAVIK_META_TEXT_LEN - 1;
    if (print)
        printf("%.*s\n", n, text);
    feedpull_vorxSendMessage(MODULE_MAIN, msgID, n, const_cast<char *>(text));
}

// The escaped network ID of the session for a META text.
const char *clientText(const LIBTRAVIK_INFO_STRU *s, char *out, int size)
{
    // The copy is terminated by force, so escaping stops inside the field even if the ID fills all
    // of it.
    char id[sizeof s->networkID];
    memcpy(id, s->networkID, sizeof id);
    id[sizeof id - 1] = '\0';
    jsonEscape(out, size, id, size - 1);
    return out;
}

}  // namespace

// Playback takes the recorder's time as it stands, so the offsets are 0 and only the sync point
// changes.
void travik_playback_video_time_calibration(LIBTRAVIK_INFO_STRU *s, int ch)
{
    s->video_sync_sec[ch] = s->playback_video_header.sec;
    s->video_sync_msec[ch] = s->playback_video_header.msec;
    s->video_diff_sec[ch] = 0;
    s->video_diff_msec[ch] = 0;
}

// Audio blocks carry no time of their own, so one is derived from the channel's last video frame
// plus the audio length added up since. audioLen includes the channel and codec bytes, which are
// taken off before the length is turned into milliseconds.
void travik_playback_audio_time_calibration(LIBTRAVIK_INFO_STRU *s, int ch, int audioLen)
{
    TRAVIK_PLAYBACK_AUDIO_HEADER *a = &s->playback_audio_header;
    const uint32_t vsec = s->video_sync_sec[ch], vmsec = s->video_sync_msec[ch];
    if (vsec == 0 && vmsec == 0) {
        printf("Audio before Video, No time to sync.\n");
        return;
    }
    // Still the same video frame as for the previous block: the offset grows by this block's
    // duration and whole seconds are carried over. An offset of 960 ms plus a block of 80 ms
    // becomes 1 s and 40 ms.
    if (s->audio_sync_sec[ch] == vsec && s->audio_sync_msec[ch] == vmsec) {
        s->audio_diff_msec[ch] += (audioLen - 2) * 1000 / TRAVIK_PB_AUDIO_RATE;
        s->audio_diff_sec[ch] += s->audio_diff_msec[ch] / 1000;
        s->audio_diff_msec[ch] %= 1000;
    } else {
        // A newer video frame restarts the offset, so rounding errors and drift don't build up
        // beyond one frame. The first block after it gets the frame's own time.
        s->audio_sync_sec[ch] = vsec;
        s->audio_sync_msec[ch] = vmsec;
        s->audio_diff_sec[ch] = 0;
        s->audio_diff_msec[ch] = 0;
    }
    // Both parts can be up to 999 ms, so their sum may need another carry: 900 + 250 gives 1150,
    // which is one more second and 150 ms.
    uint64_t ms = (uint64_t)vmsec + (uint64_t)s->audio_diff_msec[ch];
    a->sec = (uint32_t)(vsec + (uint64_t)s->audio_diff_sec[ch] + ms / 1000);
    a->msec = (uint16_t)(ms % 1000);
}

// The frame goes into the ring first and the notice follows, so a receiver never hears of a block
// that wasn't written. A refused frame is neither announced nor counted, and the result is 0 all
// the same, so parsing goes on.
int travik_playback_process_videoframe(LIBTRAVIK_INFO_STRU *s, const uint8_t *data, uint32_t len)
{
    const TRAVIK_PLAYBACK_VIDEO_HEADER &h = s->playback_video_header;
    if (h.ch >= MAX_TRAVIK_CHANNEL_NUM)
        return 0;
    RTSPC_STREAM_DATA n;
    if (travik_writeFrame(data, len, 1, TRAVIKPB_STREAM_MSG_MARKER, travik_playback_key(s->sessionID, h.ch), h.type,
                          h.sec, h.msec, &n) != 0)
        return 0;
    n.videoWidth = h.width;
    n.videoHeight = h.height;
    n.framerate = TRAVIK_VIDEO_FRAMERATE;
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_TRAVIKPB_VIDEO, (int)sizeof n, reinterpret_cast<char *>(&n));
    travik_countVideo(&s->StreamInfo[h.ch][0], len, h.width, h.height);
    // One position text per change of the recorder's second, not per frame. video_sec belongs to
    // the session, so all its channels share it.
    if (h.sec != s->video_sec) {
        char text[TRAVIK_META_TEXT_LEN];
        int k = snprintf(text, sizeof text, "{ \"session\":%d, \"datetime\":%d }", s->sessionID, (int)h.sec);
        sendText(FDPL_MAIN_TRAVIKPB_TIMESTAMP, text, k, 1);
        s->video_sec = h.sec;
    }
    return 0;
}

// Uses the time that travik_playback_audio_time_calibration left in the audio header, so that call
// must come first. data starts after the channel and codec bytes.
int travik_playback_process_audioframe(LIBTRAVIK_INFO_STRU *s, const uint8_t *data, uint32_t len)
{
    const TRAVIK_PLAYBACK_AUDIO_HEADER &a = s->playback_audio_header;
    if (a.ch >= MAX_TRAVIK_CHANNEL_NUM)
        return 0;
    RTSPC_STREAM_DATA n;
    if (travik_writeFrame(data, len, 0, TRAVIKPB_STREAM_MSG_MARKER, travik_playback_key(s->sessionID, a.ch),
                          FRAME_TYPE_G711, a.sec, a.msec, &n) != 0)
        return 0;
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_TRAVIKPB_AUDIO, (int)sizeof n, reinterpret_cast<char *>(&n));
    travik_countAudio(&s->StreamInfo[a.ch][0], len);
    return 0;
}

// The first two bytes are type and channel, the rest depends on the type. Its values are
// little-endian, unlike the packet and video headers. Unknown types need 0 bytes and fall through
// without effect.
void travik_playback_process_metaframe(LIBTRAVIK_INFO_STRU *s, const uint8_t *data, int len)
{
    if (len < 2)
        return;
    const int type = data[0], ch = data[1];
    TRAVIK_READER r = travik_reader(data + 2, len - 2);
    // Meta packets are stamped with the second of the latest video header.
    const uint32_t now = s->playback_video_header.sec;
    char client[6 * sizeof s->networkID + 1];
    char text[TRAVIK_META_TEXT_LEN];
    int need = type == META_TYPE_GPS ? (int)sizeof(GPS_REV_DATA)
               : type == META_TYPE_GS ? (int)sizeof(G_SENSOR_REV_DATA)
               : type == META_TYPE_MOTION ? (int)sizeof(GRID_DATA)
                                          : 0;
    if (len - 2 < need) {
        // Only what the packet carries is read.
        printf("meta type %d of %d bytes too short, ignored\n", type, len - 2);
        return;
    }
    if (type == META_TYPE_GPS) {
        // At most one GPS text goes out per video second; further packets with the same second are
        // ignored. G-sensor data has its own marker, so the two don't suppress each other.
        if (now == s->meta_gps_sec)
            return;
        s->meta_gps_sec = now;
        // Each read moves the reader on, so these statements must keep the wire order.
        GPS_REV_DATA g;
        g.gps_utc_date = travik_le(&r, 4);
        g.gps_utc_time = travik_le(&r, 4);
        g.gps_lat = travik_le(&r, 4);
        g.gps_lon = travik_le(&r, 4);
        g.gps_speed = (uint16_t)travik_le(&r, 2);
        g.gps_course = (uint16_t)travik_le(&r, 2);
        g.gps_mag = (uint16_t)travik_le(&r, 2);
        g.gps_mag_ew = (uint8_t)travik_le(&r, 1);
        g.gps_valid = (uint8_t)travik_le(&r, 1);
        g.gps_lat_sn = (uint8_t)travik_le(&r, 1);
        g.gps_lon_ew = (uint8_t)travik_le(&r, 1);
        g.gps_mode = (uint8_t)travik_le(&r, 1);
        g.gps_speed_unit = (uint8_t)travik_le(&r, 1);
        g.gps_format = (uint8_t)travik_le(&r, 1);
        int n = snprintf(text, sizeof text,
                         "{\"client\":\"%s\",\"session\":\"%d\",\"datetime\":\"%d\",\"type\":\"gps\",\"date\":%u,"
                         "\"time\":%u,\"lat\":%u,\"lon\":%u,\"speed\":%u,\"course\":%u,\"mag\":%u,\"mag_ew\":%u,"
                         "\"valid\":%u,\"lat_sn\":%u,\"lon_ew\":%u,\"mode\":%u,\"speed_unit\":%u,\"format\":%u}",
                         clientText(s, client, (int)sizeof client), s->sessionID, (int)now, g.gps_utc_date,
                         g.gps_utc_time, g.gps_lat, g.gps_lon, g.gps_speed, g.gps_course, g.gps_mag, g.gps_mag_ew,
                         g.gps_valid, g.gps_lat_sn, g.gps_lon_ew, g.gps_mode, g.gps_speed_unit, g.gps_format);
        sendText(FDPL_MAIN_TRAVIKPB_META, text, n, 0);
    } else if (type == META_TYPE_GS) {
        if (now == s->meta_gs_sec)
            return;
        s->meta_gs_sec = now;
        // Three pairs of value and direction, for x, y and z in that order.
        unsigned v[6];
        for (unsigned &x : v)
            x = travik_le(&r, 1);
        int n = snprintf(text, sizeof text,
                         "{\"client\":\"%s\",\"session\":\"%d\",\"datetime\":\"%d\",\"type\":\"gs\",\"gs_x_val\":%u,"
                         "\"gs_x_dir\":%u,\"gs_y_val\":%u,\"gs_y_dir\":%u,\"gs_z_val\":%u,\"gs_z_dir\":%u}",
                         clientText(s, client, (int)sizeof client), s->sessionID, (int)now, v[0], v[1], v[2], v[3],
                         v[4], v[5]);
        sendText(FDPL_MAIN_TRAVIKPB_META, text, n, 0);
    } else if (type == META_TYPE_MOTION) {
        unsigned w = travik_le(&r, 1), hgt = travik_le(&r, 1);
        if (w != TRAVIK_GRID_WIDTH && hgt != TRAVIK_GRID_HEIGHT)
            printf("ch %d, gd->gridWidth = %d, gd->gridHeight = %d\n", ch, (int)w, (int)hgt);
    }
}

// One parser step: returns the bytes used, 0 when more are needed, or -1 when the session must be
// closed. The states run from a packet header to its payload and back, and the caller calls again
// while bytes are left.
int travik_playback_process_packet(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len)
{
    if (len <= 0)
        return 0;
    switch (s->parsingState) {
    case THREAD_RECV_STEP_SYNC_HEADER: {
        if (len < PB_HEADER_LEN)
            return 0;
        int at = -1;
        // Every offset with a full header's worth of bytes behind it is tried, and the first match
        // wins.
        for (int i = 0; i + PB_HEADER_LEN <= len && at < 0; i++)
            if (isSyncAt(buf + i))
                at = i;
        if (at < 0) {
            printf("Heaer not found, skip %d bytes\n", len - (PB_HEADER_LEN - 1));
            // The last PB_HEADER_LEN - 1 bytes are kept, since a header may begin there and end in
            // the next read. At least one byte is skipped, so the search always moves on.
            return len - (PB_HEADER_LEN - 1);
        }
        s->parsingState = THREAD_RECV_STEP_PACKET_HEADER;
        if (at > 0) {
            printf("Found header at offset %d\n", at);
            // Only the bytes before the header are used up; the next call finds it at the start of
            // its buffer. At offset 0 the header is parsed right away, because returning 0 would
            // mean waiting for more data.
            return at;
        }
        return packetHeader(s, buf, len);
    }
    case THREAD_RECV_STEP_PACKET_HEADER:
        return packetHeader(s, buf, len);
    case THREAD_RECV_STEP_VIDEO_HEADER:
        // The video header is decoded in one go and so waits until it is complete, whereas the
        // data states below take whatever has arrived.
        if (len < TRAVIK_PB_VIDEO_HEADER_LEN)
            return 0;
        decodeVideoHeader(buf, &s->playback_video_header);
        s->parsingState = THREAD_RECV_STEP_PACKET_HEADER;
        return TRAVIK_PB_VIDEO_HEADER_LEN;
    case THREAD_RECV_STEP_VIDEO_DATA:
        return videoData(s, buf, len);
    case THREAD_RECV_STEP_AUDIO_DATA:
        return audioData(s, buf, len);
    case THREAD_RECV_STEP_META_DATA:
        return metaData(s, buf, len);
    default:
        printf("playback parser in state %d\n", s->parsingState);
        return -1;
    }
}
