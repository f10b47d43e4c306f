// The RTSP server engine: listener, hand-over socket, connections, the
// client session table and the cutting of each connection's bytes into units.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brevantis.h"
#include "common.h"
#include "cred_mask.h"
#include "liveHandle/rtsp_packet.h"
#include "liveHandle/rtsp_server.h"
#include "liveMedia/rtp_send.h"
#include "lvsv_media.h"
#include "rate_report.h"
#include "zur_clock.h"

// Accepts RTSP connections over TCP and from the web server's pipe, cuts their bytes into requests
// and interleaved frames, and passes the requests to rtspCommandHandler. Each connection has an
// RTSP_CONN in gConnList that may point to a session slot in gRtspHandle, while the slot points
// back to its sockets, so both links must be undone when either side ends. lvsv_read_cb drives the
// cutting; a timer and two limits close what is idle or silent. No lock guards these tables, so
// all calls must come from one thread.
RTSP_HANDLE gRtspHandle;
int gRtspPort = RTSP_DEFAULT_PORT;
RTSP_MULTICAST_SETTING gMulticastSetting = {50000, 5, "239.238.144.152"};
int gLiveserveStatus = LIB_LIVESERVE_REQUEST_START;

static uv_socket gRtspListener;
static uv_socket gRohttpListener;
static uv_timer gIdleSweepTimer;

#define RTSP_IDLE_SWEEP_MS 1000

// What the engine keeps per connection, behind the socket's user pointer.
typedef struct _RTSP_CONN {
    uv_socket sock;
    // Null until a request needs a session. It points into the session table and is not owned by
    // the connection.
    RTSP_CLIENT_INFO *session;
    int closing;       // rtspConnClose was called; input is dropped from then on
    int inCallback;    // a callback is using it: free only afterwards
    int rtspSeen;      // an RTSP request came: an HTTP request no longer sets up a tunnel
    int64_t lastRequestMs;  // module clock of the last complete request, or of the connect
    struct _RTSP_CONN *prev, *next;
} RTSP_CONN;

// Newest connection first; connAdopt adds at the head.
static RTSP_CONN *gConnList;
// Counts records, not open sockets: one that is closing but still held by a callback is included
// until it is freed.
static int gConnCount;
static int connMakeRoom(void);

static RTSP_CONN *connOf(uv_socket conn)
{
    return conn ? (RTSP_CONN *)socketGetData(conn) : nullptr;
}

// Call it only when no callback holds the record, since rec is invalid afterwards.
static void connUnlinkFree(RTSP_CONN *rec)
{
    gConnCount--;
    if (rec->prev)
        rec->prev->next = rec->next;
    else
        gConnList = rec->next;
    if (rec->next)
        rec->next->prev = rec->prev;
    free(rec);
}

// Creates the record of a new socket, closing an idle connection first when the limit is reached.
// On a null result the caller still owns the socket and must close it.
static RTSP_CONN *connAdopt(uv_socket sock)
{
    if (!connMakeRoom())
        return nullptr;
    RTSP_CONN *rec = (RTSP_CONN *)calloc(1, sizeof(RTSP_CONN));
    if (!rec)
        return nullptr;
    gConnCount++;
    rec->sock = sock;
    rec->lastRequestMs = zur_mono_ms();
    rec->next = gConnList;
    if (gConnList)
        gConnList->prev = rec;
    gConnList = rec;
    // From here on connOf finds the record through the socket.
    socketSetData(sock, rec);
    // A viewer that vanishes without a FIN is found by the kernel's keep-alive.
    int fd = socketGetFd(sock);
    if (fd >= 0) {
        // The first probe goes out after 60 s of silence, then one every 10 s. Six unanswered
        // probes end the connection, so a vanished peer is noticed after about 60 + 6 * 10 = 120
        // s.
        int on = 1, idle = 60, intvl = 10, cnt = 6;
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intvl, sizeof(intvl));
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &cnt, sizeof(cnt));
    }
    return rec;
}

RTSP_CLIENT_INFO *rtspConnSession(uv_socket conn)
{
    RTSP_CONN *rec = connOf(conn);
    return rec ? rec->session : nullptr;
}

void rtspConnAttach(uv_socket conn, RTSP_CLIENT_INFO *session)
{
    RTSP_CONN *rec = connOf(conn);
    if (rec)
        rec->session = session;
}

// A null socket or one without a record also counts as closing, so callers need no test of their
// own for these.
int rtspConnIsClosing(uv_socket conn)
{
    RTSP_CONN *rec = connOf(conn);
    return !rec || rec->closing;
}

// Queued output gets up to RTSP_CLOSE_DRAIN_MS to leave before the socket closes. The session
// itself is not ended here: its slot still names this socket unless the caller clears that or ends
// the session. The record is freed at once, or by the last callback that holds it.
void rtspConnClose(uv_socket conn)
{
    RTSP_CONN *rec = connOf(conn);
    if (!conn || !rec || rec->closing)
        return;  // already closing: its record is gone or going
    rec->closing = 1;
    rec->session = nullptr;
    socketCloseAfterWrites(conn, RTSP_CLOSE_DRAIN_MS);
    if (!rec->inCallback)
        connUnlinkFree(rec);
}

int rtspConnSend(uv_socket conn, const char *text, int len)
{
    if (!conn || rtspConnIsClosing(conn) || len <= 0)
        return -1;
    return socketWrite(conn, text, len);
}

