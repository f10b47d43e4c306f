// Media buffers: enabling streams, accepting frames, the stored intra frame.
#include "lvsv_media.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base64.h"
#include "brevantis.h"
#include "liveMedia/media_fanout.h"
#include "lvsv_module.h"
#include "lvsv_playback.h"
#include "mm.h"

// Keeps media buffers in three AVL trees, one per URL type, and takes incoming frames into them.
// setMediaStatus creates a buffer and enables its streams; the first usable intra or JPEG frame of
// a stream is then stored and announced as ready. Accepted frames, before or after that point, are
// passed on to media_video_data_ready or media_audio_data_ready. A buffer owns the stored frames
// and no-connection timers of its two streams, and freeMediaBuf releases them together.
AVL_NODE *gLiveMediaSharedMemory = nullptr;
AVL_NODE *gPlaybackMediaSharedMemory = nullptr;
AVL_NODE *gTravikpbMediaSharedMemory = nullptr;

// JPEG does not count as an intra frame here, so setVideoDataFunc tests for it separately.
int isIFrame(int type)
{
    return type == FRAME_TYPE_IFRAME || type == FRAME_TYPE_MPEG4I || type == FRAME_TYPE_H264I ||
           type == FRAME_TYPE_H265I;
}

int isPFrame(int type)
{
    return type == FRAME_TYPE_PFRAME || type == FRAME_TYPE_MPEG4P || type == FRAME_TYPE_H264P ||
           type == FRAME_TYPE_H265P;
}

// Returns the address of the root, not the root, because an insert can change which node is the
// root.
static AVL_NODE **treeOfType(int videoType)
{
    switch (videoType) {
    case RTSP_URL_TYPE_LIVE: return &gLiveMediaSharedMemory;
    case RTSP_URL_TYPE_PLAYBACK: return &gPlaybackMediaSharedMemory;
    case RTSP_URL_TYPE_TRAVIKPB: return &gTravikpbMediaSharedMemory;
    }
    return nullptr;
}

// The result is null for an unknown type, an unknown key, and a node whose buffer has been
// released.
LVSV_MEDIA_BUF *lvsvFindMediaBuf(int videoType, uint32_t key)
{
    AVL_NODE **root = treeOfType(videoType);
    if (!root)
        return nullptr;
    AVL_NODE *node = avl_find(key, *root);
    return node ? (LVSV_MEDIA_BUF *)node->data : nullptr;
}

static void freeMediaBuf(LVSV_MEDIA_BUF *buf)
{
    for (int s = 0; s < 2; s++) {
        // The timers were set with this buffer, so they are cleared before it is freed.
        clearNoConnectionTimer(buf, s);
        free(buf->videoBuf[s].frame_buffer);
    }
    free(buf);
}

static void freeNodeBuf(AVL_NODE *node)
{
    if (node && node->data) {
        freeMediaBuf((LVSV_MEDIA_BUF *)node->data);
        node->data = nullptr;
    }
}

void lvsvCleanMediaBuffers(void)
{
    AVL_NODE **roots[] = {&gLiveMediaSharedMemory, &gPlaybackMediaSharedMemory, &gTravikpbMediaSharedMemory};
    for (AVL_NODE **root : roots) {
        // Buffers go first, while the nodes still lead to them; avl_dispose then drops the nodes.
        avl_iterator(*root, freeNodeBuf);
        avl_dispose(*root);
        *root = nullptr;
    }
}

// A disabled mobile-recorder channel nobody watches is never used again: every
// playback session brings new keys, so its buffer goes instead of piling up.
void lvsvReleaseIdleTravikpb(LVSV_MEDIA_BUF *buf)
{
    if (!buf || buf->videoType != RTSP_URL_TYPE_TRAVIKPB)
        return;
    // Either stream being enabled or watched keeps the whole buffer, since both share one
    // allocation.
    if (buf->enabled[0] || buf->enabled[1] || buf->client_count[0] || buf->client_count[1])
        return;
    // Only the data pointer is cleared. The node stays in the tree, lookups treat it as absent,
    // and setMediaStatus can give it a new buffer. The caller must not use buf after this.
    AVL_NODE *node = avl_find(buf->eid, gTravikpbMediaSharedMemory);
    if (node && node->data == buf)
        node->data = nullptr;
    freeMediaBuf(buf);
}

