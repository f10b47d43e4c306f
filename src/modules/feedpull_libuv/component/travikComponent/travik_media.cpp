// The mobile recorders' live stream: chunked body, packets, clock mapping, sinks.
#include "travik_media.h"

#include <cstdio>
#include <cstring>

#include "data_type/codec_type.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "module.h"
#include "zur_clock.h"

namespace {

// Window of the drift (seconds) within which a synchronised channel keeps
// its offset: video, and audio.
#define VIDEO_DRIFT_MIN -839
#define VIDEO_DRIFT_MAX 83
#define AUDIO_DRIFT_MIN -839
// A positive drift means the mapped source time lies behind the clock. At 84 seconds video
// synchronises anew, while audio keeps its offset up to 839.
#define AUDIO_DRIFT_MAX 839
// An audio channel takes its video's offset when its time lies this close.
#define AUDIO_FROM_VIDEO_SEC 2

// Computed in 64 bits, since today's epoch seconds times 1000 do not fit into 32. Microseconds
// below a millisecond are dropped.
int64_t msOf(const struct timeval &tv)
{
    return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

// Whole seconds and 0..999 milliseconds of a millisecond count, rounding down.
void splitMs(int64_t ms, int64_t *sec, int64_t *msec)
{
    // C++ division rounds towards zero, so a negative rest is lifted into range: -1500 gives s =
    // -1 and m = -500, corrected to -2 and 500, and -2 * 1000 + 500 is -1500 again.
    int64_t s = ms / 1000;
    int64_t m = ms % 1000;
    if (m < 0) {
        m += 1000;
        s -= 1;
    }
    *sec = s;
    *msec = m;
}

// Pointers to the session's per-channel arrays of one kind, so that one set of functions serves
// video and audio. It owns nothing: writing through it changes the session, and it must not
// outlive it.
struct Sync {
    struct timeval *time;
    uint32_t *sec, *msec;
    int32_t *diffSec, *diffMsec;
};

Sync syncOf(LIBTRAVIK_INFO_STRU *s, int isVideo)
{
    if (isVideo)
        return Sync{s->video_sync_time, s->video_sync_sec, s->video_sync_msec, s->video_diff_sec, s->video_diff_msec};
    return Sync{s->audio_sync_time, s->audio_sync_sec, s->audio_sync_msec, s->audio_diff_sec, s->audio_diff_msec};
}

// The sync point of the channel is now and the source time given.
void synchronise(const Sync &y, int ch, const struct timeval &now, uint32_t sec, uint32_t msec)
{
    // A non-zero tv_sec here is also the mark that the channel is synchronised.
    y.time[ch] = now;
    y.sec[ch] = sec;
    y.msec[ch] = msec;
    int64_t ds, dm;
    // Offset = recorder time - source time. At 1000.200 with source time 400.700 it is 599500 ms,
    // stored as 599 and 500.
    splitMs(msOf(now) - ((int64_t)sec * 1000 + msec), &ds, &dm);
    y.diffSec[ch] = (int32_t)ds;
    y.diffMsec[ch] = (int32_t)dm;
}

// The source time moved by the channel's offset.
void shifted(const Sync &y, int ch, uint32_t sec, uint32_t msec, uint32_t *outSec, uint16_t *outMsec)
{
    // With the offset 599.500, source time 401.000 becomes 1000.500. The sum is done in
    // milliseconds so that the fractions carry into the seconds, and a result below 0 is raised to
    // 0 before the unsigned casts.
    int64_t t = (int64_t)sec * 1000 + msec + (int64_t)y.diffSec[ch] * 1000 + y.diffMsec[ch];
    if (t < 0)
        t = 0;
    *outSec = (uint32_t)(t / 1000);
    *outMsec = (uint16_t)(t % 1000);
}

void nowTime(const struct timeval &now, uint32_t *outSec, uint16_t *outMsec)
{
    *outSec = (uint32_t)now.tv_sec;
    *outMsec = (uint16_t)(now.tv_usec / 1000);
}

// A synchronised channel: its offset, or a new sync point when the drift
// left the window or the source time went back past the sync point.
void calibrateSynced(const Sync &y, int ch, const struct timeval &now, uint32_t sec, uint32_t msec, int lo, int hi,
                     uint32_t *outSec, uint16_t *outMsec)
{
    // Only whole seconds count. With diffSec 599 a frame of source second 401 seen at 1000 has
    // drift 0, and one seen at 1084 has drift 84, past the video limit of 83.
    int64_t drift = (int64_t)now.tv_sec - (int64_t)sec - y.diffSec[ch];
    // One second backwards is tolerated, measured from the sync point and not from the last frame:
    // after a sync at source second 400, 399 keeps the offset and 398 sets a new one.
    if ((int64_t)sec + 1 < (int64_t)y.sec[ch] || drift < lo || drift > hi) {
        printf("Time offset(%d) change too large resync id=%d.\n", (int)drift, ch);
        synchronise(y, ch, now, sec, msec);
        nowTime(now, outSec, outMsec);
        return;
    }
    shifted(y, ch, sec, msec, outSec, outMsec);
}

// Holds the addresses of the session's own counters, so the feedpull_stat functions update
// StreamInfo in place.
FEEDPULL_STAT_T videoStat(TRAVIK_STREAM_INFORMATION *si)
{
    return FEEDPULL_STAT_T{&si->totalVideoSize, &si->videoTimes, &si->videoAboveTime, &si->framerate,
                           &si->videoBitrate};
}

FEEDPULL_STAT_T audioStat(TRAVIK_STREAM_INFORMATION *si)
{
    // The NULL stands in the place of the frame rate, which audio does not have.
    return FEEDPULL_STAT_T{&si->totalAudioSize, &si->audioTimes, &si->audioAboveTime, NULL, &si->audioBitrate};
}

void decodeVideoHeader(const uint8_t *buf, VIDEO_HEADER *h)
{
    TRAVIK_READER r = travik_reader(buf, (int)sizeof(VIDEO_HEADER));
    // Each read moves the reader on, so these lines must follow the wire order, and unused fields
    // are read to keep the later ones in place. The caller has made sure all 23 bytes are there.
    h->sec = travik_be(&r, 4);
    h->msec = travik_be(&r, 4);
    h->video_data_length = travik_be(&r, 4);
    h->width = (uint16_t)travik_be(&r, 2);
    h->height = (uint16_t)travik_be(&r, 2);
    h->time_shift = (uint16_t)travik_be(&r, 2);
    h->ch = (uint8_t)travik_be(&r, 1);
    h->stream = (uint8_t)travik_be(&r, 1);
    h->codec_type = (uint8_t)travik_be(&r, 1);
    h->frame_type = (uint8_t)travik_be(&r, 1);
    h->dst = (uint8_t)travik_be(&r, 1);
}

void decodeAudioHeader(const uint8_t *buf, AUDIO_HEADER *h)
{
    // The order differs from the video header: codec_type comes before ch, which is the last of
    // the 14 bytes.
    TRAVIK_READER r = travik_reader(buf, (int)sizeof(AUDIO_HEADER));
    h->sec = travik_be(&r, 4);
    h->msec = travik_be(&r, 4);
    h->audio_data_length = travik_be(&r, 4);
    h->codec_type = (uint8_t)travik_be(&r, 1);
    h->ch = (uint8_t)travik_be(&r, 1);
}

// A frame of frame_size bytes is in frame_data: its channel checked, its
// time mapped, delivered.
void completeFrame(LIBTRAVIK_INFO_STRU *s)
{
    uint32_t sec;
    uint16_t msec;
    // The parser state tells which header belongs to the frame, so the caller may change it only
    // after this function returns.
    if (s->parsingState == THREAD_RECV_STEP_VIDEO_DATA) {
        const VIDEO_HEADER &h = s->video_header;
        // Checked before the channel indexes the per-channel arrays.
        if (h.ch >= MAX_TRAVIK_CHANNEL_NUM || h.stream >= TRAVIK_STREAM_NUM) {
            printf("travik video ch %d stream %d out of range, frame dropped\n", h.ch, h.stream);
            return;
        }
        libtravik_time_calibration(s, 1, h.ch, h.sec, h.msec, &sec, &msec);
        travik_live_process_videoframe(s, s->frame_data, s->frame_size, sec, msec);
    } else {
        const AUDIO_HEADER &h = s->audio_header;
        if (h.ch >= MAX_TRAVIK_CHANNEL_NUM) {
            printf("travik audio ch %d out of range, block dropped\n", h.ch);
            return;
        }
        libtravik_time_calibration(s, 0, h.ch, h.sec, h.msec, &sec, &msec);
        travik_live_process_audioframe(s, s->frame_data, s->frame_size, sec, msec);
    }
}

// A frame header read: its frame follows, or the rest of the chunk is skipped.
void startFrame(LIBTRAVIK_INFO_STRU *s, uint32_t length, int dataState)
{
    s->frame_size = length;
    s->frame_read = 0;
    // This bounds the later copies into frame_data. A frame of exactly MAX_FRAME_SIZE passes and
    // is assembled, but travik_writeFrame then refuses it.
    if (length > MAX_FRAME_SIZE) {
        printf("frame size exceed %d.\n", MAX_FRAME_SIZE);
        s->parsingState = THREAD_RECV_STEP_UNKNOWN_DATA;
    } else if (length == 0) {
        // Nothing to deliver; the next packet header follows at once.
        printf("empty frame skipped\n");
        // In a data state such a frame would use 0 bytes, which travik_live_process_stream takes
        // as a wait for more.
        s->parsingState = THREAD_RECV_STEP_PACKET_HEADER;
    } else {
        s->parsingState = dataState;
    }
}

// Offset of the first CR LF in buf, or -1.
int findCrlf(const uint8_t *buf, int len)
{
    // A CR as the last byte is no match yet, since its LF may come with the next read.
    for (int i = 0; i + 1 < len; i++)
        if (buf[i] == '\r' && buf[i + 1] == '\n')
            return i;
    return -1;
}

// A chunk head: bytes used (0: wait for more).
int chunkHead(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len)
{
    int at = findCrlf(buf, len);
    // Below 32 bytes the line may still be incomplete, so nothing is used; from 32 on the whole
    // buffer is dropped, or the parser would wait for ever.
    if (at < 0)
        return len >= TRAVIK_CHUNK_HEAD_SEARCH ? len : 0;
    int line = at + 2;
    unsigned size = 0;
    char text[TRAVIK_CHUNK_HEAD_MAX + 1];
    int ok = 0;
    // A line of 16 bytes with its CR LF plus the terminator just fills text. "1a0" with CR LF is a
    // line of 5 bytes and gives size 416. Text behind the hex digits does not make the scan fail.
    if (line <= TRAVIK_CHUNK_HEAD_MAX) {
        memcpy(text, buf, (size_t)line);
        text[line] = '\0';
        ok = sscanf(text, "%x\r\n", &size) == 1;
    }
    // A refused line is still used up while chunk_size stays 0, so the line after it is tried as a
    // head.
    if (!ok) {
        printf("Chunk head not found. skip %d bytes\n", line);
    } else if (size > MAX_CHUNK_SIZE) {
        printf("Chunk size too large (%d). skip %d bytes\n", (int)size, line);
    } else {
        s->chunk_size = size;
        s->chunk_read = 0;
        // Every chunk starts with a packet header. This ends the skipping begun in the chunk
        // before, and a frame left unfinished there is given up.
        s->parsingState = THREAD_RECV_STEP_PACKET_HEADER;
    }
    return line;
}

// The CR LF behind a chunk: bytes used (0: wait for more).
int chunkEnd(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len)
{
    if (len < 2)
        return 0;
    int at = findCrlf(buf, len);
    if (at < 0) {
        printf("chunk should end of \"\\r\\n\"\n");
        printf("new line not found, skip %d bytes\n", len);
        return len;
    }
    // Stray bytes before the CR LF go with it: found at 3, it makes 5 bytes used.
    if (at > 0) {
        printf("chunk should end of \"\\r\\n\"\n");
        printf("new line at %d bytes\n", at);
    }
    // With chunk_size back at 0 the next bytes are read as a chunk head.
    s->chunk_size = 0;
    s->chunk_read = 0;
    return at + 2;
}

}  // namespace

int travik_writeFrame(const uint8_t *data, uint32_t len, int isVideo, uint32_t magic, uint32_t ch, uint8_t frameType,
                      uint32_t sec, uint16_t msec, RTSPC_STREAM_DATA *n)
{
    memset(n, 0, sizeof *n);
    // isVideo chooses only the message; the limit is the same for both kinds. On -1 the live
    // callers send no notice and count nothing.
    if (len >= MAX_FRAME_SIZE) {
        if (isVideo)
            printf("frame size error %u > %d.\n", len, MAX_FRAME_SIZE);
        else
            printf("audio frame size error %u.\n", len);
        return -1;
    }
    // The live callers pass the channel's EID here, not its number within the recorder.
    n->ch = ch;
    if (feedpull_frame_write(reinterpret_cast<const char *>(data), (int)len, n) != 0)
        return -1;
    n->magic = magic;
    n->frameType = frameType;
    n->sec = sec;
    n->msec = msec;
    return 0;
}

void travik_countVideo(TRAVIK_STREAM_INFORMATION *si, uint32_t len, int width, int height)
{
    si->latestTime = feedpull_now();
    si->width = width;
    si->height = height;
    FEEDPULL_STAT_T st = videoStat(si);
    feedpull_stat_count(&st, (int)len, (int)zur_time());
}

void travik_rollStats(TRAVIK_STREAM_INFORMATION *si)
{
    // Read once, so video and audio are rolled to the same second.
    int now = (int)zur_time();
    FEEDPULL_STAT_T vs = videoStat(si), as = audioStat(si);
    feedpull_stat_rollover(&vs, now);
    feedpull_stat_rollover(&as, now);
}

void travik_countAudio(TRAVIK_STREAM_INFORMATION *si, uint32_t len)
{
    si->latestTime = feedpull_now();
    FEEDPULL_STAT_T st = audioStat(si);
    feedpull_stat_count(&st, (int)len, (int)zur_time());
}

// Maps a source time to recorder time. The first frame of a channel fixes the offset and gets the
// present time; later frames are moved by that offset, so their spacing stays that of the source.
// ch indexes the arrays unchecked, so callers must have it within 0..31.
void libtravik_time_calibration(LIBTRAVIK_INFO_STRU *s, int isVideo, int ch, uint32_t sec, uint32_t msec,
                                uint32_t *outSec, uint16_t *outMsec)
{
    struct timeval now = feedpull_now();
    Sync video = syncOf(s, 1);
    if (isVideo) {
        // Sessions start zeroed, so 0 seconds means that no frame of this channel has been
        // synchronised yet.
        if (video.time[ch].tv_sec == 0) {
            synchronise(video, ch, now, sec, msec);
            nowTime(now, outSec, outMsec);
            printf("Set initial video frame diff time(%d,%03d) id=%d.\n", video.diffSec[ch], video.diffMsec[ch], ch);
            return;
        }
        calibrateSynced(video, ch, now, sec, msec, VIDEO_DRIFT_MIN, VIDEO_DRIFT_MAX, outSec, outMsec);
        return;
    }
    Sync audio = syncOf(s, 0);
    if (audio.time[ch].tv_sec != 0) {
        calibrateSynced(audio, ch, now, sec, msec, AUDIO_DRIFT_MIN, AUDIO_DRIFT_MAX, outSec, outMsec);
        return;
    }
    // Measured from the video's sync point: with video synchronised at source second 400, audio of
    // 401 takes its offset, while audio of 403 gets its own. Unsynchronised video has second 0
    // here, hence the extra test of its time.
    int64_t apart = (int64_t)sec - (int64_t)video.sec[ch];
    if (video.time[ch].tv_sec != 0 && apart >= -AUDIO_FROM_VIDEO_SEC && apart <= AUDIO_FROM_VIDEO_SEC) {
        // A shared offset keeps sound and picture aligned. The sync point is copied too, because
        // calibrateSynced compares later audio with it.
        audio.time[ch] = video.time[ch];
        audio.sec[ch] = video.sec[ch];
        audio.msec[ch] = video.msec[ch];
        audio.diffSec[ch] = video.diffSec[ch];
        audio.diffMsec[ch] = video.diffMsec[ch];
        printf("Set initial audio frame diff time(%d,%03d) id=%d, same of video.\n", audio.diffSec[ch],
               audio.diffMsec[ch], ch);
        // The block is moved by the offset and not stamped with the present time, which keeps its
        // distance from the video frames.
        shifted(audio, ch, sec, msec, outSec, outMsec);
        return;
    }
    synchronise(audio, ch, now, sec, msec);
    nowTime(now, outSec, outMsec);
    printf("Set initial audio frame diff time(%d,%03d) id=%d.\n", audio.diffSec[ch], audio.diffMsec[ch], ch);
}

int travik_live_process_videoframe(LIBTRAVIK_INFO_STRU *s, const uint8_t *data, uint32_t len, uint32_t sec,
                                   uint16_t msec)
{
    const VIDEO_HEADER &h = s->video_header;
    // completeFrame has checked this already, but the function can also be called from outside
    // this file, and both numbers index arrays below.
    if (h.ch >= MAX_TRAVIK_CHANNEL_NUM || h.stream >= TRAVIK_STREAM_NUM)
        return 0;
    RTSPC_STREAM_DATA n;
    if (travik_writeFrame(data, len, 1, RTSPC_STREAM_MSG_MARKER, s->dwEID[h.ch], h.frame_type, sec, msec, &n) != 0)
        return 0;
    TRAVIK_STREAM_INFORMATION *si = &s->StreamInfo[h.ch][h.stream];
    // These fields are set after travik_writeFrame, which clears the whole notice first.
    n.dual = h.stream;
    n.videoWidth = h.width;
    n.videoHeight = h.height;
    n.framerate = TRAVIK_VIDEO_FRAMERATE;
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_VIDEO_RECEIVED, (int)sizeof n, reinterpret_cast<char *>(&n));
    // Reached only when the frame was written, so dropped frames do not enter the rates.
    travik_countVideo(si, len, h.width, h.height);
    return 0;
}

