// Module identities shared by every process on the bus.
#pragma once

#include <cstdint>

typedef enum : int32_t {
    MODULE_MAIN = 1,
    MODULE_CFGMGR = 2,
    MODULE_FS = 3,
    MODULE_SEARCH = 4,
    MODULE_ARCHIVE = 5,
    MODULE_PLAYBACK = 6,
    MODULE_NETACT = 7,
    MODULE_LVSV = 8,
    MODULE_RTSPC = 9,
    MODULE_NETCMD = 10,
    MODULE_NVC = 11,
    MODULE_UI = 12,
    MODULE_EVTACT = 13,
    MODULE_MAIL = 14,
    MODULE_FTP = 15,
    MODULE_NETALM = 16,
    MODULE_SD = 17,
    MODULE_RECORDER = 18,
    MODULE_PTZ = 19,
    MODULE_DIAG = 20,
    MODULE_MISC = 21,
    MODULE_CODEC = 22,
    MODULE_IO = 23,
    MODULE_MCU = 24,
    MODULE_HOTPLUG = 25,
    MODULE_DISP = 26,
    MODULE_POS = 27,
    MODULE_URM = 28,
    MODULE_RAID = 29,
    MODULE_ISP = 30,
    MODULE_FDPL = 32,
    MODULE_W6CLIENT = 33,
    MODULE_NETPOS = 34,
    MODULE_FDPL1 = 35,
    MODULE_FDPL2 = 36,
    MODULE_FDPL3 = 37,
    MODULE_FDPL4 = 38,
    MODULE_FDPL5 = 39,
    MODULE_NODEJS = 40,
    MODULE_FAILOVER = 41,
    MODULE_METAMGR = 42,
    MODULE_EVENT_RECEIVER = 254,
    MODULE_EVENT_EMITTER = 255,
} MODULE_ID;
static_assert(sizeof(MODULE_ID) == 4, "MODULE_ID is 32 bits on the wire");

// The bus daemon's own ID, kept apart from the module enumeration.
#define MODULE_VORX 0

#define MODULE_MAX_NUM 64
#define MODULE_NAME_LEN 48

// Process name of each module, row = module ID (NUL-padded rows).
extern const char moduleNameList[MODULE_MAX_NUM][MODULE_NAME_LEN];
