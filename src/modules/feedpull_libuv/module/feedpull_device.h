// The stream ingest module's video-input records: one DEVICE_SETTING_T per
// input with its two STREAM_SETTING_T, and the CONNECT_INFO snapshot through
// which the connection manager reads a stream client's state. They live in
// the module's memory only (pointers and time_t are fine here).
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <ctime>

#include "type.h"

typedef enum {
    INPUT_DEVICE_TYPE_IPCAM = 0,      // camera configured by MODULE_MAIN
    INPUT_DEVICE_TYPE_W6DVR = 1,      // defined, never created
    INPUT_DEVICE_TYPE_W7DVR = 2,      // defined, never created
    INPUT_DEVICE_TYPE_TRAVIK = 3,     // mobile-recorder channel, live or playback
    INPUT_DEVICE_TYPE_MORVATINE = 4,  // RTSP bridge input
} INPUT_DEVICE_TYPE;

typedef enum {
    ADDR_TYPE_IPV4 = 0,
    ADDR_TYPE_IPV6 = 1,
    ADDR_TYPE_HOSTNAME = 2,
} IP_ADDR_TYPE;

#define DEVICE_STREAM_NUM 2
#define DEVICE_CRED_LEN 32
#define DEVICE_TEXT_LEN 32
#define DEVICE_ADDR_LEN 64
#define STREAM_URL_LEN 128
#define STREAM_CONNECT_TYPE_LEN 20
#define DEVICE_BACKCHANNEL_URL_LEN 128

// Status values of every stream client (RTSP, HTTP, two-way audio).
#define CONNECT_STATUS_STOP 0
#define CONNECT_STATUS_START 1
#define CONNECT_STATUS_NEED_AUTH 2
#define CONNECT_STATUS_CONNECTING 3
#define CONNECT_STATUS_ERROR 4

// One stream of an input.
typedef struct {
    int32_t enabled;
    int32_t streamId;  // not used
    int32_t resolutionWidth;   // not used
    int32_t resolutionHeight;  // not used
    char url[STREAM_URL_LEN];  // at most 127 characters
    char connectType[STREAM_CONNECT_TYPE_LEN];  // "UDP", "TCP", "HTTP", "Kolva", ...
    int32_t try_connect_count;  // connect attempts since the stream last reported START
    time_t last_connect_time;   // second of the last connect attempt; 0 at creation
    void *client_info;          // the stream's client record; NULL = none
} STREAM_SETTING_T;

// Per-stream buffer record of the firmware's common input layout; this
// module neither reads nor writes it.
typedef struct {
    void *buffer;
    int32_t size;
} STREAM_BUFFER_INFO_T;

// One video input: a camera configured by MODULE_MAIN, a bridged input or a
// mobile-recorder channel. Allocated with malloc and kept in the input tables
// of mod_so_feedpull.h; text fields are always NUL-terminated.
typedef struct {
    INPUT_DEVICE_TYPE type;
    int32_t enabled;
    IP_ADDR_TYPE ipAddrType;
    char ipAddress[DEVICE_ADDR_LEN];
    char hostName[DEVICE_ADDR_LEN];  // not used
    char username[DEVICE_CRED_LEN];  // at most 31 characters
    char password[DEVICE_CRED_LEN];
    char brand[DEVICE_TEXT_LEN];
    char model[DEVICE_TEXT_LEN];
    UINT16 httpPort;
    int32_t bConnectCH;  // 0: do not connect this camera
    UINT32 dwEID;        // the key in the input table
    int32_t channel;     // channel inside a mobile-recorder session (0..31)
    char networkID[256];
    int32_t sessionID;
    STREAM_SETTING_T Stream[DEVICE_STREAM_NUM];  // main (0) and sub (1) stream
    STREAM_BUFFER_INFO_T streamBuffer[DEVICE_STREAM_NUM];  // not used by this module
    char backchannel_url[DEVICE_BACKCHANNEL_URL_LEN];  // ONVIF audio back channel; empty = none
} DEVICE_SETTING_T;

// Status snapshot of one stream's client.
typedef struct {
    int32_t status;     // CONNECT_STATUS_*
    int32_t port;
    int32_t bitrate;    // kbit/s of video plus audio in the last second; 0 unless START
    int32_t framerate;  // frames in the last second; 0 unless START
    int32_t width;
    int32_t height;
    int32_t videoOnly;
    char ip[64];
    char url[128];
    char username[64];
    char password[64];
    char connectType[STREAM_CONNECT_TYPE_LEN];
    struct timeval latestTime;  // last frame written, or the client's creation
    UINT32 dwEID;
} CONNECT_INFO;

// Copies a fixed text field that may fill its size without a NUL (a bus
// record's field): at most dstSize - 1 characters, always terminated.
static inline void feedpull_copyField(char *dst, size_t dstSize, const char *src, size_t srcSize)
{
    size_t n = strnlen(src, srcSize);
    if (n >= dstSize)
        n = dstSize - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}