int travik_live_process_audioframe(LIBTRAVIK_INFO_STRU *s, const uint8_t *data, uint32_t len, uint32_t sec,
                                   uint16_t msec)
{
    const AUDIO_HEADER &h = s->audio_header;
    if (h.ch >= MAX_TRAVIK_CHANNEL_NUM)
        return 0;
    RTSPC_STREAM_DATA n;
    // The frame type is fixed; the codec_type of the received header is not consulted.
    if (travik_writeFrame(data, len, 0, RTSPC_STREAM_MSG_MARKER, s->dwEID[h.ch], FRAME_TYPE_G711, sec, msec, &n) != 0)
        return 0;
    // One block, announced for both streams of the channel.
    for (uint8_t dual = 0; dual < TRAVIK_STREAM_NUM; dual++) {
        n.dual = dual;
        feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_AUDIO_RECEIVED, (int)sizeof n, reinterpret_cast<char *>(&n));
    }
    // Counted once although announced twice, so the block does not enter the bitrate of both
    // streams.
    travik_countAudio(&s->StreamInfo[h.ch][0], len);
    return 0;
}

// Takes one step per call and returns the bytes used. 0 means that a header is not complete yet:
// the state stays as it is, nothing is stored, and the caller must offer the same bytes again with
// more behind them.
int travik_live_process_packet(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len)
{
    if (len <= 0)
        return 0;
    switch (s->parsingState) {
    case THREAD_RECV_STEP_PACKET_HEADER: {
        if (len < (int)sizeof(TRAVIK_PACKET_HEADER))
            return 0;
        TRAVIK_READER r = travik_reader(buf, len);
        TRAVIK_PACKET_HEADER *h = &s->packet_header;
        h->magic = travik_be(&r, 4);
        h->media_type = (uint8_t)travik_be(&r, 1);
        h->media_header_length = travik_be(&r, 4);
        if (h->magic != PACKET_MAGIC) {
            printf("invalid magic %08x. Should be %08x. skip %d bytes\n", h->magic, PACKET_MAGIC, len);
            // Only the 9 header bytes are used here; the default case below then skips what is
            // left of the chunk.
            s->parsingState = THREAD_RECV_STEP_UNKNOWN_DATA;
        } else if (h->media_type == MEDIA_TYPE_VIDEO) {
            s->parsingState = THREAD_RECV_STEP_VIDEO_HEADER;
        } else if (h->media_type == MEDIA_TYPE_AUDIO) {
            s->parsingState = THREAD_RECV_STEP_AUDIO_HEADER;
        } else {
            printf("Invalid media type %d.\n", h->media_type);
            s->parsingState = THREAD_RECV_STEP_UNKNOWN_DATA;
        }
        return (int)sizeof(TRAVIK_PACKET_HEADER);
    }
    case THREAD_RECV_STEP_VIDEO_HEADER:
    case THREAD_RECV_STEP_AUDIO_HEADER: {
        // Kept in a local because startFrame changes parsingState.
        const int video = s->parsingState == THREAD_RECV_STEP_VIDEO_HEADER;
        const int size = video ? (int)sizeof(VIDEO_HEADER) : (int)sizeof(AUDIO_HEADER);
        if (len < size)
            return 0;
        if (video)
            decodeVideoHeader(buf, &s->video_header);
        else
            decodeAudioHeader(buf, &s->audio_header);
        startFrame(s, video ? s->video_header.video_data_length : s->audio_header.audio_data_length,
                   video ? THREAD_RECV_STEP_VIDEO_DATA : THREAD_RECV_STEP_AUDIO_DATA);
        return size;
    }
    case THREAD_RECV_STEP_VIDEO_DATA:
    case THREAD_RECV_STEP_AUDIO_DATA: {
        // With frame_size 1000 and 700 bytes read, 300 are wanted; of 500 available bytes 300 are
        // copied, and the other 200 begin the next packet. startFrame has limited frame_size to
        // what frame_data holds.
        uint32_t want = s->frame_size - s->frame_read;
        uint32_t n = (uint32_t)len < want ? (uint32_t)len : want;
        memcpy(s->frame_data + s->frame_read, buf, n);
        s->frame_read += n;
        if (s->frame_read == s->frame_size) {
            completeFrame(s);
            // Also done when completeFrame dropped the frame, so one bad channel number costs one
            // frame and not the stream.
            s->parsingState = THREAD_RECV_STEP_PACKET_HEADER;
        }
        return (int)n;
    }
    default:
        // The state is left alone, so skipping goes on until chunkHead accepts the next chunk.
        printf("Unknown data skip %d bytes\n", len);
        return len;
    }
}

