// The bus client of the thread build: one blocking socket to the bus daemon,
// written by any thread under the send mutex and read only by the main loop
// (or a load-test mode), which alone closes and replaces it.
//
// gModConf.vorxSockFd is what the senders see: the connected descriptor, or
// -1. A sender whose send fails only sets it to -1; the descriptor itself
// stays open (g_ownedFd) until the main loop closes it under the mutex, so a
// sender can never write into a descriptor number the process has reused.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "mod_common_thread.h"
#include "mod_siglock.h"

namespace {

// Bad headers in a row after which the main loop drops the connection.
#define VORX_MAX_BAD_HEADERS 5

// The send mutex is MOD_SIGLOCK_SEND (mod_siglock.h), so that the fatal-signal
// handler can tell whether it may send the unregistration.
int g_ownedFd = -1;  // guarded by the send mutex

void lockSend(void)
{
    mod_siglockAcquire(MOD_SIGLOCK_SEND);
}

void unlockSend(void)
{
    mod_siglockRelease(MOD_SIGLOCK_SEND);
}

void publish(int fd)
{
    __atomic_store_n(&gModConf.vorxSockFd, fd, __ATOMIC_RELEASE);
}

// Writes all of buf, resuming after partial sends and signals; never raises
// SIGPIPE. 0, or -1 with errno; *sent tells how far it got.
int sendAll(int fd, const char *buf, int len, int *sent)
{
    *sent = 0;
    while (*sent < len) {
        ssize_t n = zkr_send(fd, buf + *sent, (size_t)(len - *sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EPIPE;
            return -1;
        }
        *sent += (int)n;
    }
    return 0;
}

// Reads exactly len bytes: 1, 0 at the end of stream before the first byte,
// -1 on an error or an end of stream after some bytes (errno ECONNRESET).
int recvAll(int fd, void *buf, int len)
{
    char *p = (char *)buf;
    int got = 0;
    while (got < len) {
        ssize_t n = zkr_recv(fd, p + got, (size_t)(len - got), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0) {
            if (got == 0)
                return 0;
            errno = ECONNRESET;
            return -1;
        }
        got += (int)n;
    }
    return 1;
}

void logSendFailure(int err, bool inHeader, const char *frame)
{
    SIMPLE_BUS_MESSAGE_T h;
    memcpy(&h, frame, sizeof(h));
    errno = err;
    if (inHeader)
        errmsg("zkr_send error: %m(%d)\n", err);
    else
        errmsg("zkr_send data error: %m(%d)\n", err);
    errmsg("SrcModule: %d DstModule: %d message ID: %d msg.dataLen:%d\n", h.srcModuleID, h.dstModuleID, h.msgID,
           h.dataLen);
}

void setTimeout(int fd, int opt, int ms)
{
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof(tv));
}

int connectBus(void)
{
    int fd = zkr_socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        errmsg("socket error: %m(%d)\n", errno);
        return -1;
    }
    // Bounds the connect too: a daemon whose backlog is full makes it wait.
    setTimeout(fd, SO_SNDTIMEO, VORX_SEND_TIMEOUT_MS);
    setTimeout(fd, SO_RCVTIMEO, VORX_RECV_TIMEOUT_MS);
    const char *path = zur_path(SIMPLE_BUS_SOCKPATH);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    int r = -1;
    if (strlen(path) < sizeof(addr.sun_path)) {
        strcpy(addr.sun_path, path);
        r = zkr_connect(fd, (struct sockaddr *)&addr, sizeof(addr));
    } else {
        errno = ENAMETOOLONG;
    }
    if (r != 0) {
        int err = errno;
        zkr_close(fd);
        errno = err;
        errmsg("connect error: %m(%d)\n", err);
        return -1;
    }
    return fd;
}

// Closes the held connection (send mutex held).
void closeLocked(void)
{
    publish(-1);
    if (g_ownedFd >= 0)
        zkr_close(g_ownedFd);
    g_ownedFd = -1;
}

// Writes one frame with the send mutex held, marked for the signal handler.
int sendFrameLocked(int fd, const char *buf, int len, int *sent)
{
    mod_siglockWriting(MOD_SIGLOCK_SEND, 1);
    int r = sendAll(fd, buf, len, sent);
    int err = errno;
    mod_siglockWriting(MOD_SIGLOCK_SEND, 0);
    errno = err;
    return r;
}

}  // namespace

int common_vorxFd(void)
{
    return __atomic_load_n(&gModConf.vorxSockFd, __ATOMIC_ACQUIRE);
}

int common_vorxInitial(void)
{
    int fd = connectBus();
    if (fd < 0)
        return -1;
    const char *name = gModConf.moduleName ? gModConf.moduleName : "";
    char reg[VORX_HEADER_LEN + VORX_MAX_DATA_LEN];
    char restart[VORX_HEADER_LEN + sizeof(Process_Restart_Info)];
    Process_Restart_Info info;
    vorx_buildRestartInfo(&info);
    int regLen = vorx_buildFrame(reg, MODULE_VORX, VORX_REGISTER, (int)strlen(name), name);
    int restartLen = vorx_buildFrame(restart, MODULE_MAIN, DIAG_MAIN_PROCESS_RESTART, (int)sizeof(info), &info);
    if (regLen < 0 || restartLen < 0) {
        zkr_close(fd);
        return -1;
    }
    // Registration and restart notice go out before any other thread can see
    // the new socket, so they are the first two frames on every connection.
    lockSend();
    closeLocked();
    int sent = 0, err = 0;
    const char *failed = NULL;
    if (sendFrameLocked(fd, reg, regLen, &sent) < 0)
        failed = reg;
    else if (sendFrameLocked(fd, restart, restartLen, &sent) < 0)
        failed = restart;
    err = errno;
    if (!failed) {
        g_ownedFd = fd;
        publish(fd);
    }
    unlockSend();
    if (failed) {
        logSendFailure(err, sent < VORX_HEADER_LEN, failed);
        zkr_close(fd);
        return -1;
    }
    printf("Module %d:%s send DIAG_MAIN_PROCESS_RESTART.\n", (int)gModConf.moduleID, info.moduleName);
    fflush(stdout);
    return 0;
}

