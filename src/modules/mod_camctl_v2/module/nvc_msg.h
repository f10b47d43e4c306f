// The camera-control module's bus catalogue: the requests it takes from
// MODULE_MAIN (MAIN_NVC_*), the messages it sends to MODULE_MAIN (NVC_MAIN_*),
// the background task codes its handler queues (BGTASK_*) and the two
// payload records that belong to this module (MOTION_SETTING here,
// qzv_discovery_info in nvc_discovery.h). The other payload records are the
// camera-control API's (nvc_api_type.h, ptz_cmd.h), the video-input ones
// the stream ingest module's (video_input.h).
//
// A message is identified by source, destination and ID together: the
// MAIN_NVC_* values mean these requests only from MODULE_MAIN to module 11,
// the NVC_MAIN_* values only from module 11 to MODULE_MAIN. Comments give
// the payload; "not handled" requests take the path of any unknown ID.
#pragma once

#include <cstddef>
#include <cstdint>

#define NVC_MODULE_NAME "NVC"

// ---- taken from MODULE_MAIN ----------------------------------------------------

#define MAIN_NVC_DISCOVERY 0x0101                        // any payload
#define MAIN_NVC_MEDIA_GET_STREAM_URI 0x0201             // stSET_VIDEO_INPUT, 156
#define MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS 0x0202          // qzv_VideoInputStreamOptions, 2644
#define MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS 0x0203          // VIDEO_STREAM_MSG_ENC, 112
#define MAIN_NVC_MEDIA_GET_COLOR_CONFIGS 0x0204          // qzv_VideoCollorConfigs, 84
#define MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS 0x0205          // qzv_AudioEncoderConfigs, 76
#define MAIN_NVC_MEDIA_SET_COLOR_CONFIGS 0x0207          // qzv_VideoCollorConfigs, 84
#define MAIN_NVC_MEDIA_SET_AUDIO_CONFIGS 0x0208          // not handled
#define MAIN_NVC_MEDIA_GET_STREAM_URI_EXT 0x0211         // stSET_VIDEO_INPUT, 156
#define MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS_EXT 0x0212      // qzv_VideoInputStreamOptionsExt, 3764
#define MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS_EXT 0x0213      // VIDEO_STREAM_MSG_ENC_EXT, 1956
#define MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS_EXT 0x0214      // VIDEO_STREAM_MSG_ENC_EXT, 1956
#define MAIN_NVC_DEVMGR_GET_NETWORK_CONFIGS 0x0301       // not handled
#define MAIN_NVC_DEVMGR_SET_NETWORK_INTERFACES 0x0302    // not handled
#define MAIN_NVC_DEVMGR_SET_NETWORK_DEFAULTGATEWAY 0x0303  // not handled
#define MAIN_NVC_DEVMGR_SET_DNS_CONFIGS 0x0304           // not handled
#define MAIN_NVC_DEVMGR_GET_HTTP_PORT 0x0305             // not handled
#define MAIN_NVC_DEVMGR_GET_HTTPS_PORT 0x0306            // not handled
#define MAIN_NVC_DEVMGR_GET_RTSP_PORT 0x0307             // not handled
#define MAIN_NVC_DEVMGR_SET_HTTP_PORT 0x0308             // not handled
#define MAIN_NVC_DEVMGR_SET_HTTPS_PORT 0x0309            // not handled
#define MAIN_NVC_DEVMGR_SET_RTSP_PORT 0x030A             // not handled
#define MAIN_NVC_DEVMGR_AUTODECTION 0x030B               // not handled
#define MAIN_NVC_PTZ_SET_AUTOPAN_CFG 0x0411              // not handled
#define MAIN_NVC_PTZ_GET_PRESET 0x0421                   // not handled
#define MAIN_NVC_PTZ_SET_TOUR_CFG 0x0431                 // not handled
#define MAIN_NVC_PTZ_SET_AUTOTRACK_CFG 0x0451            // not handled
#define MAIN_NVC_PTZ_ACTION 0x0501                       // PTZ_CMD, 336: carried out at once, no reply
#define MAIN_NVC_CONFIG_UPDATE 0x0601                    // not handled
#define MAIN_NVC_CONFIG_XML 0x0602                       // not handled
#define MAIN_NVC_HALLWAY_RIGHT 0x0701                    // not handled
#define MAIN_NVC_HALLWAY_LEFT 0x0702                     // not handled
#define MAIN_NVC_UPADTE_NET_STATUS 0x0801                // any payload: ignored
#define MAIN_NVC_RECV_VLOSS 0x0802                       // not handled
#define MAIN_NVC_UPDATE_CAM_CONNECT_STATUS 0x0803        // CONNECTION_STATUS, 8
#define MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS 0x0901          // VIDEO_STREAM_MSG_ENC, 112
#define MAIN_NVC_PSIA_VIDEO_ENCODER_SET 0x0A01           // not handled
#define MAIN_NVC_SET_VIDEO_INPUT_CONFIG 0x0B01           // stSET_VIDEO_INPUT, 156: register only
#define MAIN_NVC_SET_VIDEO_INPUT_STREAM_CONFIG 0x0B02    // not handled
#define MAIN_NVC_SET_MOTION_DETECTION 0x0B03             // MOTION_SETTING, 284: no reply
#define MAIN_NVC_ALIVE_QUERY 0x4001                      // any payload

