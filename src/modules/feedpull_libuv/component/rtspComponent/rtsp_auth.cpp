// Authentication challenges and the Digest response (RFC 2617, no qop). The
// challenge walker and the MD5 join also serve the module's HTTP clients.
#include <md5.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "rtspc_text.h"

namespace {

void md5Piece(MD5_CTX *ctx, const char *s)
{
    MD5Update(ctx, (const uint8_t *)s, strlen(s));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isTokenChar(char c)
{
    return c > ' ' && c != 0x7f && !strchr("()<>@,;:\\\"/[]?={}", c);
}

// The realm and nonce of an RTSP challenge, by their exact names.
void takeRtspParam(void *ctx, const char *name, size_t nameLen, const char *value, size_t valueLen)
{
    RTSP_PARA *para = static_cast<RTSP_PARA *>(ctx);
    if (nameLen == 5 && strncasecmp(name, "realm", 5) == 0)
        librtspc_TakeAuthValue(para->realm, sizeof para->realm, "realm", value, valueLen);
    else if (nameLen == 5 && strncasecmp(name, "nonce", 5) == 0)
        librtspc_TakeAuthValue(para->nonce, sizeof para->nonce, "nonce", value, valueLen);
}

}  // namespace

void librtspc_Md5Join(char *out, const char *const *parts, int n)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    for (int i = 0; i < n; i++) {
        if (i)
            md5Piece(&ctx, ":");
        md5Piece(&ctx, parts[i]);
    }
    MD5End(&ctx, out);
}

int librtspc_TakeAuthValue(char *field, size_t size, const char *name, const char *value, size_t n)
{
    // A cut realm or nonce could only give a wrong response.
    if (n >= size) {
        warnmsg("challenge %s of %zu characters refused\n", name, n);
        return -1;
    }
    memcpy(field, value, n);
    field[n] = '\0';
    return 0;
}

int compute_digest_response(const char *method, const char *username, const char *realm, const char *password,
                            const char *uri, const char *nonce, char *response)
{
    if (!method || !username || !realm || !password || !uri || !nonce || !response)
        return 1;
    char ha1[MD5_DIGEST_STRING_LENGTH], ha2[MD5_DIGEST_STRING_LENGTH], result[MD5_DIGEST_STRING_LENGTH];
    const char *a1[] = {username, realm, password};
    const char *a2[] = {method, uri};
    librtspc_Md5Join(ha1, a1, 3);
    librtspc_Md5Join(ha2, a2, 2);
    const char *r[] = {ha1, nonce, ha2};
    librtspc_Md5Join(result, r, 3);
    memcpy(response, result, sizeof result);
    memset(ha1, 0, sizeof ha1);
    return 0;
}

// The challenge's parameters are name=token or name="quoted, string" pairs
// separated by commas. The text ends at its first line end or where a
// further challenge begins ("..., Basic realm=...").
int librtspc_ForEachAuthParam(const char *challenge, librtspc_auth_param_func take, void *ctx)
{
    if (!challenge || !take)
        return 1;
    const char *p = challenge;
    for (;;) {
        while (isBlank(*p) || *p == ',')
            p++;
        if (!*p || *p == '\r' || *p == '\n')
            break;
        const char *name = p;
        while (isTokenChar(*p))
            p++;
        size_t nameLen = (size_t)(p - name);
        const char *afterName = p;
        while (isBlank(*p))
            p++;
        if (*p != '=') {
            // A scheme word starts the next challenge; anything else is malformed.
            if (nameLen == 0 || afterName == p) {
                const char *eol = name + strcspn(name, "\r\n");
                dbgmsg("Invalud response %.*s\n", (int)(eol - name), name);
            }
            break;
        }
        p++;
        while (isBlank(*p))
            p++;
        const char *value = p;
        size_t valueLen;
        if (*p == '"') {
            value = ++p;
            while (*p && *p != '"' && *p != '\r' && *p != '\n') {
                if (*p == '\\' && p[1] && p[1] != '\r' && p[1] != '\n')
                    p++;
                p++;
            }
            if (*p != '"') {
                dbgmsg("Invalud response %.*s\n", (int)(p - name), name);
                break;
            }
            valueLen = (size_t)(p - value);
            p++;
        } else {
            while (isTokenChar(*p))
                p++;
            valueLen = (size_t)(p - value);
        }
        take(ctx, name, nameLen, value, valueLen);
        while (isBlank(*p))
            p++;
        if (*p && *p != ',' && *p != '\r' && *p != '\n') {
            const char *eol = p + strcspn(p, "\r\n");
            dbgmsg("Invalud response %.*s\n", (int)(eol - name), name);
            break;
        }
    }
    return 1;
}

int librtspc_RtspGetAuthenticate(const char *challenge, RTSP_PARA *para)
{
    if (!challenge || !para)
        return 1;
    return librtspc_ForEachAuthParam(challenge, takeRtspParam, para);
}
