// Bus messages of the RTSP server module and their payload records. Every
// message goes to or comes from MODULE_MAIN; a handler takes a payload only
// when its length is exactly the record's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs_record.h"
#include "rtspc_stream_data.h"

// Messages taken from MODULE_MAIN.
#define MAIN_LVSV_CONFIG_UPDATE 0x2001
#define MAIN_LVSV_CONFIG_XML 0x2002
#define MAIN_LVSV_VIDEO_DATA 0x2003
#define MAIN_LVSV_AUDIO_DATA 0x2004
#define MAIN_LVSV_META_DATA 0x2005
#define MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS 0x2010
#define MAIN_LVSV_TRAVIKPB_VIDEO_DATA 0x2011
#define MAIN_LVSV_TRAVIKPB_AUDIO_DATA 0x2012
#define MAIN_LVSV_SERVER_START 0x3001
#define MAIN_LVSV_SERVER_RESTART 0x3002
#define MAIN_LVSV_SET_STREAM_STATUS 0x3003
#define MAIN_LVSV_SET_USER_STATUS 0x3004
#define MAIN_LVSV_SET_USERS_STATUS 0x3005
#define MAIN_LVSV_PLAYBACK_ID 0x4001
#define MAIN_LVSV_PLAYBACK_MEDIA 0x4002
#define MAIN_LVSV_PLAYBACK_CONTROL 0x4003
#define MAIN_LVSV_PREPARE_PLAYBACK 0x4004
#define MAIN_LVSV_ALIVE_QUERY 0x9001

// Messages sent to MODULE_MAIN.
#define LVSV_MAIN_GET_CONFIG 0x0001
#define LVSV_MAIN_GET_PLAYBACK_ID 0x2001
#define LVSV_MAIN_PLAYBACK_STOP 0x2002
#define LVSV_MAIN_PLAYBACK_PAUSE 0x2003
#define LVSV_MAIN_PLAYBACK_FORWARD 0x2004
#define LVSV_MAIN_PLAYBACK_BACKWARD 0x2005
#define LVSV_MAIN_PLAYBACK_STEP_FORWARD 0x2006
#define LVSV_MAIN_PLAYBACK_STEP_BACKWARD 0x2007
#define LVSV_MAIN_NOTIFY_SERVER_EVENT 0x2008
#define LVSV_MAIN_REPORT_SERVER_STATUS 0x2009
#define LVSV_MAIN_REPORT_CLIENT_STATUS 0x200A
#define LVSV_MAIN_PLAYBACK_SESSION 0x200B
#define LVSV_MAIN_READY_FOR_PLAYBACK 0x200C
#define LVSV_MAIN_PLAYBACK_SEEK 0x200D
#define LVSV_MAIN_REPORT_STREAM_STATUS 0x200E
#define LVSV_MAIN_NOTIFY_STREAM_READY 0x200F
#define LVSV_MAIN_REMAIN_ALIVE 0x9001

// Notice magic of recorded-playback frames ("QzPB"), built by this module itself.
#define PLAYBACK_STREAM_MSG_MARKER 0x517A5042u

// The frame notice as this module names it (same 41 bytes as RTSPC_STREAM_DATA).
typedef RTSPC_STREAM_DATA LVSV_VIDEO_DATA;
typedef RTSPC_STREAM_DATA LVSV_AUDIO_DATA;
#define LVSV_NOTICE_SIZE 41

// The stream-status payloads belong to the stream ingest module; this module
// reads only these offsets of them.
#define LVSV_STREAM_STATUS_SIZE 12         // enable low byte at 0, eid at 4, stream at 8
#define LVSV_TRAVIKPB_STATUS_SIZE 136      // sessionID at 0, channelNum at 4, enable[32] at 8
#define LVSV_TRAVIKPB_CHANNELS 32

#define RTSP_USER_NAME_LEN 64
#define RTSP_USER_PASS_LEN 64

typedef struct __attribute__((packed)) {
    char enable;  // nonzero: account usable
    char username[RTSP_USER_NAME_LEN];
    char password[RTSP_USER_PASS_LEN];
} RTSP_USER;
static_assert(sizeof(RTSP_USER) == 129, "RTSP_USER is 129 bytes");
static_assert(offsetof(RTSP_USER, password) == 65, "password at 65");

typedef struct __attribute__((packed)) {
    int32_t stream_id;     // playback table index
    int32_t id;            // playback id; only the low byte is used
    uint32_t data_offset;  // not used
} REGISTER_PLAYBACK_DATA;
static_assert(sizeof(REGISTER_PLAYBACK_DATA) == 12, "REGISTER_PLAYBACK_DATA is 12 bytes");

