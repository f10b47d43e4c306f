// What the bus fuzz targets share: a silent logging target and a dispatch
// that reads every payload byte, so a payload pointer past the data shows up.
#pragma once

#include <ctime>

#include "brevantis.h"
#include "simple_bus_extern.h"

int __sendDbgLog(int, const char *, const char *, int, const char *, ...)
{
    return 0;
}

namespace {

unsigned g_sum;

int touch(SIMPLE_BUS_MESSAGE_T h, void *p, time_t)
{
    const unsigned char *b = (const unsigned char *)p;
    for (int i = 0; i < h.dataLen; i++)
        g_sum += b[i];
    return 0;
}

}  // namespace
