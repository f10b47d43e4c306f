// The uploader's connections: each probe and the upload on a fresh
// connection, the probe answers, the camera closing the upload.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "libtwa.h"
#include "zur_clock.h"

namespace {

// Drives a session as a chain of connections, each carrying one request. The connect callback
// picks the request from auth_status: anything but PASS sends a probe, PASS sends the upload. A
// probe's answer updates the authentication fields, then libtwa_probeDone closes that connection
// and opens the next. With a Digest camera, request 1 is refused with a challenge, request 2
// repeats the probe with credentials and passes, and request 3 is the upload; a camera without
// authentication gets the upload as request 2. Start begins the chain, and stop ends it at any
// point.
void twa_connect_callback(uv_socket s, int status);
void twa_connecting_read_callback(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff);
void twa_connected_read_callback(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff);

// Clears the deadline along with the socket, so a tick that comes later cannot end the session on
// account of a probe that is already over.
void closeConnection(LIBTWA_INFO_STRU *info)
{
    libhttp_close(&info->httpPara.socket_fd);
    info->answerDeadline = 0;
    info->sessionGen++;
}

// A probe whose answer does not come ends the session (STOP), so the
// supervision starts again instead of waiting for ever.
void twa_answer_tick(uv_timer t, int)
{
    LIBTWA_INFO_STRU *info = static_cast<LIBTWA_INFO_STRU *>(timerGetData(t));
    if (!info) {
        deleteTimer(t);
        return;
    }
    // A deadline of 0 means no probe is waiting, as during an upload, and the tick then does
    // nothing.
    if (!info->answerDeadline || zur_mono_ms() < info->answerDeadline)
        return;
    printf("no answer from %s in %d ms\n", info->httpPara.ip_addr, TWA_ANSWER_TIMEOUT);
    libtwa_stop(info);
}

void watchAnswer(LIBTWA_INFO_STRU *info)
{
    info->answerDeadline = zur_mono_ms() + TWA_ANSWER_TIMEOUT;
    libhttp_ticks(&info->timer, info, twa_answer_tick, info->dwEID);
}

// Opens a new connection to the camera for the next request.
int connectCamera(LIBTWA_INFO_STRU *info)
{
    libtwa::HTTP_PARA *p = &info->httpPara;
    p->socket_fd = libhttp_connect(p->ip_addr, p->port, info, twa_connect_callback);
    if (!p->socket_fd)
        return -1;
    // Set for each connection, so the status stays CONNECTING through all the probes until the
    // upload request is out.
    info->status = TWA_STATUS_CONNECTING;
    return 0;
}

void twa_connect_callback(uv_socket s, int status)
{
    LIBTWA_INFO_STRU *info = static_cast<LIBTWA_INFO_STRU *>(libhttp_owner(s));
    if (!info)
        return;
    libtwa::HTTP_PARA *p = &info->httpPara;
    if (status < 0) {
        printf("socket connect fail %s\n", p->ip_addr);
        info->status = TWA_STATUS_STOP;
        // Closes through the record's field when that holds this socket, and otherwise through the
        // local copy, so a different connection kept in the record is not touched.
        libhttp_close(p->socket_fd == s ? &p->socket_fd : &s);
        return;
    }
    int r;
    if (p->auth_status == HTTP_AUTH_PASS) {
        socketStartRead(s, twa_connected_read_callback);
        // Counted before the request is built, because the Digest line uses cSeq as its nonce
        // count.
        p->cSeq += 1;
        p->recevie_state = HTTP_STAT_HEADER;
        int cmd = info->protocol == TWA_PROTOCOL_RUNO ? HTTP_CMD_POST_TWOWAY_AUDIO : HTTP_CMD_PUT_TWOWAY_AUDIO;
        r = libtwa_httpSendCommand(info, cmd);
        if (r == 0) {
            info->status = TWA_STATUS_START;
            info->startFlag = 1;
            // Each upload starts with an empty buffer and a body count of 0, since the declared
            // length applies to one request.
            info->audio_buffered_size = 0;
            info->uploaded = 0;
            return;
        }
    } else {
        socketStartRead(s, twa_connecting_read_callback);
        p->cSeq += 1;
        p->recevie_state = HTTP_STAT_HEADER;
        r = libtwa_httpSendCommand(info, HTTP_CMD_GET_STREAM);
        if (r == 0) {
            // Only a probe gets a deadline; the upload's success does not depend on an answer.
            watchAnswer(info);
            return;
        }
    }
    infomsg("send Twa command GetStream fail...\n");
    info->errorCode = r;
    // Reached from both branches when the request could not be built or written. The connection is
    // of no use without its request.
    closeConnection(info);
    info->status = TWA_STATUS_STOP;
}

// The reading side of both connections: the session, or NULL when the
// camera's close or a read error ended this connection (the line printed).
LIBTWA_INFO_STRU *reader(uv_socket s, ssize_t nread, ssize_t inbuff, int *closed)
{
    LIBTWA_INFO_STRU *info = static_cast<LIBTWA_INFO_STRU *>(libhttp_owner(s));
    *closed = info && nread < 0;
    if (*closed)
        printf("close by peer inbuff = %d\n", (int)inbuff);
    return info;
}

void twa_connecting_read_callback(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff)
{
    int closed;
    LIBTWA_INFO_STRU *info = reader(s, nread, inbuff, &closed);
    if (!info)
        return;
    if (closed) {
        // A close also ends the answer, which covers bodies too short to be recognised as
        // complete. What the head has already set in auth_status decides the next request.
        libtwa_probeDone(info);
        return;
    }
    if (inbuff <= 0)
        return;
    int done = 0;
    int used = libtwa_consumeProbe(info, buf, (int)inbuff, &done);
    // The consumed bytes must go before libtwa_probeDone, which closes this socket.
    if (used > 0)
        socketFlushBuffer(s, used);
    if (done)
        libtwa_probeDone(info);
}

void twa_connected_read_callback(uv_socket s, ssize_t nread, char *, ssize_t inbuff)
{
    int closed;
    LIBTWA_INFO_STRU *info = reader(s, nread, inbuff, &closed);
    if (!info)
        return;
    if (closed) {
        // Unlike a closed probe, a closed upload is not followed by another connection: clearing
        // startFlag makes further audio return -1.
        closeConnection(info);
        info->startFlag = 0;
        info->status = TWA_STATUS_STOP;
        return;
    }
    // What the camera says on the upload connection is not used.
    if (inbuff > 0)
        socketFlushBuffer(s, (int)inbuff);
}

}  // namespace