// chunk_size and chunk_read choose between head, payload and end. A chunk "408" (1032 bytes)
// holding one video frame of 1000 bytes uses 5 for its head line, then 9, 23 and 1000 in the
// packet parser, then 2 for its end: 1039 in all. Frames may be split over any number of calls,
// since the progress is kept in the session.
int travik_live_process_stream(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len)
{
    int pos = 0;
    while (pos < len) {
        const uint8_t *at = buf + pos;
        int avail = len - pos;
        int used;
        if (s->chunk_size == 0) {
            used = chunkHead(s, at, avail);
        } else if (s->chunk_read < s->chunk_size) {
            // The packet parser is given no byte beyond the chunk, so the CR LF and the next head
            // cannot end up in a frame.
            uint32_t rest = s->chunk_size - s->chunk_read;
            int give = (uint32_t)avail < rest ? avail : (int)rest;
            used = travik_live_process_packet(s, at, give);
            // Example: 5 bytes of the chunk are left where a 9-byte header is due. If fewer bytes
            // than the rest have arrived, the parser waits instead.
            if (used == 0 && (uint32_t)give == rest) {
                // The chunk ends inside a header: no byte of a later read
                // can complete it, so the rest of the chunk goes.
                printf("Unknown data skip %d bytes\n", give);
                s->parsingState = THREAD_RECV_STEP_UNKNOWN_DATA;
                used = give;
            }
            s->chunk_read += (uint32_t)used;
        } else {
            used = chunkEnd(s, at, avail);
        }
        // A head, header or chunk end is still incomplete; the returned position leaves its bytes
        // to the caller for the next read.
        if (used <= 0)
            break;
        pos += used;
    }
    return pos;
}
