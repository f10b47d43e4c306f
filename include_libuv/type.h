// Basic fixed-width types of the recorder's 32-bit little-endian layout.
// Records that cross a process or a file use only these, never long,
// time_t, pointers or struct timeval.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;

// A wire or file time: seconds and microseconds, 32 bits each.
typedef struct __attribute__((packed)) {
    int32_t tv_sec;
    int32_t tv_usec;
} ZUR_TIMEVAL32;
static_assert(sizeof(ZUR_TIMEVAL32) == 8, "32-bit timeval is 8 bytes");

#define ZUR_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
