// Module start-up and the event loop: mod_init brings up every shared service
// in a fixed order, mod_mainTask runs the single loop for the rest of the
// process's life.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common.h"
#include "device_info.h"
#include "mm.h"
#include "mod_common.h"

namespace {

uv_timer g_timers[4];

// Descriptors 0 to 2 must be open, so that no socket ever gets descriptor 0
// (which the framework's records read as "not connected").
void keepStandardDescriptors(void)
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int n = open("/dev/null", O_RDWR);
        if (n >= 0 && n != fd) {
            dup2(n, fd);
            close(n);
        }
    }
}

// The start line, appended to the start log directly: the module name and the
// log's path never pass through a shell.
void appendStartLine(void)
{
    time_t now = zur_time();
    struct tm tm;
    gmtime_r(&now, &tm);
    char when[64];
    snprintf(when, sizeof(when), "%04u/%02u/%02u - %02d:%02d:%02d", (unsigned)(tm.tm_year + 1900),
             (unsigned)(tm.tm_mon + 1), (unsigned)tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    char line[256];
    int n = snprintf(line, sizeof(line), "modus %-15s %s\n", gModConf.moduleName ? gModConf.moduleName : "", when);
    if (n < 0)
        return;
    if (n >= (int)sizeof(line))
        n = (int)sizeof(line) - 1;
    const char *path = zur_path(ZUR_START_LOG);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        fprintf(stderr, "cannot append to %s: %s\n", path, strerror(errno));
        return;
    }
    ssize_t w = write(fd, line, (size_t)n);
    (void)w;
    close(fd);
}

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
    keepStandardDescriptors();

    // 1. Start line.
    appendStartLine();

    // 2. Process name.
    memset(gModConf.progressName, 0, sizeof(gModConf.progressName));
    if (argc > 0 && argv && argv[0])
        strncpy(gModConf.progressName, argv[0], sizeof(gModConf.progressName) - 1);

    // 3. Options.
    if (argc < 2)
        gModConf.debugMode = 1;
    else if (mod_parseOptions(argc, argv) < 0)
        return -1;

    // 4. Signals.
    if (!gModConf.noSigHandler)
        errmsg("Setting signal handler\n");
    mod_installSignals();

    // 5. Block pool.
    mm_init(gModConf.moduleName ? gModConf.moduleName : "");

    // 6. Device description.
    if (common_load_device_info(gModConf.moduleName) < 0) {
        errmsg("Failed to read device info.\n");
        return -1;
    }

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
    if (gModConf.moduleSOFileName && common_dlOpen() < 0)
        warnmsg("Failed to load dynamic library.  Will ignore it and work without dynamic library.\n");
    if (gModConf.moduleExpandXMLParserFileName && expandXMLParser_dlOpen() < 0)
        warnmsg("Failed to open configXMLParser.so.  Will ignore it and work without dynamic library.\n");

    // 12. Module init hooks.
    if (gModConf.moduleInitialFunc && gModConf.moduleInitialFunc() < 0) {
        errmsg("Module initial function failed.\n");
        return -1;
    }
    if (gModConf.moduleSOExist && gModConf.moduleExpandInitialFunc && gModConf.moduleExpandInitialFunc() < 0) {
        errmsg("Module expand initial function failed.\n");
        return -1;
    }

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
    if (gModConf.moduleRoutineTaskFunc)
        gModConf.moduleRoutineTaskFunc();
    if (gModConf.moduleSOExist && gModConf.moduleExpandRoutineTaskFunc)
        gModConf.moduleExpandRoutineTaskFunc();
}

void backgroundTask_cb(uv_timer, int)
{
    if (gModConf.moduleBackgroundTaskFunc)
        gModConf.moduleBackgroundTaskFunc();
    if (gModConf.moduleSOExist && gModConf.moduleExpandBackgroundTaskFunc)
        gModConf.moduleExpandBackgroundTaskFunc();
}

void exceptionTask_cb(uv_timer, int)
{
    if (gModConf.moduleExceptionFunc)
        gModConf.moduleExceptionFunc();
    if (gModConf.moduleSOExist && gModConf.moduleExpandExceptionFunc)
        gModConf.moduleExpandExceptionFunc();
}
