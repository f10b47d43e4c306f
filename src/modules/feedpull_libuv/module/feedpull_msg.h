// The stream ingest module's bus catalogue: the messages it takes from and
// sends to MODULE_MAIN, their payload records and its JSON texts. The RTSP
// server module and the camera-control module read some of these records
// (re-addressed by MODULE_MAIN), so this is their one definition too.
//
// A message is identified by source, destination and ID together: the
// MAIN_FDPL_* values mean these messages only from MODULE_MAIN to this
// module, the FDPL_MAIN_* values only from this module to MODULE_MAIN.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video_input.h"  // stSET_VIDEO_INPUT, CONNECTION_STATUS

// ---- taken from MODULE_MAIN -------------------------------------------------

#define MAIN_FDPL_FW_UPGRADE 0x1FFD                     // ignored
#define MAIN_FDPL_FW_UPGRADE_DONE 0x1FFE                // ignored
#define MAIN_FDPL_FW_UPGRADE_ERROR 0x1FFF               // ignored
#define MAIN_FDPL_GET_CONNECT_STATUS 0x200A             // ignored
#define MAIN_FDPL_GET_VIDEO_OPTIONS_ACK 0x200B          // ignored
#define MAIN_FDPL_GET_VIDEO_OPTIONS_TIMEOUT 0x200C      // ignored
#define MAIN_FDPL_GET_STREAM_PARAMETER 0x200D           // ignored
#define MAIN_FDPL_AUDIO_INPUT 0x200E                    // TWO_WAY_AUDIO_DATA head + audio
#define MAIN_FDPL_SET_VIDEO_INPUT_CONFIG 0x2101         // stSET_VIDEO_INPUT
#define MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG 0x2102  // stSET_VIDEO_INPUT_STREAM
#define MAIN_FDPL_SET_DVR_VIDEO_INPUT_CONFIG 0x2103     // ignored
#define MAIN_FDPL_ALIVE_QUERY 0x4001                    // no payload

// ---- sent to MODULE_MAIN ------------------------------------------------------

#define FDPL_MAIN_GET_CONFIG 1                         // never sent
#define FDPL_MAIN_VIDEO_RECEIVED 2                     // RTSPC_STREAM_DATA
#define FDPL_MAIN_AUDIO_RECEIVED 3                     // RTSPC_STREAM_DATA
#define FDPL_MAIN_UPDATE_CONNECT_STATUS 6              // CONNECTION_STATUS
#define FDPL_MAIN_VLOSS_STATUS 9                       // FEEDPULL_VLOSS_STATUS
#define FDPL_MAIN_GET_AUTODETECT 0x0C                  // never sent
#define FDPL_MAIN_GET_VIDEO_SETTING 0x0D               // never sent
#define FDPL_MAIN_TRAVIKPB_SET_STREAM_STATUS 0x10      // TRAVIKPB_STREAM_STATUS
#define FDPL_MAIN_TRAVIKPB_VIDEO 0x11                  // RTSPC_STREAM_DATA
#define FDPL_MAIN_TRAVIKPB_AUDIO 0x12                  // RTSPC_STREAM_DATA
#define FDPL_MAIN_TRAVIKPB_META 0x13                   // JSON
#define FDPL_MAIN_TRAVIKPB_TIMESTAMP 0x14              // JSON
#define FDPL_MAIN_GET_VIDEO_INPUT_CONFIG 0x101         // no payload
#define FDPL_MAIN_GET_VIDEO_INPUT_STREAM_CONFIG 0x102  // no payload
#define FDPL_MAIN_UPDATE_CONNECT_STATISTICS 0x103      // never sent
#define FDPL_MAIN_JSON_CONNECTION_STATUS 0x104         // JSON status line
#define FDPL_MAIN_TWO_WAY_AUDIO_ACK 0x105              // int32 result
#define FDPL_MAIN_ERROR_REPORT 0x106                   // JSON NO_MEMORY
#define FDPL_MAIN_SET_STREAM_STATUS 0x303              // RTSP_STREAM_STATUS
#define FDPL_MAIN_REMAIN_ALIVE 0x4001                  // int32 32