// ---- sent to MODULE_MAIN ---------------------------------------------------------
// "or empty": the same ID with no payload when the API call failed.

#define NVC_MAIN_DISCOVERY_ACK 0x1001                    // qzv_discovery_info, 328, per device
#define NVC_MAIN_DISCOVERY_PROCESS_ACK 0x1002            // int32: 1 per device, 100 at the end
#define NVC_MAIN_GET_STREAM_URI_ACK 0x2001               // CAMERA_URI_INFO, 776, or empty
#define NVC_MAIN_GET_VIDEO_OPTIONS_ACK 0x2002            // qzv_VideoInputStreamOptions, 2644, or empty
#define NVC_MAIN_GET_VIDEO_CONFIGS_ACK 0x2003            // VIDEO_STREAM_MSG_ENC, 112
#define NVC_MAIN_GET_COLOR_CONFIGS_ACK 0x2004            // qzv_VideoCollorConfigs, 84, or empty
#define NVC_MAIN_GET_AUDIO_CONFIGS_ACK 0x2005            // qzv_AudioEncoderConfigs, 76, or empty
#define NVC_MAIN_GET_STREAM_URI_EXT_ACK 0x2101           // first 776 bytes of CAMERA_URI_INFO_EXT, or empty
#define NVC_MAIN_GET_VIDEO_OPTIONS_EXT_ACK 0x2102        // qzv_VideoInputStreamOptionsExt, 3764, or empty
#define NVC_MAIN_GET_VIDEO_CONFIGS_EXT_ACK 0x2103        // VIDEO_STREAM_MSG_ENC_EXT, 1956
#define NVC_MAIN_SET_VIDEO_CONFIGS_EXT_ACK 0x2104        // empty
#define NVC_MAIN_GET_NETWORK_CONFIGS_ACK 0x3001          // never sent
#define NVC_MAIN_SET_VIDEO_CONFIGS_ACK 0x3002            // empty
#define NVC_MAIN_SET_NETWORK_INTERFACE_CONFIGS_ACK 0x3003  // never sent
#define NVC_MAIN_SET_NETWORK_GATEWAY_CONFIGS_ACK 0x3004  // never sent
#define NVC_MAIN_SET_NETWORK_DNS_CONFIGS_ACK 0x3005      // never sent
#define NVC_MAIN_GET_HTTP_PORT_ACK 0x3006                // never sent
#define NVC_MAIN_GET_HTTPS_PORT_ACK 0x3007               // never sent
#define NVC_MAIN_GET_RTSP_PORT_ACK 0x3008                // never sent
#define NVC_MAIN_SET_HTTP_PORT_ACK 0x3009                // never sent
#define NVC_MAIN_SET_HTTPS_PORT_ACK 0x300A               // never sent
#define NVC_MAIN_SET_RTSP_PORT_ACK 0x300B                // never sent
#define NVC_MAIN_DEVMGR_AUTODECTION_ACK 0x300C           // never sent
#define NVC_MAIN_SET_COLOR_CONFIGS_ACK 0x300D            // empty
#define NVC_MAIN_TIMEOUT 0x4001                          // empty: a colour setting failed
#define NVC_MAIN_COMMAND_FAILED 0x4002                   // never sent
#define NVC_MAIN_GET_CONFIG 0x5001                       // never sent
#define NVC_MAIN_PUT_CONFIG 0x5002                       // never sent
#define NVC_MAIN_PTZ_SETTING_ACK 0x5003                  // never sent
#define NVC_MAIN_GET_PETSETS_ACK 0x6001                  // never sent
#define NVC_MAIN_MOTION_EVENT 0x7001                     // NVC_MSG_MOTION_EV_TRIGGER, 76
#define NVC_MAIN_INPUT_EVENT 0x7002                      // NVC_MSG_INPUT_EV_TRIGGER, 76
#define NVC_MAIN_GET_CAM_CONNECT_STATUS 0x8001           // never sent
#define NVC_MAIN_REMAIN_ALIVE 0x9001                     // int32 11
#define NVC_MAIN_GET_VIDEO_INPUT_CONFIG 0xA001           // empty: MODULE_MAIN answers with the cameras
#define NVC_MAIN_GET_VIDEO_INPUT_STREAM_CONFIG 0xA002    // never sent

