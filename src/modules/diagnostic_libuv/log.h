// The log collector of the diagnostics module: takes every other module's
// LOGS_T records (and the plain text of their fatal-signal reports) from the
// Unix socket FIFO_FILE_SOCK and writes one append-only, rotating log file per
// module ID, "/var/log/zur_%s.log" named from moduleNameList.
//
// Everything here runs on the module's loop thread.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "brevantis.h"
#include "libuv_socket.h"
#include "module.h"

#define LOG_SERVER_BACKLOG 128
#define LOG_FILE_ROTATE_SIZE 0x1400000  // 20 MiB
#define LOG_FILE_OLD_FILES 5            // suffixes .1 (newest) to .5 (oldest)
#define LOG_FILE_FMT "/var/log/zur_%s.log"
#define LOG_FILE_OLD_FMT "/var/log/zur_%s.log.%d"
#define LOG_FLUSH_DEFER_MS 1000         // a pending write is flushed once older than this
#define LOG_STAT_MINUTE_SEC 59          // a minute: up to 59 s after its first record
#define LOG_STAT_MINUTE_MAX 60          // the 60th record of a minute and later are dropped
// Call sites with flood counters at most: a peer can make up any file and
// line, so a new site beyond this takes the counters of the one that logged
// least recently. A module's few hundred real sites never meet the limit.
#define LOG_STAT_MAX_ENTRIES 4096

// One accepted connection; moduleID is 0 until a record tells it (1..63).
typedef struct {
    int moduleID;
    uv_socket stream;
} LOG_MODULE_T;

// Flood counters of one log call site (module, file, line), kept until the
// table is full and this site is the one that logged least recently.
typedef struct _LOG_STATISTIC {
    char filename[LOGS_MAX_FNAME_LEN + 1];
    int lineNo;
    int total_count;
    int count_minute;
    int64_t start_second;  // sender's time of the minute's first record
    int key;               // its key in the tree
    struct _LOG_STATISTIC *newer, *older;  // by the time of its last record
} LOG_STATISTIC;

// Listener on FIFO_FILE_SOCK (mode 0660). 0, or the failing step's negative
// result after "Error listen on log socket." on standard error.
int log_serverStart(void);
// Closes the listener (tests; the module never stops it).
void log_serverStop(void);

void logs_connection_cb(uv_socket server, int status);
void logs_read_cb(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff);

// The framing of one connection's buffered bytes: writes every complete
// record and the plain text in front of the next record, adopts the first
// record's module ID, and returns how many bytes to consume. With eof set
// the stream has ended and no byte is kept back for more.
int logs_consume(LOG_MODULE_T *conn, const char *buf, int inbuff, int eof);

// 0 when module m's file is open (opened now if needed), -1 for an ID
// outside 0..63 or a file that cannot be opened.
int logfp_check(int moduleID);
// logfp_check, then rotation when the file has reached LOG_FILE_ROTATE_SIZE.
int logfp_rotate(int moduleID);
// One record as one line; bad module IDs and flooded call sites are dropped.
void log_write_logs(const LOGS_T *rec);
// Plain bytes into module m's file.
void log_write_string(int moduleID, const char *text, int len);
// Every second: flushes files whose pending write is older than 1 s.
void log_routineTask(void);
// Flood control: 0 write, 1 drop, n > 1 write and report n for the minute past.
int log_statistic(const LOGS_T *rec);
// djb2 over a NUL-terminated text, in 32 bits.
unsigned int hash(const char *text);

// Bytes written to module m's current file so far (its size), -1 when closed.
// Modules whose process names are the same share one file, and its size.
long long log_fileSize(int moduleID);
// Call sites that have flood counters now.
int log_statisticCount(void);
// Flushes and closes every file, forgets the flood counters and pending
// flushes (tests and the benchmark start from a clean collector).
void log_collectorReset(void);
