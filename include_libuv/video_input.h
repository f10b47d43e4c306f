// Records the stream ingest module and the camera-control module both take
// from MODULE_MAIN: a camera's video-input settings (MAIN_FDPL_SET_VIDEO_INPUT_CONFIG,
// MAIN_NVC_SET_VIDEO_INPUT_CONFIG and the camera-control stream-URI requests)
// and a camera input's connection state (sent by the stream ingest module,
// re-addressed to the camera-control module). Packed, little-endian, 32-bit
// layout.
#pragma once

#include <cstddef>
#include <cstdint>

// A camera's video-input settings.
typedef struct __attribute__((packed)) {
    uint16_t wInNo;  // input number: the camera number of camera-control replies
    uint8_t bType;   // input type: kept by the camera-control registry
    uint8_t bEnabled;
    char cUsername[32];  // may fill the field without a NUL
    char cPassword[32];
    char cBrand[32];
    char cModel[32];
    uint16_t wHttpPort;
    uint8_t bIPVer;        // 0 IPv4, 1 IPv6
    uint8_t bAddress[16];  // network byte order; IPv4 in the first 4 bytes
    uint8_t bConnectCH;    // 0: the input exists but is not connected
    uint32_t dwEID;
} stSET_VIDEO_INPUT;
static_assert(sizeof(stSET_VIDEO_INPUT) == 156, "stSET_VIDEO_INPUT is 156 bytes");
static_assert(offsetof(stSET_VIDEO_INPUT, bEnabled) == 3, "bEnabled at 3");
static_assert(offsetof(stSET_VIDEO_INPUT, cUsername) == 4, "cUsername at 4");
static_assert(offsetof(stSET_VIDEO_INPUT, cPassword) == 36, "cPassword at 36");
static_assert(offsetof(stSET_VIDEO_INPUT, cBrand) == 68, "cBrand at 68");
static_assert(offsetof(stSET_VIDEO_INPUT, cModel) == 100, "cModel at 100");
static_assert(offsetof(stSET_VIDEO_INPUT, wHttpPort) == 132, "wHttpPort at 132");
static_assert(offsetof(stSET_VIDEO_INPUT, bIPVer) == 134, "bIPVer at 134");
static_assert(offsetof(stSET_VIDEO_INPUT, bAddress) == 135, "bAddress at 135");
static_assert(offsetof(stSET_VIDEO_INPUT, bConnectCH) == 151, "bConnectCH at 151");
static_assert(offsetof(stSET_VIDEO_INPUT, dwEID) == 152, "dwEID at 152");

// A camera input's connection state (the camera-control module reads it as
// MAIN_NVC_UPDATE_CAM_CONNECT_STATUS).
typedef struct __attribute__((packed)) {
    int32_t isConnect;  // 1: the input's last polled stream is START
    uint8_t ipv4Address[4];
} CONNECTION_STATUS;
static_assert(sizeof(CONNECTION_STATUS) == 8, "CONNECTION_STATUS is 8 bytes");
static_assert(offsetof(CONNECTION_STATUS, ipv4Address) == 4, "ipv4Address at 4");