// Only the value 1 enables; every other value disables. Disabling never creates a node or a
// buffer.
void setMediaStatus(int videoType, int enable, uint32_t key, int stream)
{
    AVL_NODE **root = treeOfType(videoType);
    if (!root || (stream != 0 && stream != 1))
        return;
    AVL_NODE *node = avl_find(key, *root);
    if (enable == 1) {
        if (!node) {
            *root = avl_insert(key, *root);
            // avl_insert returns the root, so the new node has to be looked up; it is missing if
            // the insert failed.
            node = avl_find(key, *root);
            if (!node)
                return;
        }
        if (!node->data) {
            // Zeroed memory gives a null frame_buffer with capacity 0, which makes the first
            // realloc in storeVideoFrame act as a plain allocation.
            node->data = calloc(1, sizeof(LVSV_MEDIA_BUF));
            if (!node->data)
                return;
        }
        LVSV_MEDIA_BUF *buf = (LVSV_MEDIA_BUF *)node->data;
        buf->videoType = videoType;
        buf->eid = key;
        buf->enabled[stream] = 1;
        setNoConnectionTimer(buf, stream);
        // Enabling a stream again also drops its ready state, so the next intra frame is stored
        // and announced anew.
        buf->isMediaInfoReady[stream] = MEDIA_INFO_IS_NOT_READY;
        return;
    }
    if (!node || !node->data)
        return;
    LVSV_MEDIA_BUF *buf = (LVSV_MEDIA_BUF *)node->data;
    clearNoConnectionTimer(buf, stream);
    buf->enabled[stream] = 0;
    buf->isMediaInfoReady[stream] = MEDIA_INFO_IS_NOT_READY;
    // This may free buf, so it has to stay the last step.
    lvsvReleaseIdleTravikpb(buf);
}

// Tells the codec by the start code alone: 00 00 01 means MPEG-4, 00 00 00 01 means H.264,
// anything else is raw data. H.265 is never the answer, so such frames must arrive with their own
// type.
int checkH264Type(const uint8_t *data, int len, int predicted)
{
    if (!data || len < 4)
        return FRAME_TYPE_RAWDATA;
    if (data[0] != 0 || data[1] != 0)
        return FRAME_TYPE_RAWDATA;
    if (data[2] == 1)
        return predicted ? FRAME_TYPE_MPEG4P : FRAME_TYPE_MPEG4I;
    if (data[2] == 0 && data[3] == 1)
        return predicted ? FRAME_TYPE_H264P : FRAME_TYPE_H264I;
    return FRAME_TYPE_RAWDATA;
}

// Matches only the four-byte start code; the length test comes first to keep the reads inside the
// data.
static inline int startCodeAt(const uint8_t *d, int len, int i)
{
    return i + 3 < len && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1;
}

// First NAL unit whose header matches (header & mask) == want, ending at the
// next start code; both start codes must begin inside the search window.
static const uint8_t *findNal(const uint8_t *data, int len, uint8_t mask, uint8_t want, int *nalLen)
{
    if (nalLen)
        *nalLen = 0;
    if (!data || len <= 0)
        return nullptr;
    int window = len < LVSV_NAL_SEARCH_WINDOW ? len : LVSV_NAL_SEARCH_WINDOW;
    for (int i = 0; i < window; i++) {
        if (!startCodeAt(data, len, i) || i + 4 >= len || (data[i + 4] & mask) != want)
            continue;
        // The unit begins at its header byte, behind the start code. In 00 00 00 01 67 AA BB 00 00
        // 00 01 68 with mask 0x1F and want 7, start is 4, the next start code is at 7, and the
        // length is 3.
        int start = i + 4;
        for (int j = start + 1; j < window; j++) {
            if (startCodeAt(data, len, j)) {
                if (nalLen)
                    *nalLen = j - start;
                return data + start;
            }
        }
        // A matching unit with no start code after it in the window counts as not found, since its
        // end is unknown.
        return nullptr;
    }
    return nullptr;
}

// The low five bits of an H.264 NAL header are the type: 0x67 & 0x1F is 7, whatever the reference
// bits say.
const uint8_t *ipGetH264SPSoffset(const uint8_t *data, int len, int *nalLen)
{
    return findNal(data, len, 0x1F, 7, nalLen);
}

