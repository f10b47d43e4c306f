// The HTTP live-stream client's connection: connect, the one GET request,
// the response head, the frames behind it, and its two time-outs.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "cred_mask.h"
#include "libhttp.h"
#include "zur_clock.h"

namespace {

void http_connect_callback(uv_socket s, int status);
void http_read_callback(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff);
void http_timer_tick(uv_timer t, int status);

// One timer, first for the request time-out, then for the alive checks.
void armTimer(LIBHTTP_INFO_STRU *c, int64_t deadline, int aliveCheck)
{
    // Re-arming only changes these two fields when a timer already runs. Ticks come every 500 ms,
    // so a 10000 ms deadline is acted on up to about 500 ms late.
    c->timerDeadline = deadline;
    c->aliveCheck = aliveCheck;
    libhttp_ticks(&c->httpPara.timer, c, http_timer_tick, c->dwEID);
}

// The request timer's expiry (no response head within 10 s).
void http_request_timerout(LIBHTTP_INFO_STRU *c)
{
    printf("request timeout %d.\n", (int)c->dwEID);
    libhttp_stop(c);
}

// The alive timer: frame bytes since the last check, or the end.
void alive_timer_checkpoint(LIBHTTP_INFO_STRU *c)
{
    // libhttp_consume sets the flag and this check clears it, so a check asks about the period
    // since the previous one. Bytes at 100 ms and then silence pass a check at 4000 ms and end the
    // stream at the one near 8000 ms.
    if (c->httpPara.connection_alive) {
        c->httpPara.connection_alive = 0;
        c->timerDeadline = zur_mono_ms() + LIBHTTP_RECVDATA_TIMEOUT;
        return;
    }
    printf("alive timer checkpoint %u.\n", c->dwEID);
    libhttp_stop(c);
}

void http_timer_tick(uv_timer t, int)
{
    LIBHTTP_INFO_STRU *c = static_cast<LIBHTTP_INFO_STRU *>(timerGetData(t));
    if (!c) {
        deleteTimer(t);
        return;
    }
    if (zur_mono_ms() < c->timerDeadline)
        return;
    if (c->aliveCheck)
        alive_timer_checkpoint(c);
    else
        http_request_timerout(c);
}

// Clears both slots, so a second call finds nothing to close. The raised sessionGen tells
// http_read_callback and libhttp_consume, which saved the old value, that their connection is
// gone. Setting the status is left to the caller.
void closeConnection(LIBHTTP_INFO_STRU *c)
{
    libhttp::HTTP_PARA *p = &c->httpPara;
    libhttp_close(&p->socket_fd);
    libhttp_stopTicks(&p->timer);
    c->sessionGen++;
}

// The response head is in: START, or the end of this attempt with the status
// the manager's retry rule wants.
void headParsed(LIBHTTP_INFO_STRU *c, int r)
{
    if (r == LIBHTTP_ERR_OK) {
        c->status = HTTP_STATUS_START;
        c->startFlag = 1;
        c->parsingState = THREAD_RECV_STEP_HEADER;
        // The flag counts frame bytes only, not the head. The first alive check gets the 10 s of
        // the request time-out; later ones come after 4 s.
        c->httpPara.connection_alive = 0;
        armTimer(c, zur_mono_ms() + LIBHTTP_REQUEST_TIMEOUT, 1);
        return;
    }
    infomsg("initialize failed: err=%d\n", r);
    // Authentication and GET failures get a status of their own; any other result, such as
    // LIBHTTP_ERR_CMD_INVALID_OPERATION, ends as STOP through libhttp_stop.
    if (r == LIBHTTP_ERR_CMD_NEED_AUTH_DIGEST || r == LIBHTTP_ERR_CMD_NEED_AUTH_BASIC) {
        closeConnection(c);
        c->startFlag = 0;
        c->status = HTTP_STATUS_NEED_AUTH;
    } else if (r == LIBHTTP_ERR_CMD_GET_FAIL) {
        printf("initialize failed eid=%u: err=%d\n", c->dwEID, r);
        closeConnection(c);
        c->startFlag = 0;
        c->status = HTTP_STATUS_ERROR;
    } else {
        printf("initialize failed eid=%d: err=%d\n", (int)c->dwEID, r);
        libhttp_stop(c);
    }
}

void http_connect_callback(uv_socket s, int status)
{
    LIBHTTP_INFO_STRU *c = static_cast<LIBHTTP_INFO_STRU *>(libhttp_owner(s));
    if (!c)
        return;
    libhttp::HTTP_PARA *p = &c->httpPara;
    if (status < 0) {
        printf("http connect fail eid=%u.\n", c->dwEID);
        c->status = HTTP_STATUS_STOP;
        // When s is the recorded socket, the record's slot must be cleared with it; otherwise only
        // s is closed and the recorded socket stays.
        libhttp_close(p->socket_fd == s ? &p->socket_fd : &s);
        return;
    }
    printf("http connected eid=%u.\n", c->dwEID);
    p->cSeq = 0;
    // Set before reading starts, so the first bytes are taken as a response head even if the
    // record was last left in a frame state.
    c->parsingState = THREAD_RECV_STEP_PARAM;
    socketStartRead(s, http_read_callback);
    p->cSeq += 1;
    int r = libhttp_httpSendCommand(c);
    if (r == 0) {
        armTimer(c, zur_mono_ms() + LIBHTTP_REQUEST_TIMEOUT, 0);
        return;
    }
    infomsg("send Http command GetStream fail...\n");
    // The send result survives because closeConnection does not touch errorCode; libhttp_stop
    // would reset it to 0.
    c->errorCode = r;
    closeConnection(c);
    c->status = HTTP_STATUS_STOP;
}

void http_read_callback(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff)
{
    LIBHTTP_INFO_STRU *c = static_cast<LIBHTTP_INFO_STRU *>(libhttp_owner(s));
    if (!c)
        return;
    if (nread < 0) {
        printf("close by peer %d.\n", (int)c->dwEID);
        libhttp_stop(c);
        return;
    }
    if (inbuff <= 0)
        return;
    // Saved before parsing because libhttp_consume can stop the client and still return a positive
    // count; flushing would then use a closed socket.
    const uint32_t gen = c->sessionGen;
    int used = libhttp_consume(c, buf, (int)inbuff);
    // A client stopped while reading has closed this socket already.
    if (c->sessionGen == gen && used > 0)
        socketFlushBuffer(s, used);
}

}  // namespace

