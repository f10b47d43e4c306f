// Socket and timer layer over libuv 1.x. A socket is one allocation holding
// its libuv handle (first member, so a handle pointer is the socket), its
// receive buffer and its requests; it is freed only once libuv has reported
// the handle closed and every request in flight has called back.
#include "libuv_socket.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/udp.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brevantis.h"

namespace {

// What socketAccept did while the listen callback ran.
enum { ACCEPT_NONE = 0, ACCEPT_DONE = 1, ACCEPT_FAILED = 2 };

// One write: the request and the copy of the data in one block.
struct WriteBlock {
    union {
        uv_write_t write;
        uv_udp_send_t send;
    } req;
    char data[1];
};

// A timer of newTimer: the libuv handle first, so a uv_timer is the block.
struct TimerBlock {
    uv_timer_t timer;
    timer_callback cb;
};

// glibc keeps what is freed: after a burst of closes the heap holds the
// closed sockets' pages, scattered between live blocks, and the process's
// memory stays at its peak. A burst of SOCKET_TRIM_BURST frees has the free
// pages go back to the system shortly after, once per burst.
uv_timer_t *gTrimTimer;
int gFreedSinceTrim;

void onTrimDone(uv_handle_t *h)
{
    free(h);
}

void onTrim(uv_timer_t *t)
{
    malloc_trim(0);
    gFreedSinceTrim = 0;
    gTrimTimer = nullptr;
    uv_close(reinterpret_cast<uv_handle_t *>(t), onTrimDone);
}

void noteSocketFreed(void)
{
    if (++gFreedSinceTrim < SOCKET_TRIM_BURST || gTrimTimer)
        return;
    gTrimTimer = static_cast<uv_timer_t *>(malloc(sizeof(uv_timer_t)));
    if (!gTrimTimer)
        return;
    uv_timer_init(socketLoop(), gTrimTimer);
    uv_timer_start(gTrimTimer, onTrim, SOCKET_TRIM_DELAY_MS, 0);
}

uv_socket fromHandle(void *h)
{
    return reinterpret_cast<uv_socket>(h);
}

bool isStream(uv_socket s)
{
    return s->kind == SOCKET_TYPE_TCP || s->kind == SOCKET_TYPE_PIPE;
}

void releaseOne(uv_socket s)
{
    if (--s->pendingFrees == 0) {
        free(s->buffer);
        free(s);
        noteSocketFreed();
    }
}

void onSocketClosed(uv_handle_t *h)
{
    releaseOne(fromHandle(h));
}

void onHelperClosed(uv_handle_t *h)
{
    free(h);
}

void onTimerBlockClosed(uv_handle_t *h)
{
    free(reinterpret_cast<TimerBlock *>(h));
}

// The time-out reports the attempt as failed once; the attempt itself goes
// on, and a completion that comes later finds no callback.
void onConnectTimeout(uv_timer_t *t)
{
    uv_socket s = static_cast<uv_socket>(t->data);
    if (!s || s->closing)
        return;
    connect_callback cb = s->connect_cb;
    s->connect_cb = nullptr;
    if (cb)
        cb(s, -1);
}

void startConnectTimer(uv_socket s)
{
    if (s->ptimer)
        uv_timer_start(s->ptimer, onConnectTimeout, (uint64_t)s->connectTimeoutMs, 0);
}

void onConnected(uv_connect_t *req, int status)
{
    uv_socket s = fromHandle(req->handle);
    s->connecting = 0;
    // Closing: the timer may already be gone and nobody wants the result.
    if (s->closing)
        return;
    if (s->ptimer)
        uv_timer_stop(s->ptimer);
    connect_callback cb = s->connect_cb;
    s->connect_cb = nullptr;
    if (cb)
        cb(s, status);
}

int startTcpConnect(uv_socket s, const struct sockaddr *addr)
{
    int r = uv_tcp_connect(&s->connectReq, &s->h.tcp, addr, onConnected);
    if (r < 0)
        return r;
    s->connecting = 1;
    startConnectTimer(s);
    return 0;
}

void onResolved(uv_getaddrinfo_t *req, int status, struct addrinfo *res)
{
    uv_socket s = static_cast<uv_socket>(req->data);
    s->resolving = 0;
    if (s->closing) {
        uv_freeaddrinfo(res);
        releaseOne(s);
        return;
    }
    int r = -1;
    if (status == 0 && res && res->ai_addr)
        r = startTcpConnect(s, res->ai_addr);
    else
        errmsg("Cannot resolve host name: %s(%d)\n", uv_strerror(status), status);
    uv_freeaddrinfo(res);
    if (r < 0) {
        connect_callback cb = s->connect_cb;
        s->connect_cb = nullptr;
        if (cb)
            cb(s, -1);
    }
}

// Receive buffers. A stream takes its buffer at its first read and gives it
// back whenever a read drained the socket and nothing is left unconsumed, so
// idle connections hold none; the size is what the connection's units need.

// What a read callback sees while the socket holds no buffer.
char gNoBytes[4];

// Room for at least one more byte behind the unconsumed ones: compacts, grows
// (doubling, up to SOCKET_BUFFER_SIZE) while less than a quarter is free, and
// at the full size applies the overflow rule. 0 when no memory.
int rxMakeRoom(uv_socket s)
{
    if (!s->buffer) {
        int size = s->bufferNext > 0 ? s->bufferNext : SOCKET_BUFFER_MIN;
        s->buffer = static_cast<char *>(malloc((size_t)size + 4));
        if (!s->buffer)
            return 0;
        s->bufferSize = size;
        s->bufferPeak = 0;
        s->offset = s->inbuff = 0;
        s->buffer[0] = '\0';
    }
    int size = s->bufferSize;
    if (s->inbuff == 0) {
        s->offset = 0;
    } else if (s->offset > 0 && (s->offset > size / 2 || size - s->offset - s->inbuff < size / 4)) {
        memmove(s->buffer, s->buffer + s->offset, (size_t)s->inbuff);
        s->offset = 0;
        s->buffer[s->inbuff] = '\0';
    }
    int space = size - s->offset - s->inbuff;
    if (space < size / 4 && size < SOCKET_BUFFER_SIZE) {
        int grown = size * 2 < SOCKET_BUFFER_SIZE ? size * 2 : SOCKET_BUFFER_SIZE;
        char *b = static_cast<char *>(realloc(s->buffer, (size_t)grown + 4));
        if (b) {
            s->buffer = b;
            s->bufferSize = grown;
            space = grown - s->offset - s->inbuff;
        }
    }
    if (space <= 0) {
        errmsg("Socket buffer full error. offset=%d,inbuff=%d.\n", s->offset, s->inbuff);
        s->offset = 0;
        s->inbuff = 0;
        space = s->bufferSize;
    }
    return space;
}

void rxAppended(uv_socket s, int n)
{
    s->inbuff += n;
    s->buffer[s->offset + s->inbuff] = '\0';
    if (s->offset + s->inbuff > s->bufferPeak)
        s->bufferPeak = s->offset + s->inbuff;
}

// After a read callback: a drained socket with nothing unconsumed (or one
// that no longer reads) gives its buffer back. The next one starts at this
// size unless this one was never more than a quarter full.
void rxAfterRead(uv_socket s, bool drained)
{
    if (!s->buffer || !(s->closing || s->draining || (drained && s->inbuff == 0)))
        return;
    int size = s->bufferSize;
    s->bufferNext = s->bufferPeak * 4 <= size && size / 2 >= SOCKET_BUFFER_MIN ? size / 2 : size;
    if (s->bufferNext < SOCKET_BUFFER_MIN)
        s->bufferNext = SOCKET_BUFFER_MIN;
    free(s->buffer);
    s->buffer = nullptr;
    s->bufferSize = s->bufferPeak = 0;
    s->offset = s->inbuff = 0;
}

void onAlloc(uv_handle_t *h, size_t, uv_buf_t *buf)
{
    uv_socket s = fromHandle(h);
    int space = rxMakeRoom(s);
    if (space <= 0) {
        // libuv reports UV_ENOBUFS to the read callback for an empty buffer.
        *buf = uv_buf_init(nullptr, 0);
        return;
    }
    *buf = uv_buf_init(s->buffer + s->offset + s->inbuff, (unsigned)space);
}

void onRead(uv_stream_t *h, ssize_t nread, const uv_buf_t *buf)
{
    uv_socket s = fromHandle(h);
    if (nread > 0)
        rxAppended(s, (int)nread);
    if (s->read_cb && !s->closing)
        s->read_cb(s, nread, s->buffer ? s->buffer + s->offset : gNoBytes, s->inbuff);
    // A read that did not fill what was offered emptied the socket; so did
    // one that found nothing (libuv's "try again").
    rxAfterRead(s, nread <= 0 || (size_t)nread < buf->len);
}

// One buffer for the datagrams of every UDP socket: a datagram is handed to
// its callback at once and nothing carries over, and only the loop thread
// receives. Pages nobody writes stay untouched.
char gDatagram[SOCKET_DGRAM_SIZE + 4];

void onUdpAlloc(uv_handle_t *, size_t, uv_buf_t *buf)
{
    *buf = uv_buf_init(gDatagram, SOCKET_DGRAM_SIZE);
}

void onUdpRecv(uv_udp_t *h, ssize_t nread, const uv_buf_t *, const struct sockaddr *addr, unsigned flags)
{
    uv_socket s = fromHandle(h);
    // libuv says "nothing more to read" with 0 bytes and no sender; that is
    // not an empty datagram.
    if (nread == 0 && addr == nullptr)
        return;
    if (s->recv_cb && !s->closing)
        s->recv_cb(s, nread, gDatagram, addr, flags);
    s->offset = 0;
    s->inbuff = 0;
}

void onWritten(uv_write_t *req, int status)
{
    if (status < 0)
        printf("write error %d.\n", status);
    free(reinterpret_cast<WriteBlock *>(req));
}

void onSent(uv_udp_send_t *req, int status)
{
    if (status < 0)
        printf("write error %d.\n", status);
    free(reinterpret_cast<WriteBlock *>(req));
}

WriteBlock *copyData(const void *data, int len)
{
    WriteBlock *w = static_cast<WriteBlock *>(malloc(offsetof(WriteBlock, data) + (size_t)len));
    if (w && len > 0)
        memcpy(w->data, data, (size_t)len);
    return w;
}

// Takes the connection libuv holds for the listener into a handle of its own
// and closes it. Without this libuv keeps the descriptor and stops polling
// the listener, so no later connection would ever be served. Returns 0 when
// libuv polls again, 1 when the accept failed (descriptor closed, listener
// to be re-armed), -1 when no handle could be made (the listener stalls).
int dropPending(uv_socket listener)
{
    uv_stream_t *tmp;
    if (listener->kind == SOCKET_TYPE_TCP) {
        uv_tcp_t *t = static_cast<uv_tcp_t *>(malloc(sizeof(uv_tcp_t)));
        if (!t || uv_tcp_init(listener->h.handle.loop, t) < 0) {
            free(t);
            return -1;
        }
        tmp = reinterpret_cast<uv_stream_t *>(t);
    } else {
        uv_pipe_t *p = static_cast<uv_pipe_t *>(malloc(sizeof(uv_pipe_t)));
        if (!p || uv_pipe_init(listener->h.handle.loop, p, 0) < 0) {
            free(p);
            return -1;
        }
        tmp = reinterpret_cast<uv_stream_t *>(p);
    }
    int r = uv_accept(&listener->h.stream, tmp);
    uv_close(reinterpret_cast<uv_handle_t *>(tmp), onHelperClosed);
    return r == 0 ? 0 : 1;
}

// libuv restarts polling a listener only after a successful accept; after a
// failed one (the descriptor is closed by then) listening starts again here.
void onConnection(uv_stream_t *server, int status);

void rearmListener(uv_socket s)
{
    int r = uv_listen(&s->h.stream, s->backlog, onConnection);
    if (r < 0)
        errmsg("Cannot listen again: %s(%d)\n", uv_strerror(r), r);
}

// Hands the connection libuv holds for the listener to the callback.
void acceptOne(uv_socket s)
{
    s->acceptState = ACCEPT_NONE;
    if (s->connect_cb)
        s->connect_cb(s, 0);
    if (s->closing)  // libuv closed the pending descriptor with the listener
        return;
    int state = s->acceptState;
    s->acceptState = ACCEPT_NONE;
    if (state == ACCEPT_DONE)
        return;  // a successful accept has libuv poll the listener again
    if (state == ACCEPT_NONE) {
        errmsg("Incoming connection not accepted; closed.\n");
        int r = dropPending(s);
        if (r < 0) {
            errmsg("No memory to drop a connection; the listener stalls.\n");
            return;
        }
        if (r == 0)
            return;
    }
    rearmListener(s);
}

// libuv accepts for as long as connections keep coming; peers that connect
// again at once would keep it accepting, and allocating, without the loop
// ever reading what the accepted connections sent. A listener therefore
// passes at most SOCKET_ACCEPT_BURST connections per turn of the loop: the
// next one waits with libuv (which stops polling the listener meanwhile)
// until the turn's timer has run.
void onAcceptTurn(uv_timer_t *t)
{
    uv_socket s = static_cast<uv_socket>(t->data);
    if (!s || s->closing)
        return;
    s->acceptBurst = 0;
    if (s->acceptPaused) {
        s->acceptPaused = 0;
        onConnection(&s->h.stream, 0);
    }
}

void onConnection(uv_stream_t *server, int status)
{
    uv_socket s = fromHandle(server);
    if (s->closing)
        return;
    if (status < 0) {
        if (s->connect_cb)
            s->connect_cb(s, status);
        return;
    }
    if (s->acceptBurst == 0 && s->ptimer)
        uv_timer_start(s->ptimer, onAcceptTurn, 0, 0);
    if (s->ptimer && ++s->acceptBurst > SOCKET_ACCEPT_BURST) {
        s->acceptPaused = 1;
        return;
    }
    acceptOne(s);
}

void onDrainTimeout(uv_timer_t *t)
{
    uv_socket s = static_cast<uv_socket>(t->data);
    if (s && !s->closing)
        closeSocket(s);
}

void onShutdown(uv_shutdown_t *req, int)
{
    uv_socket s = fromHandle(req->handle);
    if (!s->closing)
        closeSocket(s);
}

}  // namespace

