// Small helpers shared by the socket layer's tests: running the loop until
// something happened, checking that a test left no handle behind, and plain
// POSIX peers on loopback (bound to port 0, never a fixed port).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "libuv_socket.h"

namespace sockt {

// Runs the loop until pred() holds or timeout_ms passed; true when it held.
inline bool runUntil(const std::function<bool()> &pred, int timeout_ms = 5000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        uv_run(socketLoop(), UV_RUN_NOWAIT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

inline int handleCount()
{
    int n = 0;
    uv_walk(socketLoop(), [](uv_handle_t *, void *arg) { ++*static_cast<int *>(arg); }, &n);
    return n;
}

// Lets every close and every request in flight (a host-name look-up)
// complete; true when nothing is left in the loop.
inline bool drainLoop(int timeout_ms = 5000)
{
    return runUntil([] { return handleCount() == 0 && !uv_loop_alive(socketLoop()); }, timeout_ms);
}

// Lets the requests in flight complete while handles stay open.
inline bool drainRequests(int timeout_ms = 5000)
{
    return runUntil([] { return socketLoop()->active_reqs.count == 0; }, timeout_ms);
}

inline int localPort(int fd)
{
    struct sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) < 0)
        return -1;
    if (ss.ss_family == AF_INET)
        return ntohs(reinterpret_cast<struct sockaddr_in *>(&ss)->sin_port);
    return ntohs(reinterpret_cast<struct sockaddr_in6 *>(&ss)->sin6_port);
}

inline void setTimeouts(int fd, int ms = 5000)
{
    struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A plain TCP listener on 127.0.0.1, port chosen by the system.
inline int rawListen(int backlog, int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) < 0 || listen(fd, backlog) < 0) {
        close(fd);
        return -1;
    }
    *port = localPort(fd);
    return fd;
}

inline int rawConnect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    setTimeouts(fd);
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline int rawConnectUnix(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    setTimeouts(fd);
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A plain UDP socket on 127.0.0.1 with a receive buffer of rcvbuf bytes
// (the system's cap permitting); *port is its port in host order.
inline int rawUdpReceiver(int rcvbuf, uint16_t *port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) < 0) {
        close(fd);
        return -1;
    }
    *port = (uint16_t)localPort(fd);
    return fd;
}

// Waits until fd is readable; true when it became readable in time.
inline bool readable(int fd, int timeout_ms)
{
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
}

// One text and optionally one descriptor in one sendmsg, as the web server's
// addon hands a connection over.
inline bool sendWithFd(int sock, const std::string &text, int fd)
{
    struct iovec iov = {const_cast<char *>(text.data()), text.size()};
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (fd >= 0) {
        memset(control, 0, sizeof control);
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    return sendmsg(sock, &msg, 0) == (ssize_t)text.size();
}

}  // namespace sockt
