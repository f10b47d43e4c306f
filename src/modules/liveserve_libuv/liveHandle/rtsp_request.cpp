// Parsing one request, dispatching it by method, and the answers that need
// nothing beyond the session table.
#include "liveHandle/rtsp_request.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "brevantis.h"
#include "cred_mask.h"
#include "lvsv_media.h"
#include "zur_clock.h"

// Turns one complete request into one call of a table handler and queues the answer.
// rtspCommandHandler copies the request into a NUL-terminated buffer, parseRTSPRequestString takes
// method, URL and CSeq out of it, and the method number selects the handler. Short answers are all
// formatted by respond into this one buffer, so an answer must be queued before the next is built.
// The request copy, the log copies and the Date line are static as well, so the code must not be
// entered from two threads at once.
char gResponseBuffer[RTSP_RESPONSE_BUFFER_SIZE];

// Both the name lookup and the handler lookup stop at the null name, so that row must stay last. A
// handler that reads ctx->session without a null test needs a 1 in the last column.
const RTSP_METHOD_ENTRY gRtspMethodTable[] = {
    {"OPTIONS", RTSP_METHOD_OPTION, rtspMethodOptions, 0},
    {"DESCRIBE", RTSP_METHOD_DESCRIBE, rtspMethodDescribe, 1},
    {"SETUP", RTSP_METHOD_SETUP, rtspMethodSetup, 1},
    {"PLAY", RTSP_METHOD_PLAY, rtspMethodPlay, 1},
    {"TEARDOWN", RTSP_METHOD_TEARDOWN, rtspMethodTeardown, 1},
    {"SET_PARAMETER", RTSP_METHOD_SET_PARAMETER, rtspMethodSetParameter, 0},
    {"GET_PARAMETER", RTSP_METHOD_GET_PARAMETER, rtspMethodGetParameter, 0},
    {nullptr, -1, nullptr, 0},
};

// Largest request text: a header and the longest body the cutter lets through.
#define RTSP_REQUEST_MAX (65536 + 16384)

// limit bounds where a match may start, and i + n <= size keeps the comparison inside the text. A
// limit of zero or less finds nothing, which covers requests shorter than the callers' margin.
static int findCaseless(const char *s, int size, const char *word, int limit)
{
    int n = (int)strlen(word);
    for (int i = 0; i < limit && i + n <= size; i++) {
        if (strncasecmp(s + i, word, (size_t)n) == 0)
            return i;
    }
    return -1;
}

// Returns the method number, or -1 for a missing URL, a missing CSeq or an unknown name. The
// request must be NUL-terminated because strstr runs over it, and url and cseq must hold
// RTSP_URL_LEN and RTSP_CSEQ_LEN bytes.
int parseRTSPRequestString(const char *request, int size, char *url, char *cseq)
{
    char method[64];
    int m = 0;
    while (m < size && m < 63 && !isspace((unsigned char)request[m]))
        method[m] = request[m], m++;
    method[m] = '\0';

    // An absolute RTSP URL is preferred, then an HTTP one, then the first '/' or '*'. "OPTIONS *
    // RTSP/1.0" has neither scheme, so u becomes 8 and the URL is "*".
    int u = findCaseless(request, size, "rtsp:/", size - 6);
    if (u < 0)
        u = findCaseless(request, size, "http:/", size - 6);
    if (u < 0) {
        for (int i = 0; i < size - 1; i++) {
            if (request[i] == '/' || request[i] == '*') {
                u = i;
                break;
            }
        }
    }
    if (u < 0) {
        static char masked[RTSP_RESPONSE_BUFFER_SIZE];
        zur_mask_credentials(request, masked, sizeof(masked));
        errmsg("Can't find URL [%s]\n", masked);
        return -1;
    }
    int n = 0;
    while (u + n < size && n < RTSP_URL_LEN - 1 && !isspace((unsigned char)request[u + n]))
        n++;
    memcpy(url, request + u, (size_t)n);
    url[n] = '\0';

    const char *c = strstr(request, "CSeq: ");
    if (!c || c - request >= size) {
        errmsg("Can't find [CSeq] tag\n");
        return -1;
    }
    c += 6;
    n = 0;
    while (c + n < request + size && n < RTSP_CSEQ_LEN - 1 && c[n] && !isspace((unsigned char)c[n]))
        n++;
    memcpy(cseq, c, (size_t)n);
    cseq[n] = '\0';

    char masked[RTSP_URL_LEN + 64];
    zur_mask_url(url, masked, sizeof(masked));
    dbgmsg("reqStr : %s\n", masked);
    for (const RTSP_METHOD_ENTRY *e = gRtspMethodTable; e->name; e++) {
        // Method names are compared with case, so "play" is unknown and gets the 400 answer.
        if (strcmp(e->name, method) == 0)
            return e->method;
    }
    return -1;
}