// Returns 0 with the IPv4 address and port of the peer, also for an IPv4 peer on an IPv6 socket.
// For another peer the result is -1, even though out may already be partly filled.
int rtspConnPeerIpv4(uv_socket conn, struct sockaddr_in *out)
{
    int fd = socketGetFd(conn);
    if (fd < 0)
        return -1;
    struct sockaddr_storage ss;
    socklen_t len = sizeof(ss);
    if (getpeername(fd, (struct sockaddr *)&ss, &len) != 0)
        return -1;
    memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    if (ss.ss_family == AF_INET) {
        *out = *(struct sockaddr_in *)&ss;
        return 0;
    }
    if (ss.ss_family == AF_INET6) {
        const struct sockaddr_in6 *s6 = (const struct sockaddr_in6 *)&ss;
        out->sin_port = s6->sin6_port;
        if (IN6_IS_ADDR_V4MAPPED(&s6->sin6_addr)) {
            // A mapped address holds the IPv4 address in the last 4 of its 16 bytes.
            memcpy(&out->sin_addr, s6->sin6_addr.s6_addr + 12, 4);
            return 0;
        }
    }
    return -1;
}

static void printPeer(const char *what, uv_socket conn)
{
    struct sockaddr_in a;
    // The result of the lookup below is not tested, so the zeroed address is what gets printed
    // when there is no IPv4 peer.
    memset(&a, 0, sizeof(a));
    rtspConnPeerIpv4(conn, &a);
    const uint8_t *b = (const uint8_t *)&a.sin_addr.s_addr;
    printf("%s %p from %d.%d.%d.%d\n", what, (void *)conn, b[0], b[1], b[2], b[3]);
}

uint32_t rtspSessionNumber(const RTSP_CLIENT_INFO *session)
{
    return rtspConnSessionNumber(session ? session->responseSocket : nullptr);
}

uint32_t rtspConnSessionNumber(uv_socket conn)
{
    // The number follows the descriptor, which the system reuses after a close, so it names a
    // connection only while that is open.
    return (uint32_t)(socketGetFd(conn) + RTSP_BASE_SESSION_NUM);
}

// ---- sessions ------------------------------------------------------------------

static bool sessionPlaying(const RTSP_CLIENT_INFO *s)
{
    return s && s->used && (s->playStatus == RTSP_CLIENT_START || s->playStatus == RTSP_CLIENT_PLAY);
}

static RATE_REPORT_T gSessionEvictReport;

// A full table gives the slot of the session idle longest without playing to
// the new one: idle connections cannot lock viewers out. 0 when every
// session is playing.
static int sessionMakeRoom(RTSP_HANDLE *handle)
{
    // The strict comparison keeps the first slot when two sessions have been idle equally long.
    RTSP_CLIENT_INFO *victim = nullptr;
    for (RTSP_CLIENT_INFO &s : handle->clientInfo) {
        if (s.used && !sessionPlaying(&s) && (!victim || s.lastRequestMs < victim->lastRequestMs))
            victim = &s;
    }
    if (!victim)
        return 0;
    // Evictions are reported through a rate counter, so one log line can stand for several of
    // them.
    int n = rateReportCount(&gSessionEvictReport, zur_mono_ms(), 1000);
    if (n > 0)
        errmsg("Client Number limit (%d): %d idle session(s) closed for new ones\n", MAX_CLIENT_NUM, n);
    closeServerMediaSession(victim);
    return 1;
}

// Claims the first free slot and returns it, or null when every session is playing or
// getIpcamClientIdxFunc refuses. The caller still has to set responseSocket and attach the
// connection, as tunnelSetup and rtspConnOpenSession do.
RTSP_CLIENT_INFO *createNewServerMediaSession(const char *sessionId, RTSP_HANDLE *handle, uv_socket conn)
{
    if (handle->clientNum >= MAX_CLIENT_NUM && !sessionMakeRoom(handle)) {
        errmsg("Client Number limit (%d)\n", MAX_CLIENT_NUM);
        return nullptr;
    }
    for (int i = 0; i < MAX_CLIENT_NUM; i++) {
        RTSP_CLIENT_INFO *s = &handle->clientInfo[i];
        if (s->used)
            continue;
        rtspSlotClear(s);
        if (getIpcamClientIdxFunc(s, conn) < 0) {
            errmsg("getIpcamClientIdxFunc limit \n");
            rtspSlotClear(s);
            return nullptr;
        }
        // The slot counts as taken only now, so a refusal above leaves it free and clientNum
        // unchanged.
        s->used = 1;
        s->id = i;
        // Both clocks start at the creation time. Left at zero, they would make a new session look
        // idle for the whole uptime and end it in the next sweep.
        s->lastRequestMs = s->lastRtcpMs = zur_mono_ms();
        snprintf(s->sessionId, sizeof(s->sessionId), "%s", sessionId);
        handle->clientNum++;
        dbgmsg("Create New Media Session(%d) sessionId = %s\n", i, s->sessionId);
        dbgmsg("handlePtr->clientNum : %d\n", handle->clientNum);
        return s;
    }
    errmsg("Client Number limit (%d)\n", MAX_CLIENT_NUM);
    return nullptr;
}

// With media over TCP a track's sockets are the response connection itself, which must stay open
// here, and RTCP may share the stream socket. The comparisons close each separate socket once and
// leave the shared connection to closeServerMediaSession.
void rtspCloseTrackSockets(RTSP_CLIENT_INFO *s, RTSP_MEDIA_SOURCE *track)
{
    if (track->streamSocket && track->streamSocket != s->responseSocket)
        closeSocket(track->streamSocket);
    if (track->rtcpSocket && track->rtcpSocket != s->responseSocket && track->rtcpSocket != track->streamSocket)
        closeSocket(track->rtcpSocket);
    track->streamSocket = nullptr;
    track->rtcpSocket = nullptr;
}

