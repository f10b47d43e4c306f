// Socket and timer layer over libuv: every event-loop process does its
// networking and timing through this, never through libuv handles directly.
// Only the loop thread calls it. Sockets and timers are freed when libuv
// reports their handles closed, never at once.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <netinet/in.h>
#include <uv.h>

#include <cstdint>

#define SOCKET_TYPE_UDP 0
#define SOCKET_TYPE_TCP 1
#define SOCKET_TYPE_PIPE 2

// A stream's receive buffer starts at SOCKET_BUFFER_MIN bytes when the first
// read comes, doubles while a unit does not fit, up to SOCKET_BUFFER_SIZE, and
// goes back to the heap whenever the socket is drained with nothing left
// unconsumed: an idle connection holds no buffer at all.
#define SOCKET_BUFFER_SIZE 131072
#define SOCKET_BUFFER_MIN 4096
// Unconsumed bytes move to the front once more than half the buffer (64 KiB
// of a full-size one) lies consumed in front of them.
#define SOCKET_COMPACT_OFFSET 65536
// Datagrams of every UDP socket arrive in one buffer of this size.
#define SOCKET_DGRAM_SIZE 65536
// After this many sockets were freed, free heap pages go back to the system
// SOCKET_TRIM_DELAY_MS later (once per burst of closes).
#define SOCKET_TRIM_BURST 64
#define SOCKET_TRIM_DELAY_MS 200
#define SOCKET_CONNECT_TIMEOUT_MS 15000
// Connections a listener hands to its callback per turn of the loop.
#define SOCKET_ACCEPT_BURST 32

typedef struct uv_socket_s uv_socket_t;
typedef uv_socket_t *uv_socket;
typedef uv_timer_t *uv_timer;

// status < 0: failed or timed out; >= 0: connected. Also the listen callback,
// called with the listening socket once per incoming connection.
typedef void (*connect_callback)(uv_socket s, int status);
// nread > 0: bytes appended; < 0: end of stream or error; 0: nothing read.
// buf points at the first unconsumed byte, inbuff is the unconsumed count.
typedef void (*read_callback)(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff);
// One datagram at the start of the socket's buffer (not NUL-terminated);
// nread may be 0 for an empty datagram. nread < 0: a receive error, addr NULL.
typedef void (*recvfrom_callback)(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr,
                                  unsigned flags);
// libuv 1.x timers have no status; status is always 0.
typedef void (*timer_callback)(uv_timer t, int status);

struct uv_socket_s {
    // First member: the socket is its own loop handle.
    union {
        uv_handle_t handle;
        uv_stream_t stream;
        uv_tcp_t tcp;
        uv_udp_t udp;
        uv_pipe_t pipe;
    } h;
    uv_timer_t *ptimer;           // connect time-out; its data is this socket
    connect_callback connect_cb;  // cleared once called
    read_callback read_cb;
    recvfrom_callback recv_cb;
    char *buffer;  // receive buffer (streams), NULL while none is held
    int offset;    // first unconsumed byte
    int inbuff;    // unconsumed bytes
    // Layer-private state below.
    int bufferSize;   // usable bytes of buffer (4 more hold the terminating NUL)
    int bufferPeak;   // most bytes in use since the buffer was taken
    int bufferNext;   // size to take at the next read
    int kind;
    int closing;            // closeSocket was called; nothing is called back any more
    int pendingFrees;       // completions still due before the memory is freed
    int connecting;         // connectReq is in flight
    int resolving;          // resolveReq is in flight
    int acceptState;        // what socketAccept did during the current listen callback
    int backlog;            // kept to re-arm a listener whose accept failed
    int acceptBurst;        // connections handed over in this turn of the loop
    int acceptPaused;       // one waits with libuv for the next turn
    int connectTimeoutMs;   // SOCKET_CONNECT_TIMEOUT_MS unless a test shortens it
    int draining;           // socketCloseAfterWrites is waiting for the queue to drain
    uv_connect_t connectReq;
    uv_getaddrinfo_t resolveReq;
    uv_shutdown_t shutdownReq;
};

uv_loop_t *socketLoop(void);  // the process's loop (uv_default_loop)