uv_loop_t *socketLoop(void)
{
    return uv_default_loop();
}

uv_socket createSocket(int kind)
{
    if (kind != SOCKET_TYPE_UDP && kind != SOCKET_TYPE_TCP && kind != SOCKET_TYPE_PIPE)
        return nullptr;
    uv_socket s = static_cast<uv_socket>(calloc(1, sizeof(uv_socket_t)));
    if (!s)
        return nullptr;
    s->ptimer = static_cast<uv_timer_t *>(malloc(sizeof(uv_timer_t)));
    if (!s->ptimer) {
        free(s);
        return nullptr;
    }
    uv_loop_t *loop = socketLoop();
    int r;
    if (kind == SOCKET_TYPE_UDP)
        r = uv_udp_init(loop, &s->h.udp);
    else if (kind == SOCKET_TYPE_TCP)
        r = uv_tcp_init(loop, &s->h.tcp);
    else
        r = uv_pipe_init(loop, &s->h.pipe, 1);
    if (r < 0) {
        // A failed init leaves no handle in the loop.
        free(s->ptimer);
        free(s);
        return nullptr;
    }
    uv_timer_init(loop, s->ptimer);
    s->ptimer->data = s;
    s->h.handle.data = nullptr;
    s->kind = kind;
    s->connectTimeoutMs = SOCKET_CONNECT_TIMEOUT_MS;
    return s;
}

