// Shared by the text layer's fuzz targets: logging goes nowhere and the
// parsers' console lines are silenced, so a long run stays fast and small.
#include <cstdio>

#include "brevantis.h"

int __sendDbgLog(int, const char *, const char *, int, const char *, ...)
{
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}
