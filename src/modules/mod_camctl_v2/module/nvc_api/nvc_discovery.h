// Discovery records: the device record a discovery run reports to
// MODULE_MAIN, one NVC_MAIN_DISCOVERY_ACK per device found.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Records ----

// One device found (bus payload of NVC_MAIN_DISCOVERY_ACK, 32-bit layout).
// In the table every text is NUL-terminated; the module's copy into the
// payload takes at most each field's width.
typedef struct __attribute__((packed)) {
    char ID[64];
    int32_t VideoTransmitter;
    int32_t VideoStorage;
    int32_t VideoEncoder;
    int32_t AudioEncoder;
    char HardwareName[32];
    char Location[32];
    char ModelName[32];
    char CompnyName[32];
    char Brand[32];
    char IP[32];
    int32_t HttpPort;
    char MacAddress[20];
    char Category[32];
} qzv_discovery_info;
static_assert(sizeof(qzv_discovery_info) == 328, "qzv_discovery_info is 328 bytes");
static_assert(offsetof(qzv_discovery_info, VideoTransmitter) == 64, "VideoTransmitter at 64");
static_assert(offsetof(qzv_discovery_info, HardwareName) == 80, "HardwareName at 80");
static_assert(offsetof(qzv_discovery_info, Location) == 112, "Location at 112");
static_assert(offsetof(qzv_discovery_info, ModelName) == 144, "ModelName at 144");
static_assert(offsetof(qzv_discovery_info, CompnyName) == 176, "CompnyName at 176");
static_assert(offsetof(qzv_discovery_info, Brand) == 208, "Brand at 208");
static_assert(offsetof(qzv_discovery_info, IP) == 240, "IP at 240");
static_assert(offsetof(qzv_discovery_info, HttpPort) == 272, "HttpPort at 272");
static_assert(offsetof(qzv_discovery_info, MacAddress) == 276, "MacAddress at 276");
static_assert(offsetof(qzv_discovery_info, Category) == 296, "Category at 296");

// ---- Constants ----

#define MAX_DISCOVERY_COUNT 512
