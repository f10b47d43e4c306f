// The uploader's requests (the probe, the PSIA and CGI uploads), their
// Basic and Digest lines, and the probe answers' heads.
#include <md5.h>
#include <sys/random.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "libtwa.h"
#include "rtspc_text.h"
#include "zur_clock.h"

namespace {

// A request text cut, never overrun, when it outgrows its buffer.
struct Text {
    char *buf;
    int len;
    // Stays set once a piece did not fit, so the builder can append freely and test for overflow
    // once at the end.
    int cut;
};

__attribute__((format(printf, 2, 3))) void add(Text *t, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(t->buf + t->len, (size_t)(LIBHTTP_REQUEST_LEN - t->len), fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole piece needs without its NUL, so a result equal to the
    // space left is already a cut: with 10 bytes left, a 10-character piece stores only 9.
    if (n < 0 || n >= LIBHTTP_REQUEST_LEN - t->len) {
        t->cut = 1;
        t->len = LIBHTTP_REQUEST_LEN - 1;
        return;
    }
    t->len += n;
}

// A fresh client nonce for each Digest request: 16 random bytes as 32 hex
// digits, so no answer serves for another request.
void freshCnonce(char *out, size_t size)
{
    static uint32_t counter;
    uint8_t raw[16];
    // The call must not block the loop thread, so a failed or short read falls through to the hash
    // below.
    if (getrandom(raw, sizeof raw, GRND_NONBLOCK) != (ssize_t)sizeof raw) {
        // Never a fixed text: the clock, a counter and the last nonce, hashed.
        int64_t words[2] = {zur_wall_us(), (int64_t)++counter};
        MD5_CTX ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, reinterpret_cast<const uint8_t *>(words), sizeof words);
        MD5Update(&ctx, reinterpret_cast<const uint8_t *>(out), strnlen(out, size));
        MD5Final(raw, &ctx);
    }
    // The bound keeps room for two digits and the NUL. Each NUL is overwritten by the next pair,
    // and the last one ends the text.
    for (size_t i = 0; i < sizeof raw && 2 * i + 2 < size; i++)
        snprintf(out + 2 * i, 3, "%02x", raw[i]);
}

void addAuthorization(Text *t, LIBTWA_INFO_STRU *info, const char *method, const char *uri)
{
    libtwa::HTTP_PARA *p = &info->httpPara;
    if (p->auth_type == HTTP_AUTH_BASIC) {
        char basic[LIBHTTP_BASIC_LEN];
        libhttp_basicCredentials(p->username, p->password, basic);
        add(t, "Authorization: Basic %s\r\n", basic);
        memset(basic, 0, sizeof basic);
        return;
    }
    if (p->auth_type != HTTP_AUTH_DIGEST)
        return;
    // Has to run before the line is formatted, because it fills response and, with qop, a new
    // cnonce. The uri must be the one in the request line, since it is part of the hash.
    http_digest_response(p, method, uri);
    // The same test as in http_digest_response, so the fields sent match the form that was hashed.
    if (libtwa_qopHasAuth(p->qop))
        add(t,
            "Authorization: Digest username=\"%s\",realm=\"%s\",nonce=\"%s\",uri=\"%s\",cnonce=\"%s\",nc=%08x,"
            "response=\"%s\",qop=\"%s\"\r\n",
            p->username, p->realm, p->nonce, uri, p->cnonce, (unsigned)p->cSeq, p->response, "auth");
    else
        add(t, "Authorization: Digest username=\"%s\",realm=\"%s\",nonce=\"%s\",uri=\"%s\",response=\"%s\"\r\n",
            p->username, p->realm, p->nonce, uri, p->response);
}

}  // namespace

int libtwa_qopHasAuth(const char *qop)
{
    // The list is comma-separated tokens: "auth" itself, not "auth-int".
    for (const char *p = qop; p && *p;) {
        while (*p == ' ' || *p == '\t' || *p == ',')
            p++;
        const char *end = p;
        while (*end && *end != ',' && *end != ' ' && *end != '\t')
            end++;
        // The length is compared first, so a longer token with the same start is refused: in
        // "auth-int,auth" the first token has 8 characters and fails, the second has 4 and
        // matches.
        if (end - p == 4 && strncmp(p, "auth", 4) == 0)
            return 1;
        p = end;
    }
    return 0;
}