int closeSocket(uv_socket s)
{
    if (!s) {
        errmsg("Attempt to close NULL socket.\n");
        return 0;
    }
    if (s->closing || uv_is_closing(&s->h.handle)) {
        errmsg("Attempt to close closed socket.\n");
        return 0;
    }
    s->closing = 1;
    s->connect_cb = nullptr;
    s->read_cb = nullptr;
    s->recv_cb = nullptr;
    if (s->ptimer && !uv_is_closing(reinterpret_cast<uv_handle_t *>(s->ptimer))) {
        s->ptimer->data = nullptr;
        uv_close(reinterpret_cast<uv_handle_t *>(s->ptimer), onHelperClosed);
    }
    s->ptimer = nullptr;
    s->h.handle.data = nullptr;
    s->pendingFrees = 1;
    if (s->resolving) {
        // The look-up calls back even when cancelled (or too late to
        // cancel); the socket stays allocated until it has.
        s->pendingFrees++;
        uv_cancel(reinterpret_cast<uv_req_t *>(&s->resolveReq));
    }
    uv_close(&s->h.handle, onSocketClosed);
    return 0;
}

int socketCloseAfterWrites(uv_socket s, int cap_ms)
{
    if (!s || s->closing || s->draining || !isStream(s) || uv_stream_get_write_queue_size(&s->h.stream) == 0)
        return closeSocket(s);
    uv_read_stop(&s->h.stream);
    s->read_cb = nullptr;
    s->connect_cb = nullptr;
    if (uv_shutdown(&s->shutdownReq, &s->h.stream, onShutdown) < 0)
        return closeSocket(s);
    s->draining = 1;
    if (s->ptimer)
        uv_timer_start(s->ptimer, onDrainTimeout, cap_ms > 0 ? (uint64_t)cap_ms : 0, 0);
    return 0;
}

