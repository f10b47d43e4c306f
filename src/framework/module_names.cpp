#include "module.h"

// Row = module ID. Rows 0..33 are the firmware's process names; the ones this
// system relies on are vorx.x86, main, fs, mod_liveserve, mod_camctl.x86,
// sys_vigil and mod_feedpull.
const char moduleNameList[MODULE_MAX_NUM][MODULE_NAME_LEN] = {
    "vorx.x86",       // 0
    "main",           // 1
    "cfgmgr",         // 2
    "fs",             // 3
    "Search",         // 4
    "archive",        // 5
    "playback",       // 6
    "netact",         // 7
    "mod_liveserve",  // 8
    "rtspc",          // 9
    "netcmd",         // 10
    "mod_camctl.x86", // 11
    "ui",             // 12
    "evtact",         // 13
    "mail",           // 14
    "ftp",            // 15
    "netalm",         // 16
    "sd",             // 17
    "recorder",       // 18
    "ptz",            // 19
    "sys_vigil",      // 20
    "misc",           // 21
    "codec",          // 22
    "io",             // 23
    "mcu",            // 24
    "hotplug",        // 25
    "disp",           // 26
    "pos",            // 27
    "urm",            // 28
    "raid",           // 29
    "isp",            // 30
    "",               // 31
    "mod_feedpull",   // 32
    "w6client",       // 33
};