// ---- background task codes (what the handler queues for the background hook) ----

enum {
    BGTASK_GET_STEAM_URI = 0,  // stSET_VIDEO_INPUT
    BGTASK_GET_VIDEO_CONFIGS = 1,  // CAMERA_INFO
    BGTASK_SET_VIDEO_CONFIGS = 2,  // VIDEO_STREAM_MSG_ENC
    BGTASK_GET_COLOR_CONFIGS = 3,  // CAMERA_INFO
    BGTASK_SET_COLOR_CONFIGS = 4,  // qzv_VideoCollorConfigs
    BGTASK_GET_AUDIO_CONFIGS = 5,  // CAMERA_INFO
    BGTASK_GET_VIDEO_OPTIONS = 6,  // CAMERA_INFO
    // 7..54 carry no work: a command with one of them is only released.
    BGTASK_GET_AUDIO_OPTIONS = 7,
    BGTASK_GET_NETWORK_CONFIGS = 8,
    BGTASK_SET_NETWORK_INTERFACES = 9,
    BGTASK_SET_NETWORK_DEFAULTGATEWAY = 10,
    BGTASK_SET_DNS_CONFIGS = 11,
    BGTASK_GET_HTTP_PORT = 12,
    BGTASK_GET_HTTPS_PORT = 13,
    BGTASK_GET_RTSP_PORT = 14,
    BGTASK_SET_HTTP_PORT = 15,
    BGTASK_SET_HTTPS_PORT = 16,
    BGTASK_SET_RTSP_PORT = 17,
    BGTASK_PTZ_MOVE_UP = 18,
    BGTASK_PTZ_MOVE_DOWN = 19,
    BGTASK_PTZ_MOVE_RIGHT = 20,
    BGTASK_PTZ_MOVE_LEFT = 21,
    BGTASK_PTZ_MOVE_RIGHT_UP = 22,
    BGTASK_PTZ_MOVE_LEFT_UP = 23,
    BGTASK_PTZ_MOVE_RIGHT_DOWN = 24,
    BGTASK_PTZ_MOVE_LEFT_DOWN = 25,
    BGTASK_PTZ_MOVE_HOME = 26,
    BGTASK_PTZ_MOVE_STOP = 27,
    BGTASK_PTZ_ZOOM_IN = 28,
    BGTASK_PTZ_ZOOM_OUT = 29,
    BGTASK_PTZ_COMD_STOP = 30,
    BGTASK_PTZ_FOCUS_NEAR = 31,
    BGTASK_PTZ_FOCUS_FAR = 32,
    BGTASK_PTZ_IRIS_OPEN = 33,
    BGTASK_PTZ_IRIS_CLOSE = 34,
    BGTASK_PTZ_AUTO_PAN = 35,
    BGTASK_PTZ_GOTO_PRESET = 36,
    BGTASK_PTZ_GET_PRESET = 37,
    BGTASK_PTZ_SET_PRESET = 38,
    BGTASK_PTZ_REMOVE_PRESET = 39,
    BGTASK_SET_MOTION_DETECT = 40,
    BGTASK_EVENT_CREATR_LISTEN = 41,
    BGTASK_EVENT_RECEIVE = 42,
    BGTASK_COMPARE_VIDEO_INPUT = 43,
    BGTASK_COMPARE_VIDEO_STREAM = 44,
    BGTASK_RESET_VIDEO_STREAM = 45,
    BGTASK_PTZ_SET_AUTOPAN = 46,
    BGTASK_PTZ_SET_TOUR = 47,
    BGTASK_PTZ_SET_AUTOTRACK = 48,
    BGTASK_DISCOVERY = 49,
    BGTASK_AUTODECTION = 50,
    BGTASK_CONFIG_XML = 51,
    BGTASK_CLEAR_STEAM_URI = 52,
    BGTASK_CHECK_STEAM_URI = 53,
    BGTASK_DISCOVERY_ACK = 54,
    BGTASK_MOTION_SETTING_BY_NODEJS = 55,  // MOTION_SETTING
    BGTASK_GET_STEAM_URI_EXT = 56,  // stSET_VIDEO_INPUT
    BGTASK_GET_VIDEO_CONFIGS_EXT = 57,  // CAMERA_INFO
    BGTASK_SET_VIDEO_CONFIGS_EXT = 58,  // VIDEO_STREAM_MSG_ENC_EXT
    BGTASK_GET_VIDEO_OPTIONS_EXT = 59,  // CAMERA_INFO
};
#define BGTASK_COUNT 60