int socketSetConnectTimeout(uv_socket s, int ms)
{
    if (!s || ms <= 0)
        return -1;
    s->connectTimeoutMs = ms;
    return 0;
}

int socketBind(uv_socket s, const char *addr, int port)
{
    if (!s || !addr || s->closing)
        return -1;
    if (s->kind == SOCKET_TYPE_PIPE)
        return uv_pipe_bind(&s->h.pipe, addr);
    if (s->kind != SOCKET_TYPE_TCP && s->kind != SOCKET_TYPE_UDP)
        return -1;
    struct sockaddr_storage ss;
    memset(&ss, 0, sizeof ss);
    int r = uv_ip4_addr(addr, port, reinterpret_cast<struct sockaddr_in *>(&ss));
    if (r < 0)
        r = uv_ip6_addr(addr, port, reinterpret_cast<struct sockaddr_in6 *>(&ss));
    if (r < 0)
        return r;
    const struct sockaddr *sa = reinterpret_cast<const struct sockaddr *>(&ss);
    if (s->kind == SOCKET_TYPE_TCP)
        return uv_tcp_bind(&s->h.tcp, sa, 0);
    // As libuv 0.10 did: several receivers may share a multicast port.
    return uv_udp_bind(&s->h.udp, sa, UV_UDP_REUSEADDR);
}

int socketListen(uv_socket s, int backlog, connect_callback cb)
{
    if (!s || !cb || s->closing || !isStream(s))
        return -1;
    // libuv refuses to listen on a pipe opened for handle passing; the
    // connections it accepts are opened for it again (createSocket).
    if (s->kind == SOCKET_TYPE_PIPE)
        s->h.pipe.ipc = 0;
    s->connect_cb = cb;
    s->backlog = backlog;
    return uv_listen(&s->h.stream, backlog, onConnection);
}

int socketListenUnix(uv_socket s, const char *path, int backlog, connect_callback cb)
{
    if (!s || !path || !cb || s->kind != SOCKET_TYPE_PIPE)
        return -1;
    struct stat st;
    // Only a socket left by an earlier run is removed; anything else at the
    // path is not ours and makes the bind fail below.
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && unlink(path) < 0)
        errmsg("Cannot remove old socket %s: %s(%d)\n", path, strerror(errno), errno);
    int r = socketBind(s, path, 0);
    if (r < 0) {
        errmsg("Cannot bind %s: %s(%d)\n", path, uv_strerror(r), r);
        return r;
    }
    // Nobody can connect before listen, so the mode is in place in time.
    if (chmod(path, 0660) < 0) {
        r = -errno;
        errmsg("Cannot set the mode of %s: %s(%d)\n", path, strerror(errno), errno);
        return r;
    }
    r = socketListen(s, backlog, cb);
    if (r < 0)
        errmsg("Cannot listen on %s: %s(%d)\n", path, uv_strerror(r), r);
    return r;
}