int http_digest_response(libtwa::HTTP_PARA *p, const char *method, const char *uri)
{
    char ha1[MD5_DIGEST_STRING_LENGTH], ha2[MD5_DIGEST_STRING_LENGTH];
    const char *a1[] = {p->username, p->realm, p->password};
    const char *a2[] = {method, uri};
    librtspc_Md5Join(ha1, a1, 3);
    librtspc_Md5Join(ha2, a2, 2);
    if (libtwa_qopHasAuth(p->qop)) {
        freshCnonce(p->cnonce, sizeof p->cnonce);
        char nc[16];
        // The hash and the header line must carry the same count text. Both print cSeq as eight
        // hex digits, so a cSeq of 2 is 00000002 in each, and cSeq must not change between them.
        snprintf(nc, sizeof nc, "%08x", (unsigned)p->cSeq);
        const char *r[] = {ha1, p->nonce, nc, p->cnonce, "auth", ha2};
        librtspc_Md5Join(p->response, r, 6);
    } else {
        const char *r[] = {ha1, p->nonce, ha2};
        librtspc_Md5Join(p->response, r, 3);
    }
    // This hash stands in for the password within its realm, so it is not left on the stack.
    memset(ha1, 0, sizeof ha1);
    return 0;
}

int libtwa_buildCommand(LIBTWA_INFO_STRU *info, int command, char *out)
{
    libtwa::HTTP_PARA *p = &info->httpPara;
    Text t = {out, 0, 0};
    out[0] = '\0';
    switch (command) {
    case HTTP_CMD_GET_STREAM:
        add(&t, "GET %s HTTP/1.1\r\nHost: %s\r\nConnection: keep-alive\r\n", "/", p->ip_addr);
        addAuthorization(&t, info, "GET", "/");
        add(&t, "User-Agent: %s\r\n\r\n", p->agent);
        break;
    case HTTP_CMD_PUT_TWOWAY_AUDIO:
        add(&t, "PUT %s HTTP/1.1\r\n", p->path);
        addAuthorization(&t, info, "PUT", p->path);
        // The empty line ends the head only. The body is the audio written later on the same
        // connection, counted against this declared length.
        add(&t, "Content-Type:application/octet-stream\r\nContent-Length: %d\r\n\r\n", TWA_UPLOAD_LENGTH);
        break;
    case HTTP_CMD_POST_TWOWAY_AUDIO:
        add(&t, "POST %s HTTP/1.1\r\n", p->path);
        addAuthorization(&t, info, "POST", p->path);
        add(&t, "Content-Type:audio/basic\r\nContent-Length: %d\r\n\r\n", TWA_UPLOAD_LENGTH);
        break;
    default:
        printf("unknow HTTP command...%d\n", command);
        return -1;
    }
    // Checked once for all the pieces above: a request that lost its end is refused here, never
    // sent in part.
    if (t.cut) {
        errmsg("request %d for eid %u does not fit %d bytes\n", command, info->dwEID, LIBHTTP_REQUEST_LEN);
        return -1;
    }
    return t.len;
}

int libtwa_httpSendCommand(LIBTWA_INFO_STRU *info, int command)
{
    char req[LIBHTTP_REQUEST_LEN];
    int n = libtwa_buildCommand(info, command, req);
    int r = -1;
    if (n > 0) {
        libhttp_logRequest(command, req);
        r = libhttp_write(info->httpPara.socket_fd, req, n);
    }
    // The text may hold credentials, so it is wiped whether or not the request was built and
    // written.
    memset(req, 0, sizeof req);
    return r;
}

int libtwa_HttpGetErrorCode(const char *line)
{
    return libhttp_HttpGetErrorCode(line);
}

namespace {

LIBHTTP_HEAD_SCAN scanOf(libtwa::HTTP_PARA *p)
{
    // The scan is set up over the record's own fields and their sizes, so what a head yields is
    // there for the next request's Authorization line. The qop field is not among the arguments
    // and is added separately.
    LIBHTTP_HEAD_SCAN scan = libhttp_headScan(&p->error_code, p->realm, sizeof p->realm, p->nonce, sizeof p->nonce);
    scan.qop = p->qop;
    scan.qopSize = sizeof p->qop;
    return scan;
}

}  // namespace

int libtwa_HttpGetAuthenticateDigest(const char *challenge, libtwa::HTTP_PARA *p)
{
    LIBHTTP_HEAD_SCAN scan = scanOf(p);
    return libhttp_HttpGetAuthenticateDigest(challenge, &scan);
}

int libtwa_ParsePutTwoWayAudioRespond(const char *head, libtwa::HTTP_PARA *p)
{
    if (!head || !p)
        return -1;
    dbgmsg("RESPONSE:\n%s\n", head);
    LIBHTTP_HEAD_SCAN scan = scanOf(p);
    return libhttp_scanHead(head, &scan);
}