typedef struct __attribute__((packed)) {
    uint8_t id;
    uint8_t bufferIndex;
    uint16_t ch;
    FS_FRAME_INFO info;
    uint16_t title[32];
    int32_t timezone;
    uint32_t frame_ofst;  // offset of the frame in the remote-playback area
    uint32_t size;        // frame length
} PLAYBACK_MEDIA_DATA;
static_assert(sizeof(PLAYBACK_MEDIA_DATA) == 112, "PLAYBACK_MEDIA_DATA is 112 bytes");
static_assert(offsetof(PLAYBACK_MEDIA_DATA, info) == 4, "info at 4");
static_assert(offsetof(PLAYBACK_MEDIA_DATA, info.sec) == 8, "info.sec at 8");
static_assert(offsetof(PLAYBACK_MEDIA_DATA, info.msec) == 12, "info.msec at 12");
static_assert(offsetof(PLAYBACK_MEDIA_DATA, info.width) == 14, "info.width at 14");
static_assert(offsetof(PLAYBACK_MEDIA_DATA, info.height) == 16, "info.height at 16");
static_assert(offsetof(PLAYBACK_MEDIA_DATA, title) == 36, "title at 36");
static_assert(offsetof(PLAYBACK_MEDIA_DATA, frame_ofst) == 104, "frame_ofst at 104");
static_assert(offsetof(PLAYBACK_MEDIA_DATA, size) == 108, "size at 108");

typedef struct __attribute__((packed)) {
    uint32_t session;
    char command[32];
    uint32_t time;
    int32_t speed;
} NODEJS_PBCTRL;
static_assert(sizeof(NODEJS_PBCTRL) == 44, "NODEJS_PBCTRL is 44 bytes");
static_assert(offsetof(NODEJS_PBCTRL, time) == 36, "time at 36");

typedef struct __attribute__((packed)) {
    uint32_t eid;
    int32_t stream;  // 0 main, 1 sub
    uint32_t startTime;
} NODEJS_PREPARE_PLAYBACK;
static_assert(sizeof(NODEJS_PREPARE_PLAYBACK) == 12, "NODEJS_PREPARE_PLAYBACK is 12 bytes");

typedef struct __attribute__((packed)) {
    uint32_t session;
    NODEJS_PREPARE_PLAYBACK param;
} NODEJS_PLAYBACK_SESSION;
static_assert(sizeof(NODEJS_PLAYBACK_SESSION) == 16, "NODEJS_PLAYBACK_SESSION is 16 bytes");

typedef struct __attribute__((packed)) {
    uint8_t direction;  // 0 forward, 1 backward
    uint8_t speed;
    uint8_t slow;
    uint8_t dual;
    uint32_t playtime;
    uint32_t eid;
    uint8_t id;
    uint8_t status;
    uint8_t resv[2];
} playback_data;
static_assert(sizeof(playback_data) == 16, "playback_data is 16 bytes");
static_assert(offsetof(playback_data, id) == 12, "id at 12");

// JSON texts to MODULE_MAIN (sent without the terminating NUL).
#define LVSV_JSON_STREAM_MAX 128  // stream texts: at most 127 characters
#define LVSV_JSON_MAX 512         // the others: at most 511 characters
#define LVSV_JSON_SERVER_STATUS "{\"amount_of_clients\":%d}"
#define LVSV_JSON_CLIENT_STATUS                                                                     \
    "{\"session\":\"%u\",\"video_type\":\"%s\",\"stream_eid\":\"%u\",\"stream_type\":\"%s\","      \
    "\"address\":\"%s\",\"port\":\"%u\",\"fps\":\"%d\",\"video_kbps\":\"%d\",\"audio_kbps\":\"%d\"," \
    "\"refresh_time\":\"%ld\"}"
#define LVSV_JSON_SERVER_EVENT                                                                     \
    "{\"session\":\"%u\",\"event\":\"%s\",\"video_type\":\"%s\",\"stream_eid\":\"%u\","           \
    "\"stream_type\":\"%s\",\"address\":\"%s\",\"port\":\"%u\",\"status\":\"%s\",\"timestamp\":\"%ld\"}"
#define LVSV_JSON_LIVE_CONNECTED "{\"eid\":\"%u\",\"stream\":\"%s\",\"connected\":%s}"
#define LVSV_JSON_TRAVIKPB_CONNECTED "{\"session\":\"%d\",\"channel\":\"%d\",\"stream\":\"%s\",\"connected\":%s}"
#define LVSV_JSON_LIVE_READY "{\"eid\":\"%u\",\"stream\":\"%s\",\"ready\":%s}"
#define LVSV_JSON_TRAVIKPB_READY "{\"session\":\"%d\",\"channel\":\"%d\",\"stream\":\"%s\",\"ready\":%s}"
