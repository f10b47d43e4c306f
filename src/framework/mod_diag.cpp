// The connection to the log collector, the log record, the level rule and the
// level switch file.
//
// One lock guards the collector's descriptor: every record's write, the
// close after a broken connection and the reconnection, so that in the thread
// build no record reaches a descriptor another thread closed (or one the
// process has since reused for a camera socket). In the event-loop build it
// is never contended. The fatal-signal handler takes it as mod_siglock.h says.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "mod_common.h"
#include "mod_siglock.h"

namespace {

#define LEVEL_CHECK_INTERVAL_MS 2000
#define DIAG_CHECK_INTERVAL_MS 10000

// Monotonic times of the last level and connection checks (-1: never).
int64_t g_lastLevelCheckMs = -1;
int64_t g_lastDiagCheckMs = -1;
time_t g_levelFileMtime = 0;

void copyName(char *dst, const char *src)
{
    memset(dst, 0, LOGS_MAX_FNAME_LEN);
    if (src)
        strncpy(dst, src, LOGS_MAX_FNAME_LEN - 1);
}

bool due(int64_t *last, int64_t intervalMs)
{
    int64_t now = zur_mono_ms();
    if (*last >= 0 && now - *last < intervalMs)
        return false;
    *last = now;
    return true;
}

}  // namespace

int mod_logLevelPasses(int debugMode, int level)
{
    if (level == LOG_LEVEL_ERR)
        return 1;
    return debugMode != 0 && level <= debugMode;
}

const char *mod_baseName(const char *path)
{
    if (!path)
        return "";
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int mod_buildLogRecord(LOGS_T *rec, int level, const char *file, const char *func, int line, int moduleID,
                       int64_t wallUs, const char *text, int textLen)
{
    if (textLen < 0)
        textLen = 0;
    if (textLen > LOGS_MAX_TEXT_LEN)
        textLen = LOGS_MAX_TEXT_LEN;
    rec->magic = LOGS_MAGIC;
    copyName(rec->filename, mod_baseName(file));
    copyName(rec->function, func);
    rec->lineNo = line;
    rec->moduleID = moduleID;
    rec->msgLevel = level;
    rec->msgLen = textLen;
    rec->logTime.tv_sec = (int32_t)(wallUs / 1000000);
    rec->logTime.tv_usec = (int32_t)(wallUs % 1000000);
    if (textLen > 0 && text != rec->data)
        memmove(rec->data, text, (size_t)textLen);
    return LOGS_HEADER_SIZE + textLen;
}

namespace {

// One write call per record. The thread build runs without any signal
// handler under -s, so its writes never raise SIGPIPE.
ssize_t writeRecord(int fd, const void *rec, int len)
{
#ifdef ZUR_MODCOMMON_THREAD
    return send(fd, rec, (size_t)len, MSG_NOSIGNAL);
#else
    return write(fd, rec, (size_t)len);
#endif
}

// Connects to the collector and stores the descriptor (mutex held).
int diagConnectLocked(void)
{
    if (gModConf.moduleID == MODULE_DIAG) {
        gModConf.diagFifoFd = -1;
        return 0;
    }
    const char *path = zur_path(FIFO_FILE_SOCK);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        struct sockaddr_un addr;
        memset(&addr, 0, sizeof(addr));
        addr.sun_family = AF_UNIX;
        if (strlen(path) >= sizeof(addr.sun_path) ||
            (strcpy(addr.sun_path, path), connect(fd, (struct sockaddr *)&addr, sizeof(addr)) != 0)) {
            close(fd);
            fd = -1;
        }
    }
    if (fd >= 0) {
        int fl = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    }
    gModConf.diagFifoFd = fd;
    if (fd < 0) {
        fprintf(stderr, "failed to open %s\n", path);
        return -1;
    }
    return 0;
}

}  // namespace

void mod_sendLogRecord(const LOGS_T *rec, int len)
{
    mod_siglockAcquire(MOD_SIGLOCK_DIAG);
    int fd = gModConf.diagFifoFd;
    if (fd <= 0) {
        mod_siglockRelease(MOD_SIGLOCK_DIAG);
        return;
    }
    mod_siglockWriting(MOD_SIGLOCK_DIAG, 1);
    ssize_t n = writeRecord(fd, rec, len);
    int err = errno;
    mod_siglockWriting(MOD_SIGLOCK_DIAG, 0);
    if (n == len || (n < 0 && (err == EAGAIN || err == EWOULDBLOCK || err == EINTR))) {
        // Written, or nothing written: the record is lost, the stream keeps its framing.
        mod_siglockRelease(MOD_SIGLOCK_DIAG);
        return;
    }
    // Broken connection, or a record cut short: the collector could not find
    // the next record's start, so the connection goes and is made again on a
    // later check.
    gModConf.diagFifoFd = -1;
    close(fd);
    mod_siglockRelease(MOD_SIGLOCK_DIAG);
    static const char msg[] = "Log server disconnected.\n";
    ssize_t ignored = write(STDERR_FILENO, msg, sizeof(msg) - 1);
    (void)ignored;
}

int common_diagInitial(void)
{
    mod_siglockAcquire(MOD_SIGLOCK_DIAG);
    mod_siglockWriting(MOD_SIGLOCK_DIAG, 1);
    int fd = gModConf.diagFifoFd;
    gModConf.diagFifoFd = -1;
    if (fd > 0)
        close(fd);
    int r = diagConnectLocked();
    mod_siglockWriting(MOD_SIGLOCK_DIAG, 0);
    mod_siglockRelease(MOD_SIGLOCK_DIAG);
    return r;
}

void diagFdCheck(void)
{
    if (!due(&g_lastDiagCheckMs, DIAG_CHECK_INTERVAL_MS))
        return;
    mod_siglockAcquire(MOD_SIGLOCK_DIAG);
    mod_siglockWriting(MOD_SIGLOCK_DIAG, 1);
    if (gModConf.diagFifoFd <= 0)
        diagConnectLocked();
    mod_siglockWriting(MOD_SIGLOCK_DIAG, 0);
    mod_siglockRelease(MOD_SIGLOCK_DIAG);
}

int mod_diagFdForSignal(void)
{
    if (!mod_siglockForSignal(MOD_SIGLOCK_DIAG))
        return -1;
    return gModConf.diagFifoFd > 0 ? gModConf.diagFifoFd : -1;
}

int common_readChangedFile(const char *path, time_t *mtime, char *buf, int size)
{
    struct stat st;
    if (!path || size <= 0 || stat(path, &st) != 0 || st.st_mtime <= *mtime)
        return -1;
    *mtime = st.st_mtime;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, buf, (size_t)size - 1);
    close(fd);
    buf[n > 0 ? n : 0] = '\0';
    return n > 0 ? (int)n : 0;
}

void logLevelCheck(void)
{
    if (!due(&g_lastLevelCheckMs, LEVEL_CHECK_INTERVAL_MS))
        return;
    char path[512];
    if (zur_path_format(path, sizeof(path), ZUR_DBGLOG_LEVEL_FMT, gModConf.moduleName ? gModConf.moduleName : "") < 0)
        return;
    char buf[128];
    if (common_readChangedFile(path, &g_levelFileMtime, buf, sizeof(buf)) <= 0)
        return;
    char *end = NULL;
    long level = strtol(buf, &end, 10);
    if (end == buf || level < 0 || level > 4)
        return;
    // Read by every logging thread of the thread build.
    __atomic_store_n(&gModConf.debugMode, (int)level, __ATOMIC_RELAXED);
    printf("set debugMode to %d\n", (int)level);
}
