// The HTTP text layer shared by the live-stream client and the two-way-audio
// uploader, and the live-stream client's request and response head.
#include "http_command.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "base64.h"
#include "brevantis.h"
#include "cred_mask.h"
#include "libhttp.h"
#include "rtspc_text.h"

namespace {

// Requests sent with libhttp_write go through this pointer, which is shared by the whole process.
libhttp_writer g_writer = socketWrite;

// Case is ignored, as HTTP header names require. A line shorter than the prefix does not match.
int startsWith(const char *line, const char *prefix)
{
    return strncasecmp(line, prefix, strlen(prefix)) == 0;
}

// Called for each parameter of a Digest challenge; stores the value in the scan's buffer for
// realm, nonce or qop and ignores other names.
void takeDigestParam(void *ctx, const char *name, size_t nameLen, const char *value, size_t valueLen)
{
    const LIBHTTP_HEAD_SCAN *scan = static_cast<const LIBHTTP_HEAD_SCAN *>(ctx);
    char key[32];
    // Names are short; a longer one names nothing this client keeps.
    if (nameLen >= sizeof key)
        return;
    // The name comes with a length, so it is copied and terminated for strstr. Up to 31 characters
    // fit.
    memcpy(key, name, nameLen);
    key[nameLen] = '\0';
    struct {
        const char *word;
        char *field;
        size_t size;
    } slots[3] = {{"realm", scan->realm, scan->realmSize},
                  {"nonce", scan->nonce, scan->nonceSize},
                  {"qop", scan->qop, scan->qopSize}};
    for (auto &s : slots) {
        // The word may stand anywhere in the name, and the first slot that matches ends the
        // search.
        if (!strstr(key, s.word))
            continue;
        // A NULL field or zero size means the caller does not want this value. libhttp_headScan
        // leaves qop that way.
        if (s.field && s.size > 0 && librtspc_TakeAuthValue(s.field, s.size, s.word, value, valueLen) == 0)
            dbgmsg("got %s : %s\n", s.word, s.field);
        return;
    }
}

}  // namespace

// The zeroed members are switched off: no needAuth flag, no qop, and a status code that does not
// decide the result. Callers turn on what they need afterwards.
LIBHTTP_HEAD_SCAN libhttp_headScan(int *errorCode, char *realm, size_t realmSize, char *nonce, size_t nonceSize)
{
    LIBHTTP_HEAD_SCAN scan;
    memset(&scan, 0, sizeof scan);
    scan.errorCode = errorCode;
    scan.authLogLevel = LOG_LEVEL_INFO;
    scan.realm = realm;
    scan.realmSize = realmSize;
    scan.nonce = nonce;
    scan.nonceSize = nonceSize;
    return scan;
}

// Returns the head's length with its blank line, 0 while more bytes are needed, or -1 when
// LIBHTTP_MAX_HEAD bytes hold no end. out needs room for LIBHTTP_MAX_HEAD + 1 bytes.
int libhttp_takeHead(const char *buf, int len, char *out)
{
    if (!buf || len <= 0)
        return 0;
    // Searching only this window keeps the copy within out, however much body follows the head.
    int window = len < LIBHTTP_MAX_HEAD ? len : LIBHTTP_MAX_HEAD;
    const char *end = static_cast<const char *>(memmem(buf, (size_t)window, "\r\n\r\n", 4));
    if (!end)
        return len >= LIBHTTP_MAX_HEAD ? -1 : 0;
    // For "HTTP/1.1 200 OK\r\n\r\n" the end is found at 15, so n is 19 and the body starts at buf
    // + 19.
    int n = (int)(end - buf) + 4;
    memcpy(out, buf, (size_t)n);
    out[n] = '\0';
    return n;
}

// "HTTP/1.1 401 Unauthorized" builds 4, 40, 401. A line without a space or without digits after it
// gives 0, which libhttp_scanHead does not count as a failure.
int libhttp_HttpGetErrorCode(const char *line)
{
    if (!line)
        return 0;
    const char *p = strchr(line, ' ');
    if (!p)
        return 0;
    while (*p == ' ' || *p == '\t')
        p++;
    int code = 0;
    // Status codes have three digits; more are not a status code.
    for (int i = 0; i < 3 && *p >= '0' && *p <= '9'; i++, p++)
        code = code * 10 + (*p - '0');
    return code;
}

