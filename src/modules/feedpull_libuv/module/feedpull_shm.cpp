// The frame ring, the frame-sink steps shared by every writer, and the
// module's bounded bus send.
#include "feedpull_shm.h"

#include <cstdio>
#include <cstring>

#include <cstdlib>

#include "device_info.h"
#include "feedpull_msg.h"
#include "mod_common.h"

char *gRawDataBuffer = NULL;
int32_t gRawDataBufferSize = 0;
int32_t gRawDataBufferOffset = 0;

namespace {
feedpull_send_observer g_observer = NULL;
}  // namespace

void feedpull_shm_init(UINT8 *rawDataBuffer)
{
    // Without a buffer the ring is emptied, so feedpull_shm_get returns NULL and frames are
    // dropped instead of written.
    if (!rawDataBuffer) {
        feedpull_shm_setArea(NULL, 0);
        return;
    }
    feedpull_shm_setArea(reinterpret_cast<char *>(rawDataBuffer) + gDeviceInfo.ram.shm.codec_buffer_size,
                         (int32_t)gDeviceInfo.ram.shm.rtspc_buffer_size);
}

void feedpull_shm_setArea(char *area, int32_t size)
{
    gRawDataBuffer = area;
    // A missing area or a size of 0 or less becomes 0, which no block fits, since the smallest
    // block is 8 bytes.
    gRawDataBufferSize = area && size > 0 ? size : 0;
    gRawDataBufferOffset = 0;
}

char *feedpull_shm_get(int size)
{
    if (!gRawDataBuffer || size < 0)
        return NULL;
    // The smallest multiple of 8 strictly above size keeps every block start
    // 8-aligned, with room for the marker of a zero-length frame.
    int64_t rounded = (int64_t)size + 8 - (size % 8);
    // The sums are 64-bit, so a size near the int limit cannot overflow. A size of 13 gives 16,
    // and 16 gives 24.
    if (rounded > gRawDataBufferSize)
        return NULL;
    // In an area of 100 bytes with the offset at 80, a block of 24 would end at 104, so it starts
    // at 0 and the next offset is 24. Wrapping overwrites the oldest blocks without asking any
    // reader.
    int64_t start = gRawDataBufferOffset;
    if (start < 0 || start + rounded > gRawDataBufferSize)
        start = 0;  // wrap: the tail of the area stays unused on this lap
    gRawDataBufferOffset = (int32_t)(start + rounded);
    return gRawDataBuffer + start;
}

int32_t feedpull_shm_offset(char *ptr)
{
    return (int32_t)(ptr - gRawDataBuffer);
}

void feedpull_setSendObserver(feedpull_send_observer observer)
{
    g_observer = observer;
}

int feedpull_vorxSendMessage(int dstModuleID, int msgID, int dataLen, char *data)
{
    if (dataLen >= VORX_MAX_DATA_LEN) {
        printf("msgID = %d data too large dataLen = %d\n", msgID, dataLen);
        return -1;
    }
    // Runs before the send, so the observer also sees messages the bus then fails to take, but not
    // those refused above for their size.
    if (g_observer)
        g_observer(dstModuleID, msgID, dataLen, data);
    return common_vorxSendMessage(dstModuleID, msgID, dataLen, data);
}

int feedpull_frame_write(const char *data, int size, RTSPC_STREAM_DATA *notice)
{
    if (!data) {
        printf("rtsp client data is NULL\n");
        return -1;
    }
    if (size < 0 || size > RTSPC_MAX_FRAME_SIZE) {
        // The server's intake refuses blocks above RTSPC_MAX_BLOCK_SIZE, so
        // such a frame would only push good blocks out of the ring.
        printf("frame of %d bytes does not fit a block of at most %d bytes, dropped (ch:%u)\n", size,
               RTSPC_MAX_BLOCK_SIZE, notice ? notice->ch : 0);
        return -1;
    }
    // The 4 extra bytes hold the marker. A frame of 1000 bytes asks for 1004, occupies 1008 in the
    // ring and is announced with a dataSize of 1004.
    char *block = feedpull_shm_get(size + 4);
    if (!block) {
        printf("rtsp client share memory is NULL\n");
        return -1;
    }
    uint32_t marker = RTSPC_SHM_MARKER;
    memcpy(block, &marker, 4);
    if (size > 0)
        memcpy(block + 4, data, (size_t)size);
    notice->dataSize = (uint32_t)size + 4;
    notice->dataOffset = (uint32_t)feedpull_shm_offset(block);
    return 0;
}