const uint8_t *ipGetH264PPSoffset(const uint8_t *data, int len, int *nalLen)
{
    return findNal(data, len, 0x1F, 8, nalLen);
}

// H.265 keeps the type in bits 1 to 6 of the first header byte, so VPS, type 32, appears as 32 <<
// 1 = 0x40. SPS (33) and PPS (34) give 0x42 and 0x44 in the same way.
const uint8_t *ipGetH265VPSoffset(const uint8_t *data, int len, int *nalLen)
{
    return findNal(data, len, 0x7E, 0x40, nalLen);
}

const uint8_t *ipGetH265SPSoffset(const uint8_t *data, int len, int *nalLen)
{
    return findNal(data, len, 0x7E, 0x42, nalLen);
}

const uint8_t *ipGetH265PPSoffset(const uint8_t *data, int len, int *nalLen)
{
    return findNal(data, len, 0x7E, 0x44, nalLen);
}

// Returns data itself and sets volLen to the bytes in front of the first VOP start code, 00 00 01
// B6. Without one in the window, the length is the window size, or len if that is smaller.
const uint8_t *ipGetMpeg4VolOffset(const uint8_t *data, int len, int *volLen)
{
    int window = len < LVSV_MPEG4_VOP_WINDOW ? len : LVSV_MPEG4_VOP_WINDOW;
    int off = LVSV_MPEG4_VOP_WINDOW;
    for (int i = 0; data && i + 3 < window; i++) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) {
            off = i;
            break;
        }
    }
    if (off > len)
        off = len < 0 ? 0 : len;
    if (volLen)
        *volLen = off;
    return data;
}

int lvsvH265HasIrap(const uint8_t *data, int len)
{
    int window = len < LVSV_NAL_SEARCH_WINDOW ? len : LVSV_NAL_SEARCH_WINDOW;
    for (int i = 0; data && i < window; i++) {
        // A later slice segment of an IRAP picture (first_slice_segment_in_pic_flag,
        // the bit behind the 2-byte NAL header, is 0) starts nothing.
        if (startCodeAt(data, len, i) && i + 6 < len) {
            // The shift drops the lowest header bit: 0x26 gives 19, an IDR picture, and 0x2A gives
            // 21, a CRA picture. The slice header begins at i + 6, behind the start code and two
            // header bytes.
            int type = (data[i + 4] >> 1) & 0x3F;
            if (type >= 16 && type <= 21 && (data[i + 6] & 0x80))
                return 1;
        }
    }
    return 0;
}

char *ipBase64Encode(const uint8_t *data, int len)
{
    if (!data || len < 0)
        return nullptr;
    // Four characters for each started group of three bytes, plus the terminator: 4 bytes need 2 *
    // 4 + 1 = 9. The caller owns the result.
    char *out = (char *)zkr_malloc((size_t)((len + 2) / 3) * 4 + 1);
    if (!out)
        return nullptr;
    base64_encode((const unsigned char *)data, len, out);
    return out;
}

// Keeps a copy of an intra frame and its notice; the store grows to the frame.
static int storeVideoFrame(LVSV_VIDEO_BUF *vb, const LVSV_VIDEO_DATA *notice, const uint8_t *data, int len)
{
    if (len > vb->capacity) {
        // The result goes to a temporary so that a failed realloc leaves the old frame and its
        // capacity valid.
        uint8_t *p = (uint8_t *)realloc(vb->frame_buffer, (size_t)len);
        if (!p)
            return -1;
        vb->frame_buffer = p;
        vb->capacity = len;
    }
    memcpy(vb->frame_buffer, data, (size_t)len);
    vb->buffer_size = len;
    vb->video_info = *notice;
    return 0;
}

static const char *streamName(int stream)
{
    return stream == 1 ? "sub" : "main";
}