uv_socket socketAccept(uv_socket listener)
{
    if (!listener || listener->closing || !isStream(listener))
        return nullptr;
    uv_socket c = createSocket(listener->kind);
    if (!c) {
        errmsg("No memory for an accepted connection.\n");
        return nullptr;
    }
    int r = uv_accept(&listener->h.stream, &c->h.stream);
    if (r < 0) {
        // EAGAIN: nothing was pending. Anything else: libuv has closed the
        // pending descriptor and stopped polling the listener.
        if (r != UV_EAGAIN && listener->acceptState == ACCEPT_NONE)
            listener->acceptState = ACCEPT_FAILED;
        closeSocket(c);
        return nullptr;
    }
    if (listener->acceptState == ACCEPT_NONE)
        listener->acceptState = ACCEPT_DONE;
    return c;
}

uv_socket socketAccept2(uv_socket pipe)
{
    if (!pipe || pipe->closing || pipe->kind != SOCKET_TYPE_PIPE)
        return nullptr;
    while (uv_pipe_pending_count(&pipe->h.pipe) > 0) {
        uv_handle_type type = uv_pipe_pending_type(&pipe->h.pipe);
        if (type == UV_TCP) {
            uv_socket c = createSocket(SOCKET_TYPE_TCP);
            if (!c) {
                errmsg("No memory for a passed connection.\n");
            } else if (uv_accept(&pipe->h.stream, &c->h.stream) == 0) {
                return c;
            } else {
                closeSocket(c);
                return nullptr;
            }
        } else {
            errmsg("Passed descriptor is not a TCP connection (type %d); closed.\n", (int)type);
        }
        // Take the descriptor anyway so it is closed and the next one shows.
        uv_pipe_t *tmp = static_cast<uv_pipe_t *>(malloc(sizeof(uv_pipe_t)));
        if (!tmp || uv_pipe_init(pipe->h.handle.loop, tmp, 0) < 0) {
            free(tmp);
            return nullptr;
        }
        uv_accept(&pipe->h.stream, reinterpret_cast<uv_stream_t *>(tmp));
        uv_close(reinterpret_cast<uv_handle_t *>(tmp), onHelperClosed);
    }
    return nullptr;
}

int socketConnect(uv_socket s, const char *addr, int port, connect_callback cb)
{
    if (!s || !addr || !cb || s->closing || s->connecting || s->resolving)
        return -1;
    if (s->kind == SOCKET_TYPE_PIPE) {
        struct sockaddr_un un;
        if (strlen(addr) >= sizeof un.sun_path) {
            errmsg("Socket path too long: %s\n", addr);
            return -1;
        }
        s->connect_cb = cb;
        s->connecting = 1;
        uv_pipe_connect(&s->connectReq, &s->h.pipe, addr, onConnected);
        startConnectTimer(s);
        return 0;
    }
    if (s->kind != SOCKET_TYPE_TCP)
        return -1;
    s->connect_cb = cb;
    struct sockaddr_in a4;
    struct sockaddr_in6 a6;
    unsigned char probe[sizeof(struct in6_addr)];
    int r;
    if (inet_pton(AF_INET, addr, probe) == 1 && uv_ip4_addr(addr, port, &a4) == 0) {
        r = startTcpConnect(s, reinterpret_cast<struct sockaddr *>(&a4));
    } else if (inet_pton(AF_INET6, addr, probe) == 1 && uv_ip6_addr(addr, port, &a6) == 0) {
        r = startTcpConnect(s, reinterpret_cast<struct sockaddr *>(&a6));
    } else {
        char service[16];
        snprintf(service, sizeof service, "%d", port);
        struct addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        s->resolveReq.data = s;
        r = uv_getaddrinfo(s->h.handle.loop, &s->resolveReq, onResolved, addr, service, &hints);
        if (r == 0)
            s->resolving = 1;
    }
    if (r < 0) {
        s->connect_cb = nullptr;
        return -1;
    }
    return 0;
}

int socketStartRead(uv_socket s, read_callback cb)
{
    if (!s || s->closing || !isStream(s))
        return -1;
    s->read_cb = cb;
    return uv_read_start(&s->h.stream, onAlloc, onRead);
}

int socketStartRead2(uv_socket s, read_callback cb)
{
    // libuv 1.x receives passed handles on every read of a pipe opened for
    // handle passing; socketAccept2 takes them.
    if (!s || s->kind != SOCKET_TYPE_PIPE)
        return -1;
    return socketStartRead(s, cb);
}

int socketStartRecvfrom(uv_socket s, recvfrom_callback cb)
{
    if (!s || s->closing || s->kind != SOCKET_TYPE_UDP)
        return -1;
    s->recv_cb = cb;
    return uv_udp_recv_start(&s->h.udp, onUdpAlloc, onUdpRecv);
}