int feedpull_frame_writeLive(const char *data, int size, uint32_t ch, int dual, int frametype, int sec, int msec,
                             int src_sec, int src_msec, RTSPC_STREAM_DATA *n)
{
    memset(n, 0, sizeof *n);
    // Set before the write because the line printed for an oversized frame names the channel from
    // the notice.
    n->ch = ch;
    if (feedpull_frame_write(data, size, n) != 0)
        return -1;
    n->magic = RTSPC_STREAM_MSG_MARKER;
    n->frameType = (uint8_t)frametype;
    n->dual = (uint8_t)dual;
    n->sec = (uint32_t)sec;
    n->msec = (uint16_t)msec;
    n->src_sec = (uint32_t)src_sec;
    n->src_msec = (uint16_t)src_msec;
    feedpull_notice_defaultTimes(n);
    return 0;
}

void *feedpull_clientRecord(DEVICE_SETTING_T *input, int stream, size_t size, const char *who)
{
    // The index has to lie within both the device's own stream count and the fixed Stream array.
    if (!input || stream < 0 || stream >= gDeviceInfo.num_stream || stream >= DEVICE_STREAM_NUM) {
        printf("stream parameter %d error!\n", stream);
        return NULL;
    }
    STREAM_SETTING_T *st = &input->Stream[stream];
    // An existing record is returned untouched, with its old contents and without comparing size,
    // so only a new record is known to be zeroed.
    if (st->client_info)
        return st->client_info;
    printf("%s malloc for eid:%u:%d\n", who, input->dwEID, stream);
    void *c = calloc(1, size);
    if (!c) {
        char text[64];
        int n = snprintf(text, sizeof text, FDPL_JSON_ERROR_NO_MEMORY, input->dwEID);
        feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_ERROR_REPORT, n, text);
        printf("%s malloc fail for %u\n", who, input->dwEID);
        return NULL;
    }
    st->client_info = c;
    return c;
}

struct timeval feedpull_now(void)
{
    int64_t us = zur_wall_us();
    struct timeval tv;
    tv.tv_sec = (time_t)(us / 1000000);
    tv.tv_usec = (suseconds_t)(us % 1000000);
    return tv;
}

void feedpull_notice_defaultTimes(RTSPC_STREAM_DATA *notice)
{
    // The order matters: the source time falls back to the time just filled in. With all fields 0
    // at wall clock 100.250 both become 100.250; a time of 50.000 is kept because only 0.000
    // counts as unset.
    if (notice->sec == 0 && notice->msec == 0) {
        struct timeval now = feedpull_now();
        notice->sec = (uint32_t)now.tv_sec;
        notice->msec = (uint16_t)(now.tv_usec / 1000);
    }
    if (notice->src_sec == 0 && notice->src_msec == 0) {
        notice->src_sec = notice->sec;
        notice->src_msec = notice->msec;
    }
}

// The bit rate is bytes * 8 / 1024: 128000 bytes give 1000. After a stream stops, the first call
// in a later second publishes the last counts and zeroes them, and the next second's call
// publishes 0.
void feedpull_stat_rollover(const FEEDPULL_STAT_T *st, int now)
{
    if (*st->aboveTime == 0 || *st->aboveTime == now)
        return;
    if (st->rate)
        *st->rate = *st->times;
    *st->bitrate = (int)(((int64_t)*st->totalSize * 8) >> 10);
    *st->totalSize = 0;
    *st->times = 0;
    *st->aboveTime = now;
}

void feedpull_stat_count(const FEEDPULL_STAT_T *st, int size, int now)
{
    *st->totalSize += size;
    *st->times += 1;
    // The first frame only starts the clock; the rollover below then finds the same second and
    // closes nothing.
    if (*st->aboveTime == 0)
        *st->aboveTime = now;
    feedpull_stat_rollover(st, now);
}
