// The log collector: listener, record framing, per-module files with
// rotation, deferred flushes and flood control.
#include "log.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "avltree.h"
#include "zur_clock.h"
#include "zur_path.h"

using namespace avl_diag;

namespace {

uv_socket g_server;
FILE *fplog[MODULE_MAX_NUM];
long long g_fileSize[MODULE_MAX_NUM];
// Monotonic ms of the first write not yet flushed; 0 = nothing pending. The
// monotonic clock keeps a wall-clock step from holding lines back.
int64_t log_flush_defer_time[MODULE_MAX_NUM];
AVL_NODE *log_statistic_root;
// The flood counters by the time of their last record, and how many there are.
LOG_STATISTIC *g_statNewest, *g_statOldest;
int g_statCount;

const unsigned char kMagic[4] = {(unsigned char)(LOGS_MAGIC & 0xff), (unsigned char)((LOGS_MAGIC >> 8) & 0xff),
                                 (unsigned char)((LOGS_MAGIC >> 16) & 0xff), (unsigned char)(LOGS_MAGIC >> 24)};

bool validModule(int id)
{
    return id >= 0 && id < MODULE_MAX_NUM;
}

// Module IDs with the same process name (rows 34 to 63 are all empty) write
// one file: its stream, size and pending flush are kept under the lowest of
// those IDs, so the size counts every writer and the file rotates once, at
// the limit, whoever writes to it.
int fileOf(int id)
{
    static int owner[MODULE_MAX_NUM];
    static bool ready;
    if (!ready) {
        for (int i = 0; i < MODULE_MAX_NUM; i++) {
            owner[i] = i;
            for (int j = 0; j < i; j++) {
                if (strcmp(moduleNameList[j], moduleNameList[i]) == 0) {
                    owner[i] = j;
                    break;
                }
            }
        }
        ready = true;
    }
    return owner[id];
}

int32_t readInt32(const char *p)
{
    int32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// A name field of a record: at most its 40 bytes, NUL or not.
void copyField(char *dst, const char *field)
{
    memcpy(dst, field, LOGS_MAX_FNAME_LEN);
    dst[LOGS_MAX_FNAME_LEN] = '\0';
}

int logPath(char *out, size_t size, int id, int suffix)
{
    if (suffix == 0)
        return zur_path_format(out, size, LOG_FILE_FMT, moduleNameList[id]);
    return zur_path_format(out, size, LOG_FILE_OLD_FMT, moduleNameList[id], suffix);
}

int64_t nowMs(void)
{
    int64_t t = zur_mono_ms();
    return t > 0 ? t : 1;  // 0 means "nothing pending"
}

// After a write to module m's file: note the first unflushed write, and flush
// once the oldest one is more than a second old.
void flushRule(int id)
{
    id = fileOf(id);
    int64_t now = nowMs();
    if (log_flush_defer_time[id] == 0) {
        log_flush_defer_time[id] = now;
    } else if (now - log_flush_defer_time[id] > LOG_FLUSH_DEFER_MS) {
        fflush(fplog[id]);
        log_flush_defer_time[id] = 0;
    }
}

void writeBytes(int id, const void *data, size_t len)
{
    if (len == 0)
        return;
    id = fileOf(id);
    size_t n = fwrite(data, 1, len, fplog[id]);
    g_fileSize[id] += (long long)n;
}

void writeFormatted(int id, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void writeFormatted(int id, const char *fmt, ...)
{
    id = fileOf(id);
    va_list ap;
    va_start(ap, fmt);
    int n = vfprintf(fplog[id], fmt, ap);
    va_end(ap);
    if (n > 0)
        g_fileSize[id] += n;
}

// Length of the plain text at the front of p: up to the next record magic.
// Unless the stream has ended, a tail that may be the start of a magic stays
// for the next read.
int plainTextLength(const char *p, int left, int eof)
{
    const void *m = memmem(p + 1, (size_t)(left - 1), kMagic, sizeof(kMagic));
    if (m)
        return (int)((const char *)m - p);
    if (eof)
        return left;
    for (int k = 3; k >= 1; k--)
        if (memcmp(p + left - k, kMagic, (size_t)k) == 0)
            return left - k;
    return left;
}

void closeConnection(uv_socket s)
{
    LOG_MODULE_T *conn = static_cast<LOG_MODULE_T *>(socketGetData(s));
    printf("Incoming log socket disconnected.\n");
    closeSocket(s);
    free(conn);
}

}  // namespace

unsigned int hash(const char *text)
{
    unsigned int h = 5381;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        h = h * 33u + *p;
    return h;
}

int log_serverStart(void)
{
    if (g_server)
        return 0;
    uv_socket s = createSocket(SOCKET_TYPE_PIPE);
    if (!s) {
        fprintf(stderr, "Error listen on log socket.\n");
        return -1;
    }
    int r = socketListenUnix(s, zur_path(FIFO_FILE_SOCK), LOG_SERVER_BACKLOG, logs_connection_cb);
    if (r < 0) {
        fprintf(stderr, "Error listen on log socket.\n");
        closeSocket(s);
        return r;
    }
    g_server = s;
    return 0;
}

void log_serverStop(void)
{
    if (g_server) {
        closeSocket(g_server);
        g_server = NULL;
    }
}

void logs_connection_cb(uv_socket server, int status)
{
    if (status < 0)
        fprintf(stderr, "Error on connection: %d.\n", status);
    uv_socket c = socketAccept(server);
    if (!c) {
        fprintf(stderr, "error on mdvr_connect_callback accept.\n");
        return;
    }
    LOG_MODULE_T *conn = static_cast<LOG_MODULE_T *>(calloc(1, sizeof(LOG_MODULE_T)));
    if (!conn) {
        fprintf(stderr, "error on mdvr_connect_callback accept.\n");
        closeSocket(c);
        return;
    }
    printf("Incoming log socket connected.\n");
    conn->moduleID = 0;
    conn->stream = c;
    socketSetData(c, conn);
    socketStartRead(c, logs_read_cb);
}

void logs_read_cb(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff)
{
    LOG_MODULE_T *conn = static_cast<LOG_MODULE_T *>(socketGetData(s));
    if (!conn)
        return;
    int used = logs_consume(conn, buf, (int)inbuff, nread < 0);
    if (used > 0)
        socketFlushBuffer(s, used);
    if (nread < 0)
        closeConnection(s);
}

int logs_consume(LOG_MODULE_T *conn, const char *buf, int inbuff, int eof)
{
    int used = 0;
    while (used < inbuff) {
        const char *p = buf + used;
        int left = inbuff - used;
        if (left < 4) {
            if (eof) {
                log_write_string(conn->moduleID, p, left);
                used = inbuff;
            }
            break;
        }
        if (memcmp(p, kMagic, sizeof(kMagic)) == 0) {
            if (left < LOGS_HEADER_SIZE)
                break;
            int32_t msgLen = readInt32(p + offsetof(LOGS_T, msgLen));
            if (msgLen < 0 || msgLen > LOGS_MAX_DATA_LEN) {
                fprintf(stderr, "Message length too large %d.\n", msgLen);
                used = inbuff;
                break;
            }
            if (left < LOGS_HEADER_SIZE + msgLen)
                break;
            int32_t id = readInt32(p + offsetof(LOGS_T, moduleID));
            // Only a real module ID is adopted; 0 stays "not known yet".
            if (conn->moduleID == 0 && id > 0 && id < MODULE_MAX_NUM)
                conn->moduleID = id;
            log_write_logs(reinterpret_cast<const LOGS_T *>(p));
            used += LOGS_HEADER_SIZE + msgLen;
            continue;
        }
        // Plain text (a fatal-signal report) up to the next record: a crashing
        // module may write text and records back to back.
        int n = plainTextLength(p, left, eof);
        log_write_string(conn->moduleID, p, n);
        used += n;
    }
    return used;
}

int logfp_check(int moduleID)
{
    if (!validModule(moduleID))
        return -1;
    moduleID = fileOf(moduleID);
    if (fplog[moduleID])
        return 0;
    char path[512];
    if (logPath(path, sizeof(path), moduleID, 0) < 0) {
        printf("log file open error.\n");
        return -1;
    }
    // Close-on-exec: the modules this one starts must not hold its files.
    FILE *fp = fopen(path, "ae");
    if (!fp) {
        printf("log file open error.\n");
        return -1;
    }
    struct stat st;
    g_fileSize[moduleID] = fstat(fileno(fp), &st) == 0 ? (long long)st.st_size : 0;
    fplog[moduleID] = fp;
    log_flush_defer_time[moduleID] = 0;
    printf("log file open ok.\n");
    return 0;
}

int logfp_rotate(int moduleID)
{
    if (logfp_check(moduleID) < 0)
        return -1;
    moduleID = fileOf(moduleID);
    if (g_fileSize[moduleID] < LOG_FILE_ROTATE_SIZE)
        return 0;
    fclose(fplog[moduleID]);
    fplog[moduleID] = NULL;
    log_flush_defer_time[moduleID] = 0;
    char from[512], to[512];
    // Failures below are ignored: the new file is opened regardless.
    if (logPath(to, sizeof(to), moduleID, LOG_FILE_OLD_FILES) >= 0)
        unlink(to);
    for (int i = LOG_FILE_OLD_FILES - 1; i >= 0; i--) {
        if (logPath(from, sizeof(from), moduleID, i) < 0 || logPath(to, sizeof(to), moduleID, i + 1) < 0)
            continue;
        if (access(from, F_OK) == 0)
            rename(from, to);
    }
    return logfp_check(moduleID);
}

namespace {

void statUnlink(LOG_STATISTIC *st)
{
    if (st->newer)
        st->newer->older = st->older;
    else
        g_statNewest = st->older;
    if (st->older)
        st->older->newer = st->newer;
    else
        g_statOldest = st->newer;
    st->newer = st->older = NULL;
}

void statPushNewest(LOG_STATISTIC *st)
{
    st->older = g_statNewest;
    st->newer = NULL;
    if (g_statNewest)
        g_statNewest->newer = st;
    g_statNewest = st;
    if (!g_statOldest)
        g_statOldest = st;
}

// Counters for a call site seen for the first time: a new entry, or at the
// limit the one that logged least recently, forgotten and reused.
LOG_STATISTIC *statTake(void)
{
    if (g_statCount < LOG_STAT_MAX_ENTRIES || !g_statOldest) {
        LOG_STATISTIC *st = static_cast<LOG_STATISTIC *>(calloc(1, sizeof(LOG_STATISTIC)));
        if (st)
            g_statCount++;
        return st;
    }
    LOG_STATISTIC *st = g_statOldest;
    statUnlink(st);
    log_statistic_root = avl_remove(st->key, log_statistic_root);
    memset(st, 0, sizeof(*st));
    return st;
}

}  // namespace

int log_statistic(const LOGS_T *rec)
{
    char filename[LOGS_MAX_FNAME_LEN + 1];
    copyField(filename, rec->filename);
    unsigned int key = (hash(filename) ^ ((unsigned int)rec->moduleID << 16) ^ (unsigned int)rec->lineNo) & 0x7FFFFFFFu;
    int64_t t = rec->logTime.tv_sec;

    AVL_NODE *node = avl_find((int)key, log_statistic_root);
    LOG_STATISTIC *st = node ? static_cast<LOG_STATISTIC *>(node->data) : NULL;
    if (!st) {
        st = statTake();
        if (!st)
            return 0;  // no memory: written without flood control
        if (!node) {
            log_statistic_root = avl_insert((int)key, log_statistic_root);
            node = avl_find((int)key, log_statistic_root);
        }
        if (!node) {
            free(st);
            g_statCount--;
            return 0;
        }
        node->data = st;
        st->key = (int)key;
        memcpy(st->filename, filename, sizeof(st->filename));
        st->lineNo = rec->lineNo;
        st->total_count = 1;
        st->count_minute = 1;
        st->start_second = t;
        statPushNewest(st);
        return 0;
    }
    statUnlink(st);
    statPushNewest(st);
    st->total_count++;
    // A sender whose clock stepped back starts a new minute too, so a call
    // site is never silenced for longer than a minute.
    if (t >= st->start_second && t - st->start_second <= LOG_STAT_MINUTE_SEC) {
        st->count_minute++;
        return st->count_minute >= LOG_STAT_MINUTE_MAX ? 1 : 0;
    }
    int previous = st->count_minute;
    st->start_second = t;
    st->count_minute = 0;
    return previous > LOG_STAT_MINUTE_MAX ? previous : 0;
}

void log_write_logs(const LOGS_T *rec)
{
    int id = rec->moduleID;
    if (!validModule(id)) {
        errmsg("log record from module %d dropped: no such module\n", id);
        return;
    }
    if (logfp_rotate(id) < 0)
        return;
    int n = log_statistic(rec);
    if (n == 1)
        return;

    time_t sec = (time_t)rec->logTime.tv_sec;
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    gmtime_r(&sec, &tm);
    char when[64];
    snprintf(when, sizeof(when), "%04u/%02u/%02u-%02d:%02d:%02d.%03d", (unsigned)(tm.tm_year + 1900),
             (unsigned)(tm.tm_mon + 1), (unsigned)tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
             (int)(rec->logTime.tv_usec / 1000));
    char filename[LOGS_MAX_FNAME_LEN + 1], function[LOGS_MAX_FNAME_LEN + 1];
    copyField(filename, rec->filename);
    copyField(function, rec->function);
    int level = rec->msgLevel, line = rec->lineNo;

    writeFormatted(id, "[L%d][%s][%s:%d][%s]:", level, when, filename, line, function);
    writeBytes(id, rec->data, (size_t)rec->msgLen);
    if (n > 1)
        writeFormatted(id, "[L%d][%s:%d][%s]:accumulate %d error in a minute.\n", level, filename, line, function, n);
    flushRule(id);
}

void log_write_string(int moduleID, const char *text, int len)
{
    if (len <= 0 || logfp_rotate(moduleID) < 0)
        return;
    writeBytes(moduleID, text, (size_t)len);
    flushRule(moduleID);
}

void log_routineTask(void)
{
    int64_t now = nowMs();
    for (int i = 0; i < MODULE_MAX_NUM; i++) {
        if (fplog[i] && log_flush_defer_time[i] != 0 && now - log_flush_defer_time[i] > LOG_FLUSH_DEFER_MS) {
            fflush(fplog[i]);
            log_flush_defer_time[i] = 0;
        }
    }
}

long long log_fileSize(int moduleID)
{
    if (!validModule(moduleID) || !fplog[fileOf(moduleID)])
        return -1;
    return g_fileSize[fileOf(moduleID)];
}

int log_statisticCount(void)
{
    return g_statCount;
}

void log_collectorReset(void)
{
    for (int i = 0; i < MODULE_MAX_NUM; i++) {
        if (fplog[i])
            fclose(fplog[i]);
        fplog[i] = NULL;
        g_fileSize[i] = 0;
        log_flush_defer_time[i] = 0;
    }
    avl_dispose(log_statistic_root);
    log_statistic_root = NULL;
    g_statNewest = g_statOldest = NULL;
    g_statCount = 0;
}
