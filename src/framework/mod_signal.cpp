// The fatal-signal handler. Built only from async-signal-safe calls (text
// formatted by hand into stack buffers, write, backtrace_symbols_fd, _exit),
// so a crash inside the allocator or stdio cannot hang the ending process.
// Sanitizer builds check for leaks before the end (zur_exit.h).
#include <errno.h>
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "mod_common.h"
#include "sigpipe_note.h"
#include "zur_exit.h"

namespace {

const int kFatalSignals[] = {SIGUSR1, SIGSEGV, SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGABRT};

// Alternate stack, so a stack overflow still reaches the handler.
char g_altStack[64 * 1024];

struct SafeText {
    char b[512];
    size_t n = 0;
    void str(const char *s)
    {
        while (s && *s && n < sizeof(b))
            b[n++] = *s++;
    }
    void num(long long v, int width = 0)
    {
        char d[24];
        int k = 0;
        bool neg = v < 0;
        unsigned long long u = neg ? 0ULL - (unsigned long long)v : (unsigned long long)v;
        do {
            d[k++] = (char)('0' + u % 10);
            u /= 10;
        } while (u && k < (int)sizeof(d));
        if (neg && n < sizeof(b))
            b[n++] = '-';
        for (int i = k; i < width && n < sizeof(b); i++)
            b[n++] = '0';
        while (k > 0 && n < sizeof(b))
            b[n++] = d[--k];
    }
};

void writeAll(int fd, const void *p, size_t len)
{
    const char *c = (const char *)p;
    while (len > 0) {
        ssize_t w = write(fd, c, len);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        c += w;
        len -= (size_t)w;
    }
}

// The collector connection for this handler run, taken once at its start
// (-1: not connected, or another writer holds it).
int g_sigDiagFd = -1;

int diagFd(void)
{
    return g_sigDiagFd;
}

// A level-1 line as errmsg would log it: the record to the collector and the
// console line, without stdio or the allocator.
void safeLog(int line, const char *text)
{
    int64_t now = zur_wall_us();
    LOGS_T rec;
    int len = mod_buildLogRecord(&rec, LOG_LEVEL_ERR, __FILE__, "common_sigHandler", line, gModConf.moduleID, now,
                                 text, (int)strlen(text));
    if (diagFd() >= 0)
        writeAll(diagFd(), &rec, (size_t)len);
    SafeText t;
    t.str("[MOD");
    t.num(gModConf.moduleID, 2);
    t.str("L1][");
    t.num(now / 1000000);
    t.str(".");
    t.num(now % 1000000 / 1000, 3);
    t.str("][");
    t.str(mod_baseName(__FILE__));
    t.str(":");
    t.num(line);
    t.str("]common_sigHandler:");
    t.str(text);
    writeAll(STDOUT_FILENO, t.b, t.n);
}

}  // namespace

void common_sigHandler(int sig)
{
    if (sig == SIGPIPE) {
        zur_notePipeSignal();
        return;
    }
    int savedErrno = errno;
    if (zur_exitPending()) {
        errno = savedErrno;
        return;  // the exit is on its way already
    }
    g_sigDiagFd = mod_diagFdForSignal();
    SafeText t;
    t.str("Module ");
    t.str(gModConf.progressName);
    t.str(" Receiving signal ");
    t.num(sig);
    t.str("...\n");
    writeAll(STDERR_FILENO, t.b, t.n);
    if (diagFd() >= 0)
        writeAll(diagFd(), t.b, t.n);

    common_vorxSignalUnregister();
    safeLog(__LINE__, "Simple bus unregistered.\n");
    // The plug-in is not unloaded here: dlclose takes the loader's locks and
    // runs foreign destructors, and _exit releases the mapping anyway.
    safeLog(__LINE__, "dl closed.\n");

    void *frames[16];
    int n = backtrace(frames, 16);
    if (diagFd() >= 0)
        backtrace_symbols_fd(frames, n, diagFd());
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    zur_signalExit(sig, 1);
    errno = savedErrno;
}

void mod_installSignals(void)
{
    zur_exitInit();
    // backtrace loads its unwinder on first use; do that now, outside any handler.
    void *warm[2];
    backtrace(warm, 2);

    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof(g_altStack);
    sigaltstack(&ss, NULL);

    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = common_sigHandler;
    sa.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kFatalSignals)
        sigaddset(&sa.sa_mask, s);

    sigset_t unblock;
    sigemptyset(&unblock);
    if (gModConf.noSigHandler) {
#ifndef ZUR_MODCOMMON_THREAD
        // The thread build installs nothing under -s; its own writes never
        // raise SIGPIPE.
        sigaddset(&unblock, SIGPIPE);
        sigaction(SIGPIPE, &sa, NULL);
#endif
    } else {
        for (int s : kFatalSignals) {
            sigaddset(&unblock, s);
            sigaction(s, &sa, NULL);
        }
    }
    sigprocmask(SIG_UNBLOCK, &unblock, NULL);
}