static void announceReady(LVSV_MEDIA_BUF *buf, const LVSV_VIDEO_DATA *notice)
{
    char text[LVSV_JSON_STREAM_MAX];
    int n = -1;
    if (notice->magic == RTSPC_STREAM_MSG_MARKER) {
        n = snprintf(text, sizeof(text), LVSV_JSON_LIVE_READY, notice->ch, streamName(notice->dual), "true");
    } else if (notice->magic == TRAVIKPB_STREAM_MSG_MARKER) {
        // The key packs two numbers: 1283 is reported as 5 and 3, because 5 * 256 + 3 = 1283.
        n = snprintf(text, sizeof(text), LVSV_JSON_TRAVIKPB_READY, (int)(buf->eid / 256), (int)(buf->eid % 256),
                     streamName(notice->dual), "true");
    } else if (notice->magic == PLAYBACK_STREAM_MSG_MARKER) {
        uint32_t session = 0;
        if (findSessionByPlaybackId((int)notice->ch, &session)) {
            // The status is set before the message goes out, so whoever reacts to it finds the
            // session ready.
            setPlaybackStatus(session, PLAYBACK_READY);
            rtspSendMessage(LVSV_MAIN_READY_FOR_PLAYBACK, 4, &session);
        }
        return;
    }
    if (n < 0)
        return;
    // snprintf returns the length it wanted, so a cut text is sent with the length really written.
    if (n >= (int)sizeof(text))
        n = (int)sizeof(text) - 1;
    printf("%s\n", text);
    rtspSendMessage(LVSV_MAIN_NOTIFY_STREAM_READY, n, text);
}

static void printCorruptFirstFrame(LVSV_MEDIA_BUF *buf, const LVSV_VIDEO_DATA *notice)
{
    if (notice->magic == RTSPC_STREAM_MSG_MARKER) {
        printf("Error EID %u stream %d first i-frame corrupted, droped.\n", notice->ch, notice->dual);
    } else if (notice->magic == TRAVIKPB_STREAM_MSG_MARKER) {
        printf("Error remote playback %05d-%02d first i-frame corrupted, droped.\n", (int)(buf->eid / 256),
               (int)(buf->eid % 256));
    } else if (notice->magic == PLAYBACK_STREAM_MSG_MARKER) {
        uint32_t session = 0;
        if (findSessionByPlaybackId((int)notice->ch, &session))
            printf("Error playback session %d(%u) first i-frame corrupted, droped.\n", (int)session, session);
    }
}