// One call can take the head and the frames behind it: with a 200-byte head in 1200 bytes, parsing
// goes on at offset 200. Bytes not counted in the result stay in the socket's buffer for a later
// call.
int libhttp_consume(LIBHTTP_INFO_STRU *c, const char *buf, int len)
{
    const uint32_t gen = c->sessionGen;
    int pos = 0;
    if (c->parsingState == THREAD_RECV_STEP_PARAM) {
        char head[LIBHTTP_MAX_HEAD + 1];
        int n = libhttp_takeHead(buf, len, head);
        if (n < 0) {
            printf("Fragment packet too large %d bytes.\n", len);
            libhttp_stop(c);
            return 0;
        }
        if (n == 0)
            return 0;
        c->timerDeadline = INT64_MAX;  // the request timer is done
        pos = n;
        headParsed(c, libhttp_ParseGetStreamRespond(head, &c->httpPara));
        if (c->sessionGen != gen || c->status != HTTP_STATUS_START)
            return pos;
    }
    if (pos >= len)
        return pos;
    int r = libhttp_single_recvThread(c, buf + pos, len - pos);
    if (r < 0 || r > len - pos) {
        libhttp_stop(c);
        return pos;
    }
    // A frame header that is still incomplete gives 0 and does not count as a sign of life.
    if (r > 0)
        c->httpPara.connection_alive = 1;
    return pos + r;
}

int libhttp_start(LIBHTTP_INFO_STRU *c, const char *ip, int port, const char *path, const char *username,
                  const char *password)
{
    char shown[sizeof c->url + 16];
    zur_mask_url(c->url, shown, sizeof shown);
    printf("libhttp_start %s.\n", shown);
    printf("libhttp_start path=%s.\n", path);
    libhttp::HTTP_PARA *p = &c->httpPara;
    snprintf(p->ip_addr, sizeof p->ip_addr, "%s", ip ? ip : "");
    p->port = port;
    snprintf(p->path, sizeof p->path, "%s", path ? path : "");
    snprintf(p->agent, sizeof p->agent, "%s", LIBHTTP_AGENT);
    snprintf(p->username, sizeof p->username, "%s", username ? username : "");
    snprintf(p->password, sizeof p->password, "%s", password ? password : "");
    infomsg("IP address  : %s\n", p->ip_addr);
    infomsg("Port number : %d\n", p->port);
    // The previous socket_fd is overwritten without being closed, so a client with an open
    // connection must go through libhttp_stop first.
    p->socket_fd = libhttp_connect(p->ip_addr, port, c, http_connect_callback);
    if (!p->socket_fd) {
        printf("socketConnect fail ip=%s, port=%d.\n", p->ip_addr, port);
        return -1;
    }
    c->status = HTTP_STATUS_CONNECTING;
    return 0;
}

int libhttp_stop(LIBHTTP_INFO_STRU *c)
{
    // NULL is accepted here and in libhttp_status, which reports it as STOP.
    if (!c)
        return 0;
    closeConnection(c);
    c->startFlag = 0;
    c->status = HTTP_STATUS_STOP;
    c->errorCode = 0;
    return 0;
}

int libhttp_status(LIBHTTP_INFO_STRU *c)
{
    return c ? c->status : HTTP_STATUS_STOP;
}
