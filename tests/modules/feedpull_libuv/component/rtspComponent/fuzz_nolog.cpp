// The fuzz targets' logging target: lines are formatted (so every argument
// is read) and dropped.
#include <cstdarg>
#include <cstdio>

#include "brevantis.h"

int __sendDbgLog(int level, const char *file, const char *func, int line, const char *fmt, ...)
{
    (void)level, (void)file, (void)func, (void)line;
    char text[LOGS_MAX_TEXT_LEN + 1];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return 0;
}