// Ends a session with its timer, media sockets and connections, then frees the slot. A null or
// unused slot is ignored, so a second call does nothing. After return the pointer refers to an
// empty slot that the next session may take.
int closeServerMediaSession(RTSP_CLIENT_INFO *s)
{
    if (!s || !s->used)
        return 0;
    // Runs while the slot still has its contents; everything after this takes them apart.
    getipcamReleaseClientFunc(s);
    s->playStatus = RTSP_CLIENT_STOP;
    // The timer must go before the slot is cleared, because its handle is kept nowhere else here.
    if (s->rtcpTimer) {
        deleteTimer(s->rtcpTimer);
        s->rtcpTimer = nullptr;
    }
    rtspCloseTrackSockets(s, &s->mediaVideoSrc);
    rtspCloseTrackSockets(s, &s->mediaAudioSrc);
    if (s->httpPostSocket) {
        // Detaching comes first, so that no later lookup through the connection reaches a slot
        // that is free or belongs to someone else.
        rtspConnAttach(s->httpPostSocket, nullptr);
        rtspConnClose(s->httpPostSocket);
        dbgmsg("Close lClientInfo->httpPostSocket\n");
    }
    if (!s->isMulticasting) {
        rtspConnAttach(s->responseSocket, nullptr);
        rtspConnClose(s->responseSocket);
        dbgmsg("Close lClientInfo->responseSocket\n");
    } else {
        // The response connection may be one of the members. The flag keeps it from being closed a
        // second time after the loop.
        int responseClosed = 0;
        for (int i = 0; i < MAX_MULTICAST_CLIENT_NUM; i++) {
            uv_socket m = s->multicastClientFdArry[i];
            if (!m)
                continue;
            if (m == s->responseSocket)
                responseClosed = 1;
            rtspConnAttach(m, nullptr);
            rtspConnClose(m);
        }
        if (!responseClosed) {
            rtspConnAttach(s->responseSocket, nullptr);
            rtspConnClose(s->responseSocket);
        }
    }
    // Clearing also resets used, which is what frees the slot. The count is taken from
    // gRtspHandle, so sessions must have been created in that same handle.
    rtspSlotClear(s);
    gRtspHandle.clientNum--;
    dbgmsg("gRtspHandle.clientNum : %d\n", gRtspHandle.clientNum);
    return 0;
}

// Zeroes a slot and gives its whole pages back to the system. The partial pages at both ends may
// hold data of the neighbouring slots, so only the slot's own bytes there are zeroed by memset.
void rtspSlotClear(RTSP_CLIENT_INFO *s)
{
    uintptr_t b = (uintptr_t)s, e = b + sizeof(*s);
    uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    // The start is rounded up and the end down to a page. With 4096-byte pages, a slot from 1000
    // to 11000 gives pb = 4096 and pe = 8192: one page is dropped, and 3096 bytes before it and
    // 2808 behind it are zeroed by hand.
    uintptr_t pb = (b + page - 1) & ~(page - 1), pe = e & ~(page - 1);
    bool inTable = s >= gRtspHandle.clientInfo && s < gRtspHandle.clientInfo + MAX_CLIENT_NUM;
    // The table is zero-filled memory of the process: dropped pages read back
    // as zeros and take no memory until written again.
    if (!inTable || pe <= pb || madvise((void *)pb, pe - pb, MADV_DONTNEED) != 0) {
        memset(s, 0, sizeof(*s));
        return;
    }
    memset(s, 0, pb - b);
    memset((void *)pe, 0, e - pe);
}

// The session's close takes its own connections along; conn is closed separately when it was not
// one of them. session may be null.
void rtspEndSessionOnError(RTSP_CLIENT_INFO *session, uv_socket conn)
{
    closeServerMediaSession(session);
    if (conn && !rtspConnIsClosing(conn)) {
        rtspConnAttach(conn, nullptr);
        rtspConnClose(conn);
    }
}

// Handles a connection that failed, was closed by its viewer or is evicted. What ends depends on
// its role: a multicast member just leaves, a tunnel's POST connection goes alone, and any other
// connection takes its session with it.
int rtspPeerSocketError(uv_socket conn)
{
    RTSP_CLIENT_INFO *s = rtspConnSession(conn);
    if (!s || !s->used) {
        rtspConnClose(conn);
        return 0;
    }
    if (s->isMulticasting) {
        closeMulticastClient(s, conn);
    } else if (s->httpPostSocket && conn == s->httpPostSocket) {
        // The GET session lives on. With httpPostSocket empty again, lookupTunnelSession can match
        // it to a new POST.
        s->httpPostSocket = nullptr;
        rtspConnAttach(conn, nullptr);
        rtspConnClose(conn);
    } else {
        closeServerMediaSession(s);
        if (!rtspConnIsClosing(conn))
            rtspConnClose(conn);
    }
    return 0;
}

RTSP_CLIENT_INFO *lookupServerMediaSession(const char *sessionId, RTSP_HANDLE *handle)
{
    for (int i = 0; i < MAX_CLIENT_NUM; i++) {
        RTSP_CLIENT_INFO *s = &handle->clientInfo[i];
        if (s->used && strcmp(s->sessionId, sessionId) == 0) {
            dbgmsg("Find out the same Media Session(%d) sessionId = %s\n", i, s->sessionId);
            return s;
        }
    }
    return nullptr;
}

// The tunnel GET session a POST may join: same cookie, same peer, no POST yet.
static RTSP_CLIENT_INFO *lookupTunnelSession(const char *cookie, const struct sockaddr_in *peer)
{
    for (int i = 0; i < MAX_CLIENT_NUM; i++) {
        RTSP_CLIENT_INFO *s = &gRtspHandle.clientInfo[i];
        if (!s->used || !s->isTunnelGet || s->httpPostSocket || strcmp(s->sessionId, cookie) != 0)
            continue;
        // A POST whose peer has no known IPv4 address matches no session.
        if (!peer || s->addr.sin_addr.s_addr != peer->sin_addr.s_addr)
            continue;
        return s;
    }
    return nullptr;
}

