// Start-up and the receive loop of the thread build: mod_init connects to the
// bus before going on and starts the watchdog and one thread per task;
// mod_mainTask reads the bus for the rest of the process's life and makes a
// new connection every 5 s while it is lost.
#include <errno.h>

#include "mod_common_thread.h"

namespace {

// Module IDs that never turn into a load generator.
bool mayRunLoadTest(int id)
{
    return id != MODULE_MAIN && id != MODULE_EVENT_RECEIVER && id != MODULE_EVENT_EMITTER;
}

int runLoadTest(int mode)
{
    switch (mode) {
    case 1:
        errmsg("Running Benchmark mode 1: all-to-one.\n");
        return mod_benchmark1();
    case 2:
        errmsg("Running Benchmark mode 2: one-to-all.\n");
        return mod_benchmark2();
    case 3:
        errmsg("Running Benchmark mode 3: all-to-all.\n");
        return mod_benchmark3();
    default:
        return 0;
    }
}

// Starts a task thread when its period is positive: 0, or -1.
int startTask(int sec, int usec, void *(*body)(void *), pthread_t *id)
{
    if (mod_taskPeriodMs(sec, usec) <= 0)
        return 0;
    return pthread_create(id, NULL, body, NULL) == 0 ? 0 : -1;
}

// A failure after the bus came up: the socket goes with the start-up.
int failAfterBus(const char *line)
{
    if (line)
        errmsg("%s", line);
    common_vorxClose();
    return -1;
}

}  // namespace

int64_t mod_mainWaitUs(int sec, int usec)
{
    if (sec < 0)
        sec = 0;
    if (usec < 500000)
        usec = 500000;
    return (int64_t)sec * 1000000 + usec;
}

int mod_init(int argc, char **argv)
{
    mod_keepStandardDescriptors();
    // -1, never 0, is "not connected": descriptor 0 stays taken.
    __atomic_store_n(&gModConf.vorxSockFd, -1, __ATOMIC_RELEASE);
    gModConf.diagFifoFd = -1;
    __atomic_store_n(&gModConf.mainTaskId, -1, __ATOMIC_RELEASE);
    __atomic_store_n(&gModConf.wdMsgId, 0xFFFFFFFFu, __ATOMIC_RELEASE);

    // 1. Start line.
    mod_appendStartLine();

    // 2. Load-test switch files.
    if (mayRunLoadTest((int)gModConf.moduleID) && runLoadTest(mod_benchmarkMode()) < 0)
        return -1;

    // 3 to 6. Process name, options, signals (none at all with -s), block
    // pool, device description. The event-slot mutex is initialised
    // statically (mod_event.cpp) and cannot fail.
    if (mod_startProcess(argc, argv) < 0)
        return -1;

    // 7. Bus: connected and registered before going on.
    if (common_vorxInitial() < 0) {
        errmsg("Failed to initial vorx.\n");
        return -1;
    }

    // 8. Shared memory, plug-ins, init hooks. The log collector is connected
    // by the main loop's first pass.
    if (common_getRawDataBuffer() < 0)
        return failAfterBus("Can not get Raw Data Buffer.\n");
    mod_loadPlugins();
    if (mod_runInitHooks() < 0)
        return failAfterBus(NULL);

    // 9. Watchdog.
    if (common_watchDogInitial() < 0)
        return failAfterBus("Can not create watchdog thread.\n");

    // 10. Task threads.
    if (startTask(gModConf.routineTaskTVSec, gModConf.routineTaskTVUsec, common_routineTaskThread,
                  &gModConf.routineTaskThreadId) < 0)
        return failAfterBus("Can not create routine task thread.\n");
    if (startTask(gModConf.backgroundTaskTVSec, gModConf.backgroundTaskTVUsec, common_backgroundThread,
                  &gModConf.backgroundThreadId) < 0)
        return failAfterBus("Can not create background thread.\n");
    if (startTask(gModConf.exceptionTVSec, gModConf.exceptionTVUsec, common_exceptionThread,
                  &gModConf.exceptionThreadId) < 0)
        return failAfterBus("Can not create exception thread.\n");
    return 0;
}

int mod_mainTask(void)
{
    // The main loop is the one thread the watchdog watches.
    int index = __atomic_fetch_add(&gModConf.watchDogThreadNum, 1, __ATOMIC_ACQ_REL);
    __atomic_store_n(&gModConf.mainTaskId, index, __ATOMIC_RELEASE);
    static char payload[VORX_MAX_DATA_LEN];
    int64_t waitUs = mod_mainWaitUs(gModConf.mainTaskTVSec, gModConf.mainTaskTVUsec);
    for (;;) {
        zur_clock_poll();
        time_t now = zur_time();
        common_watchDogKick(index);

        int fd = common_vorxFd();
        if (fd < 0) {
            // A sender that found the link broken left its descriptor for
            // this loop to close.
            common_vorxClose();
            zkr_sleep(VORX_RECONNECT_SEC, 0);
            common_vorxInitial();
            errmsg("Module %d reconnect to vorx...\n", (int)gModConf.moduleID);
            continue;
        }

        common_expireEventSlots(now);
        logLevelCheck();
        diagFdCheck();

        int r = common_vorxWaitReadable(fd, waitUs);
        if (r < 0) {
            errmsg("select error: %m(%d)\n", errno);
            zkr_sleep(0, 100000);
            continue;
        }
        if (r == 0)
            continue;
        if (common_vorxReceiveStep(fd, payload, &gModConf.errCnt, now, common_messageHandler) < 0)
            common_vorxClose();
    }
    return 0;
}