#define FDPL_MODULE_NAME "FDPL"

// ---- payload records (packed, little-endian, 32-bit layout) --------------------

// One stream's settings.
typedef struct __attribute__((packed)) {
    uint16_t wInNo;      // printed only
    uint16_t wStreamNo;  // 0 main, 1 sub
    uint8_t bEnabled;
    char cConnectType[20];  // "UDP", "TCP", "HTTP" or "Kolva"
    char cURL[128];         // %-encoded
    uint8_t reserved[3];
    uint32_t dwEID;
} stSET_VIDEO_INPUT_STREAM;
static_assert(sizeof(stSET_VIDEO_INPUT_STREAM) == 160, "stSET_VIDEO_INPUT_STREAM is 160 bytes");
static_assert(offsetof(stSET_VIDEO_INPUT_STREAM, wStreamNo) == 2, "wStreamNo at 2");
static_assert(offsetof(stSET_VIDEO_INPUT_STREAM, bEnabled) == 4, "bEnabled at 4");
static_assert(offsetof(stSET_VIDEO_INPUT_STREAM, cConnectType) == 5, "cConnectType at 5");
static_assert(offsetof(stSET_VIDEO_INPUT_STREAM, cURL) == 25, "cURL at 25");
static_assert(offsetof(stSET_VIDEO_INPUT_STREAM, dwEID) == 156, "dwEID at 156");

// Head of MAIN_FDPL_AUDIO_INPUT; the audio bytes follow it.
typedef struct __attribute__((packed)) {
    uint32_t eid;
    uint8_t codec_type;  // only TWO_WAY_AUDIO_CODEC is taken
    uint8_t dummy[3];
} TWO_WAY_AUDIO_DATA;
static_assert(sizeof(TWO_WAY_AUDIO_DATA) == 8, "two-way audio head is 8 bytes");
#define TWO_WAY_AUDIO_CODEC 5

// A stream's status (the RTSP server module reads it as
// MAIN_LVSV_SET_STREAM_STATUS and takes the low byte of the first word).
typedef struct __attribute__((packed)) {
    uint8_t enable;
    uint8_t reserved[3];
    int32_t eid;
    int32_t stream;
} RTSP_STREAM_STATUS;
static_assert(sizeof(RTSP_STREAM_STATUS) == 12, "RTSP_STREAM_STATUS is 12 bytes");
static_assert(offsetof(RTSP_STREAM_STATUS, eid) == 4, "eid at 4");
static_assert(offsetof(RTSP_STREAM_STATUS, stream) == 8, "stream at 8");

// The channels of a mobile-recorder playback session.
typedef struct __attribute__((packed)) {
    int32_t sessionID;
    int32_t channelNum;
    int32_t enable[32];
} TRAVIKPB_STREAM_STATUS;
static_assert(sizeof(TRAVIKPB_STREAM_STATUS) == 136, "TRAVIKPB_STREAM_STATUS is 136 bytes");
static_assert(offsetof(TRAVIKPB_STREAM_STATUS, enable) == 8, "enable at 8");

typedef struct __attribute__((packed)) {
    uint32_t vloss_status;  // always FEEDPULL_VLOSS_ALL
} FEEDPULL_VLOSS_STATUS;
static_assert(sizeof(FEEDPULL_VLOSS_STATUS) == 4, "FEEDPULL_VLOSS_STATUS is 4 bytes");
#define FEEDPULL_VLOSS_ALL 0xFFFF

// Results of FDPL_MAIN_TWO_WAY_AUDIO_ACK.
#define TWA_ACK_STARTED 0
#define TWA_ACK_NO_INPUT -1
#define TWA_ACK_DISABLED -2
#define TWA_ACK_NO_SESSION -3

// ---- JSON texts (sent without a terminating NUL) -------------------------------

// FDPL_MAIN_JSON_CONNECTION_STATUS: at most this many characters.
#define FDPL_JSON_STATUS_MAX 255
#define FDPL_JSON_ERROR_NO_MEMORY "{\"TYPE\":\"NO_MEMORY\",\"EID\":%u}"
