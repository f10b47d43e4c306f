// Module start-up and the event loop: mod_init brings up every shared service
// in a fixed order, mod_mainTask runs the single loop for the rest of the
// process's life.
#include "mod_common.h"

namespace {

uv_timer g_timers[4];

void startTaskTimer(int which, int sec, int usec, timer_callback cb)
{
    int ms = mod_taskPeriodMs(sec, usec);
    if (ms > 0)
        g_timers[which] = newTimer(cb, (uint64_t)ms, (uint64_t)ms);
}

}  // namespace

uv_timer mod_getTimer(int which)
{
    return (which >= 0 && which < 4) ? g_timers[which] : NULL;
}

int mod_init(int argc, char **argv)
{
    mod_keepStandardDescriptors();

    // 1. Start line.
    mod_appendStartLine();

    // 2 to 6. Process name, options, signals, block pool, device description.
    if (mod_startProcess(argc, argv) < 0)
        return -1;

    // 7. Bus: the connection completes once the loop runs.
    if (common_vorxInitial() < 0) {
        errmsg("Failed to initial vorx.\n");
        return -1;
    }

    // 8. Log collector.
    if (common_diagInitial() < 0)
        errmsg("Failed to connecting fifo.  Redirecting to console\n");

    // 9. Shared memory.
    if (common_getRawDataBuffer() < 0) {
        errmsg("Can not get Raw Data Buffer.\n");
        return -1;
    }

    // 10, 11. Plug-ins.
    mod_loadPlugins();

    // 12. Module init hooks.
    if (mod_runInitHooks() < 0)
        return -1;

    // 13. Task timers: first run one period after start-up.
    startTaskTimer(MOD_TIMER_ROUTINE, gModConf.routineTaskTVSec, gModConf.routineTaskTVUsec, routineTask_cb);
    startTaskTimer(MOD_TIMER_BACKGROUND, gModConf.backgroundTaskTVSec, gModConf.backgroundTaskTVUsec,
                   backgroundTask_cb);
    startTaskTimer(MOD_TIMER_EXCEPTION, gModConf.exceptionTVSec, gModConf.exceptionTVUsec, exceptionTask_cb);
    return 0;
}

int mod_mainTask(void)
{
    int ms = mod_mainPeriodMs(gModConf.mainTaskTVSec, gModConf.mainTaskTVUsec);
    g_timers[MOD_TIMER_MAIN] = newTimer(mainTask_cb, (uint64_t)ms, (uint64_t)ms);
    return uv_run(socketLoop(), UV_RUN_DEFAULT);
}

void mainTask_cb(uv_timer, int)
{
    zur_clock_poll();
    common_expireEventSlots(zur_time());
    logLevelCheck();
    diagFdCheck();
}

void routineTask_cb(uv_timer, int)
{
    mod_runTaskHooks(MOD_TASK_ROUTINE);
}

void backgroundTask_cb(uv_timer, int)
{
    mod_runTaskHooks(MOD_TASK_BACKGROUND);
}

void exceptionTask_cb(uv_timer, int)
{
    mod_runTaskHooks(MOD_TASK_EXCEPTION);
}
