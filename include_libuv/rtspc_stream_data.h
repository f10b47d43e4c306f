// The frame block of the stream client area and its 41-byte bus notice: the
// stream ingest module writes them, the RTSP server module reads them.
#pragma once

#include <cstddef>
#include <cstdint>

// First 4 bytes of every block in the stream client area ("QzRM").
#define RTSPC_SHM_MARKER 0x517A524Du
// Notice magic of live frames ("QzSM") and of mobile-recorder playback frames ("QzXP").
#define RTSPC_STREAM_MSG_MARKER 0x517A534Du
#define TRAVIKPB_STREAM_MSG_MARKER 0x517A5850u

typedef struct __attribute__((packed)) {
    uint32_t magic;
    uint32_t ch;          // live: input EID; playback: session ID << 8 | channel
    uint8_t frameType;    // FRAME_TYPE_* (data_type/codec_type.h)
    uint8_t dual;         // stream index: 0 main, 1 sub
    uint8_t flag;         // always 0
    uint32_t dataSize;    // frame length + 4: the marker is counted
    uint32_t dataOffset;  // offset of the block's marker in the stream client area
    uint16_t videoWidth;
    uint16_t videoHeight;
    uint32_t sec;
    uint16_t msec;
    uint16_t frameMark;   // running count of intra frames (RTSP client only)
    uint32_t src_sec;
    uint16_t src_msec;
    uint8_t framerate;
    uint8_t reverse[3];
} RTSPC_STREAM_DATA;
static_assert(sizeof(RTSPC_STREAM_DATA) == 41, "frame notice is 41 bytes");
static_assert(offsetof(RTSPC_STREAM_DATA, dataSize) == 11, "dataSize at 11");
static_assert(offsetof(RTSPC_STREAM_DATA, dataOffset) == 15, "dataOffset at 15");
static_assert(offsetof(RTSPC_STREAM_DATA, videoWidth) == 19, "videoWidth at 19");
static_assert(offsetof(RTSPC_STREAM_DATA, sec) == 23, "sec at 23");
static_assert(offsetof(RTSPC_STREAM_DATA, frameMark) == 29, "frameMark at 29");
static_assert(offsetof(RTSPC_STREAM_DATA, src_sec) == 31, "src_sec at 31");
static_assert(offsetof(RTSPC_STREAM_DATA, framerate) == 37, "framerate at 37");
