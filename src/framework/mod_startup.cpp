// The steps of mod_init that the event-loop and the thread build share: the
// start line, the process name, the options, the plug-ins and the init hooks,
// and the calls of the task hooks.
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

// strncpy adds no terminator when it fills its limit, so the cleared buffer and the limit of one
// byte less keep the name terminated; a longer argv[0] is cut.
void setProgressName(int argc, char **argv)
{
    memset(gModConf.progressName, 0, sizeof(gModConf.progressName));
    if (argc > 0 && argv && argv[0])
        strncpy(gModConf.progressName, argv[0], sizeof(gModConf.progressName) - 1);
}

// Without arguments the parser is skipped and the debug level is 1. An unknown option gives -1,
// which ends the start-up.
int readOptions(int argc, char **argv)
{
    if (argc < 2) {
        gModConf.debugMode = 1;
        return 0;
    }
    return mod_parseOptions(argc, argv) < 0 ? -1 : 0;
}

}  // namespace

// Fills closed descriptors 0 to 2 with /dev/null. Otherwise a socket or file opened later could
// get number 1 and receive everything printed to stdout. It must run before anything else is
// opened.
void mod_keepStandardDescriptors(void)
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int n = open("/dev/null", O_RDWR);
        // open returns the lowest free number, normally fd itself since the lower ones are already
        // filled. If it is another number, it is copied onto fd and the spare one closed.
        if (n >= 0 && n != fd) {
            dup2(n, fd);
            close(n);
        }
    }
}

// Appended directly: the module name and the log's path never pass through a
// shell.
void mod_appendStartLine(void)
{
    time_t now = zur_time();
    struct tm tm;
    gmtime_r(&now, &tm);
    char when[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024/01. The time is UTC.
    snprintf(when, sizeof(when), "%04u/%02u/%02u - %02d:%02d:%02d", (unsigned)(tm.tm_year + 1900),
             (unsigned)(tm.tm_mon + 1), (unsigned)tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    char line[256];
    int n = snprintf(line, sizeof(line), "modus %-15s %s\n", gModConf.moduleName ? gModConf.moduleName : "", when);
    if (n < 0)
        return;
    // snprintf returns the length the full text would have had. For 300 that is more than the
    // buffer holds, so n becomes 255 and write stays inside line.
    if (n >= (int)sizeof(line))
        n = (int)sizeof(line) - 1;
    const char *path = zur_path(ZUR_START_LOG);
    // O_APPEND places each write at the current end of the file, so modules starting together do
    // not overwrite each other's lines.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        fprintf(stderr, "cannot append to %s: %s\n", path, strerror(errno));
        return;
    }
    ssize_t w = write(fd, line, (size_t)n);
    (void)w;
    close(fd);
}

// The order matters: the options come before mod_installSignals, which reads noSigHandler. A -1
// means bad options or an unreadable device description.
int mod_startProcess(int argc, char **argv)
{
    setProgressName(argc, argv);
    if (readOptions(argc, argv) < 0)
        return -1;
    if (!gModConf.noSigHandler)
        errmsg("Setting signal handler\n");
    mod_installSignals();
    mm_init(gModConf.moduleName ? gModConf.moduleName : "");
    if (common_load_device_info(gModConf.moduleName) < 0) {
        errmsg("Failed to read device info.\n");
        return -1;
    }
    return 0;
}

// Plug-ins are optional, so a failed load is logged and start-up goes on. This has to run before
// mod_runInitHooks, which calls the plug-in's init entry.
void mod_loadPlugins(void)
{
    if (gModConf.moduleSOFileName && common_dlOpen() < 0)
        warnmsg("Failed to load dynamic library.  Will ignore it and work without dynamic library.\n");
    if (gModConf.moduleExpandXMLParserFileName && expandXMLParser_dlOpen() < 0)
        warnmsg("Failed to open configXMLParser.so.  Will ignore it and work without dynamic library.\n");
}

// The module's own hook runs before the plug-in's, and a negative result from the first keeps the
// second from running.
int mod_runInitHooks(void)
{
    if (gModConf.moduleInitialFunc && gModConf.moduleInitialFunc() < 0) {
        errmsg("Module initial function failed.\n");
        return -1;
    }
    if (gModConf.moduleSOExist && gModConf.moduleExpandInitialFunc && gModConf.moduleExpandInitialFunc() < 0) {
        errmsg("Module expand initial function failed.\n");
        return -1;
    }
    return 0;
}

// Runs the module's hook and then the plug-in's for one task kind, ignoring their results. An
// unknown value does nothing.
void mod_runTaskHooks(int which)
{
    switch (which) {
    case MOD_TASK_ROUTINE:
        if (gModConf.moduleRoutineTaskFunc)
            gModConf.moduleRoutineTaskFunc();
        if (gModConf.moduleSOExist && gModConf.moduleExpandRoutineTaskFunc)
            gModConf.moduleExpandRoutineTaskFunc();
        break;
    case MOD_TASK_BACKGROUND:
        if (gModConf.moduleBackgroundTaskFunc)
            gModConf.moduleBackgroundTaskFunc();
        if (gModConf.moduleSOExist && gModConf.moduleExpandBackgroundTaskFunc)
            gModConf.moduleExpandBackgroundTaskFunc();
        break;
    case MOD_TASK_EXCEPTION:
        if (gModConf.moduleExceptionFunc)
            gModConf.moduleExceptionFunc();
        if (gModConf.moduleSOExist && gModConf.moduleExpandExceptionFunc)
            gModConf.moduleExpandExceptionFunc();
        break;
    default:
        break;
    }
}