int libhttp_HttpGetAuthenticateDigest(const char *challenge, const LIBHTTP_HEAD_SCAN *scan)
{
    // The cast only fits the void * context. takeDigestParam turns it back to const and writes
    // through the buffers it points to.
    if (challenge && scan)
        librtspc_ForEachAuthParam(challenge, takeDigestParam, const_cast<LIBHTTP_HEAD_SCAN *>(scan));
    return 0;
}

// Later lines overrule earlier ones. With statusDecides set, a 401 status line first gives
// LIBHTTP_ERR_CMD_GET_FAIL, then its challenge line replaces that with the Digest or Basic result.
// If both challenges are present, the last one wins.
int libhttp_scanHead(const char *head, const LIBHTTP_HEAD_SCAN *scan)
{
    if (!head || !scan)
        return -1;
    char copy[LIBHTTP_MAX_HEAD + 1];
    // strtok_r writes into the text it splits, so it works on a copy. A head from libhttp_takeHead
    // fits whole.
    snprintf(copy, sizeof copy, "%s", head);
    int result = LIBHTTP_ERR_OK;
    int lines = 0;
    char *save = NULL;
    // strtok_r skips runs of separators, so empty lines never appear and do not count towards the
    // limit.
    for (char *line = strtok_r(copy, "\r\n", &save); line && lines < MAX_HTTP_RESPOND_NUM;
         line = strtok_r(NULL, "\r\n", &save), lines++) {
        if (startsWith(line, "HTTP/1.0 ") || startsWith(line, "HTTP/1.1 ")) {
            int code = libhttp_HttpGetErrorCode(line);
            if (scan->errorCode)
                *scan->errorCode = code;
            infomsg("error_code = %d\n", code);
            // Without statusDecides the code is only reported through errorCode.
            if (scan->statusDecides && code >= 400)
                result = LIBHTTP_ERR_CMD_GET_FAIL;
        } else if (startsWith(line, "WWW-Authenticate: Digest ")) {
            if (scan->needAuth)
                *scan->needAuth = 1;
            libhttp_HttpGetAuthenticateDigest(line + strlen("WWW-Authenticate: Digest "), scan);
            __sendDbgLog(scan->authLogLevel, __FILE__, __func__, __LINE__, "need Digest Authenticate\n");
            result = LIBHTTP_ERR_CMD_NEED_AUTH_DIGEST;
        } else if (startsWith(line, "WWW-Authenticate: Basic ")) {
            if (scan->needAuth)
                *scan->needAuth = 1;
            __sendDbgLog(scan->authLogLevel, __FILE__, __func__, __LINE__, "need Basic Authenticate\n");
            result = LIBHTTP_ERR_CMD_NEED_AUTH_BASIC;
        } else if (strstr(line, "Invalid Operation")) {
            infomsg("Invalid Operation\n");
            result = LIBHTTP_ERR_CMD_INVALID_OPERATION;
        }
    }
    return result;
}

// A NULL name or password counts as empty. "user:pass" becomes "dXNlcjpwYXNz". The longest input,
// 129 characters, gives 172 plus the terminator, and out must hold that.
void libhttp_basicCredentials(const char *username, const char *password, char *out)
{
    char plain[64 + 64 + 2];
    snprintf(plain, sizeof plain, "%s:%s", username ? username : "", password ? password : "");
    base64_encode((const unsigned char *)plain, (int)strlen(plain), out);
    memset(plain, 0, sizeof plain);
}

void libhttp_setWriter(libhttp_writer writer)
{
    g_writer = writer ? writer : socketWrite;
}

int libhttp_write(uv_socket s, const void *data, int len)
{
    return g_writer(s, data, len);
}

// The owner is attached before connecting, so the callback can find it through libhttp_owner. NULL
// means no socket is left open.
uv_socket libhttp_connect(const char *ip, int port, void *owner, connect_callback cb)
{
    uv_socket s = createSocket(SOCKET_TYPE_TCP);
    if (!s)
        return NULL;
    socketSetData(s, owner);
    if (socketConnect(s, ip, port, cb) != 0) {
        // The owner is detached before closing, so a callback that still comes finds none.
        socketSetData(s, NULL);
        closeSocket(s);
        return NULL;
    }
    return s;
}

