// The four logging macros and the log record sent to the log collector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "type.h"

#define LOGS_MAGIC 0x6c6f6773u
#define LOGS_MAX_DATA_LEN 4000
#define LOGS_MAX_FNAME_LEN 40
// Longest text a writer puts in one record; the reader accepts LOGS_MAX_DATA_LEN.
#define LOGS_MAX_TEXT_LEN 3998
#define FIFO_FILE_SOCK "/tmp/diagfifo.sock"

typedef struct __attribute__((packed)) {
    uint32_t magic;
    char filename[LOGS_MAX_FNAME_LEN];
    char function[LOGS_MAX_FNAME_LEN];
    int32_t lineNo;
    int32_t moduleID;
    int32_t msgLevel;
    int32_t msgLen;
    ZUR_TIMEVAL32 logTime;
    char data[LOGS_MAX_DATA_LEN];
} LOGS_T;
static_assert(offsetof(LOGS_T, filename) == 4, "filename at 4");
static_assert(offsetof(LOGS_T, function) == 44, "function at 44");
static_assert(offsetof(LOGS_T, lineNo) == 84, "lineNo at 84");
static_assert(offsetof(LOGS_T, msgLen) == 96, "msgLen at 96");
static_assert(offsetof(LOGS_T, logTime) == 100, "logTime at 100");
static_assert(offsetof(LOGS_T, data) == 108, "text at 108");
#define LOGS_HEADER_SIZE ((int)(sizeof(LOGS_T) - LOGS_MAX_DATA_LEN))
static_assert(sizeof(LOGS_T) - LOGS_MAX_DATA_LEN == 108, "log header is 108 bytes");

#define LOG_LEVEL_ERR 1
#define LOG_LEVEL_WARN 2
#define LOG_LEVEL_INFO 3
#define LOG_LEVEL_DBG 4

// Every process links exactly one definition: the module framework's (record to
// the collector plus console line), the bus daemon's own logger, or a test's.
int __sendDbgLog(int level, const char *file, const char *func, int line, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

#define errmsg(...) __sendDbgLog(LOG_LEVEL_ERR, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define warnmsg(...) __sendDbgLog(LOG_LEVEL_WARN, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define infomsg(...) __sendDbgLog(LOG_LEVEL_INFO, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define dbgmsg(...) __sendDbgLog(LOG_LEVEL_DBG, __FILE__, __func__, __LINE__, __VA_ARGS__)
