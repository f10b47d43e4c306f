#include "vorx_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "simple_bus.h"

#define VORX_LOG_LINE_LEN 4096

static const char *baseName(const char *file)
{
    if (!file)
        return "";
    const char *slash = strrchr(file, '/');
    return slash ? slash + 1 : file;
}

// Level 1 always reaches the console, the others up to the daemon's level;
// the event file gets every line.
int __sendDbgLog(int level, const char *file, const char *func, int line, const char *fmt, ...)
{
    int savedErrno = errno;  // for %m in the caller's format
    char text[VORX_LOG_LINE_LEN];
    int n = snprintf(text, sizeof text, "%s:%s(%d): ", baseName(file), func ? func : "", line);
    if (n < 0)
        n = 0;
    if (n >= (int)sizeof text)
        n = (int)sizeof text - 1;
    errno = savedErrno;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text + n, sizeof text - (size_t)n, fmt, ap);
    va_end(ap);
    if (level <= LOG_LEVEL_ERR || debugMode >= level) {
        fputs(text, stdout);
        fflush(stdout);
    }
    if (debugFp) {
        fputs(text, debugFp);
        fflush(debugFp);
    }
    errno = savedErrno;
    return 0;
}

static void appendText(char *out, size_t size, size_t *len, const char *s)
{
    while (*s && *len + 1 < size)
        out[(*len)++] = *s++;
    out[*len] = '\0';
}

static void appendInt(char *out, size_t size, size_t *len, int v)
{
    char digits[16];
    int n = 0;
    unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        digits[n++] = '-';
    char rev[16];
    for (int i = 0; i < n; i++)
        rev[i] = digits[n - 1 - i];
    rev[n] = '\0';
    appendText(out, size, len, rev);
}

void vorx_logSignal(const char *file, const char *func, int line, int sig)
{
    // Stdio may be in the middle of a line when the signal comes: build the
    // line by hand and write it with write(2).
    char text[256];
    size_t len = 0;
    text[0] = '\0';
    appendText(text, sizeof text, &len, baseName(file));
    appendText(text, sizeof text, &len, ":");
    appendText(text, sizeof text, &len, func);
    appendText(text, sizeof text, &len, "(");
    appendInt(text, sizeof text, &len, line);
    appendText(text, sizeof text, &len, "): Receive Signal ");
    appendInt(text, sizeof text, &len, sig);
    appendText(text, sizeof text, &len, "\n");
    ssize_t w = write(STDOUT_FILENO, text, len);
    if (debugFp)
        w = write(fileno(debugFp), text, len);
    (void)w;
}