// ---- records of this module --------------------------------------------------------

// Payload of MAIN_NVC_SET_MOTION_DETECTION, 284 bytes. Text fields may fill
// their width without a NUL: read them with at most their width.
typedef struct __attribute__((packed)) {
    int32_t HttpPort;
    char username[64];
    char password[64];
    char ip[64];
    char model[64];
    int32_t sensitivity;
    int32_t targetSize;
    int32_t pointX1;  // first corner, column 0..20
    int32_t pointY1;  // first corner, row 0..10
    int32_t pointX2;  // opposite corner
    int32_t pointY2;
} MOTION_SETTING;
static_assert(sizeof(MOTION_SETTING) == 284, "MOTION_SETTING is 284 bytes");
static_assert(offsetof(MOTION_SETTING, username) == 4 && offsetof(MOTION_SETTING, password) == 68 &&
                  offsetof(MOTION_SETTING, ip) == 132 && offsetof(MOTION_SETTING, model) == 196 &&
                  offsetof(MOTION_SETTING, sensitivity) == 260 && offsetof(MOTION_SETTING, targetSize) == 264 &&
                  offsetof(MOTION_SETTING, pointX1) == 268 && offsetof(MOTION_SETTING, pointY1) == 272 &&
                  offsetof(MOTION_SETTING, pointX2) == 276 && offsetof(MOTION_SETTING, pointY2) == 280,
              "MOTION_SETTING layout");
