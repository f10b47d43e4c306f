// The bus client of the event-loop build: one asynchronous connection to the
// bus daemon, made once at start-up and not made again once lost (a restart
// of the module is the recovery).
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "mod_common.h"

namespace {

uv_socket vorx_pipe;  // NULL while not connected
// The connected socket's descriptor, kept for the fatal-signal handler.
volatile int g_vorxFd = -1;

void dropConnection(uv_socket s)
{
    if (s == vorx_pipe) {
        vorx_pipe = NULL;
        g_vorxFd = -1;
    }
    closeSocket(s);
}

}  // namespace

int common_vorxFd(void)
{
    return g_vorxFd;
}

int common_vorxInitial(void)
{
    uv_socket s = createSocket(SOCKET_TYPE_PIPE);
    if (!s)
        return -1;
    if (socketConnect(s, zur_path(SIMPLE_BUS_SOCKPATH), 0, vorx_connect_cb) != 0) {
        closeSocket(s);
        return -1;
    }
    return 0;
}

void vorx_connect_cb(uv_socket s, int status)
{
    if (status < 0) {
        errmsg("vorx connect fail.\n");
        closeSocket(s);
        return;
    }
    if (vorx_pipe) {
        closeSocket(s);
        return;
    }
    vorx_pipe = s;
    g_vorxFd = socketGetFd(s);
    const char *name = gModConf.moduleName ? gModConf.moduleName : "";
    // Registration is the first message on every connection.
    common_vorxSendMessage(MODULE_VORX, VORX_REGISTER, (int)strlen(name), name);
    socketStartRead(s, vorx_read_cb);

    Process_Restart_Info info;
    vorx_buildRestartInfo(&info);
    common_vorxSendMessage(MODULE_MAIN, DIAG_MAIN_PROCESS_RESTART, (int)sizeof(info), &info);
    printf("Module %d:%s send DIAG_MAIN_PROCESS_RESTART.\n", (int)gModConf.moduleID, info.moduleName);
}

int common_vorxSendMessage(int dstModuleID, int msgID, int dataLen, const void *data)
{
    if (!vorx_pipe)
        return 0;
    // Header and payload go out as one queued write, so a failed copy can
    // never leave a header without its payload on the wire.
    char frame[VORX_HEADER_LEN + VORX_MAX_DATA_LEN];
    int len = vorx_buildFrame(frame, dstModuleID, msgID, dataLen, data);
    if (len < 0)
        return -1;
    if (socketWrite(vorx_pipe, frame, len) != 0)
        return -1;
    return len;
}

void vorx_read_cb(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff)
{
    time_t now = zur_time();
    if (nread < 0)
        dropConnection(s);  // the buffer lives until the close completes
    int used = vorx_readFrames(buf, (int)inbuff, now, common_messageHandler);
    if (used > 0)
        socketFlushBuffer(s, used);
}

int common_vorxUnregister(void)
{
    return common_vorxSendMessage(MODULE_VORX, VORX_UNREGISTER, 0, NULL);
}

int common_vorxSignalUnregister(void)
{
    // Async-signal-safe: one write(2) of a header built on the stack. Only when
    // nothing is queued on the socket, since a frame the loop had half sent
    // would otherwise be cut in two; the daemon also drops a registration
    // whose connection closes, which the process's end does.
    int fd = g_vorxFd;
    uv_socket s = vorx_pipe;
    if (fd < 0 || !s || s->h.stream.write_queue_size != 0)
        return -1;
    char h[VORX_HEADER_LEN];
    vorx_buildFrame(h, MODULE_VORX, VORX_UNREGISTER, 0, NULL);
    return write(fd, h, sizeof(h)) == (ssize_t)sizeof(h) ? 0 : -1;
}