int socketFlushBuffer(uv_socket s, int count)
{
    if (s && count > 0 && count <= s->inbuff) {
        s->offset += count;
        s->inbuff -= count;
    }
    return 0;
}

int socketFeed(uv_socket s, const void *data, int len, read_callback cb)
{
    if (!s || s->closing || len < 0 || (!data && len > 0))
        return -1;
    if (!cb)
        cb = s->read_cb;
    if (!cb)
        return -1;
    int taken = 0;
    // As consecutive reads: each takes what fits and is called back.
    while (taken < len && !s->closing) {
        int space = rxMakeRoom(s);
        if (space <= 0)
            return taken > 0 ? taken : -1;
        int n = len - taken < space ? len - taken : space;
        memcpy(s->buffer + s->offset + s->inbuff, (const char *)data + taken, (size_t)n);
        rxAppended(s, n);
        taken += n;
        cb(s, n, s->buffer + s->offset, s->inbuff);
    }
    rxAfterRead(s, true);
    return taken;
}

int socketWrite(uv_socket s, const void *data, int len)
{
    if (!s || s->closing || s->draining || !isStream(s) || len < 0 || (!data && len > 0))
        return -1;
    if (len == 0)
        return 0;
    WriteBlock *w = copyData(data, len);
    if (!w)
        return -1;
    uv_buf_t buf = uv_buf_init(w->data, (unsigned)len);
    if (uv_write(&w->req.write, &s->h.stream, &buf, 1, onWritten) < 0) {
        free(w);
        return -1;
    }
    return 0;
}

int writeSocketTo(uv_socket s, const uint32_t *addr_net, uint16_t port_net, const void *data, int len)
{
    if (!s || s->closing || s->kind != SOCKET_TYPE_UDP || !addr_net || len < 0 || (!data && len > 0))
        return -1;
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = *addr_net;
    to.sin_port = port_net;  // already in network order
    WriteBlock *w = copyData(data, len);
    if (!w)
        return -1;
    uv_buf_t buf = uv_buf_init(w->data, (unsigned)len);
    if (uv_udp_send(&w->req.send, &s->h.udp, &buf, 1, reinterpret_cast<struct sockaddr *>(&to), onSent) < 0) {
        free(w);
        return -1;
    }
    return len;
}

// ---- gathered writes and datagram batches ---------------------------------------------

namespace {

// The kernel takes at most this many buffers in one writev or sendmsg.
#ifdef IOV_MAX
const int kIovMax = IOV_MAX;
#else
const int kIovMax = 1024;
#endif
// Messages in one sendmmsg.
const int kMmsgMax = 256;
// Datagrams in one segmentation-offload send: the kernel's limit, and the
// 16-bit length of one IPv4 packet for the whole run.
const int kSegmentMax = 64;
const size_t kSegmentBytes = 65000;

static_assert(sizeof(uv_buf_t) == sizeof(struct iovec) &&
                  offsetof(uv_buf_t, base) == offsetof(struct iovec, iov_base) &&
                  offsetof(uv_buf_t, len) == offsetof(struct iovec, iov_len),
              "libuv buffers are iovecs on Unix");

int gUdpSegmentProbe = -1;  // -1 not probed yet, 0 no, 1 yes
int gUdpSegmentOn = 1;      // cleared by the kernel's first refusal (or a test)

int datagramLen(const socket_datagram &d)
{
    size_t n = 0;
    for (int i = 0; i < d.nparts; i++)
        n += d.part[i].len;
    return (int)n;
}

// Datagrams from d[0] that one segmented send carries: at least two of the
// first one's size, then optionally one shorter; 0 when there is no such run.
int segmentRun(const socket_datagram *d, int count)
{
    int size = datagramLen(d[0]);
    if (count < 2 || size <= 0)
        return 0;
    int cap = (int)(kSegmentBytes / (size_t)size);
    if (cap > kSegmentMax)
        cap = kSegmentMax;
    if (cap > kIovMax / SOCKET_DATAGRAM_PARTS)
        cap = kIovMax / SOCKET_DATAGRAM_PARTS;
    int n = 1;
    while (n < count && n < cap && datagramLen(d[n]) == size)
        n++;
    if (n < 2)
        return 0;
    if (n < count && n < cap && datagramLen(d[n]) < size && datagramLen(d[n]) > 0)
        n++;  // the kernel cuts a shorter last segment as well
    return n;
}

// One sendmsg for a run: the kernel cuts it into datagrams of the first one's size.
int sendSegmented(int fd, const struct sockaddr_in *to, const socket_datagram *d, int n)
{
    struct iovec iov[kSegmentMax * SOCKET_DATAGRAM_PARTS];
    int niov = 0;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < d[i].nparts; k++)
            if (d[i].part[k].len) {
                iov[niov].iov_base = d[i].part[k].base;
                iov[niov++].iov_len = d[i].part[k].len;
            }
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))];
    memset(control, 0, sizeof(control));
    struct msghdr m;
    memset(&m, 0, sizeof(m));
    m.msg_name = const_cast<struct sockaddr_in *>(to);
    m.msg_namelen = sizeof(*to);
    m.msg_iov = iov;
    m.msg_iovlen = (size_t)niov;
    m.msg_control = control;
    m.msg_controllen = sizeof(control);
    struct cmsghdr *c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_UDP;
    c->cmsg_type = UDP_SEGMENT;
    c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    uint16_t size = (uint16_t)datagramLen(d[0]);
    memcpy(CMSG_DATA(c), &size, sizeof(size));
    for (;;) {
        if (sendmsg(fd, &m, MSG_DONTWAIT) >= 0)
            return 0;
        if (errno != EINTR)
            return -errno;
    }
}