// Finds a multicast session that a further viewer of the same URL can join. The URL alone decides,
// unless the viewer asked for its own destination: then the track named by control must already
// send to that address.
RTSP_CLIENT_INFO *lookupMulticastMediaSessionAdvance(const char *url, const char *control,
                                                      const RTSP_MEDIA_SOURCE *requested, RTSP_HANDLE *handle)
{
    for (int i = 0; i < MAX_CLIENT_NUM; i++) {
        RTSP_CLIENT_INFO *s = &handle->clientInfo[i];
        if (!s->used || !s->isMulticasting || strcmp(s->rtpsUrl, url) != 0)
            continue;
        if (requested && requested->clientSetDestination && control) {
            const RTSP_MEDIA_SOURCE *track = nullptr;
            if (strcmp(control, s->mediaVideoSrc.sdpMediaInfo.mediaControlUrl) == 0)
                track = &s->mediaVideoSrc;
            else if (strcmp(control, s->mediaAudioSrc.sdpMediaInfo.mediaControlUrl) == 0)
                track = &s->mediaAudioSrc;
            if (!track || track->destinationIp != requested->destinationIp)
                continue;
        }
        dbgmsg("Find out the same Multicast Media Session(%d) rtpsUrl = %s\n", i, s->rtpsUrl);
        return s;
    }
    return nullptr;
}

// Adds a member once. A connection already listed, or a full table, leaves the session as it is.
// multicastClientNum must equal the number of filled entries, because closeMulticastClient ends
// the session when it reaches zero.
void updateMulticastClientSession(uv_socket conn, RTSP_CLIENT_INFO *s)
{
    if (!s || !conn)
        return;
    int freeIdx = -1;
    for (int i = 0; i < MAX_MULTICAST_CLIENT_NUM; i++) {
        if (s->multicastClientFdArry[i] == conn)
            return;
        if (!s->multicastClientFdArry[i] && freeIdx < 0)
            freeIdx = i;
    }
    if (freeIdx < 0 || s->multicastClientNum >= MAX_MULTICAST_CLIENT_NUM)
        return;
    s->multicastClientFdArry[freeIdx] = conn;
    s->multicastClientNum++;
}

// Removes one member and closes its connection; the session goes on for the others. With the last
// member the session ends too and its slot is cleared, so callers must test used again before they
// go on with s.
void closeMulticastClient(RTSP_CLIENT_INFO *s, uv_socket conn)
{
    if (!s || !s->used || !s->isMulticasting || s->multicastClientNum <= 0)
        return;
    for (int i = 0; i < MAX_MULTICAST_CLIENT_NUM; i++) {
        if (s->multicastClientFdArry[i] != conn)
            continue;
        s->multicastClientFdArry[i] = nullptr;
        rtspConnAttach(conn, nullptr);
        rtspConnClose(conn);
        s->multicastClientNum--;
        if (conn == s->responseSocket) {
            // The session needs a response connection, so the first remaining member takes over.
            // The session id then changes to that member's descriptor number, in the form
            // rtspConnOpenSession gives.
            for (int j = 0; j < MAX_MULTICAST_CLIENT_NUM; j++) {
                if (s->multicastClientFdArry[j]) {
                    s->responseSocket = s->multicastClientFdArry[j];
                    snprintf(s->sessionId, sizeof(s->sessionId), "%d", socketGetFd(s->responseSocket));
                    break;
                }
            }
        }
        dbgmsg("Close this one (%s) of Multicast\n", s->sessionId);
        break;
    }
    if (s->multicastClientNum <= 0) {
        s->isMulticasting = 0;  // no member left: the normal close takes the response connection
        // The last member was usually this connection and is closed by now. A null socket makes
        // the detach and close in closeServerMediaSession do nothing.
        if (rtspConnIsClosing(s->responseSocket))
            s->responseSocket = nullptr;
        closeServerMediaSession(s);
    }
}

// Calls func for each slot, free ones included, so func has to test used itself.
void iteratorClientInfo(void (*func)(RTSP_CLIENT_INFO *session, void *arg), void *arg)
{
    if (!func)
        return;
    for (int i = 0; i < MAX_CLIENT_NUM; i++)
        func(&gRtspHandle.clientInfo[i], arg);
}

// Counts playing sessions only, whereas clientNum counts each slot in use.
int getAmountOfClient(void)
{
    int n = 0;
    for (const RTSP_CLIENT_INFO &s : gRtspHandle.clientInfo) {
        if (s.used && (s.playStatus == RTSP_CLIENT_START || s.playStatus == RTSP_CLIENT_PLAY))
            n++;
    }
    return n;
}

RTSP_CLIENT_INFO *findClientBySession(uint32_t sessionNumber)
{
    for (RTSP_CLIENT_INFO &s : gRtspHandle.clientInfo) {
        if (s.used && rtspSessionNumber(&s) == sessionNumber)
            return &s;
    }
    return nullptr;
}

// ---- cutting units ------------------------------------------------------------------

static const char kTunnelOk[] =
    "HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\nConnection: Keep-Alive\r\n\r\n";

