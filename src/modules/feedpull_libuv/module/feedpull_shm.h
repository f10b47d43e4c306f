// The frame ring of the stream ingest module: the stream client area of the
// raw data buffer, used as a ring of blocks (4-byte marker, then one frame),
// with a write position and no read position. Every client of the module
// (RTSP, HTTP live stream, mobile recorder) writes its frames through here
// and announces each with the 41-byte notice of rtspc_stream_data.h.
// Only the module's event-loop thread calls these.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "feedpull_device.h"
#include "rtspc_stream_data.h"
#include "type.h"

// Largest block (marker included) the RTSP server module's intake takes; a
// writer drops a bigger frame instead of writing one the reader refuses.
#define RTSPC_MAX_BLOCK_SIZE 2097152
#define RTSPC_MAX_FRAME_SIZE (RTSPC_MAX_BLOCK_SIZE - 4)

// Ring state: start and size of the stream client area, offset of the next block.
extern char *gRawDataBuffer;
extern int32_t gRawDataBufferSize;
extern int32_t gRawDataBufferOffset;

// Points the ring at the stream client area of the attached raw data buffer
// (it follows the codec area; sizes from gDeviceInfo) and starts writing at 0.
void feedpull_shm_init(UINT8 *rawDataBuffer);
// The same for any area (tests and tools that bring their own memory).
void feedpull_shm_setArea(char *area, int32_t size);

// A new block of at least size bytes (size rounded up to the next multiple of
// 8 strictly above it), wrapping to 0 when the rest of the area is too small;
// NULL when the block is larger than the whole area or no area is set.
char *feedpull_shm_get(int size);
// Offset of ptr from the start of the area.
int32_t feedpull_shm_offset(char *ptr);

// The module's bus send: below 4096 bytes passed to common_vorxSendMessage
// (its result returned); 4096 or more printed and refused with -1.
int feedpull_vorxSendMessage(int dstModuleID, int msgID, int dataLen, char *data);
// Called with every message feedpull_vorxSendMessage is about to send (NULL:
// none). Tools and tests watch the notices through it.
typedef void (*feedpull_send_observer)(int dstModuleID, int msgID, int dataLen, const char *data);
void feedpull_setSendObserver(feedpull_send_observer observer);

// Steps of the frame sink every writer follows. feedpull_frame_write takes a
// block for size + 4 bytes, writes the marker and the frame behind it and
// fills the notice's dataSize and dataOffset. 0, or -1 with the sink's line
// printed ("rtsp client data is NULL", "rtsp client share memory is NULL",
// or the size limit) when the frame is dropped.
int feedpull_frame_write(const char *data, int size, RTSPC_STREAM_DATA *notice);
// The live writers' notice (RTSP and HTTP clients): writes the frame as
// feedpull_frame_write does into a zeroed notice, then fills the live
// marker, channel, frame type, stream index and times and applies the time
// defaults below. 0, or -1 when the frame was dropped.
int feedpull_frame_writeLive(const char *data, int size, uint32_t ch, int dual, int frametype, int sec, int msec,
                             int src_sec, int src_msec, RTSPC_STREAM_DATA *notice);
// The RTSP and HTTP writers' time defaults: a time of 0.000 becomes the
// current wall-clock time, then a source time of 0.000 takes the time.
void feedpull_notice_defaultTimes(RTSPC_STREAM_DATA *notice);

// One stream's per-second counters (fields of the client records).
typedef struct {
    int *totalSize;  // bytes in the running second
    int *times;      // frames in the running second
    int *aboveTime;  // the running second; 0 before the first count
    int *rate;       // frames of the last completed second (NULL: not kept)
    int *bitrate;    // kbit/s of the last completed second
} FEEDPULL_STAT_T;
// Counts one frame of size bytes at wall-clock second now, closing a
// finished second first as the sinks do.
void feedpull_stat_count(const FEEDPULL_STAT_T *st, int size, int now);
// Closes a finished second without counting (status queries), so the rates
// of a stream that stopped delivering fall to 0 within two seconds.
void feedpull_stat_rollover(const FEEDPULL_STAT_T *st, int now);

// The client record of a stream, as every client's create starts: the
// record in the stream's client_info slot, or a new zeroed one of size bytes
// put there. NULL, with the line printed, for a stream index the device
// lacks ("stream parameter %d error!") or when no memory is left (reported
// to MODULE_MAIN as NO_MEMORY); who names the create in its lines.
void *feedpull_clientRecord(DEVICE_SETTING_T *input, int stream, size_t size, const char *who);

// The current wall-clock time of the framework's clock.
struct timeval feedpull_now(void);