// Returns a static line that the next call overwrites; the answer builders copy it into their own
// text at once.
const char *dateHeader(void)
{
    static char line[64];
    time_t now = zur_time();
    struct tm tm;
    gmtime_r(&now, &tm);
    strftime(line, sizeof(line), "Date: %a, %b %d %Y %H:%M:%S GMT\r\n", &tm);
    return line;
}

static const char *respond(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static const char *respond(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Output beyond the buffer is cut at 1023 characters and stays NUL-terminated.
    vsnprintf(gResponseBuffer, sizeof(gResponseBuffer), fmt, ap);
    va_end(ap);
    return gResponseBuffer;
}

// Carries no CSeq line, because parsing may have failed before one was read.
const char *handleCmd_bad(void)
{
    return respond("RTSP/1.0 400 Bad Request\r\n%sAllow: %s\r\n\r\n", dateHeader(), RTSP_ALLOWED_METHODS);
}

const char *handleCmd_notFound(const char *cseq)
{
    // dateHeader already ends in CR LF, so the last CR LF here is the blank line that closes the
    // header.
    return respond("RTSP/1.0 404 Stream Not Found\r\nCSeq: %s\r\n%s\r\n", cseq, dateHeader());
}

const char *handleCmd_unsupportedTransport(const char *cseq)
{
    return respond("RTSP/1.0 461 Unsupported Transport\r\nCSeq: %s\r\n%s\r\n", cseq, dateHeader());
}

const char *handelCmd_onvifUnsupportBackchannel(const char *cseq)
{
    return respond("RTSP/1.0 551 Option not supported\r\nCSeq: %s\r\nUnsupported: %s\r\n\r\n", cseq,
                   RTSP_ONVIF_BACKCHANNEL_TAG);
}

const char *handleCmd_OPTIONS(const char *cseq)
{
    return respond("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sPublic: %s\r\n\r\n", cseq, dateHeader(), RTSP_ALLOWED_METHODS);
}

const char *handleCmd_TEARDOWN(const char *cseq)
{
    return respond("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%s\r\n", cseq, dateHeader());
}

const char *handleCmd_SET_PARAMETER(const char *cseq, uint32_t sessionNumber)
{
    return respond("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sSession: %d;timeout=%d\r\n\r\n", cseq, dateHeader(),
                   (int)sessionNumber, RTSP_SESSION_TIMEOUT);
}

const char *handleCmd_GET_PARAMETER(const char *cseq, uint32_t sessionNumber)
{
    // The two keep-alive methods share one answer, which tells the viewer the session number and
    // the 120-second timeout.
    return handleCmd_SET_PARAMETER(cseq, sessionNumber);
}

// The session number of the request's session, or the one its connection
// would give a session.
static uint32_t sessionNumberOf(const RTSP_REQUEST_CTX *ctx)
{
    return ctx->session ? rtspSessionNumber(ctx->session) : rtspConnSessionNumber(ctx->conn);
}

// A result of 1 makes DESCRIBE answer 551 and leave the media unqueried.
int checkRequireBackchannel(const char *request)
{
    const char *req = strstr(request, "Require:");
    if (!req)
        return 0;
    const char *tag = strstr(req, RTSP_ONVIF_BACKCHANNEL_TAG);
    if (!tag)
        return 0;
    dbgmsg("onvifReqStr : %s\n", RTSP_ONVIF_BACKCHANNEL_TAG);
    return 1;
}

// The viewer receives text unchanged; only the log copy is masked. A null text returns -1 and
// sends nothing.
int rtspRespond(RTSP_REQUEST_CTX *ctx, const char *text)
{
    if (!text)
        return -1;
    // Answers quote the request's URL (Content-Base, RTP-Info), and a viewer
    // may have put its user and password in it.
    static char masked[RTSP_SDP_MAX + 1024];
    zur_mask_credentials(text, masked, sizeof(masked));
    dbgmsg("respondStr = %s\n", masked);
    return rtspConnSend(ctx->resp, text, (int)strlen(text));
}

int rtspMethodOptions(RTSP_REQUEST_CTX *ctx)
{
    return rtspRespond(ctx, handleCmd_OPTIONS(ctx->cseq));
}

int rtspMethodDescribe(RTSP_REQUEST_CTX *ctx)
{
    RTSP_CLIENT_INFO *s = ctx->session;
    // Comes before the other checks, so a viewer without valid credentials gets only the challenge
    // and learns nothing about the stream or its options.
    if (verifyAuthorization(ctx) != 0) {
        // Not logged: the challenge carries the connection's nonce.
        const char *challenge = handelCmd_authentication(s, ctx->cseq);
        dbgmsg("respondStr = RTSP/1.0 401 Unauthorized (Digest challenge)\n");
        rtspConnSend(ctx->resp, challenge, (int)strlen(challenge));
        return 0;
    }
    if (checkRequireBackchannel(ctx->request)) {
        rtspRespond(ctx, handelCmd_onvifUnsupportBackchannel(ctx->cseq));
        return 0;
    }
    int r = getIpcamSdpFunc(ctx->url, s);
    const char *answer = nullptr;
    // getIpcamSdpFunc fills the session's media descriptions, which handleCmd_DESCRIBE then reads,
    // so this order is fixed. A failure of either ends in the same 404.
    if (r >= 0) {
        snprintf(s->rtpsUrl, sizeof(s->rtpsUrl), "%s", ctx->url);
        answer = handleCmd_DESCRIBE(ctx);
    }
    if (r < 0 || !answer) {
        char masked[RTSP_URL_LEN + 64];
        zur_mask_url(ctx->url, masked, sizeof(masked));
        errmsg("Get SDP failed (%s) ret %d\n", masked, r);
        rtspRespond(ctx, handleCmd_notFound(ctx->cseq));
        // The answer is queued before the close, which waits for it to go out.
        rtspEndSessionOnError(s, ctx->conn);
        return 0;
    }
    return rtspRespond(ctx, answer);
}

int rtspMethodTeardown(RTSP_REQUEST_CTX *ctx)
{
    RTSP_CLIENT_INFO *s = ctx->session;
    // Queued before the session is closed, while the response connection is still attached to it.
    rtspRespond(ctx, handleCmd_TEARDOWN(ctx->cseq));
    // A tunnelled session is closed directly even if it is multicasting; other multicast viewers
    // leave through their own connection.
    if (s->isOverHttp || !s->isMulticasting)
        closeServerMediaSession(s);
    else
        closeMulticastClient(s, ctx->conn);
    return 0;
}

int rtspMethodSetParameter(RTSP_REQUEST_CTX *ctx)
{
    return rtspRespond(ctx, handleCmd_SET_PARAMETER(ctx->cseq, sessionNumberOf(ctx)));
}

int rtspMethodGetParameter(RTSP_REQUEST_CTX *ctx)
{
    return rtspRespond(ctx, handleCmd_GET_PARAMETER(ctx->cseq, sessionNumberOf(ctx)));
}

// Returns -1 only when a needed session cannot be opened. A handler's own result is dropped, and
// bad requests still return 0 after their 400 answer.
int rtspCommandHandler(uv_socket conn, const char *request, int length)
{
    static char text[RTSP_REQUEST_MAX + 1];
    static char masked[RTSP_REQUEST_MAX + 1];
    if (!request || length <= 0)
        return 0;
    // 65536 + 16384 = 81920 bytes is the most that is copied; the arrays have one byte more for
    // the NUL.
    if (length > RTSP_REQUEST_MAX)
        length = RTSP_REQUEST_MAX;
    memcpy(text, request, (size_t)length);
    text[length] = '\0';
    zur_mask_credentials(text, masked, sizeof(masked));
    printf("RTSP Command Data (%d bytes):\n%s\n", length, masked);

    RTSP_REQUEST_CTX ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.conn = conn;
    ctx.session = rtspConnSession(conn);
    // The answer to a tunnelled request leaves on another connection than the one it came in on. A
    // session opened further down does not change this choice, so its first answer goes to conn.
    ctx.resp = (ctx.session && ctx.session->isOverHttp) ? ctx.session->responseSocket : conn;
    ctx.request = text;
    ctx.length = length;
    ctx.method = parseRTSPRequestString(text, length, ctx.url, ctx.cseq);
    dbgmsg("rtspMethod : %d\n", ctx.method);
    const RTSP_METHOD_ENTRY *entry = nullptr;
    // The loop ends before the closing row, so the -1 of a failed parse matches no entry although
    // that row also holds -1.
    for (const RTSP_METHOD_ENTRY *e = gRtspMethodTable; e->name; e++) {
        if (e->method == ctx.method)
            entry = e;
    }
    if (!entry) {
        dbgmsg("RTSP unknow method\n");
        rtspRespond(&ctx, handleCmd_bad());
        return 0;
    }
    // OPTIONS and the keep-alives are answered without a session: a
    // connection that sends only those holds no slot of the table.
    if (!ctx.session && entry->needsSession) {
        ctx.session = rtspConnOpenSession(conn);
        if (!ctx.session)
            return -1;
    }
    entry->handler(&ctx);
    return 0;
}