// Sets up one half of an RTSP-over-HTTP tunnel: a GET opens the session under its cookie, and a
// later POST with that cookie joins it. Returns the number of bytes used up, or a negative value
// that makes the caller close the connection.
static int tunnelSetup(uv_socket conn, const char *buf, int count)
{
    HTTP_TUNNEL_REQUEST req;
    if (parseHttpRequest(buf, count, &req) < 0) {
        errmsg("HTTP request is not an RTSP tunnel request, connection closed\n");
        return -3;
    }
    if (req.method == HTTP_METHOD_GET) {
        // The cookie becomes the session id and is how the POST finds its session, so it must not
        // be in use already.
        if (lookupServerMediaSession(req.cookie, &gRtspHandle)) {
            errmsg("HTTP GET with a session cookie already in use, connection closed\n");
            return -1;
        }
        RTSP_CLIENT_INFO *s = createNewServerMediaSession(req.cookie, &gRtspHandle, conn);
        if (!s)
            return -1;
        s->responseSocket = conn;
        s->isTunnelGet = 1;
        rtspConnAttach(conn, s);
        // The size less one leaves out the terminating NUL.
        rtspConnSend(conn, kTunnelOk, (int)sizeof(kTunnelOk) - 1);
        return count;
    }
    struct sockaddr_in peer;
    int hasPeer = rtspConnPeerIpv4(conn, &peer) == 0;
    RTSP_CLIENT_INFO *s = lookupTunnelSession(req.cookie, hasPeer ? &peer : nullptr);
    if (!s) {
        printf("HTTP POST %s not found\n", req.cookie);
        return -2;
    }
    printf("HTTP POST found session %s\n", req.cookie);
    // From now on rtspPacketHandler treats data of this session's connections as Base64, apart
    // from frames that start with '$'.
    s->isOverHttp = 1;
    s->httpPostSocket = conn;
    rtspConnAttach(conn, s);
    // The Base64 requests behind the header are cut like any later tunnel data.
    return req.headerLen;
}

// Returns the connection's session, creating it on first use with the descriptor number as its id.
// Null means no slot could be had.
RTSP_CLIENT_INFO *rtspConnOpenSession(uv_socket conn)
{
    RTSP_CLIENT_INFO *s = rtspConnSession(conn);
    if (s)
        return s;
    char id[16];
    snprintf(id, sizeof(id), "%d", socketGetFd(conn));
    s = createNewServerMediaSession(id, &gRtspHandle, conn);
    if (!s)
        return nullptr;
    s->responseSocket = conn;
    rtspConnAttach(conn, s);
    return s;
}

// A complete request keeps its connection, and its session, from counting as idle.
static void connNoteRequest(uv_socket conn, int rtsp)
{
    RTSP_CONN *rec = connOf(conn);
    if (!rec)
        return;
    rec->lastRequestMs = zur_mono_ms();
    if (rtsp)
        rec->rtspSeen = 1;
    // For a tunnel this carries the POST's activity to the session, where connIdleSince finds it
    // for the GET connection.
    if (rec->session)
        rec->session->lastRequestMs = rec->lastRequestMs;
}

// Handles at most one unit at the start of buf. A positive result is the number of bytes used up,
// 0 means the unit is not complete yet, and a negative one asks the caller to close the
// connection. Callers must also check whether the handler closed it.
int rtspPacketHandler(uv_socket conn, char *buf, int count)
{
    // Shared by all connections, so a decoded request is valid only until the next one is cut.
    static char decoded[RTSP_TUNNEL_DECODE_MAX];
    if (!buf || count <= 0)
        return 0;
    if (rtspConnIsClosing(conn))
        return -6;
    RTSP_CLIENT_INFO *s = rtspConnSession(conn);
    if (s && s->isOverHttp) {
        // '$' is not a Base64 character, so a frame cannot be mistaken for an encoded request.
        if (buf[0] == '$')
            return rtspInterleavedLength(buf, count);
        int reqLen = 0;
        int consumed = rtspTunnelCut(buf, count, decoded, (int)sizeof(decoded), &reqLen);
        if (consumed < 0) {
            // Undecodable data is used up as a whole and the connection stays open; only a
            // negative result would close it.
            warnmsg("tunnel data of %d bytes is not a Base64 request, dropped\n", count);
            return count;
        }
        if (consumed == 0)
            return 0;
        connNoteRequest(conn, 0);
        rtspCommandHandler(conn, decoded, reqLen);
        return consumed;
    }
    // A connection takes its session with the first request that needs one
    // (rtspCommandHandler): one that only asks for OPTIONS holds no slot.
    RTSP_CONN *rec = connOf(conn);
    // Until the first RTSP request, a complete header is needed to tell a tunnel's HTTP request
    // from RTSP. Later requests skip this test.
    if (!s && rec && !rec->rtspSeen) {
        int hdr = rtspHeaderEnd(buf, count);
        if (hdr == 0)
            return buf[0] == '$' ? rtspInterleavedLength(buf, count) : 0;
        if (isOverHttpRequest(buf, hdr)) {
            connNoteRequest(conn, 0);
            return tunnelSetup(conn, buf, count);
        }
    }
    if (buf[0] == '$')
        return rtspInterleavedLength(buf, count);
    int unit = rtspRequestUnitLength(buf, count);
    if (unit < 0) {
        errmsg("request with a bad or oversized Content-Length, connection closed\n");
        return -5;
    }
    if (unit == 0)
        return 0;
    // Noted before the command runs, because the handler may end the session or close the
    // connection.
    connNoteRequest(conn, 1);
    // No slot for a session (every one is playing): the connection is closed.
    if (rtspCommandHandler(conn, buf, unit) < 0)
        return -4;
    return unit;
}