// Returns 0 when the frame was passed on and a negative code when it was refused. The notice's
// frameType may be rewritten, so the caller must not expect it unchanged.
int setVideoDataFunc(LVSV_MEDIA_BUF *buf, LVSV_VIDEO_DATA *notice, const uint8_t *data)
{
    if (!notice)
        return -1;
    if (!buf)
        return -4;
    int dual = notice->dual;
    if (dual != 0 && dual != 1)
        return -15;
    int len = (int)notice->dataSize;
    if (len <= 0 || !data)
        return -18;  // nothing to inspect or send

    int type = notice->frameType;
    // The generic types name no codec, so the start code decides. The result is written back
    // because the stored notice is later compared by frameType.
    if (type == FRAME_TYPE_IFRAME || type == FRAME_TYPE_PFRAME) {
        int predicted = type == FRAME_TYPE_PFRAME;
        type = checkH264Type(data, len, predicted);
        if (type == FRAME_TYPE_RAWDATA) {
            uint8_t b[8] = {0};
            memcpy(b, data, len < 8 ? (size_t)len : 8);
            printf("EID %d stream %d got error %s-Frame with [%x] [%x] [%x] [%x] [%x] [%x] [%x] [%x]\n",
                   (int)notice->ch, dual, predicted ? "P" : "I", b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
            return -11;
        }
        notice->frameType = (uint8_t)type;
    }
    // The range test relies on the codec constants from MPEG4I to H265P being consecutive; JPEG
    // lies outside and is tested by itself.
    if (type != FRAME_TYPE_JPEG && (type < FRAME_TYPE_MPEG4I || type > FRAME_TYPE_H265P))
        return -15;
    // Every IRAP picture is a random-access point, as on the ingest side (CRA-keyed cameras).
    if (type == FRAME_TYPE_H265P && lvsvH265HasIrap(data, len)) {
        type = FRAME_TYPE_H265I;
        notice->frameType = (uint8_t)type;
    }

    if (isIFrame(type) || type == FRAME_TYPE_JPEG) {
        if (len > MAX_LVSV_FRAME_BUFFER_SIZE) {
            printf("EID %d stream %d videoData->dataSize (%d) > MAX_LVSV_FRAME_BUFFER_SIZE (%d)\n", (int)notice->ch,
                   dual, len, MAX_LVSV_FRAME_BUFFER_SIZE);
            return -16;
        }
        LVSV_VIDEO_BUF *vb = &buf->videoBuf[dual];
        // The frame is stored before it is judged. If it lacks its SPS (H.264) or VPS (H.265), the
        // stream stays not ready and the next intra frame overwrites it.
        if (buf->isMediaInfoReady[dual] != MEDIA_INFO_IS_READY) {
            if (storeVideoFrame(vb, notice, data, len) < 0) {
                errmsg("no memory for the stored intra frame of key %u stream %d (%d bytes)\n", buf->eid, dual, len);
                return -16;
            }
            int usable = 1;
            if (type == FRAME_TYPE_H264I)
                usable = ipGetH264SPSoffset(data, len, nullptr) != nullptr;
            else if (type == FRAME_TYPE_H265I)
                usable = ipGetH265VPSoffset(data, len, nullptr) != nullptr;
            if (!usable) {
                printCorruptFirstFrame(buf, notice);
                return -17;
            }
            buf->isMediaInfoReady[dual] = MEDIA_INFO_IS_READY;
            announceReady(buf, notice);
        }
        const LVSV_VIDEO_DATA *stored = &vb->video_info;
        // Once ready, the store is replaced only when size or codec changes, so it does not follow
        // the latest intra frame. If that replacement fails, the frame still goes on to the
        // viewers.
        if (stored->videoWidth != notice->videoWidth || stored->videoHeight != notice->videoHeight ||
            stored->frameType != notice->frameType) {
            printf("codec %d->%d or dimemsion (%d,%d)->(%d,%d) changed.\n", stored->frameType, notice->frameType,
                   stored->videoWidth, stored->videoHeight, notice->videoWidth, notice->videoHeight);
            if (storeVideoFrame(vb, notice, data, len) < 0)
                errmsg("no memory for the stored intra frame of key %u stream %d (%d bytes)\n", buf->eid, dual, len);
        }
    }

    // Two successive H.264 or H.265 frames with the same time, say both 10 s and 40 ms, are taken
    // as slices of one picture. The flag then stays set, and rtpSendCut uses it to hold back a
    // frame's last packet. Second 0 is excluded because a new buffer's last time is zero as well.
    if ((type >= FRAME_TYPE_H264I && type <= FRAME_TYPE_H265P) && !buf->slicedPictures[dual] &&
        buf->lastVideoFrameTime[dual].tv_sec == (int32_t)notice->sec &&
        buf->lastVideoFrameTime[dual].tv_usec == (int32_t)notice->msec * 1000 && notice->sec != 0) {
        printf("EID %d stream %d delivers the slices of a picture as frames of their own\n", (int)notice->ch, dual);
        buf->slicedPictures[dual] = 1;
    }
    // Must follow the comparison above, which needs the previous frame's time.
    buf->lastVideoFrameTime[dual].tv_sec = (int32_t)notice->sec;
    buf->lastVideoFrameTime[dual].tv_usec = (int32_t)notice->msec * 1000;
    RTSP_FRAME_DATA frame;
    memset(&frame, 0, sizeof(frame));
    frame.frameTime = buf->lastVideoFrameTime[dual];
    frame.frameType = type;
    frame.datalen = (uint32_t)len;
    // Only the pointer is passed. For the intake it leads into gFrameBuffer, which the next notice
    // overwrites.
    frame.frameData = data;
    media_video_data_ready(buf, dual, &frame);
    return 0;
}

// Audio has no ready state and nothing is stored; a frame goes on once its buffer exists.
// Milliseconds become microseconds, 250 giving 250000.
int setAudioDataFunc(LVSV_MEDIA_BUF *buf, LVSV_AUDIO_DATA *notice, const uint8_t *data)
{
    if (!notice)
        return -1;
    if (!buf)
        return -4;
    if (notice->dual != 0 && notice->dual != 1)
        return -15;
    RTSP_FRAME_DATA frame;
    memset(&frame, 0, sizeof(frame));
    frame.frameTime.tv_sec = (int32_t)notice->sec;
    frame.frameTime.tv_usec = (int32_t)notice->msec * 1000;
    frame.frameType = notice->frameType;
    frame.datalen = notice->dataSize;
    frame.frameData = data;
    media_audio_data_ready(buf, notice->dual, &frame);
    return 0;
}