// NULL for another kind or no memory. A pipe is opened for handle passing.
uv_socket createSocket(int kind);
// Closes the socket and its timer; nothing is called back after this. Logs
// a NULL socket or a second close; the memory goes once libuv is done.
int closeSocket(uv_socket s);
// TCP or UDP: IPv4 or IPv6 address text, port in host order (UDP binds share
// the port, as multicast receivers need). Pipe: addr is the path. libuv's
// result (0 = bound).
int socketBind(uv_socket s, const char *addr, int port);
// cb runs once per incoming connection; a connection it does not take with
// socketAccept is closed (logged), so the listener keeps being served.
int socketListen(uv_socket s, int backlog, connect_callback cb);
// In the listen callback: the new connection as a socket of the listener's
// kind, or NULL.
uv_socket socketAccept(uv_socket listener);
// After a read on a pipe: the TCP connection passed with those bytes, or
// NULL when none came. A passed descriptor that is not a TCP connection is
// logged and closed.
uv_socket socketAccept2(uv_socket pipe);
// TCP: dotted IPv4, IPv6 literal, or a host name resolved first (IPv4).
// Pipe: addr is the path. 0 when started (cb runs later, once, also on the
// time-out), -1 when not (cb never runs).
int socketConnect(uv_socket s, const char *addr, int port, connect_callback cb);
int socketStartRead(uv_socket s, read_callback cb);
int socketStartRead2(uv_socket s, read_callback cb);
int socketStartRecvfrom(uv_socket s, recvfrom_callback cb);
// Consumes count bytes at the front of the receive buffer (0 < count <= inbuff).
int socketFlushBuffer(uv_socket s, int count);
// Bytes that came some other way (a hand-over's text, a fuzz input) go into
// a stream's receive buffer as reads of them would, each read followed by cb
// (the socket's read callback when NULL); stops early when cb closes the
// socket. Returns the bytes taken, -1 when none (no memory, no callback).
int socketFeed(uv_socket s, const void *data, int len, read_callback cb);
// Queues a copy of data; 0, or -1 when it cannot be queued (the copy is freed).
int socketWrite(uv_socket s, const void *data, int len);
// One datagram to an IPv4 address and port, both in network order; len, or -1.
int writeSocketTo(uv_socket s, const uint32_t *addr_net, uint16_t port_net, const void *data, int len);

// Writes the buffers in order with one gathered write (uv_try_write, i.e.
// writev) and copies only the bytes the kernel does not take now, once, into
// one queued write; the caller's buffers are free again on return. 0 when
// everything went out or was queued; -1 when nothing was written (closing,
// not a stream, a write error: "write error %d.\n"); -2 when the kernel took
// a part and the rest could not be queued (no memory): the stream is cut.
int socketWriteGathered(uv_socket s, const uv_buf_t *bufs, int nbufs);

#define SOCKET_DATAGRAM_PARTS 3
// One datagram of socketSendDatagrams: its bytes in up to three pieces.
typedef struct {
    uv_buf_t part[SOCKET_DATAGRAM_PARTS];
    int nparts;
} socket_datagram;

// Sends datagrams in order to an IPv4 address and port (network order),
// without copying them and without queueing: each run of two or more
// datagrams of one size (and a shorter last one) in one UDP_SEGMENT send
// where the kernel has segmentation offload, the others in one sendmmsg.
// Returns how many the kernel took, from the first on; the rest were refused
// (*err: UV_EAGAIN or UV_ENOBUFS when its send buffer is full, else the
// error), or -1 when nothing could be tried (*err says why).
int socketSendDatagrams(uv_socket s, const uint32_t *addr_net, uint16_t port_net, const socket_datagram *d,
                        int count, int *err);
// 1 when socketSendDatagrams uses UDP segmentation offload: probed once
// (Linux 4.18 and later), off for good once the kernel refused it.
int socketUdpSegmentation(void);
// Switches the offload off (on again: only when the probe found it); for
// tests of the sendmmsg path.
void socketSetUdpSegmentation(int on);
void socketSetData(uv_socket s, void *data);
void *socketGetData(uv_socket s);
int socketGetFd(uv_socket s);
size_t socketQueuedSize(uv_socket s);
// Joins a group on the default interface; 0 (also when group_net is not a
// multicast address: nothing done), -1 on failure (logged).
int socketJoinGroup(uv_socket s, uint32_t group_net);
// 1 for 224.0.1.0 to 239.255.255.255 (network order), else 0.
int IsMulticastAddress(uint32_t addr_net);

// Unix listening socket whose file gets mode 0660: removes a stale file at
// path, binds, sets the mode, then listens. Returns 0 or the failing step's
// negative result.
int socketListenUnix(uv_socket s, const char *path, int backlog, connect_callback cb);

// Connect time-out of later socketConnect calls on s (default
// SOCKET_CONNECT_TIMEOUT_MS). Returns 0, or -1 for NULL or ms <= 0.
int socketSetConnectTimeout(uv_socket s, int ms);

// Closes a TCP or pipe socket once everything queued on it has gone out, so
// a last answer is not cancelled by the close; after cap_ms it closes anyway
// (a peer that reads nothing). Reading stops at once. Other kinds, or nothing
// queued, close at once. Returns 0 like closeSocket.
int socketCloseAfterWrites(uv_socket s, int cap_ms);

// Timers in milliseconds (repeat 0 = once). A callback may delete its own
// timer; deleteTimer clears the user pointer and frees the timer once libuv
// has closed it.
uv_timer newTimer(timer_callback cb, uint64_t delay_ms, uint64_t repeat_ms);
int resetTimer(uv_timer t, timer_callback cb, uint64_t delay_ms, uint64_t repeat_ms);
int stopTimer(uv_timer t);
int deleteTimer(uv_timer t);
void timerSetData(uv_timer t, void *data);
void *timerGetData(uv_timer t);
