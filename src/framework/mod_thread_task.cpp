// The task threads and the watchdog of the thread build.
#include "mod_common_thread.h"

namespace {

// A slot stamped in one pass and not kicked before the next is about 1000000 us old by then, well
// over the 100000 us threshold, so a single pass without a kick is enough for a report.
#define WATCHDOG_PASS_SEC 1
#define WATCHDOG_THRESHOLD_US 100000

// Waits the period, then runs the hooks: the period runs from the end of one
// call to the start of the next.
void *taskLoop(const int *sec, const int *usec, int which, const char *name)
{
    pthread_setname_np(pthread_self(), name);
    for (;;) {
        // Both values are read through the pointers on every round, so a changed period takes
        // effect at the next wait.
        zkr_sleep(*sec, *usec);
        mod_runTaskHooks(which);
    }
    return NULL;
}

void reportBlock(int index, unsigned delayMs)
{
    // Loaded once, so the test and the printed line agree. During a dispatch it holds a message ID
    // cut to 16 bits, which can never equal the idle mark 0xFFFFFFFF.
    unsigned msgId = __atomic_load_n(&gModConf.wdMsgId, __ATOMIC_ACQUIRE);
    errmsg("=====================================================\n\n");
    if (index == __atomic_load_n(&gModConf.mainTaskId, __ATOMIC_ACQUIRE) && msgId != 0xFFFFFFFFu) {
        errmsg("\twarring : message handler block\n");
        errmsg("\twarring : Module ID : %d last msg id : %x delay %u ms\n", (int)gModConf.moduleID, msgId, delayMs);
    } else {
        errmsg("\twarring : thread block mainTaskId %d routineId %d backgroundId %d exceptionId %d\n",
               __atomic_load_n(&gModConf.mainTaskId, __ATOMIC_ACQUIRE), gModConf.routineId, gModConf.backgroundId,
               gModConf.exceptionId);
        errmsg("\twarring : Module ID : %d thread id : %x delay %u ms\n", (int)gModConf.moduleID, (unsigned)index,
               delayMs);
    }
    errmsg("\n=====================================================/\n");
}

}  // namespace

void *common_routineTaskThread(void *)
{
    return taskLoop(&gModConf.routineTaskTVSec, &gModConf.routineTaskTVUsec, MOD_TASK_ROUTINE, "zur_routine");
}

void *common_backgroundThread(void *)
{
    return taskLoop(&gModConf.backgroundTaskTVSec, &gModConf.backgroundTaskTVUsec, MOD_TASK_BACKGROUND,
                    "zur_background");
}

void *common_exceptionThread(void *)
{
    return taskLoop(&gModConf.exceptionTVSec, &gModConf.exceptionTVUsec, MOD_TASK_EXCEPTION, "zur_exception");
}

void common_watchDogKick(int index)
{
    // An index out of range is ignored, including the -1 that common_watchDogInitial puts in the
    // thread ids.
    if (index >= 0 && index < MAX_THREAD_WATCHDOG)
        __atomic_store_n(&gModConf.threadWatchDog[index], 1, __ATOMIC_RELEASE);
}

int common_watchDogInitial(void)
{
    // The ids and the count are reset before the thread is created, so it never starts on stale
    // values.
    __atomic_store_n(&gModConf.mainTaskId, -1, __ATOMIC_RELEASE);
    gModConf.routineId = gModConf.backgroundId = gModConf.exceptionId = -1;
    __atomic_store_n(&gModConf.watchDogThreadNum, 0, __ATOMIC_RELEASE);
    return pthread_create(&gModConf.watchdogThreaId, NULL, common_watchdogThread, NULL) == 0 ? 0 : -1;
}

void *common_watchdogThread(void *)
{
    pthread_setname_np(pthread_self(), "zur_watchdog");
    __atomic_store_n(&gModConf.wdMsgId, 0xFFFFFFFFu, __ATOMIC_RELEASE);
    // Every slot starts as kicked, so the first pass over it stamps the current time instead of
    // measuring from whatever watchDogTime held.
    for (int i = 0; i < MAX_THREAD_WATCHDOG; i++)
        __atomic_store_n(&gModConf.threadWatchDog[i], 1, __ATOMIC_RELEASE);
    for (;;) {
        // While the bus is down the main loop sleeps between reconnections.
        if (common_vorxFd() < 0) {
            zkr_sleep(VORX_RECONNECT_SEC, 0);
            continue;
        }
        int64_t now = zur_mono_us();
        int n = __atomic_load_n(&gModConf.watchDogThreadNum, __ATOMIC_ACQUIRE);
        for (int i = 0; i < n && i < MAX_THREAD_WATCHDOG; i++) {
            struct timeval *seen = &gModConf.watchDogTime[i];
            // Reading and clearing the flag in one atomic step keeps a kick that arrives in
            // between from being lost.
            if (__atomic_exchange_n(&gModConf.threadWatchDog[i], 0, __ATOMIC_ACQ_REL)) {
                seen->tv_sec = (time_t)(now / 1000000);
                seen->tv_usec = (suseconds_t)(now % 1000000);
                continue;
            }
            // Example: stamped at 5 s, a now of 6000300 us gives 1000300 us, reported as 1000 ms.
            // The stamp stays as it is, so another pass without a kick reports about 2000 ms.
            int64_t since = now - ((int64_t)seen->tv_sec * 1000000 + seen->tv_usec);
            if (since > WATCHDOG_THRESHOLD_US)
                reportBlock(i, (unsigned)(since / 1000));
        }
        zkr_sleep(WATCHDOG_PASS_SEC, 0);
    }
    return NULL;
}