// Safe to repeat, since the slot is NULL afterwards. Clearing the owner first tells libhttp_owner
// that the client has let go of this socket.
void libhttp_close(uv_socket *slot)
{
    if (!*slot)
        return;
    socketSetData(*slot, NULL);
    closeSocket(*slot);
    *slot = NULL;
}

// For use at the start of a socket callback. On NULL the socket has been closed here and the
// callback must not go on with it.
void *libhttp_owner(uv_socket s)
{
    void *owner = socketGetData(s);
    if (!owner)
        closeSocket(s);
    return owner;
}

// A timer already in the slot is kept with its owner and callback, so repeated calls do not stack
// timers.
int libhttp_ticks(uv_timer *slot, void *owner, timer_callback cb, unsigned eid)
{
    if (*slot)
        return 0;
    *slot = newTimer(cb, LIBHTTP_TICK_MS, LIBHTTP_TICK_MS);
    if (!*slot) {
        errmsg("no timer for the http client of eid %u\n", eid);
        return -1;
    }
    timerSetData(*slot, owner);
    return 0;
}

void libhttp_stopTicks(uv_timer *slot)
{
    if (!*slot)
        return;
    // Detached before deletion, in the same order as libhttp_close.
    timerSetData(*slot, NULL);
    deleteTimer(*slot);
    *slot = NULL;
}

// Copies the request line by line and leaves out the Authorization line, so the credentials stay
// out of the log.
void libhttp_logRequest(int command, const char *request)
{
    char shown[LIBHTTP_REQUEST_LEN];
    size_t n = 0;
    for (const char *line = request; line && *line;) {
        const char *next = strchr(line, '\n');
        size_t len = next ? (size_t)(next - line) + 1 : strlen(line);
        if (!startsWith(line, "Authorization:")) {
            // One byte stays reserved for the terminator. Once shown is full, take is 0 and the
            // rest is dropped.
            size_t take = len < sizeof shown - 1 - n ? len : sizeof shown - 1 - n;
            memcpy(shown + n, line, take);
            n += take;
        }
        line += len;
    }
    shown[n] = '\0';
    dbgmsg("SEND HTTP COMMAND(%d) : \n", command);
    dbgmsg("%s\n", shown);
}

// ---- the live-stream client's request and response ----------------------------

int libhttp_httpSendCommand(LIBHTTP_INFO_STRU *info)
{
    libhttp::HTTP_PARA *p = &info->httpPara;
    char basic[LIBHTTP_BASIC_LEN];
    libhttp_basicCredentials(p->username, p->password, basic);
    char req[LIBHTTP_REQUEST_LEN];
    // The cameras take Basic only, always sent: this is their protocol.
    int n = snprintf(req, sizeof req,
                     "GET %s HTTP/1.1\r\nHost: %s\r\nConnection: keep-alive\r\nAuthorization: Basic %s\r\n"
                     "User-Agent: %s\r\n\r\n",
                     p->path, p->ip_addr, basic, p->agent);
    memset(basic, 0, sizeof basic);
    // snprintf returns the length it needed, so a value at or above the size means the text was
    // cut. A cut request is not sent.
    if (n < 0 || n >= (int)sizeof req) {
        memset(req, 0, sizeof req);
        errmsg("request for eid %u too long\n", info->dwEID);
        return -1;
    }
    libhttp_logRequest(p->cSeq, req);
    int r = libhttp_write(p->socket_fd, req, n);
    memset(req, 0, sizeof req);
    return r;
}

// Keeps realm and nonce but not qop. A 404 without a challenge gives LIBHTTP_ERR_CMD_GET_FAIL.
int libhttp_ParseGetStreamRespond(const char *head, libhttp::HTTP_PARA *para)
{
    if (!head || !para)
        return -1;
    LIBHTTP_HEAD_SCAN scan =
        libhttp_headScan(&para->error_code, para->realm, sizeof para->realm, para->nonce, sizeof para->nonce);
    // The scan only ever sets this flag to 1; a head without a challenge leaves its old value.
    scan.needAuth = &para->need_auth;
    scan.statusDecides = 1;
    return libhttp_scanHead(head, &scan);
}
