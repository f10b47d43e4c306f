// Camera HTTP helpers (network_api.h). Every wait is a poll(), so sockets
// numbered above 1023 wait like any other.
#include "network_api.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base64.h"
#include "brevantis.h"
#include "nvc_text.h"

namespace {

const int kConnectWaitMs = 100;
// A camera has 5 s to start its reply. After that each further byte must
// come within 1 s, and the whole receive ends after 10 s: the requests
// announce keep-alive, so a conforming camera keeps the connection open
// after its reply, and the caller (the bus-reading thread, for PTZ
// commands) must not wait for it to drop the idle connection.
const int kFirstByteWaitMs = 5000;
const int kIdleWaitMs = 1000;
const int kWholeReceiveMs = 10000;
const int kChunkBytes = 65535;

int64_t nowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Waits up to ms for events on sock: 1 ready (or failed: the next call on
// the socket says which), 0 time-out, -1 the wait itself failed.
int waitFor(int sock, short events, int ms)
{
    int64_t end = nowMs() + ms;
    for (;;) {
        struct pollfd p = {sock, events, 0};
        int left = (int)(end - nowMs());
        int rc = poll(&p, 1, left > 0 ? left : 0);
        if (rc > 0)
            return 1;
        if (rc == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

void printConnectError(int err)
{
    char text[128];
    printf("Error when connecting! %s\n", strerror_r(err, text, sizeof text));
}

bool blankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// The announced body length of the header block [0, end), or -1 when there
// is none (or two that differ, or one that is not a plain decimal number).
long long contentLength(const char *buf, int end)
{
    static const char kName[] = "content-length";
    const int nameLen = (int)sizeof kName - 1;
    long long found = -1;
    for (int line = 0; line < end;) {
        int eol = line;
        while (eol < end && buf[eol] != '\n')
            eol++;
        int i = line;
        int k = 0;
        while (k < nameLen && i < eol && (buf[i] | 0x20) == kName[k]) {
            i++;
            k++;
        }
        if (k == nameLen) {
            while (i < eol && blankOrTab(buf[i]))
                i++;
            if (i < eol && buf[i] == ':') {
                i++;
                while (i < eol && blankOrTab(buf[i]))
                    i++;
                long long v = 0;
                int digits = 0;
                while (i < eol && buf[i] >= '0' && buf[i] <= '9') {
                    if (v <= INT_MAX)
                        v = v * 10 + (buf[i] - '0');
                    i++;
                    digits++;
                }
                while (i < eol && (blankOrTab(buf[i]) || buf[i] == '\r'))
                    i++;
                if (!digits || i != eol || (found >= 0 && found != v))
                    return -1;
                found = v;
            }
        }
        line = eol + 1;
    }
    return found;
}

}  // namespace

int nw_reply_complete(const char *buf, int len)
{
    if (!buf || len <= 0)
        return 0;
    int end = -1;
    for (int i = 0; i + 1 < len && end < 0; i++) {
        if (buf[i] != '\n')
            continue;
        if (buf[i + 1] == '\n')
            end = i + 2;
        else if (i + 2 < len && buf[i + 1] == '\r' && buf[i + 2] == '\n')
            end = i + 3;
    }
    if (end < 0)
        return 0;
    long long length = contentLength(buf, end);
    return length >= 0 && (long long)(len - end) >= length ? 1 : 0;
}

int nw_tcp_bind(const char *ip, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        dbgmsg("failed to create socket\n");
        return -1;
    }
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    // inet_pton takes the dotted quad alone: no blank, line end or anything
    // else after it, and no short forms such as 127.1.
    if (!ip || inet_pton(AF_INET, ip, &sa.sin_addr) != 1 || port < 1 || port > 65535) {
        warnmsg("camera address is not a dotted IPv4 address and port\n");
        close(fd);
        return -1;
    }
    sa.sin_port = htons((uint16_t)port);
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            int ready = waitFor(fd, POLLOUT, kConnectWaitMs);
            if (ready > 0) {
                // A refused or reset connect is reported here, not as a
                // failed send later.
                socklen_t len = sizeof err;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
            } else if (ready == 0) {
                err = ETIMEDOUT;
            } else {
                err = errno;
            }
        }
    }
    if (err) {
        printConnectError(err);
        close(fd);
        return -1;
    }
    dbgmsg("connected.\n");
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int nw_tcp_send(int sock, const char *text)
{
    if (sock < 0 || !text)
        return -1;
    ssize_t n;
    do
        n = send(sock, text, strlen(text), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        dbgmsg("\nw_tcp_send faile\n");
        return -1;
    }
    return 0;
}

int nw_tcp_recv(int sock, int maxLen, char *buf)
{
    if (sock < 0 || maxLen <= 0 || !buf)
        return -1;
    int64_t deadline = nowMs() + kWholeReceiveMs;
    int ready = waitFor(sock, POLLIN, kFirstByteWaitMs);
    if (ready <= 0)
        return ready;
    int total = 0;
    for (;;) {
        int room = maxLen - total;
        ssize_t n;
        if (room > 0) {
            n = recv(sock, buf + total, room < kChunkBytes ? room : kChunkBytes, 0);
        } else {
            // Full: one more byte means the reply is longer than maxLen.
            char extra[512];
            n = recv(sock, extra, sizeof extra, 0);
            if (n > 0)
                return -1;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return total;
        total += (int)n;
        if (nw_reply_complete(buf, total))
            return total;
        int left = (int)(deadline - nowMs());
        if (left <= 0)
            return total;
        // Quiet for a second, the ten seconds are up, or the wait failed:
        // the reply ends here, as if the camera had closed.
        if (waitFor(sock, POLLIN, left < kIdleWaitMs ? left : kIdleWaitMs) <= 0)
            return total;
    }
}

void nw_close_socket(int sock)
{
    if (sock >= 0)
        close(sock);
}

char *AuthorizationBasic(const CAMERA_INFO *pCamInfo, char *out)
{
    if (!out)
        return out;
    out[0] = 0;
    if (!pCamInfo)
        return out;
    char user[sizeof pCamInfo->username + 1];
    char pass[sizeof pCamInfo->password + 1];
    nvc_field_text(user, sizeof user, pCamInfo->username, sizeof pCamInfo->username);
    nvc_field_text(pass, sizeof pass, pCamInfo->password, sizeof pCamInfo->password);
    char joined[sizeof user + sizeof pass];
    int n = snprintf(joined, sizeof joined, "%s:%s", user, pass);
    ONVIF_Base64_Encode((const unsigned char *)joined, n, out);
    // The joined text held the password in the clear.
    explicit_bzero(joined, sizeof joined);
    explicit_bzero(pass, sizeof pass);
    return out;
}

int ONVIF_Base64_Encode(const unsigned char *data, int length, char *out)
{
    return base64_encode(data, length, out);
}

void ONVIF_Base64_Decode(const char *text, unsigned char *out, int *outLen)
{
    int n = 0;
    if (text && out)
        n = base64_decode(text, out, (int)(3 * strlen(text) / 4 + 1));
    else if (out)
        out[0] = 0;
    if (outLen)
        *outLen = n;
}
