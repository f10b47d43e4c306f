// The PTZ command of MAIN_NVC_PTZ_ACTION and its command codes: the one
// definition the PTZ routing and the PSIA and AFREEY clients share.
#pragma once

#include <cstddef>
#include <cstdint>

// Command codes (PTZ_CMD.cmdID).
enum {
    PTZ_CMD_STOP = 0,
    PTZ_CMD_PTSTOP = 1,
    PTZ_CMD_TILT_UP = 2,
    PTZ_CMD_TILT_DOWN = 3,
    PTZ_CMD_PAN_LEFT = 4,
    PTZ_CMD_PAN_RIGHT = 5,
    PTZ_CMD_PAN_LEFT_UP = 6,
    PTZ_CMD_PAN_LEFT_DOWN = 7,
    PTZ_CMD_PAN_RIGHT_UP = 8,
    PTZ_CMD_PAN_RIGHT_DOWN = 9,
    PTZ_CMD_ZOOM_IN = 10,
    PTZ_CMD_ZOOM_OUT = 11,
    PTZ_CMD_ZOOM_STOP = 12,
    PTZ_CMD_FOCUS_NEAR = 13,
    PTZ_CMD_FOCUS_FAR = 14,
    PTZ_CMD_FOCUS_STOP = 15,
    PTZ_CMD_IRIS_OPEN = 16,
    PTZ_CMD_IRIS_CLOSE = 17,
    PTZ_CMD_IRIS_STOP = 18,
    PTZ_CMD_SET_PRESET = 19,
    PTZ_CMD_CLR_PRESET = 20,
    PTZ_CMD_GOTO_PRESET = 21,
    PTZ_CMD_AUTO_PAN_RUN = 22,
    PTZ_CMD_AUTO_PAN_SET_LEFT_POS = 23,
    PTZ_CMD_AUTO_PAN_SET_RIGHT_POS = 24,
    PTZ_CMD_PAN_AB = 25,
    PTZ_CMD_TOUR_RUN = 26,
    PTZ_CMD_PATTERN_SET_START = 27,
    PTZ_CMD_PATTERN_SET_STOP = 28,
    PTZ_CMD_PATTERN_CLEAR = 29,
    PTZ_CMD_PATTERN_RUN = 30,
    PTZ_CMD_UPLEFT_ENHANCE = 31,
    PTZ_CMD_DOWNLEFT_ENHANCE = 32,
    PTZ_CMD_UPRIGHT_ENHANCE = 33,
    PTZ_CMD_DOWNRIGHT_ENHANCE = 34,
    PTZ_CMD_SETPRESET_TITLE = 35,
    PTZ_CMD_AUTOTRACK_SET_POINT = 36,
    PTZ_CMD_AUTOTRACK_POINT_CLEAR = 37,
    PTZ_CMD_AUTOTRACK_POINT_RUN = 38,
    PTZ_CMD_AUTOTRACK_SET_LIMIT_UP = 39,
    PTZ_CMD_AUTOTRACK_SET_LIMIT_DOWN = 40,
    PTZ_CMD_AUTOTRACK_SET_LIMIT_LEFT = 41,
    PTZ_CMD_AUTOTRACK_SET_LIMIT_RIGHT = 42,
    PTZ_CMD_AUTOTRACK_LIMIT_CLEAR = 43,
    PTZ_CMD_AUTOTRACK_SELECT = 44,
    PTZ_CMD_AUTOTRACK_ON = 45,
    PTZ_CMD_AUTOTRACK_OFF = 46,
    PTZ_CMD_AUTO_PAN_RUN_T = 47,
    PTZ_CMD_TOUR_RUN_T = 48,
};
// Codes 0..PTZ_CMD_COUNT-1 exist; any other does nothing.
#define PTZ_CMD_COUNT 49

// Bus payload of MAIN_NVC_PTZ_ACTION, 336 bytes. Text fields may fill their
// width without a NUL: read them with at most their width.
typedef struct __attribute__((packed)) {
    int32_t channel;      // the camera's channel (camera number of the object selection)
    int32_t cmdID;        // a PTZ_CMD_* code
    int32_t cmdTime;      // not used by module 11
    int32_t param;        // preset (1..192), tour (1..16), pattern or auto-pan parameter
    int32_t data[20];     // not used by module 11
    int32_t httpPort;     // the camera's HTTP port
    int32_t iPositionX;   // object position of the auto-tracking selection
    int32_t iPositionY;
    char username[64];
    char password[64];
    char ip[64];          // the camera's address text
    char cModel[32];      // model name; selects the back end
    uint8_t speed;        // requested speed 0..255
    uint8_t reserved[3];  // 0
} PTZ_CMD;
static_assert(sizeof(PTZ_CMD) == 336, "PTZ_CMD is 336 bytes");
static_assert(offsetof(PTZ_CMD, data) == 16 && offsetof(PTZ_CMD, httpPort) == 96 &&
                  offsetof(PTZ_CMD, iPositionX) == 100 && offsetof(PTZ_CMD, username) == 108 &&
                  offsetof(PTZ_CMD, password) == 172 && offsetof(PTZ_CMD, ip) == 236 &&
                  offsetof(PTZ_CMD, cModel) == 300 && offsetof(PTZ_CMD, speed) == 332,
              "PTZ_CMD layout");
