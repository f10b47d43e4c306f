/*
 * Writes one fixed line from inside the signal handler, and latches a flag that silences later
 * calls once that write fails with EPIPE.
 */
#include "sigpipe_note.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

namespace {
volatile sig_atomic_t g_stderrBroken = 0;
}

void zur_notePipeSignal(void)
{
    if (g_stderrBroken)
        return;
    int saved = errno;
    static const char text[] = "Signal 13(write to broken pipe) triggered.\n";
    ssize_t w;
    do {
        w = write(STDERR_FILENO, text, sizeof text - 1);
    } while (w < 0 && errno == EINTR);
    if (w < 0 && errno == EPIPE)
        g_stderrBroken = 1;
    errno = saved;
}
