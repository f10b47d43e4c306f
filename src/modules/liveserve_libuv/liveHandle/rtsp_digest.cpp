// Digest authentication of DESCRIBE (RFC 2617). Each session (connection)
// keeps the nonce of its own last challenge, so logins on other connections
// do not cancel it. No Digest value or password is ever logged.
#include <md5.h>
#include <strings.h>
#include <sys/random.h>

#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "liveHandle/rtsp_headers.h"
#include "liveHandle/rtsp_request.h"
#include "lvsv_media.h"
#include "zur_clock.h"

// Builds the 401 challenge for a request and checks the Digest login that answers it.
// handelCmd_authentication makes a nonce, stores it in the session and puts it in the response.
// The next request goes through verifyAuthorization, which matches nonce, realm and uri first and
// then recomputes the MD5 response from the account's password. The session's rtspNonce links the
// two steps, so a login can succeed only after a challenge on the same session.
static uint32_t gNonceCounter;

void set_random_nonce(char *out)
{
    int64_t us = zur_wall_us();
    uint8_t seed[28];
    // Seconds, microseconds and the counter fill the first 12 bytes; the counter keeps two nonces
    // of the same microsecond apart.
    int32_t words[3] = {(int32_t)(us / 1000000), (int32_t)(us % 1000000), (int32_t)++gNonceCounter};
    memcpy(seed, words, sizeof(words));
    // The clock and the counter alone would let a nonce be guessed.
    if (getrandom(seed + 12, 16, GRND_NONBLOCK) != 16)
        memset(seed + 12, 0, 16);
    MD5Data(seed, sizeof(seed), out);
}

// Hashes the parts with a colon between them into 32 hex digits and a NUL. An empty part keeps its
// colon: user, realm and an empty password are hashed as "user:realm:".
static void md5Join(char out[MD5_DIGEST_STRING_LENGTH], const char *const *parts, int n)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    for (int i = 0; i < n; i++) {
        if (i)
            MD5Update(&ctx, (const uint8_t *)":", 1);
        MD5Update(&ctx, (const uint8_t *)parts[i], strlen(parts[i]));
    }
    MD5End(&ctx, out);
}

// Returns 0 when response matches the hash computed here, -1 otherwise. methodName and uri must be
// the ones the client hashed, or ha2 differs.
int compute_digest_response(const char *methodName, const char *user, const char *realm, const char *password,
                            const char *uri, const char *nonce, const char *qop, const char *nc,
                            const char *cnonce, const char *response)
{
    char ha1[MD5_DIGEST_STRING_LENGTH], ha2[MD5_DIGEST_STRING_LENGTH], expected[MD5_DIGEST_STRING_LENGTH];
    const char *a1[] = {user, realm, password};
    const char *a2[] = {methodName, uri};
    md5Join(ha1, a1, 3);
    md5Join(ha2, a2, 2);
    // With a qop, six parts are hashed, including nc and cnonce; without one, the older three-part
    // form is used.
    if (qop && qop[0]) {
        const char *r[] = {ha1, nonce, nc ? nc : "", cnonce ? cnonce : "", qop, ha2};
        md5Join(expected, r, 6);
    } else {
        const char *r[] = {ha1, nonce, ha2};
        md5Join(expected, r, 3);
    }
    // The length is checked first, so a shortened response cannot pass as a matching prefix.
    if (!response || strlen(response) != RTSP_DIGEST_HEX_LEN)
        return -1;
    return strncasecmp(expected, response, RTSP_DIGEST_HEX_LEN) == 0 ? 0 : -1;
}

// The path of a URL (from the first '/' behind "scheme://host"), or the text itself.
static const char *urlPathOf(const char *url)
{
    const char *p = strstr(url, "://");
    if (!p)
        return url;
    const char *slash = strchr(p + 3, '/');
    return slash ? slash : "/";
}

// The uri a viewer quotes must name the URL of the request: the whole URL,
// or its path.
static int uriNamesRequest(const char *uri, const char *url)
{
    if (strcmp(uri, url) == 0)
        return 1;
    return uri[0] == '/' && strcmp(uri, urlPathOf(url)) == 0;
}

int rtsp_parse_digest_authentication(RTSP_CLIENT_INFO *session, const char *methodName, const char *request,
                                     int size, const char *url)
{
    // Static, so each call overwrites the fields of the last one; they are valid only during this
    // call.
    static RTSP_DIGEST_AUTH auth;
    if (rtspParseDigestAuthorization(request, size, &auth) != 0) {
        dbgmsg("no usable Digest authorization in the request\n");
        return -1;
    }
    if (strlen(auth.username) > 63) {
        dbgmsg("Digest user name too long\n");
        return -1;
    }
    // An empty stored nonce means no challenge was sent yet. Without this test an empty nonce in
    // the request would compare equal.
    if (!session->rtspNonce[0] || strcmp(auth.nonce, session->rtspNonce) != 0) {
        dbgmsg("Digest nonce is not this connection's current one\n");
        return -1;
    }
    if (strcmp(auth.realm, RTSP_SDP_SESSION_NAME) != 0) {
        dbgmsg("Digest realm is not the server's\n");
        return -1;
    }
    if (!uriNamesRequest(auth.uri, url)) {
        dbgmsg("Digest uri does not name the request's URL\n");
        return -1;
    }
    char password[RTSP_USER_PASS_LEN];
    password[0] = '\0';
    int r = getipcamAuthFunc(auth.username, password);
    if (r < 0)
        return -1;
    if (r == 1)
        password[0] = '\0';  // an account without a password
    int ok = compute_digest_response(methodName, auth.username, auth.realm, password, auth.uri, auth.nonce, auth.qop,
                                     auth.nc, auth.cnonce, auth.response);
    memset(password, 0, sizeof(password));
    if (ok != 0)
        dbgmsg("Digest response of user %s does not match\n", auth.username);
    return ok;
}

int verifyAuthorization(RTSP_REQUEST_CTX *ctx)
{
    if (getipcamAuthFunc(nullptr, nullptr) == 0)
        return 0;  // no account in use: open access
    if (!ctx->session)
        return 1;
    // The name goes into the hash, so it must be that of the request's method; DESCRIBE stands in
    // when the table has no entry.
    const char *name = "DESCRIBE";
    for (const RTSP_METHOD_ENTRY *e = gRtspMethodTable; e->name; e++) {
        if (e->method == ctx->method)
            name = e->name;
    }
    return rtsp_parse_digest_authentication(ctx->session, name, ctx->request, ctx->length, ctx->url) == 0 ? 0 : 1;
}

// The returned text lies in the shared gResponseBuffer, so it must be sent before another response
// is built there. A new challenge replaces the session's nonce, and an answer to the earlier one
// then fails.
const char *handelCmd_authentication(RTSP_CLIENT_INFO *session, const char *cseq)
{
    char nonce[MD5_DIGEST_STRING_LENGTH];
    set_random_nonce(nonce);
    if (session)
        snprintf(session->rtspNonce, sizeof(session->rtspNonce), "%s", nonce);
    dbgmsg("generate nonce for session %s\n", session ? session->sessionId : "-");
    snprintf(gResponseBuffer, sizeof(gResponseBuffer),
             "RTSP/1.0 401 Unauthorized\r\nCSeq: %s\r\n%sWWW-Authenticate: Digest realm=\"%s\", nonce=\"%s\"\r\n\r\n",
             cseq, dateHeader(), RTSP_SDP_SESSION_NAME, nonce);
    return gResponseBuffer;
}