// Cuts all complete units out of the receive buffer. inbuff is the number of bytes waiting there,
// and a negative nread reports the end or an error of the connection. With 1000 bytes holding
// units of 300 and 450, two rounds use up 750 and the remaining 250 stay buffered for the next
// call.
void lvsv_read_cb(uv_socket conn, ssize_t nread, char *buf, ssize_t inbuff)
{
    RTSP_CONN *rec = connOf(conn);
    if (!rec)
        return;
    if (rec->closing) {
        socketFlushBuffer(conn, (int)inbuff);
        return;
    }
    // Holds the record: a handler may close this connection, and rec->closing is still read
    // afterwards.
    rec->inCallback++;
    int r = 0;
    int left = (int)inbuff;
    while (left > 0) {
        r = rtspPacketHandler(conn, buf, left);
        if (rec->closing)
            break;  // a handler closed the connection: the rest is dropped
        if (r <= 0)
            break;
        // A unit may reach the end of the data or beyond; no more than what is left is flushed.
        if (r >= left) {
            socketFlushBuffer(conn, left);
            left = 0;
            break;
        }
        socketFlushBuffer(conn, r);
        // Moving the pointer on relies on the flush leaving the remaining bytes where they are.
        buf += r;
        left -= r;
    }
    // Reached after the loop, so complete requests that arrived before the connection ended are
    // still handled.
    if (!rec->closing && (r < 0 || nread < 0)) {
        printf("closed by client %p.\n", (void *)conn);
        RTSP_CLIENT_INFO *s = rec->session;
        if (s) {
            char url[sizeof(s->rtpsUrl) + 8];
            // The URL is copied and printed before the close below, which may clear the slot it
            // lies in.
            zur_mask_url(s->rtpsUrl, url, sizeof(url));
            printf("Closed by client %p, url=%s\n", (void *)conn, url);
            rtspPeerSocketError(conn);
        } else {
            rtspConnClose(conn);
        }
    }
    rec->inCallback--;
    if (rec->closing && rec->inCallback == 0)
        connUnlinkFree(rec);
}

// ---- limits: idle connections, silent sessions, a full table -------------------------

static int gConnLimit;
static RATE_REPORT_T gConnEvictReport, gConnRefuseReport;

int rtspConnCount(void)
{
    return gConnCount;
}

// Worked out on the first call and then kept, so a later change of the descriptor limit has no
// effect. At most half the descriptors go to connections: a limit of 1024 gives 512, unless
// RTSP_MAX_CONNECTIONS is smaller. When half the limit is the smaller value it is raised to at
// least 16, so 20 descriptors give 16 and not 10.
int rtspConnLimit(void)
{
    if (gConnLimit == 0) {
        // Each connection is a descriptor, and sessions need more for UDP.
        gConnLimit = RTSP_MAX_CONNECTIONS;
        struct rlimit rl;
        if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur / 2 < (rlim_t)gConnLimit)
            gConnLimit = rl.rlim_cur / 2 > 16 ? (int)(rl.rlim_cur / 2) : 16;
    }
    return gConnLimit;
}

// Since when a connection has been idle: its last request, or its session's
// (a tunnel's requests come on the POST connection, its answers on the GET).
static int64_t connIdleSince(const RTSP_CONN *rec)
{
    int64_t t = rec->lastRequestMs;
    if (rec->session && rec->session->used && rec->session->lastRequestMs > t)
        t = rec->session->lastRequestMs;
    return t;
}

// Closes a connection as if its viewer had gone.
static void connEvict(RTSP_CONN *rec)
{
    // rec may be freed on return unless its inCallback is held.
    if (rec->session)
        rtspPeerSocketError(rec->sock);
    else
        rtspConnClose(rec->sock);
}

// Room for one more connection: at the limit the one idle longest without a
// playing session is closed; 0 when every connection is playing.
static int connMakeRoom(void)
{
    if (gConnCount < rtspConnLimit())
        return 1;
    RTSP_CONN *victim = nullptr;
    for (RTSP_CONN *rec = gConnList; rec; rec = rec->next) {
        // A record held by a callback is still in use further up the call stack, so it is not a
        // candidate.
        if (rec->closing || rec->inCallback || sessionPlaying(rec->session))
            continue;
        if (!victim || connIdleSince(rec) < connIdleSince(victim))
            victim = rec;
    }
    int64_t now = zur_mono_ms();
    if (!victim) {
        int n = rateReportCount(&gConnRefuseReport, now, 1000);
        if (n > 0)
            errmsg("Connection limit (%d): %d connection(s) refused, every connection is playing\n", gConnLimit, n);
        return 0;
    }
    int n = rateReportCount(&gConnEvictReport, now, 1000);
    if (n > 0)
        errmsg("Connection limit (%d): %d idle connection(s) closed for new ones\n", gConnLimit, n);
    // No callback holds the victim, so its record is freed right here and gConnCount has dropped
    // before the new one is added.
    connEvict(victim);
    return 1;
}

// A session whose media go over its own connection (TCP, a tunnel) is found
// gone by that connection; the others only by the viewer's silence.
static bool sessionMediaOnConnection(const RTSP_CLIENT_INFO *s)
{
    if (s->isOverHttp)
        return true;
    const RTSP_MEDIA_SOURCE *tracks[2] = {&s->mediaVideoSrc, &s->mediaAudioSrc};
    for (const RTSP_MEDIA_SOURCE *t : tracks) {
        // One track on the response connection is enough, since losing that connection ends the
        // whole session.
        if (t->streamSocket && t->streamSocket == s->responseSocket)
            return true;
    }
    return false;
}