// sendmmsg of every datagram; the count the kernel took, *err why it stopped.
int sendPlain(int fd, const struct sockaddr_in *to, const socket_datagram *d, int n, int *err)
{
    struct mmsghdr msgs[kMmsgMax];
    int done = 0;
    while (done < n) {
        int batch = n - done < kMmsgMax ? n - done : kMmsgMax;
        memset(msgs, 0, sizeof(struct mmsghdr) * (size_t)batch);
        for (int i = 0; i < batch; i++) {
            struct msghdr &m = msgs[i].msg_hdr;
            m.msg_name = const_cast<struct sockaddr_in *>(to);
            m.msg_namelen = sizeof(*to);
            m.msg_iov = reinterpret_cast<struct iovec *>(const_cast<uv_buf_t *>(d[done + i].part));
            m.msg_iovlen = (size_t)d[done + i].nparts;
        }
        int r = sendmmsg(fd, msgs, (unsigned)batch, MSG_DONTWAIT);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            *err = -errno;
            return done;
        }
        done += r;
    }
    return done;
}

// The kernel has the offload, but not for this route or device.
bool segmentRefused(int r)
{
    return r == -EIO || r == -EINVAL || r == -ENOPROTOOPT || r == -EOPNOTSUPP || r == -EMSGSIZE;
}

}  // namespace

int socketUdpSegmentation(void)
{
    if (gUdpSegmentProbe < 0) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int size = 1400;
        gUdpSegmentProbe = fd >= 0 && setsockopt(fd, SOL_UDP, UDP_SEGMENT, &size, sizeof(size)) == 0;
        if (fd >= 0)
            close(fd);
        infomsg("UDP segmentation offload: %s\n", gUdpSegmentProbe ? "yes" : "no (sendmmsg)");
    }
    return gUdpSegmentProbe && gUdpSegmentOn;
}

void socketSetUdpSegmentation(int on)
{
    gUdpSegmentOn = on ? 1 : 0;
}

int socketWriteGathered(uv_socket s, const uv_buf_t *bufs, int nbufs)
{
    if (!s || s->closing || s->draining || !isStream(s) || nbufs < 0 || (!bufs && nbufs > 0))
        return -1;
    size_t total = 0;
    for (int i = 0; i < nbufs; i++)
        total += bufs[i].len;
    if (total == 0)
        return 0;
    // Whole chunks of at most kIovMax buffers while the kernel takes them all.
    size_t done = 0, into = 0;
    int i = 0;
    while (i < nbufs) {
        int chunk = nbufs - i < kIovMax ? nbufs - i : kIovMax;
        int r = uv_try_write(&s->h.stream, bufs + i, (unsigned)chunk);
        if (r == UV_EAGAIN || r == UV_ENOBUFS)
            r = 0;
        if (r < 0) {
            printf("write error %d.\n", r);
            return done ? -2 : -1;
        }
        done += (size_t)r;
        size_t left = (size_t)r;
        int end = i + chunk;
        while (i < end && left >= bufs[i].len)
            left -= bufs[i++].len;
        if (i < end) {
            into = left;  // bufs[i] went out in part
            break;
        }
    }
    if (done == total)
        return 0;
    // The rest, once, in one block queued behind what the kernel took.
    size_t rest = total - done;
    WriteBlock *w = static_cast<WriteBlock *>(malloc(offsetof(WriteBlock, data) + rest));
    if (!w)
        return done ? -2 : -1;
    char *p = w->data;
    for (int k = i; k < nbufs; k++) {
        size_t skip = k == i ? into : 0;
        memcpy(p, bufs[k].base + skip, bufs[k].len - skip);
        p += bufs[k].len - skip;
    }
    uv_buf_t buf = uv_buf_init(w->data, (unsigned)rest);
    if (uv_write(&w->req.write, &s->h.stream, &buf, 1, onWritten) < 0) {
        free(w);
        return done ? -2 : -1;
    }
    return 0;
}

