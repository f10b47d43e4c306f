// Module identities shared by every process on the bus.
#pragma once

#include <cstdint>
#include <ctime>
#ifdef ZUR_MODCOMMON_THREAD
#include <pthread.h>
#include <sys/time.h>
#endif

#include "simple_bus_extern.h"
#include "type.h"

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

// ---------------------------------------------------------------------------
// The module record: one per process (gModConf), filled by the module's main
// before mod_init. Lives inside the process only, so pointers and time_t are
// fine here.

#define TASK_CMD_NUM 4096
#define EVENT_SLOT_NUM 10
#define EVENT_SLOT_DATA_LEN 512
#define MODULE_PROGRESS_NAME_LEN 64
// Threads the thread build's watchdog can watch.
#define MAX_THREAD_WATCHDOG 32

// The firmware's common block (key 200). This system only attaches it, so
// its inner layout stays with the sibling modules that use it.
typedef struct SHARED_MEMORY_COMMON SHARED_MEMORY_COMMON;

// Module hooks. The message hook gets the header by value and the payload,
// which is valid only during the call.
typedef int (*MODULE_TASK_FUNC)(void);
typedef void (*MODULE_EXCEPTION_FUNC)(void);
typedef int (*MODULE_MSG_HANDLER_FUNC)(SIMPLE_BUS_MESSAGE_T msg, void *data);

// One command ring entry. The producer allocates data from the block pool;
// whoever takes the entry out of the ring owns it and frees it.
typedef struct {
    int taskCmd;
    int dataLen;  // 0 when there is no payload
    void *data;   // NULL when dataLen is 0
} THREAD_TASK_T;

// Reply and time-out callbacks of an event slot: the slot's context data,
// the message header, the payload (NULL at a time-out).
typedef int (*MODULE_EVENT_FUNC)(void *slotData, SIMPLE_BUS_MESSAGE_T msg, void *data);

// A wait for one reply message.
typedef struct {
    int enabled;  // 1 = armed
    int msgID;    // awaited message ID
    MODULE_EVENT_FUNC handlerFunc;
    MODULE_EVENT_FUNC exceptionFunc;
    time_t timeout;  // deadline, wall-clock seconds since the epoch
    int state;       // caller's value, kept for the caller
    char data[EVENT_SLOT_DATA_LEN];
} MODULE_EVENT_SLOT_T;

typedef struct {
    const char *moduleName;  // "FDPL", "LVSV", "MOD_DIAG", "NVC": start line, level file, bus name, pool owner
    char progressName[MODULE_PROGRESS_NAME_LEN];  // first command-line word, at most 63 characters
    MODULE_ID moduleID;
#ifdef ZUR_MODCOMMON_THREAD
    // The thread build's own fields (zur_modcommon_thread defines
    // ZUR_MODCOMMON_THREAD for itself and for every target that links it).
    // Fields that several threads touch are read and written only with
    // __atomic builtins, through the framework.
    int vorxSockFd;  // bus socket; -1 = not connected (reconnect pending)
#endif
    int diagFifoFd;  // log collector connection; -1 (or 0) = not connected
    int debugMode;   // 0..4
    int noSigHandler;
#ifdef ZUR_MODCOMMON_THREAD
    int errCnt;                  // bad headers received in a row (receive loop only)
    UINT8 watchDogThreadNum;     // watched threads
    int mainTaskId;              // watchdog index of the main loop, -1 = not watched
    int backgroundId, routineId, exceptionId;  // -1: the task threads are not watched
    struct timeval watchDogTime[MAX_THREAD_WATCHDOG];  // monotonic; the watchdog thread's own
    UINT8 threadWatchDog[MAX_THREAD_WATCHDOG];         // set by a watched thread, cleared by the watchdog
    unsigned wdMsgId;            // message ID in the main loop's handler, 0xFFFFFFFF when none
#endif
    SHARED_MEMORY_COMMON *gSharedMemoryCom;
    UINT8 *gpRawDataBuffer;
#ifdef ZUR_MODCOMMON_THREAD
    pthread_t routineTaskThreadId, backgroundThreadId, exceptionThreadId, watchdogThreaId;
#endif

    int mainTaskTVSec, mainTaskTVUsec;
    int routineTaskTVSec, routineTaskTVUsec;
    int backgroundTaskTVSec, backgroundTaskTVUsec;
    int exceptionTVSec, exceptionTVUsec;

    MODULE_TASK_FUNC moduleInitialFunc;  // a negative result aborts start-up
    MODULE_TASK_FUNC moduleRoutineTaskFunc;
    MODULE_TASK_FUNC moduleBackgroundTaskFunc;
    MODULE_EXCEPTION_FUNC moduleExceptionFunc;
    MODULE_MSG_HANDLER_FUNC moduleMessageHandlerFunc;

    // Optional module plug-in; NULL names are unused entries.
    const char *moduleSOFileName;
    const char *moduleExpandInitFuncName;
    const char *moduleExpandRoutineTaskFuncName;
    const char *moduleExpandMessageHandlerFuncName;
    const char *moduleExpandBackgroundTaskFuncName;
    const char *moduleExpandExceptionFuncName;
    int moduleSOExist;
    void *moduleExpandHandler;
    MODULE_TASK_FUNC moduleExpandInitialFunc;
    MODULE_TASK_FUNC moduleExpandRoutineTaskFunc;
    MODULE_MSG_HANDLER_FUNC moduleExpandMessageHandlerFunc;
    MODULE_TASK_FUNC moduleExpandBackgroundTaskFunc;
    MODULE_EXCEPTION_FUNC moduleExpandExceptionFunc;

    // Optional configuration-parser plug-in; NULL names take the defaults.
    // The framework only resolves these entries, it never calls them.
    const char *moduleExpandXMLParserFileName;
    const char *moduleExpandXMLParserInitFuncName;
    const char *moduleExpandXMLParserFuncName;
    const char *moduleExpandXMLGeneratorFuncName;
    const char *moduleExpandXMLParserUsefulFuncName;
    const char *moduleExpandXMLParserSendCfgMsgFuncName;
    int moduleExpandXMLParserExist;
    void *moduleExpandXMLParserHandler;
    void *moduleExpandXMLParserInitFunc;
    void *moduleExpandXMLParserFunc;
    void *moduleExpandXMLGeneratorFunc;
    void *moduleExpandXMLParserUsefulFunc;
    void *moduleExpandXMLParserSendCfgMsgFunc;

    // Command rings: one producer and one consumer thread each. The indexes
    // are only touched through the common_add/get/clean functions.
    THREAD_TASK_T routineTaskCmd[TASK_CMD_NUM];
    int routineTaskCmdRIdx, routineTaskCmdWIdx;
    THREAD_TASK_T backgroundTaskCmd[TASK_CMD_NUM];
    int backgroundTaskCmdRIdx, backgroundTaskCmdWIdx;
    THREAD_TASK_T exceptionCmd[TASK_CMD_NUM];
    int exceptionCmdRIdx, exceptionCmdWIdx;

    MODULE_EVENT_SLOT_T eventSlot[EVENT_SLOT_NUM];
    int eventSlotNum;  // armed slots
} MODULE_T;

// The process's module record (defined by the module framework).
extern MODULE_T gModConf;