// Notes a sign of life of the viewer and passes the datagram on. The user pointer of a track
// socket is the session slot, not an RTSP_CONN, so connOf must not be used on it.
void rtspTrackDatagram(uv_socket sock, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned flags)
{
    RTSP_CLIENT_INFO *s = (RTSP_CLIENT_INFO *)socketGetData(sock);
    if (s && s->used && nread >= 0)
        s->lastRtcpMs = zur_mono_ms();
    rtcp_udp_read_cb(sock, nread, buf, addr, flags);
}

// Ends a playing UDP or multicast viewer that has gone silent, as its
// TEARDOWN would have: a multicast member leaves, a unicast session ends.
static void sweepSilentSessions(int64_t now)
{
    for (RTSP_CLIENT_INFO &s : gRtspHandle.clientInfo) {
        if (!sessionPlaying(&s) || sessionMediaOnConnection(&s))
            continue;
        if (s.isMulticasting) {
            // closeMulticastClient can end the session or its multicast state in the middle of the
            // loop, so both flags are tested before each member.
            for (int i = 0; i < MAX_MULTICAST_CLIENT_NUM && s.used && s.isMulticasting; i++) {
                uv_socket m = s.multicastClientFdArry[i];
                RTSP_CONN *rec = connOf(m);
                if (!m || !rec)
                    continue;
                // The later sign of life counts: a request at 10000 ms and a report at 25000 ms
                // make the silence start at 25000. lastRtcpMs belongs to the session, so a report
                // counts for each member.
                int64_t last = rec->lastRequestMs > s.lastRtcpMs ? rec->lastRequestMs : s.lastRtcpMs;
                if (now - last < RTSP_SILENT_SESSION_MS)
                    continue;
                warnmsg("multicast viewer %u sent no request or RTCP report in %d s, torn down\n",
                        rtspConnSessionNumber(m), RTSP_SILENT_SESSION_MS / 1000);
                closeMulticastClient(&s, m);
            }
            continue;
        }
        // A unicast viewer is judged the same way, by the session's own last request and its last
        // datagram.
        int64_t last = s.lastRequestMs > s.lastRtcpMs ? s.lastRequestMs : s.lastRtcpMs;
        if (now - last < RTSP_SILENT_SESSION_MS)
            continue;
        warnmsg("session %u sent no request or RTCP report in %d s, torn down\n", rtspSessionNumber(&s),
                RTSP_SILENT_SESSION_MS / 1000);
        closeServerMediaSession(&s);
    }
}

// Every connection stays allocated while the sweep runs, so closing one
// (and the others of its session) never frees a record the walk still uses.
static void connHoldAll(void)
{
    for (RTSP_CONN *rec = gConnList; rec; rec = rec->next)
        rec->inCallback++;
}

static void connReleaseAll(void)
{
    for (RTSP_CONN *rec = gConnList; rec;) {
        // Read before the record may be freed.
        RTSP_CONN *next = rec->next;
        if (--rec->inCallback == 0 && rec->closing)
            connUnlinkFree(rec);
        rec = next;
    }
}

// Once a second: connections without a playing session that sent no
// complete request for RTSP_IDLE_REQUEST_TIMEOUT_MS (a half-sent one counts as
// idle), and silent UDP and multicast viewers.
static void idleSweep(uv_timer t, int status)
{
    (void)t;
    (void)status;
    int64_t now = zur_mono_ms();
    // Evicting one connection can close others of the same session. While held they stay in the
    // list, so rec->next remains valid.
    connHoldAll();
    int closed = 0;
    for (RTSP_CONN *rec = gConnList; rec; rec = rec->next) {
        // A connection closed together with an earlier one in this walk is skipped here, so it is
        // not counted again.
        if (rec->closing || sessionPlaying(rec->session) || now - connIdleSince(rec) < RTSP_IDLE_REQUEST_TIMEOUT_MS)
            continue;
        connEvict(rec);
        closed++;
    }
    // Runs before the release, because it closes connections as well.
    sweepSilentSessions(now);
    connReleaseAll();
    if (closed > 0)
        warnmsg("%d connection(s) without a playing session sent no complete request in %d s, closed\n", closed,
                RTSP_IDLE_REQUEST_TIMEOUT_MS / 1000);
}

void lvsv_connect_cb(uv_socket listener, int status)
{
    if (status < 0)
        return;
    uv_socket conn = socketAccept(listener);
    if (!conn)
        return;
    printPeer("Incoming connection", conn);
    // The record must exist before reading starts, since lvsv_read_cb ignores a socket without
    // one.
    if (!connAdopt(conn)) {
        closeSocket(conn);
        return;
    }
    socketStartRead(conn, lvsv_read_cb);
}

// ---- hand-over from the web server ------------------------------------------------------