int libtwa_consumeProbe(LIBTWA_INFO_STRU *info, const char *buf, int len, int *done)
{
    libtwa::HTTP_PARA *p = &info->httpPara;
    int pos = 0;
    *done = 0;
    while (pos < len) {
        if (p->recevie_state == HTTP_STAT_HEADER) {
            char head[LIBHTTP_MAX_HEAD + 1];
            int n = libhttp_takeHead(buf + pos, len - pos, head);
            // The head is not complete yet, so its bytes stay buffered and are parsed from their
            // start when more arrive.
            if (n == 0)
                return pos;
            if (n < 0) {
                // No head fits: everything buffered goes, the head is looked for again.
                return len;
            }
            pos += n;
            int r = libtwa_ParsePutTwoWayAudioRespond(head, p);
            if (r == LIBHTTP_ERR_CMD_NEED_AUTH_DIGEST) {
                p->auth_status = HTTP_AUTH_FAIL;
                p->auth_type = HTTP_AUTH_DIGEST;
            } else if (r == LIBHTTP_ERR_CMD_NEED_AUTH_BASIC) {
                p->auth_status = HTTP_AUTH_FAIL;
                p->auth_type = HTTP_AUTH_BASIC;
            } else if (r == LIBHTTP_ERR_OK) {
                // auth_type is left as the earlier challenge set it, so the upload uses the same
                // scheme this probe passed with. Other results change neither field, and the next
                // connection is a probe again.
                p->auth_status = HTTP_AUTH_PASS;
            }
            p->recevie_state = HTTP_STAT_BODY;
            p->received_size = 0;
            // Body bytes may have come in the same read as the head, so the loop goes on with them
            // at once.
            continue;
        }
        if (p->recevie_state == HTTP_STAT_BODY) {
            // Short bodies are left unconsumed so that they add up: after a 200-byte head, 5 body
            // bytes return 200 and stay buffered; 3 more make 8, which is over 7, and the answer
            // is done.
            if (len - pos <= TWA_PROBE_BODY_MIN)
                return pos;
            p->recevie_state = HTTP_STAT_NONE;
            *done = 1;
            return len;
        }
        // The answer is complete; anything later is not read.
        return len;
    }
    return pos;
}

void libtwa_probeDone(LIBTWA_INFO_STRU *info)
{
    closeConnection(info);
    if (info->httpPara.cSeq > TWA_MAX_REQUESTS) {
        // A camera that keeps refusing: no further request; the session
        // stays CONNECTING until the supervision ends it.
        printf("two-way audio of eid %u: no more requests after %d\n", info->dwEID, info->httpPara.cSeq);
        return;
    }
    if (connectCamera(info) != 0)
        info->status = TWA_STATUS_STOP;
}

// Copies all the texts into the record, cut to their fields, because later connections and
// requests read them from there. A NULL text becomes empty. On -1 the status is left for the
// caller to set.
int libtwa_start_twoWayAudio(LIBTWA_INFO_STRU *info, const char *ip, int port, const char *path,
                             const char *username, const char *password, int protocol)
{
    libtwa::HTTP_PARA *p = &info->httpPara;
    snprintf(p->ip_addr, sizeof p->ip_addr, "%s", ip ? ip : "");
    p->port = port;
    snprintf(p->path, sizeof p->path, "%s", path ? path : "");
    snprintf(p->agent, sizeof p->agent, "%s", TWA_AGENT);
    snprintf(p->username, sizeof p->username, "%s", username ? username : "");
    snprintf(p->password, sizeof p->password, "%s", password ? password : "");
    p->protocol = protocol;
    info->protocol = protocol;
    infomsg("libtwa_start_twoWayAudio IP address  %s:%d\n", p->ip_addr, p->port);
    return connectCamera(info);
}

// Ends the session but keeps the record, which the facade frees. It also runs from the answer tick
// and when the upload body is full, so the owner may find STOP without having asked for it.
int libtwa_stop(LIBTWA_INFO_STRU *info)
{
    if (!info)
        return 0;
    closeConnection(info);
    libhttp_stopTicks(&info->timer);
    info->status = TWA_STATUS_STOP;
    info->startFlag = 0;
    info->errorCode = 0;
    return 0;
}

int libtwa_status(LIBTWA_INFO_STRU *info)
{
    return info ? info->status : TWA_STATUS_STOP;
}