int socketSendDatagrams(uv_socket s, const uint32_t *addr_net, uint16_t port_net, const socket_datagram *d,
                        int count, int *err)
{
    int dummy;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!s || s->closing || s->kind != SOCKET_TYPE_UDP || !addr_net || count < 0 || (!d && count > 0)) {
        *err = UV_EINVAL;
        return -1;
    }
    int fd = socketGetFd(s);
    if (fd < 0) {
        // Not bound yet: libuv's queued sends, one copy each.
        for (int i = 0; i < count; i++) {
            char flat[65536];
            size_t n = 0;
            for (int k = 0; k < d[i].nparts && n + d[i].part[k].len <= sizeof(flat); k++) {
                memcpy(flat + n, d[i].part[k].base, d[i].part[k].len);
                n += d[i].part[k].len;
            }
            if (writeSocketTo(s, addr_net, port_net, flat, (int)n) < 0) {
                *err = UV_ENOMEM;
                return i ? i : -1;
            }
        }
        return count;
    }
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = *addr_net;
    to.sin_port = port_net;  // already in network order
    int i = 0;
    while (i < count) {
        int run = socketUdpSegmentation() ? segmentRun(d + i, count - i) : 0;
        if (run) {
            int r = sendSegmented(fd, &to, d + i, run);
            if (r == 0) {
                i += run;
                continue;
            }
            if (!segmentRefused(r)) {
                *err = r;
                return i;
            }
            if (r == -EIO || r == -ENOPROTOOPT || r == -EOPNOTSUPP) {
                errmsg("UDP segmentation offload refused: %s(%d); sendmmsg from now on\n", strerror(-r), -r);
                gUdpSegmentOn = 0;
            }
            // This run goes out datagram by datagram.
        } else {
            // Datagrams up to the next run: two of one size in a row begin one.
            bool seg = socketUdpSegmentation();
            run = 1;
            int next = i + 1 < count ? datagramLen(d[i + 1]) : 0;
            while (i + run < count && run < kMmsgMax) {
                int here = next;
                next = i + run + 1 < count ? datagramLen(d[i + run + 1]) : 0;
                if (seg && here > 0 && here == next)
                    break;
                run++;
            }
        }
        int n = sendPlain(fd, &to, d + i, run, err);
        i += n;
        if (n < run)
            return i;
    }
    return count;
}

void socketSetData(uv_socket s, void *data)
{
    if (s)
        s->h.handle.data = data;
}

void *socketGetData(uv_socket s)
{
    return s ? s->h.handle.data : nullptr;
}

int socketGetFd(uv_socket s)
{
    uv_os_fd_t fd;
    if (!s || uv_fileno(&s->h.handle, &fd) < 0)
        return -1;
    return fd;
}

size_t socketQueuedSize(uv_socket s)
{
    if (!s || !isStream(s))
        return 0;
    return uv_stream_get_write_queue_size(&s->h.stream);
}

int IsMulticastAddress(uint32_t addr_net)
{
    uint32_t a = ntohl(addr_net);
    // 224.0.0.x is link-local control traffic, not a group to join.
    return a >= 0xE0000100u && a <= 0xEFFFFFFFu;
}

int socketJoinGroup(uv_socket s, uint32_t group_net)
{
    if (!s || s->closing || s->kind != SOCKET_TYPE_UDP)
        return -1;
    if (!IsMulticastAddress(group_net))
        return 0;
    char group[INET_ADDRSTRLEN];
    struct in_addr in;
    in.s_addr = group_net;
    inet_ntop(AF_INET, &in, group, sizeof group);
    int r = uv_udp_set_membership(&s->h.udp, group, nullptr, UV_JOIN_GROUP);
    if (r < 0) {
        errmsg("setsockopt(IP_ADD_MEMBERSHIP) error: %s(%d)\n", strerror(-r), -r);
        return -1;
    }
    return 0;
}

namespace {
void onTimer(uv_timer_t *t)
{
    TimerBlock *b = reinterpret_cast<TimerBlock *>(t);
    if (b->cb)
        b->cb(t, 0);
}
}  // namespace

uv_timer newTimer(timer_callback cb, uint64_t delay_ms, uint64_t repeat_ms)
{
    TimerBlock *b = static_cast<TimerBlock *>(calloc(1, sizeof(TimerBlock)));
    if (!b)
        return nullptr;
    uv_timer_init(socketLoop(), &b->timer);
    b->timer.data = nullptr;
    b->cb = cb;
    uv_timer_start(&b->timer, onTimer, delay_ms, repeat_ms);
    return &b->timer;
}

int resetTimer(uv_timer t, timer_callback cb, uint64_t delay_ms, uint64_t repeat_ms)
{
    if (!t || uv_is_closing(reinterpret_cast<uv_handle_t *>(t)))
        return -1;
    uv_timer_stop(t);
    reinterpret_cast<TimerBlock *>(t)->cb = cb;
    return uv_timer_start(t, onTimer, delay_ms, repeat_ms) < 0 ? -1 : 0;
}

int stopTimer(uv_timer t)
{
    if (!t)
        return -1;
    uv_timer_stop(t);
    return 0;
}

int deleteTimer(uv_timer t)
{
    if (!t)
        return 0;
    uv_handle_t *h = reinterpret_cast<uv_handle_t *>(t);
    if (uv_is_closing(h)) {
        errmsg("Attempt to delete deleted timer.\n");
        return 0;
    }
    uv_timer_stop(t);
    t->data = nullptr;
    reinterpret_cast<TimerBlock *>(t)->cb = nullptr;
    uv_close(h, onTimerBlockClosed);
    return 0;
}

void timerSetData(uv_timer t, void *data)
{
    if (t)
        t->data = data;
}

void *timerGetData(uv_timer t)
{
    return t ? t->data : nullptr;
}