void common_vorxClose(void)
{
    lockSend();
    closeLocked();
    unlockSend();
}

int common_vorxSendMessage(int dstModuleID, int msgID, int dataLen, const void *data)
{
    if (common_vorxFd() < 0)
        return -1;
    char frame[VORX_HEADER_LEN + VORX_MAX_DATA_LEN];
    int len = vorx_buildFrame(frame, dstModuleID, msgID, dataLen, data);
    if (len < 0)
        return -1;
    lockSend();
    int fd = common_vorxFd();
    if (fd < 0) {
        unlockSend();
        return -1;
    }
    int sent = 0;
    int r = sendFrameLocked(fd, frame, len, &sent);
    int err = errno;
    // A failed send leaves the daemon with a cut frame at best: the link is
    // lost, and the main loop makes a new one.
    if (r < 0)
        publish(-1);
    unlockSend();
    if (r < 0) {
        logSendFailure(err, sent < VORX_HEADER_LEN, frame);
        return -1;
    }
    return len;
}

int common_vorxUnregister(void)
{
    return common_vorxSendMessage(MODULE_VORX, VORX_UNREGISTER, 0, NULL);
}

int common_vorxSignalUnregister(void)
{
    // The signal may have cut into a send, or another thread's send blocks:
    // then the unregistration is skipped (the daemon drops the registration
    // when the connection closes at the process's end). Once taken, the
    // mutex is kept, so nothing follows the unregistration.
    if (!mod_siglockForSignal(MOD_SIGLOCK_SEND))
        return -1;
    int fd = common_vorxFd();
    if (fd < 0)
        return -1;
    char h[VORX_HEADER_LEN];
    vorx_buildFrame(h, MODULE_VORX, VORX_UNREGISTER, 0, NULL);
    return send(fd, h, sizeof(h), MSG_NOSIGNAL | MSG_DONTWAIT) == (ssize_t)sizeof(h) ? 0 : -1;
}

int common_vorxWaitReadable(int fd, int64_t us)
{
    int64_t end = zur_mono_us() + us;
    for (;;) {
        int64_t left = end - zur_mono_us();
        if (left < 0)
            left = 0;
        struct pollfd p;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        int r = poll(&p, 1, (int)((left + 999) / 1000));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        // An error or a hang-up is read as such by the receive that follows.
        return r > 0 ? 1 : 0;
    }
}

int common_vorxRecvHeader(int fd, SIMPLE_BUS_MESSAGE_T *h)
{
    int r = recvAll(fd, h, (int)sizeof(*h));
    if (r < 0)
        errmsg("socket %d recv error: %m(%d)\n", fd, errno);
    else if (r == 0)
        errmsg("socket %d socket disconnect\n", fd);
    return r;
}

int common_vorxRecvPayload(int fd, void *buf, int len)
{
    if (len <= 0)
        return 0;
    int r = recvAll(fd, buf, len);
    if (r > 0)
        return 0;
    if (r == 0)
        errno = ECONNRESET;  // the stream ended before the announced payload
    errmsg("socket %d data recv error: %m(%d)\n", fd, errno);
    return -1;
}

int common_vorxCheckHeader(const SIMPLE_BUS_MESSAGE_T *h)
{
    uint32_t want = vorxGenerateMsgChksum(h);
    if (h->chksum == want)
        return 0;
    errmsg("message checksum error: should be 0x%08lx, got 0x%08lx\n", (unsigned long)want, (unsigned long)h->chksum);
    return -1;
}

int common_vorxReceiveStep(int fd, char *buf, int *errCnt, time_t now, vorx_dispatch_func dispatch)
{
    SIMPLE_BUS_MESSAGE_T h;
    if (common_vorxRecvHeader(fd, &h) <= 0) {
        *errCnt = 0;
        return -1;
    }
    if (common_vorxCheckHeader(&h) < 0) {
        // The payload behind a bad header is not read: the next header is
        // looked for right behind this one.
        if (++*errCnt >= VORX_MAX_BAD_HEADERS) {
            errmsg("Too many consecutive errors.\n");
            *errCnt = 0;
            return -1;
        }
        return 0;
    }
    // Never read into the buffer what it cannot hold; without the payload the
    // stream has lost its framing, so the connection goes.
    if (h.dataLen < 0 || h.dataLen > VORX_MAX_DATA_LEN) {
        errmsg("Message length too large %d.\n", h.dataLen);
        *errCnt = 0;
        return -1;
    }
    if (common_vorxRecvPayload(fd, buf, h.dataLen) < 0) {
        *errCnt = 0;
        return -1;
    }
    __atomic_store_n(&gModConf.wdMsgId, (unsigned)h.msgID & 0xFFFFu, __ATOMIC_RELEASE);
    if (dispatch)
        dispatch(h, buf, now);
    __atomic_store_n(&gModConf.wdMsgId, 0xFFFFFFFFu, __ATOMIC_RELEASE);
    *errCnt = 0;
    return 0;
}
