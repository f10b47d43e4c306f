// vorx: the bus daemon (module 0). Options "d:vsr".
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brevantis.h"
#include "router.h"
#include "sigpipe_note.h"
#include "simple_bus.h"
#include "vorx_log.h"
#include "zur_exit.h"
#include "zur_path.h"

#define VORX_LISTEN_BACKLOG 128

// SIGPIPE is only noted and the daemon goes on; the other signals log a line and start the exit.
// While an exit is pending, further signals return at once, so the line and the exit are not
// started twice.
static void sig_handler(int sig)
{
    if (sig == SIGPIPE) {
        zur_notePipeSignal();
        return;
    }
    if (zur_exitPending())
        return;
    vorx_logSignal(__FILE__, __func__, __LINE__, sig);
    zur_signalExit(sig, 1);
}

static void installSignalHandlers(void)
{
    // Comes first, because sig_handler may call the exit helpers as soon as it is installed.
    zur_exitInit();
    static const int sigs[] = {SIGSEGV, SIGTERM, SIGINT, SIGQUIT, SIGPIPE};
    sigset_t set;
    sigemptyset(&set);
    for (int sig : sigs)
        sigaddset(&set, sig);
    // A blocked signal mask is inherited from the parent process; without this a signal blocked
    // there would never reach the handler.
    sigprocmask(SIG_UNBLOCK, &set, NULL);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = sig_handler;
    sigemptyset(&sa.sa_mask);
    for (int sig : sigs)
        sigaction(sig, &sa, NULL);
}

static void usage(const char *prog)
{
    errmsg("Usage: %s [-dv]\n", prog);
    errmsg("-d <debugLevel>: set debug level.  0: disabled, 1: only error messages, 2: warning and error messages, "
           "3: error, warning and info messages, 4: all debug messages.  Default 2.\n");
    errmsg("-v: print events into a file named %s.\n", VORX_EVENT_FILE);
    errmsg("-s: disable signal handler, for gdb debugging.\n");
}

// Descriptors 0 to 2 stay taken, so that no accepted connection becomes
// standard output and receives the daemon's console lines.
static void keepStandardDescriptors(void)
{
    // open returns the lowest free descriptor. Going upwards, the lower ones are already taken, so
    // if 0 is open and 1 is closed, open returns 1 and it is left open on purpose.
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int n = open("/dev/null", O_RDWR);
            if (n >= 0 && n != fd)
                close(n);
        }
    }
}

// Does nothing when called. Its timer is what counts: uv_run returns once no active handle is
// left, and the timer keeps one alive when listening failed.
static void idleTimer(uv_timer, int)
{
}

int main(int argc, char **argv)
{
    keepStandardDescriptors();
    // An argument of whatever kind lowers the default to 0, and only -d raises it again. With "-v"
    // alone the console shows just errors, while the event file still gets every line.
    debugMode = argc > 1 ? 0 : 2;
    // getopt stays quiet about an unknown option and returns '?', which ends in usage below.
    opterr = 0;
    int opt;
    while ((opt = getopt(argc, argv, "d:vsr")) != -1) {
        switch (opt) {
        case 'd':
            debugMode = atoi(optarg);
            // "-d -1" falls back to 2; text that is not a number becomes 0 through atoi.
            if (debugMode < 0)
                debugMode = 2;
            break;
        case 'v':
            // A repeated -v keeps the file already open. If fopen fails, debugFp stays NULL and
            // the logger skips the file.
            if (!debugFp)
                debugFp = fopen(zur_path(VORX_EVENT_FILE), "a");
            break;
        case 's':
            noSigHandler = 1;
            break;
        case 'r':
            routerMode = 1;
            break;
        default:
            usage(argv[0]);
            return -1;
        }
    }
    errmsg("debugMode=%d, debugFp=%p, sigH=%d\n", debugMode, (void *)debugFp, noSigHandler);

    if (!noSigHandler)
        installSignalHandlers();
    else
        // No handler under a debugger, but a module that goes away while
        // messages are queued for it must not end the daemon.
        signal(SIGPIPE, SIG_IGN);

    // Done before listening starts, so no message can reach the router before it is set up.
    if (routerMode && vorx_router_init() < 0) {
        errmsg("router error: %m(%d)", errno);
        return -1;
    }

    memset(module, 0, sizeof module);
    uv_socket listener = createSocket(SOCKET_TYPE_PIPE);
    if (!listener ||
        socketListenUnix(listener, zur_path(SIMPLE_BUS_SOCKPATH), VORX_LISTEN_BACKLOG, vorx_connection_cb) != 0) {
        errmsg("Error on tcp listen.\n");
        // Without clients the daemon still runs, as the firmware expects.
        newTimer(idleTimer, 3600000, 3600000);
    }
    // Runs the accept and read callbacks on this thread, which is why the registry needs no lock.
    uv_run(socketLoop(), UV_RUN_DEFAULT);
    return 0;
}
