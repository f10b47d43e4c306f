// The RTSP client session: connect, OPTIONS, DESCRIBE, SETUP per medium,
// PLAY, one retry for authentication, time-outs, keep-alive, and the reading
// of the RTSP connection with its interleaved media.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brevantis.h"
#include "cred_mask.h"
#include "feedpull_shm.h"
#include "rtspc_engine.h"
#include "rtspc_text.h"
#include "zur_clock.h"

namespace {

// Working buffer of one response head or SDP body (with its NUL).
char g_work[MAX_DATA_SIZE];
rtspc_command_sender g_sender = librtspc_RtspSendCommand;

// The configured URL as it may be shown: without its user part.
const char *shownUrl(const LIBRTSPC_INFO_STRU *c)
{
    static char buf[RTSP_URL_LEN + 8];
    zur_mask_url(c->url, buf, sizeof buf);
    return buf;
}

int interleaved(const RTSP_PARA *p)
{
    return p->connect_type == RTSP_CONNECT_TYPE_TCP || p->connect_type == RTSP_CONNECT_TYPE_HTTP;
}

void endSession(LIBRTSPC_INFO_STRU *c, int status)
{
    librtspc_close_allfd(c);
    c->status = status;
}

UINT32 randomSsrc(void)
{
    static int seeded;
    if (!seeded) {
        srandom((unsigned)(zur_wall_us() ^ ((int64_t)getpid() << 16)));
        seeded = 1;
    }
    return ((UINT32)random() << 16) | ((UINT32)random() & 0xFFFF);
}

// The engine's timers wait at most RTSPC_TIMER_TICK_MS and then compare the
// framework's clock with their deadline, so a clock moved forward by a test
// makes them fire without waiting out the real time.
void armTimer(uv_timer *slot, timer_callback cb, LIBRTSPC_INFO_STRU *c, int64_t deadline)
{
    int64_t wait = deadline - zur_mono_ms();
    if (wait < 0)
        wait = 0;
    if (wait > RTSPC_TIMER_TICK_MS)
        wait = RTSPC_TIMER_TICK_MS;
    if (!*slot) {
        *slot = newTimer(cb, (uint64_t)wait, 0);
        if (!*slot) {
            errmsg("no timer for the session of eid %u\n", c->dwEID);
            return;
        }
        timerSetData(*slot, c);
    } else {
        resetTimer(*slot, cb, (uint64_t)wait, 0);
    }
}

void startReplyTimer(LIBRTSPC_INFO_STRU *c)
{
    c->engine.aliveCheck = 0;
    c->engine.reqDeadline = zur_mono_ms() + REQUEST_TIMEOUT;
    armTimer(&c->rtspPara.reqTimer, rtspc_request_timerout, c, c->engine.reqDeadline);
}

void stopReplyTimer(LIBRTSPC_INFO_STRU *c)
{
    if (!c->engine.aliveCheck && c->rtspPara.reqTimer)
        stopTimer(c->rtspPara.reqTimer);
}

// Sends one request and makes it the pending one. A request that cannot be
// built or queued ends the session: no reply can ever come.
int sendRequest(LIBRTSPC_INFO_STRU *c, int command, int opt, int pending)
{
    RTSP_PARA *p = &c->rtspPara;
    p->cSeq += 1;
    int r = g_sender(command, p, opt);
    p->rtspRequest = pending;
    if (r < 0) {
        printf("send request %d failed %s.\n", pending, shownUrl(c));
        endSession(c, RTSPC_STATUS_STOP);
        return -1;
    }
    if (pending != RTSPC_REQUEST_GET_PARAMETER)
        startReplyTimer(c);
    return 0;
}

int sendSetup(LIBRTSPC_INFO_STRU *c, int medium)
{
    static const int pending[3] = {RTSPC_REQUEST_SETUP_VIDEO, RTSPC_REQUEST_SETUP_AUDIO,
                                   RTSPC_REQUEST_SETUP_BACKCHANNEL};
    return sendRequest(c, RTSP_CMD_SETUP, medium, pending[medium]);
}

int sendPlay(LIBRTSPC_INFO_STRU *c)
{
    return sendRequest(c, RTSP_CMD_PLAY, 0, RTSPC_REQUEST_PLAY);
}

// Body bytes of a reply or message that nothing reads are discarded, so the
// bytes behind them are read as what they are.
void skipBody(LIBRTSPC_INFO_STRU *c, const char *head)
{
    int n = librtspc_GetContentLength(head);
    if (n > 0)
        c->engine.skipBytes = n;
}

void rememberCamera(LIBRTSPC_INFO_STRU *c, uv_socket s)
{
    RTSPC_ENGINE_STATE *e = &c->engine;
    socklen_t len = sizeof e->cameraAddr;
    int fd = socketGetFd(s);
    if (fd >= 0 && getpeername(fd, reinterpret_cast<struct sockaddr *>(&e->cameraAddr), &len) == 0)
        e->cameraAddrLen = (int)len;
    else
        e->cameraAddrLen = 0;
}

int copyCredentials(RTSP_PARA *p, const char *username, const char *password)
{
    if (username && strlen(username) > RTSP_USER_LEN - 1) {
        infomsg("username too long: %d.  Max 64 chars\n", (int)strlen(username));
        return LIBRTSPC_ERR_USERNAME_TOO_LONG;
    }
    if (password && strlen(password) > RTSP_USER_LEN - 1) {
        infomsg("password too long: %d.  Max 64 chars\n", (int)strlen(password));
        return LIBRTSPC_ERR_PASSWORD_TOO_LONG;
    }
    if (username)
        snprintf(p->username, sizeof p->username, "%s", username);
    if (password)
        snprintf(p->password, sizeof p->password, "%s", password);
    return 0;
}

// A reply that refuses the request it answers gets its level-1 line, so the
// log says why a camera does not play; a 2xx reply that fails to parse is no
// refusal and has its own message.
void noteRefusal(LIBRTSPC_INFO_STRU *c, int command, const char *head)
{
    int code = librtspc_StatusOf(head);
    if (code < 0 || librtspc_IsSuccess(code))
        return;
    char uri[MAXDATA];
    librtspc_RequestUri(command, &c->rtspPara, 0, uri, sizeof uri);
    librtspc_LogRefusal(librtspc_CommandName(command), code, head, uri);
}

// A challenge: the request goes once more with credentials; a second
// challenge in the same session means the credentials are refused.
void retryWithCredentials(LIBRTSPC_INFO_STRU *c, const char *head, int command, int pending)
{
    RTSP_PARA *p = &c->rtspPara;
    if (p->need_auth) {
        noteRefusal(c, command, head);
        endSession(c, RTSPC_STATUS_NEED_AUTH);
        return;
    }
    p->need_auth = 1;
    skipBody(c, head);
    p->response_content_length = 0;
    sendRequest(c, command, 0, pending);
}

// A SETUP reply: the medium's transport and the session identifier, or the
// end of the session. Marks the medium as set up.
int setupAnswered(LIBRTSPC_INFO_STRU *c, const char *head, int medium, int *setupFlag)
{
    if (librtspc_ParseSetupRespond(head, &c->rtspPara, medium) < 0) {
        endSession(c, RTSPC_STATUS_STOP);
        return -1;
    }
    *setupFlag = 1;
    skipBody(c, head);
    return 0;
}

// A keep-alive refused with 401: logged once a session, and a challenge in
// it (a camera that wants its keep-alives signed, or a stale nonce) is
// taken, so the next keep-alive carries a login the camera accepts.
void keepAliveAnswered(LIBRTSPC_INFO_STRU *c, const char *head)
{
    RTSP_PARA *p = &c->rtspPara;
    if (librtspc_StatusOf(head) != 401)
        return;
    if (!c->engine.keepAliveRefused) {
        c->engine.keepAliveRefused = 1;
        noteRefusal(c, RTSP_CMD_GET_PARAMETER, head);
    }
    if (librtspc_ParseGenericRespond(head, p) == LIBRTSPC_ERR_CMD_NEED_AUTH)
        p->need_auth = 1;
    p->response_content_length = 0;
}

void handleSdp(LIBRTSPC_INFO_STRU *c)
{
    RTSP_PARA *p = &c->rtspPara;
    RTSP_SDP_PARA *sdp = &p->sdp_para;
    librtspc_ParseDescribeContent(g_work, p);
    RTSP_SUBSESSION_PARA *media[3] = {&sdp->video_para, &sdp->audio_para, &sdp->backchannel_para};
    if (interleaved(p)) {
        for (int i = 0; i < 3; i++) {
            media[i]->rtp_socket_fd = p->socket_fd;
            media[i]->rtcp_socket_fd = p->socket_fd;
            media[i]->client_rtp_port = (UINT16)(2 * i);
            media[i]->client_rtcp_port = (UINT16)(2 * i + 1);
        }
    } else if (rtspc_openUdpTransports(c) != 0) {
        endSession(c, RTSPC_STATUS_STOP);
        return;
    }
    for (int i = 0; i < 3; i++) {
        media[i]->ssrc = randomSsrc();
        media[i]->seqNo = 0;
    }
    if (p->back_channel_support == 1)
        sendSetup(c, RTSP_MEDIUM_AUDIO);
    else
        sendSetup(c, RTSP_MEDIUM_VIDEO);
}

void handleReply(LIBRTSPC_INFO_STRU *c, const char *head, int headLen)
{
    RTSP_PARA *p = &c->rtspPara;
    RTSPC_ENGINE_STATE *e = &c->engine;
    int r;
    switch (p->rtspRequest) {
    case RTSPC_REQUEST_OPTIONS:
        stopReplyTimer(c);
        if (strstr(head, "GET_PARAMETER"))
            p->support_get_parameter = 1;
        r = librtspc_ParseGenericRespond(head, p);
        if (r == LIBRTSPC_ERR_CMD_NEED_AUTH) {
            retryWithCredentials(c, head, RTSP_CMD_OPTIONS, RTSPC_REQUEST_OPTIONS);
        } else if (r < 0) {
            noteRefusal(c, RTSP_CMD_OPTIONS, head);
            endSession(c, RTSPC_STATUS_STOP);
        } else {
            skipBody(c, head);
            p->response_content_length = 0;
            sendRequest(c, RTSP_CMD_DESCRIBE, 0, RTSPC_REQUEST_DESCRIBE);
        }
        return;
    case RTSPC_REQUEST_DESCRIBE:
        r = librtspc_ParseDescribeRespond(head, p);
        if (r == LIBRTSPC_ERR_CMD_NEED_AUTH) {
            p->response[0] = '\0';
            retryWithCredentials(c, head, RTSP_CMD_DESCRIBE, RTSPC_REQUEST_DESCRIBE);
        } else if (r == LIBRTSPC_ERR_OPTION_NOT_SUPPORT) {
            noteRefusal(c, RTSP_CMD_DESCRIBE, head);
            endSession(c, RTSPC_STATUS_ERROR);
        } else if (r < 0 || p->response_content_length <= 0) {
            noteRefusal(c, RTSP_CMD_DESCRIBE, head);
            endSession(c, RTSPC_STATUS_STOP);
        } else {
            if (p->back_channel_support == -1) {
                p->back_channel_support = 1;
                printf("This device supports back channel.\n");
            }
            startReplyTimer(c);  // the body is read next, under the same time-out
        }
        return;
    case RTSPC_REQUEST_SETUP_VIDEO:
        if (setupAnswered(c, head, RTSP_MEDIUM_VIDEO, &e->videoSetup) < 0)
            return;
        if (p->connect_type == RTSP_CONNECT_TYPE_MULTICAST && rtspc_multicastAdjust(c) != 0) {
            endSession(c, RTSPC_STATUS_STOP);
            return;
        }
        if (c->videoOnly == 0 && p->sdp_para.audio_para.url[0])
            sendSetup(c, RTSP_MEDIUM_AUDIO);
        else
            sendPlay(c);
        return;
    case RTSPC_REQUEST_SETUP_AUDIO:
        if (setupAnswered(c, head, RTSP_MEDIUM_AUDIO, &e->audioSetup) < 0)
            return;
        if (p->back_channel_support == 1)
            sendSetup(c, RTSP_MEDIUM_BACKCHANNEL);
        else
            sendPlay(c);
        return;
    case RTSPC_REQUEST_SETUP_BACKCHANNEL:
        if (setupAnswered(c, head, RTSP_MEDIUM_BACKCHANNEL, &e->backchannelSetup) < 0)
            return;
        sendPlay(c);
        return;
    case RTSPC_REQUEST_PLAY:
        // Only a granted PLAY starts the stream: a 401 without a challenge
        // the generic parser lets pass is a refusal here like any other.
        r = librtspc_ParseGenericRespond(head, p);
        if (r != 0 || !librtspc_IsSuccess(librtspc_StatusOf(head))) {
            noteRefusal(c, RTSP_CMD_PLAY, head);
            endSession(c, RTSPC_STATUS_STOP);
            return;
        }
        skipBody(c, head);
        p->rtspRequest = RTSPC_REQUEST_NONE;
        c->status = RTSPC_STATUS_START;
        c->latestTime = feedpull_now();
        // From here the reply timer watches for media instead.
        e->aliveCheck = 1;
        e->reqDeadline = zur_mono_ms() + REQUEST_TIMEOUT;
        p->connection_alive = 0;
        armTimer(&p->reqTimer, alive_timer_checkpoint, c, e->reqDeadline);
        if (!p->rtcpTimer) {
            e->rtcpDeadline = zur_mono_ms() + RTCP_TIMEOUT;
            armTimer(&p->rtcpTimer, rtcp_timer_checkpoint, c, e->rtcpDeadline);
        }
        return;
    case RTSPC_REQUEST_GET_PARAMETER:
        // A keep-alive reply leaves the alive check running: a camera that
        // answers keep-alives but sends no media is still ended by it.
        p->rtspRequest = RTSPC_REQUEST_NONE;
        keepAliveAnswered(c, head);
        skipBody(c, head);
        return;
    default:
        printf("Unknown packet drop %d bytes.\n", headLen);
        skipBody(c, head);
        return;
    }
}

// A text message on the RTSP connection: a reply, or a request the server
// sends to the client (which is never the reply the session waits for).
void handleHead(LIBRTSPC_INFO_STRU *c, const char *head, int headLen)
{
    if (strncmp(head, "RTSP/", 5) != 0) {
        printf("Unknown packet drop %d bytes.\n", headLen);
        skipBody(c, head);
        return;
    }
    handleReply(c, head, headLen);
}

int isLetter(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// Bytes on an interleaved connection that are neither a "$" packet nor a
// text message: skipped up to the next "$", so the framing finds its step.
int resync(const char *at, int avail)
{
    const char *d = static_cast<const char *>(memchr(at + 1, '$', (size_t)(avail - 1)));
    int n = d ? (int)(d - at) : avail;
    infomsg("interleaved framing lost, %d bytes skipped\n", n);
    return n;
}

}  // namespace

void rtspc_setCommandSender(rtspc_command_sender sender)
{
    g_sender = sender ? sender : librtspc_RtspSendCommand;
}

int rtspc_consume(LIBRTSPC_INFO_STRU *c, char *buf, int len)
{
    RTSP_PARA *p = &c->rtspPara;
    RTSPC_ENGINE_STATE *e = &c->engine;
    const unsigned gen = e->sessionGen;
    const int il = interleaved(p);
    int pos = 0;
    while (pos < len && e->sessionGen == gen) {
        char *at = buf + pos;
        int avail = len - pos;
        if (e->skipBytes > 0) {
            int n = avail < e->skipBytes ? avail : e->skipBytes;
            e->skipBytes -= n;
            pos += n;
            continue;
        }
        // The SDP body of the DESCRIBE reply follows its head directly.
        if (p->rtspRequest == RTSPC_REQUEST_DESCRIBE && p->response_content_length > 0) {
            int body = p->response_content_length;
            if (body >= MAX_DATA_SIZE) {
                printf("SDP of %d bytes does not fit %d bytes, session ends %s.\n", body, MAX_DATA_SIZE - 1,
                       shownUrl(c));
                endSession(c, RTSPC_STATUS_STOP);
                break;
            }
            if (avail < body)
                break;
            memcpy(g_work, at, (size_t)body);
            g_work[body] = '\0';
            printf("SDP:\n%s\n\n", g_work);
            pos += body;
            p->response_content_length = 0;
            handleSdp(c);
            continue;
        }
        if (p->rtspRequest == RTSPC_REQUEST_GET_PARAMETER && p->response_content_length > 0) {
            e->skipBytes = p->response_content_length;
            p->response_content_length = 0;
            p->rtspRequest = RTSPC_REQUEST_NONE;
            continue;
        }
        if (il && c->packet_size > 0) {
            int want = c->packet_size - c->received_size;
            int n = avail < want ? avail : want;
            memcpy(c->recv_buff + c->received_size, at, (size_t)n);
            c->received_size += n;
            pos += n;
            if (c->received_size == c->packet_size) {
                int ch = c->channelID, size = c->packet_size;
                c->packet_size = c->received_size = 0;
                rtspc_handleInterleaved(c, ch, c->recv_buff, size);
            }
            continue;
        }
        if (il && at[0] == '$') {
            if (avail < 4)
                break;
            int ch = (unsigned char)at[1];
            int size = ((unsigned char)at[2] << 8) | (unsigned char)at[3];
            pos += 4;
            if (size == 0)
                continue;
            if (avail - 4 >= size) {
                // Whole in the socket's buffer: handed on where it lies.
                pos += size;
                rtspc_handleInterleaved(c, ch, at + 4, size);
            } else {
                c->packet_size = size;
                c->received_size = 0;
                c->channelID = ch;
            }
            continue;
        }
        if (il && !isLetter(at[0])) {
            pos += resync(at, avail);
            continue;
        }
        // A response head: everything up to the blank line, with room for its NUL.
        int window = avail < MAX_DATA_SIZE - 1 ? avail : MAX_DATA_SIZE - 1;
        const char *end = static_cast<const char *>(memmem(at, (size_t)window, "\r\n\r\n", 4));
        if (!end) {
            if (avail < MAX_DATA_SIZE - 1)
                break;  // wait for the rest
            // No head fits the working buffer. Interleaved media behind it
            // stay: only the text up to the next "$" goes.
            int n = il ? resync(at, avail) : avail;
            printf("response head too long, %d bytes dropped %s.\n", n, shownUrl(c));
            pos += n;
            continue;
        }
        int headLen = (int)(end - at) + 4;
        memcpy(g_work, at, (size_t)headLen);
        g_work[headLen] = '\0';
        pos += headLen;
        printf("RESPONSE:\n%s\n\n", g_work);
        handleHead(c, g_work, headLen);
    }
    return pos;
}

int librtspc_start(LIBRTSPC_INFO_STRU *c, const char *url, const char *username, const char *password,
                   int connectType)
{
    if (!c || !url)
        return LIBRTSPC_ERR_INVALID_PARAMETER;
    RTSP_PARA *p = &c->rtspPara;
    c->fCurrentPacketBeginsFrame = 1;
    c->fCurrentPacketCompletesFrame = 1;
    int r = copyCredentials(p, username, password);
    if (r != 0)
        return r;
    p->connect_type = (connectType >= RTSP_CONNECT_TYPE_UDP && connectType <= RTSP_CONNECT_TYPE_MULTICAST)
                          ? connectType
                          : RTSP_CONNECT_TYPE_TCP;
    librtspc_ParseNetURL(url, p);
    printf("IP address  : %s\n", p->ip_addr);
    printf("Port number : %s\n", p->ip_port);
    printf("Path        : %s\n", p->path);
    char *end = NULL;
    long port = strtol(p->ip_port, &end, 10);
    if (!p->ip_addr[0] || !p->ip_port[0] || *end != '\0' || port <= 0 || port > 65535) {
        infomsg("Invalid parameter: ip_addr, ip_port or url path.\n");
        return LIBRTSPC_ERR_INVALID_PARAMETER;
    }
    snprintf(p->agent, sizeof p->agent, "%s", RTSP_AGENT);
    uv_socket s = createSocket(SOCKET_TYPE_TCP);
    if (!s)
        return LIBRTSPC_ERR_UNABLE_TO_CONNECT;
    socketSetData(s, c);
    if (socketConnect(s, p->ip_addr, (int)port, rtspc_connect_callback) != 0) {
        socketSetData(s, NULL);
        closeSocket(s);
        return LIBRTSPC_ERR_UNABLE_TO_CONNECT;
    }
    p->socket_fd = s;
    c->status = RTSPC_STATUS_CONNECTING;
    return LIBRTSPC_ERR_OK;
}

int liblumbra_start(LIBRTSPC_INFO_STRU *c, const char *url, const char *username, const char *password)
{
    if (!c || !c->rtspPara.socket_fd)
        return LIBRTSPC_ERR_INVALID_PARAMETER;
    RTSP_PARA *p = &c->rtspPara;
    c->fCurrentPacketBeginsFrame = 1;
    c->fCurrentPacketCompletesFrame = 1;
    int r = copyCredentials(p, username, password);
    if (r != 0)
        return r;
    p->connect_type = RTSP_CONNECT_TYPE_TCP;
    librtspc_ParseNetURL(url, p);
    printf("lumbra ip:%s, port:%s, path:%s\n", p->ip_addr, p->ip_port, p->path);
    snprintf(p->agent, sizeof p->agent, "%s", RTSP_AGENT);
    socketSetData(p->socket_fd, c);
    c->status = RTSPC_STATUS_CONNECTING;
    rememberCamera(c, p->socket_fd);
    socketStartRead(p->socket_fd, rtspc_read_callback);
    p->back_channel_support = 0;
    if (sendRequest(c, RTSP_CMD_OPTIONS, 0, RTSPC_REQUEST_OPTIONS) == 0)
        printf("lumbra send OPTIONS command.\n");
    return 0;
}

int librtspc_close_allfd(LIBRTSPC_INFO_STRU *c)
{
    if (!c)
        return 0;
    RTSP_PARA *p = &c->rtspPara;
    RTSP_SDP_PARA *sdp = &p->sdp_para;
    // With interleaved transport every medium refers to the RTSP connection,
    // and a rebound socket may sit in more than one slot: each is closed once.
    uv_socket closed[8];
    int n = 0;
    RTSP_SUBSESSION_PARA *media[3 + RTSP_MAX_SUBSESSION] = {&sdp->video_para, &sdp->audio_para,
                                                             &sdp->backchannel_para};
    for (int i = 0; i < RTSP_MAX_SUBSESSION; i++)
        media[3 + i] = &sdp->subsessionPara[i];
    for (RTSP_SUBSESSION_PARA *m : media) {
        uv_socket *slots[2] = {&m->rtp_socket_fd, &m->rtcp_socket_fd};
        for (uv_socket *slot : slots) {
            uv_socket s = *slot;
            *slot = NULL;
            if (!s || s == p->socket_fd)
                continue;
            int seen = 0;
            for (int k = 0; k < n; k++)
                seen |= closed[k] == s;
            if (seen)
                continue;
            socketSetData(s, NULL);
            closeSocket(s);
            if (n < (int)ZUR_ARRAY_SIZE(closed))
                closed[n++] = s;
        }
    }
    if (p->socket_fd) {
        socketSetData(p->socket_fd, NULL);
        closeSocket(p->socket_fd);
        p->socket_fd = NULL;
    }
    if (p->reqTimer) {
        deleteTimer(p->reqTimer);
        p->reqTimer = NULL;
    }
    if (p->rtcpTimer) {
        deleteTimer(p->rtcpTimer);
        p->rtcpTimer = NULL;
    }
    c->packet_size = 0;
    c->received_size = 0;
    c->engine.skipBytes = 0;
    c->engine.sessionGen++;
    return 0;
}

void rtspc_connect_callback(uv_socket s, int status)
{
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(socketGetData(s));
    if (!c) {
        closeSocket(s);
        return;
    }
    if (status < 0) {
        printf("rtspc connect fail.\n");
        c->status = RTSPC_STATUS_STOP;
        if (c->rtspPara.socket_fd == s)
            c->rtspPara.socket_fd = NULL;
        printf("rtspc stop eid:%u:%d.\n", c->dwEID, c->dual);
        socketSetData(s, NULL);
        closeSocket(s);
        return;
    }
    printf("rtspc connected.\n");
    RTSP_PARA *p = &c->rtspPara;
    rememberCamera(c, s);
    socketStartRead(s, rtspc_read_callback);
    p->back_channel_support = c->backchannel ? -1 : 0;
    sendRequest(c, RTSP_CMD_OPTIONS, 0, RTSPC_REQUEST_OPTIONS);
}

void rtspc_read_callback(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff)
{
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(socketGetData(s));
    if (!c) {
        closeSocket(s);
        return;
    }
    if (nread < 0) {
        printf("close by peer %s.\n", shownUrl(c));
        endSession(c, RTSPC_STATUS_STOP);
        return;
    }
    if (inbuff <= 0)
        return;
    const unsigned gen = c->engine.sessionGen;
    int used = rtspc_consume(c, buf, (int)inbuff);
    // A session that ended while reading has closed this socket already.
    if (c->engine.sessionGen == gen && used > 0)
        socketFlushBuffer(s, used);
}

void rtspc_request_timerout(uv_timer t, int)
{
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(timerGetData(t));
    if (!c)
        return;
    if (zur_mono_ms() < c->engine.reqDeadline) {
        armTimer(&c->rtspPara.reqTimer, rtspc_request_timerout, c, c->engine.reqDeadline);
        return;
    }
    printf("request %d timeout %s.\n", c->rtspPara.rtspRequest, shownUrl(c));
    endSession(c, RTSPC_STATUS_STOP);
}

void alive_timer_checkpoint(uv_timer t, int)
{
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(timerGetData(t));
    if (!c)
        return;
    RTSPC_ENGINE_STATE *e = &c->engine;
    int64_t now = zur_mono_ms();
    if (now < e->reqDeadline) {
        armTimer(&c->rtspPara.reqTimer, alive_timer_checkpoint, c, e->reqDeadline);
        return;
    }
    if (!c->rtspPara.connection_alive) {
        printf("alive timer timeout %s.\n", shownUrl(c));
        endSession(c, RTSPC_STATUS_STOP);
        return;
    }
    c->rtspPara.connection_alive = 0;
    e->reqDeadline = now + RECVDATA_TIMEOUT;
    armTimer(&c->rtspPara.reqTimer, alive_timer_checkpoint, c, e->reqDeadline);
}

void rtcp_timer_checkpoint(uv_timer t, int)
{
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(timerGetData(t));
    if (!c)
        return;
    RTSPC_ENGINE_STATE *e = &c->engine;
    RTSP_PARA *p = &c->rtspPara;
    int64_t now = zur_mono_ms();
    if (now < e->rtcpDeadline) {
        armTimer(&p->rtcpTimer, rtcp_timer_checkpoint, c, e->rtcpDeadline);
        return;
    }
    e->rtcpDeadline = now + RTCP_TIMEOUT;
    armTimer(&p->rtcpTimer, rtcp_timer_checkpoint, c, e->rtcpDeadline);
    printf("Send rtcp packet %s.\n", shownUrl(c));
    if (p->back_channel_support == 1) {
        librtspc_SendRtcpPacket(p, RTSPC_CHANNEL_BACKCHANNEL_RTCP);
    } else {
        librtspc_SendRtcpPacket(p, RTSPC_CHANNEL_VIDEO_RTCP);
        librtspc_SendRtcpPacket(p, RTSPC_CHANNEL_AUDIO_RTCP);
    }
    if (p->rtspRequest == RTSPC_REQUEST_NONE && p->support_get_parameter && p->sdp_para.str_session[0]) {
        p->response_content_length = 0;
        sendRequest(c, RTSP_CMD_GET_PARAMETER, 0, RTSPC_REQUEST_GET_PARAMETER);
    }
}
