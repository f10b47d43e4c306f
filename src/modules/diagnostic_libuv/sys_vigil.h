// The diagnostics module sys_vigil (module 20): alive watchdog of the
// file-system, RTSP server, camera-control and stream ingest modules, the
// power-on notice, the firmware-upgrade stop, the console beeper, and the log
// collector (log.h).
//
// The shell, the bus and the beeper device sit behind small seams so tests
// can record what the module does without running killall or opening a
// console.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "module.h"
#include "simple_bus_extern.h"

// Module 20's own catalogue (source, destination and ID identify a message).
enum tagDIAGMsgReceive {  // 1 -> 20
    MAIN_DIAG_FW_UPGRADE = 0x2101,    // no payload
    MAIN_DIAG_REMAIN_ALIVE = 0x4001,  // int32: the answering module's ID
    MAIN_DIAG_PLAY_BEEP = 0x8002,     // JSON {"moduleID": n, "enable": v}
};
enum tagDIAGMsgTransmit {  // 20 -> 1
    DIAG_MAIN_POWER_ON = 0x1201,      // no payload
    DIAG_MAIN_ALIVE_QUERY = 0x4001,   // no payload
};

#define DIAG_POWER_ON_TICK 30        // the power-on notice; watching starts after it
#define DIAG_ALIVE_TIMEOUT 15        // a counter above this restarts the module
#define DIAG_BANNER_TICKS 15         // the time banner every 15 ticks
#define DIAG_SWITCH_CHECK_MS 2000    // the switch file is looked at most this often
#define DIAG_BEEP_FREQUENCY 1000     // Hz
#define DIAG_BEEP_TEXT_MAX 1023      // bytes of a beep request that are printed and parsed
#define DIAG_BEEP_MAX_TOKENS 32
#define DIAG_START_LOG ".start.log"  // in the working directory, beside the module programs
#define DIAG_PIT_CLOCK 1193180       // the console speaker's timer clock

// ---- state (one per process) -------------------------------------------------

extern int alive_checking_module[MODULE_MAX_NUM];  // 1 = watched
extern int wait_alive_response[MODULE_MAX_NUM];    // ticks since the last answer
extern int alive_check_enable;                     // restarts only while nonzero
extern int poll_sec;                               // routine ticks since start
extern int beep_playing_module[MODULE_MAX_NUM];    // 1 = that module wants the beep
extern int beep_playing_count;                     // number of set beep flags

// Back to the state at process start (tests): counters, flags, the switch
// file's remembered time, the beeper (its device is closed).
void modDiag_resetState(void);

// ---- hooks -------------------------------------------------------------------

int modDiag_init(void);
int modDiag_routineTask(void);
int modDiag_messageHandler(SIMPLE_BUS_MESSAGE_T msg, void *data);

// Restarts module m by its process name: SIGUSR1, SIGKILL, the start command.
void modDiag_restartModule(int m);
// The start command of module m ("%s./%s &"); -1 when it does not fit.
int modDiag_startCommand(int m, char *out, size_t size);

void aliveTimeoutFlagCheck(void);
int parse_play_beep(const char *text, int len);
void play_beep_handler(void);
// Sounds frequency Hz (0 = silence): the device call's result, -1 when no
// console device opens.
int do_beep(int frequency);

// ---- seams -------------------------------------------------------------------

// Runs one shell command line; its exit status, or -1 when it could not run.
typedef int (*DIAG_COMMAND_RUNNER)(const char *cmd);
// Sends one bus message, in common_vorxSendMessage's form.
typedef int (*DIAG_BUS_SENDER)(int dstModuleID, int msgID, int dataLen, const void *data);
// The beeper device's system calls.
typedef struct {
    int (*open)(const char *path);  // write-only, close-on-exec; descriptor or -1
    int (*ioctl)(int fd, unsigned long request, unsigned long arg);
    ssize_t (*write)(int fd, const void *data, size_t len);
    int (*close)(int fd);
} DIAG_BEEP_DEVICE_T;

// NULL restores the default: the shell, common_vorxSendMessage, the system's calls.
void modDiag_setCommandRunner(DIAG_COMMAND_RUNNER run);
void modDiag_setBusSender(DIAG_BUS_SENDER send);
void modDiag_setBeepDevice(const DIAG_BEEP_DEVICE_T *dev);

// The defaults (diag_system.cpp).
int modDiag_shellCommand(const char *cmd);
extern const DIAG_BEEP_DEVICE_T modDiag_systemBeepDevice;
