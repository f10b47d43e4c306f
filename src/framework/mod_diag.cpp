// The connection to the log collector, the log record, the level rule and the
// level switch file.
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

void mod_sendLogRecord(const LOGS_T *rec, int len)
{
    int fd = gModConf.diagFifoFd;
    if (fd <= 0)
        return;
    ssize_t n = write(fd, rec, (size_t)len);
    if (n == len)
        return;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;  // nothing written: the record is lost, the stream keeps its framing
    // Broken connection, or a record cut short: the collector could not find
    // the next record's start, so the connection goes and is made again on a
    // later check.
    close(fd);
    gModConf.diagFifoFd = -1;
    static const char msg[] = "Log server disconnected.\n";
    ssize_t ignored = write(STDERR_FILENO, msg, sizeof(msg) - 1);
    (void)ignored;
}

int common_diagInitial(void)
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

void diagFdCheck(void)
{
    if (!due(&g_lastDiagCheckMs, DIAG_CHECK_INTERVAL_MS))
        return;
    if (gModConf.diagFifoFd <= 0)
        common_diagInitial();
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
    gModConf.debugMode = (int)level;
    printf("set debugMode to %d\n", gModConf.debugMode);
}
