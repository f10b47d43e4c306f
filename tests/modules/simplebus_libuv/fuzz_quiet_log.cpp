// The fuzz targets' logging target: formats every line (so the arguments are
// exercised) and keeps nothing.
#include <cstdarg>
#include <cstdio>

#include "brevantis.h"

int __sendDbgLog(int, const char *, const char *, int, const char *fmt, ...)
{
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return 0;
}
