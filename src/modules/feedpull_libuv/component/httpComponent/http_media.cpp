// Frames of the maker's HTTP live stream: the frame header, the frame
// parser, the type map and the camera-time calibration.
#include <cstdio>
#include <cstring>

#include "cred_mask.h"
#include "data_type/codec_type.h"
#include "feedpull_shm.h"
#include "libhttp.h"

namespace {

uint32_t be32(const uint8_t *p)
{
    // Each byte is widened before its shift, since a promoted int would overflow for a first byte
    // of 0x80 or more; A7 4F 80 E6 gives 0xA74F80E6.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

uint16_t be16(const uint8_t *p)
{
    return (uint16_t)((p[0] << 8) | p[1]);
}

#define US_PER_SEC 1000000LL
// Drift windows (seconds) of the video and audio sync points.
#define VIDEO_DRIFT_BACK -839
// Drift is recorder time minus camera time minus the stored difference, so a positive value means
// the recorder's clock has gained on the camera's.
#define VIDEO_DRIFT_AHEAD 83
#define AUDIO_DRIFT 839
// How close (seconds) the first audio must be to the video sync point to share it.
#define AUDIO_SHARES_VIDEO_SEC 2

int isVideo(int frameType)
{
    switch (frameType) {
    case FRAME_TYPE_JPEG:
    case FRAME_TYPE_MPEG4I:
    case FRAME_TYPE_MPEG4P:
    case FRAME_TYPE_H264I:
    case FRAME_TYPE_H264P:
    case FRAME_TYPE_H265I:
    case FRAME_TYPE_H265P:
        return 1;
    default:
        return 0;
    }
}

// One sync point: recorder time and camera time, and their difference.
struct SyncPoint {
    // These point into the client record, so the same helpers serve video and audio and write the
    // record itself.
    struct timeval *syncTime;
    uint32_t *syncSec, *syncUsec;
    int32_t *diffSec, *diffUsec;
};

SyncPoint videoSync(LIBHTTP_INFO_STRU *c)
{
    return SyncPoint{&c->video_sync_time, &c->video_sync_sec, &c->video_sync_usec, &c->video_diff_sec,
                     &c->video_diff_usec};
}

SyncPoint audioSync(LIBHTTP_INFO_STRU *c)
{
    return SyncPoint{&c->audio_sync_time, &c->audio_sync_sec, &c->audio_sync_usec, &c->audio_diff_sec,
                     &c->audio_diff_usec};
}

int64_t usOf(int64_t sec, int64_t usec)
{
    return sec * US_PER_SEC + usec;
}

// Seconds and microseconds (0..999999) of a microsecond count.
void split(int64_t us, int64_t *sec, int64_t *usec)
{
    *sec = us / US_PER_SEC;
    *usec = us % US_PER_SEC;
    // Division truncates towards zero, so a negative count needs a borrow: -1500000 first gives -1
    // and -500000, then -2 and 500000.
    if (*usec < 0) {
        *usec += US_PER_SEC;
        *sec -= 1;
    }
}

void setFrameTime(LIBHTTP_INFO_STRU *c, int64_t us)
{
    int64_t s, u;
    split(us, &s, &u);
    c->frame_sec = (int32_t)s;
    c->frame_usec = (int32_t)u;
}

// Frame time = camera time + the sync point's difference.
void applyDiff(LIBHTTP_INFO_STRU *c, const SyncPoint &sp)
{
    // The sum is made in microseconds so that the carry comes out right: camera 100 s 900000 us
    // plus 5 s 200000 us gives 106 s 100000 us.
    setFrameTime(c, usOf(c->header.sec, c->header.usec) + usOf(*sp.diffSec, *sp.diffUsec));
}

// Makes now and the current camera time the sync point; the frame time is now.
void resync(LIBHTTP_INFO_STRU *c, const SyncPoint &sp, struct timeval now)
{
    *sp.syncTime = now;
    *sp.syncSec = c->header.sec;
    *sp.syncUsec = c->header.usec;
    int64_t s, u;
    // A negative difference keeps its microseconds positive: recorder 1000 s 100000 us against
    // camera 1000 s 300000 us is stored as -1 s and 800000 us.
    split(usOf(now.tv_sec, now.tv_usec) - usOf(c->header.sec, c->header.usec), &s, &u);
    *sp.diffSec = (int32_t)s;
    *sp.diffUsec = (int32_t)u;
    setFrameTime(c, usOf(now.tv_sec, now.tv_usec));
}

// Whether the camera time still fits the sync point: not before it, and
// drifted no further than the window allows.
int withinWindow(LIBHTTP_INFO_STRU *c, const SyncPoint &sp, struct timeval now, int back, int ahead, int64_t *drift)
{
    *drift = (int64_t)now.tv_sec - (int64_t)c->header.sec - *sp.diffSec;
    // One second of backward step is tolerated: with the sync point at 100, camera second 99
    // passes and 98 fails. With a difference of 600, recorder 1100 and camera 410 give a drift of
    // 90, beyond the video limit of 83. The 64-bit casts keep the unsigned camera seconds from
    // wrapping.
    return (int64_t)c->header.sec + 1 >= (int64_t)*sp.syncSec && *drift >= back && *drift <= ahead;
}

const char *shownUrl(const LIBHTTP_INFO_STRU *c, char *buf, size_t size)
{
    zur_mask_url(c->url, buf, size);
    return buf;
}

void deliver(LIBHTTP_INFO_STRU *c)
{
    const KOLVA_FRAME_HEADER &h = c->header;
    // Called only for a frame that fits shm, so the length fits an int. The 4 trailing bytes are
    // in the buffer but not in this size, and data points into shm, which the next frame
    // overwrites.
    int size = (int)(h.length - KOLVA_TRAILER_LEN);
    const char *data = reinterpret_cast<const char *>(c->shm);
    int msec = c->frame_usec / 1000, srcMsec = (int)(h.usec / 1000);
    switch (c->frameType) {
    case FRAME_TYPE_JPEG:
    case FRAME_TYPE_H264I:
    case FRAME_TYPE_H264P:
    case FRAME_TYPE_H265I:
    case FRAME_TYPE_H265P:
        http_saveVideo(c, size, data, c->frameType, h.framerate, h.width, h.height, c->frame_sec, msec,
                       (int)h.sec, srcMsec);
        break;
    case FRAME_TYPE_G711:
        http_saveAudio(c, size, data, c->frame_sec, msec, (int)h.sec, srcMsec);
        break;
    // MPEG-4 and raw data frames end up here: they are logged and not passed to a sink.
    default:
        printf("Unknown frame type %d\n", c->frameType);
        break;
    }
}

}  // namespace

void libhttp_decodeFrameHeader(const uint8_t *w, KOLVA_FRAME_HEADER *out)
{
    memset(out, 0, sizeof *out);
    out->magic = be32(w);
    // Widened before the addition: a wire length of 0xFFFFFFFF becomes 4294967299 instead of
    // wrapping to 3, so the parser's size check sees it as too large.
    out->length = (uint64_t)be32(w + offsetof(KOLVA_FRAME_HEADER_WIRE, length)) + KOLVA_TRAILER_LEN;
    out->height = be16(w + offsetof(KOLVA_FRAME_HEADER_WIRE, height));
    out->width = be16(w + offsetof(KOLVA_FRAME_HEADER_WIRE, width));
    out->framerate = w[offsetof(KOLVA_FRAME_HEADER_WIRE, framerate)];
    out->channel = w[offsetof(KOLVA_FRAME_HEADER_WIRE, channel)];
    out->stream = w[offsetof(KOLVA_FRAME_HEADER_WIRE, stream)];
    out->type = w[offsetof(KOLVA_FRAME_HEADER_WIRE, type)];
    out->sec = be32(w + offsetof(KOLVA_FRAME_HEADER_WIRE, sec));
    out->usec = be32(w + offsetof(KOLVA_FRAME_HEADER_WIRE, usec));
}

int libhttp_prepare_frame_type(int wireType)
{
    switch (wireType) {
    case QZV_MPEG4_I_FRAME:
        return FRAME_TYPE_MPEG4I;
    case QZV_MPEG4_P_FRAME:
        return FRAME_TYPE_MPEG4P;
    case QZV_H264_I_FRAME:
    case QZV_HISI_H264_I_FRAME:
        return FRAME_TYPE_H264I;
    case QZV_H264_P_FRAME:
    case QZV_HISI_H264_P_FRAME:
        return FRAME_TYPE_H264P;
    case QZV_JPEG_FRAME:
        return FRAME_TYPE_JPEG;
    case QZV_HISI_H265_I_FRAME:
        return FRAME_TYPE_H265I;
    case QZV_HISI_H265_P_FRAME:
        return FRAME_TYPE_H265P;
    case QZV_ADPCM_FRAME:
    case QZV_G711_FRAME:
        return FRAME_TYPE_G711;
    // Codes not listed above, QZV_DATA_FRAME among them, keep their camera time and are not
    // delivered.
    default:
        return FRAME_TYPE_RAWDATA;
    }
}

void libhttp_time_calibration(LIBHTTP_INFO_STRU *c)
{
    struct timeval now = feedpull_now();
    char shown[sizeof c->url + 16];
    int64_t drift = 0;
    if (isVideo(c->frameType)) {
        SyncPoint v = videoSync(c);
        // A zero tv_sec means there is no sync point yet. While the camera time fits the window
        // the point stays as it is, so drift is measured from the same origin until a resync.
        if (c->video_sync_time.tv_sec != 0) {
            if (withinWindow(c, v, now, VIDEO_DRIFT_BACK, VIDEO_DRIFT_AHEAD, &drift)) {
                applyDiff(c, v);
                return;
            }
            printf("Time offset(%d) change too large resync url=%s.\n", (int)drift, shownUrl(c, shown, sizeof shown));
        }
        resync(c, v, now);
        return;
    }
    if (c->frameType != FRAME_TYPE_G711)
        return;  // other types keep the camera time
    SyncPoint a = audioSync(c);
    if (c->audio_sync_time.tv_sec != 0) {
        if (withinWindow(c, a, now, -AUDIO_DRIFT, AUDIO_DRIFT, &drift)) {
            applyDiff(c, a);
            return;
        }
        printf("Time offset(%d) change too large resync url=%s.\n", (int)drift, shownUrl(c, shown, sizeof shown));
        resync(c, a, now);
        return;
    }
    // Audio that starts within 2 s of the video sync point takes over the video's difference, so
    // both streams shift alike: with video at 500, audio at 502 shares it and audio at 503 gets a
    // point of its own.
    int64_t fromVideo = (int64_t)c->header.sec - (int64_t)c->video_sync_sec;
    if (c->video_sync_time.tv_sec != 0 && fromVideo >= -AUDIO_SHARES_VIDEO_SEC && fromVideo <= AUDIO_SHARES_VIDEO_SEC) {
        c->audio_sync_time = c->video_sync_time;
        c->audio_sync_sec = c->video_sync_sec;
        c->audio_sync_usec = c->video_sync_usec;
        c->audio_diff_sec = c->video_diff_sec;
        c->audio_diff_usec = c->video_diff_usec;
        printf("Set initial audio frame diff time(%d,%d) url=%s, same of video.\n", c->audio_diff_sec,
               c->audio_diff_usec, shownUrl(c, shown, sizeof shown));
        applyDiff(c, a);
        return;
    }
    resync(c, a, now);
    printf("Set initial audio frame diff time(%d,%d) url=%s.\n", c->audio_diff_sec, c->audio_diff_usec,
           shownUrl(c, shown, sizeof shown));
}

int libhttp_single_recvThread(LIBHTTP_INFO_STRU *c, const char *buf, int len)
{
    int pos = 0;
    while (pos < len) {
        if (c->parsingState == THREAD_RECV_STEP_HEADER) {
            // A header is taken only whole: if 30 bytes are left, they stay unconsumed until the
            // other 18 arrive. Frame data is taken in whatever pieces come.
            if (len - pos < KOLVA_FRAME_HEADER_LEN)
                return pos;
            const uint8_t *w = reinterpret_cast<const uint8_t *>(buf + pos);
            // There is no search for a later magic; the -1 makes libhttp_consume stop the client.
            if (memcmp(w, KOLVA_MAGIC, sizeof KOLVA_MAGIC) != 0) {
                printf("Invalid magic.\n");
                return -1;
            }
            libhttp_decodeFrameHeader(w, &c->header);
            // One rule for big frames: what fits the buffer with its trailing
            // bytes is delivered, anything larger is read past whole.
            c->frameSkipped = c->header.length > LIBHTTP_SHM_SIZE;
            if (c->frameSkipped)
                printf("EID %3u Frame too large %llu > %d.\n", c->dwEID, (unsigned long long)c->header.length,
                       LIBHTTP_SHM_SIZE);
            c->frameType = libhttp_prepare_frame_type(c->header.type);
            c->parsingState = THREAD_RECV_STEP_DATA;
            c->frameRecvSize = 0;
            pos += KOLVA_FRAME_HEADER_LEN;
            continue;
        }
        if (c->parsingState != THREAD_RECV_STEP_DATA)
            return pos;
        int64_t want = (int64_t)c->header.length - c->frameRecvSize;
        // Stops at the frame's end: 1000 wire bytes make a length of 1004, so with 600 received
        // and 500 waiting, 404 are taken and 96 are left for the next header.
        int n = (int64_t)(len - pos) < want ? len - pos : (int)want;
        if (!c->frameSkipped)
            memcpy(c->shm + c->frameRecvSize, buf + pos, (size_t)n);
        // Counted for a skipped frame as well, which is how its end is found.
        c->frameRecvSize += n;
        pos += n;
        if (c->frameRecvSize < (int64_t)c->header.length)
            continue;
        // The camera time goes in first because calibration leaves it unchanged for types other
        // than video and G.711.
        c->frame_sec = (int32_t)c->header.sec;
        c->frame_usec = (int32_t)c->header.usec;
        // Runs for skipped frames too, so an oversized frame can still set or renew a sync point.
        libhttp_time_calibration(c);
        if (!c->frameSkipped)
            deliver(c);
        c->parsingState = THREAD_RECV_STEP_HEADER;
        c->frameRecvSize = 0;
        c->frameSkipped = 0;
    }
    return pos;
}