void rohttp_pipe_read_callback(uv_socket pipe, ssize_t nread, char *buf, ssize_t inbuff)
{
    // One byte longer than the largest message, for the NUL that the masking needs. Both buffers
    // are reused by the next hand-over.
    static char text[SOCKET_BUFFER_SIZE + 1];
    static char masked[SOCKET_BUFFER_SIZE + 1];
    if (nread < 0) {
        printf("pipe close by peer!\n");
        closeSocket(pipe);
        return;
    }
    if (nread == 0 || inbuff <= 0)
        return;
    int len = (int)inbuff;
    // Copied out because the flush and the closing of the pipe come before the bytes are handled.
    memcpy(text, buf, (size_t)len);
    text[len] = '\0';
    socketFlushBuffer(pipe, len);
    printf("pipe receive %d bytes\n", len);
    zur_mask_credentials(text, masked, sizeof(masked));
    printf("pipe receive \n[%s]\n", masked);

    // The message brings the viewer's socket along with the bytes the web server had already read
    // from it.
    uv_socket conn = socketAccept2(pipe);
    if (!conn) {
        printf("sockferry fail.\n");
        closeSocket(pipe);
        return;
    }
    closeSocket(pipe);  // one hand-over per connection
    printPeer("Incoming sockFerry", conn);
    RTSP_CONN *rec = connAdopt(conn);
    if (!rec) {
        closeSocket(conn);
        return;
    }
    // Keeps the record while the handler runs, as in lvsv_read_cb.
    rec->inCallback++;
    int r = rtspPacketHandler(conn, text, len);
    // Unlike in lvsv_read_cb, 0 is a failure here: the hand-over must contain at least one
    // complete unit.
    if (r <= 0) {
        printf("rtspPacketHandler fail(%d).\n", r);
        if (!rec->closing) {
            if (rec->session)
                rtspPeerSocketError(conn);
            else
                rtspConnClose(conn);
        }
    } else if (!rec->closing) {
        socketStartRead(conn, lvsv_read_cb);
        // The web server passes every byte it read: a tunnel POST's first
        // Base64 request, or pipelined requests, follow the first unit. They
        // go into the connection's receive buffer and are cut like bytes read
        // from it, so none is lost and a partial one waits for its rest.
        int rest = r < len ? len - r : 0;
        if (rest > 0)
            socketFeed(conn, text + r, rest, lvsv_read_cb);
    }
    rec->inCallback--;
    if (rec->closing && rec->inCallback == 0)
        connUnlinkFree(rec);
}

// Accepts a connection of the web server; the hand-over itself happens in
// rohttp_pipe_read_callback once data arrive.
void rohttp_pipe_connect_callback(uv_socket listener, int status)
{
    if (status < 0) {
        printf("error on rohttp_pipe_connect_callback %d.\n", status);
        return;
    }
    uv_socket pipe = socketAccept(listener);
    if (!pipe) {
        printf("error on rohttp_pipe_connect_callback accept.\n");
        return;
    }
    socketStartRead2(pipe, rohttp_pipe_read_callback);
}

// ---- start and stop ------------------------------------------------------------------

int librtsp_init(int port, const RTSP_MULTICAST_SETTING *setting)
{
    // Opens both listeners and starts the idle sweep. Port 0 or a null setting keeps the current
    // value. A repeated call replaces the listeners but keeps the timer. Returns 0 on success, 1
    // when the RTSP port cannot be opened and -1 when the hand-over socket cannot; in the last
    // case the RTSP listener stays open.
    gLiveserveStatus = LIB_LIVESERVE_REQUEST_START;
    if (port != 0)
        gRtspPort = port;
    if (setting)
        gMulticastSetting = *setting;
    if (!gIdleSweepTimer)
        gIdleSweepTimer = newTimer(idleSweep, RTSP_IDLE_SWEEP_MS, RTSP_IDLE_SWEEP_MS);

    if (gRtspListener) {
        closeSocket(gRtspListener);
        gRtspListener = nullptr;
    }
    gRtspListener = createSocket(SOCKET_TYPE_TCP);
    // The steps run in this order and stop at the first failure, so binding and listening need a
    // valid socket.
    if (!gRtspListener || socketBind(gRtspListener, "0.0.0.0", gRtspPort) != 0 ||
        socketListen(gRtspListener, RTSP_LISTEN_BACKLOG, lvsv_connect_cb) != 0) {
        fprintf(stderr, "Listen error! @%s(%d)\n", __FILE__, __LINE__);
        if (gRtspListener)
            closeSocket(gRtspListener);
        gRtspListener = nullptr;
        return 1;
    }

    if (gRohttpListener) {
        closeSocket(gRohttpListener);
        gRohttpListener = nullptr;
    }
    gRohttpListener = createSocket(SOCKET_TYPE_PIPE);
    if (!gRohttpListener) {
        fprintf(stderr, "Listen error! @%s(%d)\n", __FILE__, __LINE__);
        return -1;
    }
    if (socketListenUnix(gRohttpListener, zur_path(ROHTTP_SERVER_PIPE), ROHTTP_LISTEN_BACKLOG,
                         rohttp_pipe_connect_callback) != 0) {
        fprintf(stderr, "Listen error! @%s(%d)\n", __FILE__, __LINE__);
        closeSocket(gRohttpListener);
        gRohttpListener = nullptr;
        return -1;
    }
    return 0;
}

// Ends the sessions first, which closes their connections too, then the connections without a
// session, and the listeners last. gLiveserveStatus goes through stop, exit and finish along the
// way.
int librtsp_exit(void)
{
    gLiveserveStatus = LIB_LIVESERVE_REQUEST_STOP;
    printf("Kill All RTSP Client\n");
    for (int i = 0; i < MAX_CLIENT_NUM; i++) {
        if (gRtspHandle.clientInfo[i].used)
            closeServerMediaSession(&gRtspHandle.clientInfo[i]);
    }
    // Connections that never needed a session go with the sessions.
    connHoldAll();
    // The hold keeps each record in the list while rtspConnClose marks it; connReleaseAll then
    // frees the closing ones.
    for (RTSP_CONN *rec = gConnList; rec; rec = rec->next) {
        if (!rec->closing)
            rtspConnClose(rec->sock);
    }
    connReleaseAll();
    gLiveserveStatus = LIB_LIVESERVE_REQUEST_EXIT;
    if (gRtspListener) {
        closeSocket(gRtspListener);
        gRtspListener = nullptr;
    }
    if (gRohttpListener) {
        closeSocket(gRohttpListener);
        gRohttpListener = nullptr;
    }
    gLiveserveStatus = LIB_LIVESERVE_EXIT_FINISH;
    fprintf(stderr, "=========================\n");
    fprintf(stderr, "RTSP exit\n");
    fprintf(stderr, "=========================\n");
    return 0;
}
