// Authentication challenges and the Digest response (RFC 2617, no qop).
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

// MD5 of "a:b[:c]" as 32 lower-case hexadecimal digits.
void md5Hex(char out[MD5_DIGEST_STRING_LENGTH], const char *a, const char *b, const char *c)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    md5Piece(&ctx, a);
    md5Piece(&ctx, ":");
    md5Piece(&ctx, b);
    if (c) {
        md5Piece(&ctx, ":");
        md5Piece(&ctx, c);
    }
    MD5End(&ctx, out);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isTokenChar(char c)
{
    return c > ' ' && c != 0x7f && !strchr("()<>@,;:\\\"/[]?={}", c);
}

// Stores a challenge value; one that does not fit is refused, since a cut
// realm or nonce could only give a wrong response.
void takeValue(char *field, size_t size, const char *name, const char *v, size_t n)
{
    if (n >= size) {
        warnmsg("challenge %s of %zu characters refused\n", name, n);
        return;
    }
    memcpy(field, v, n);
    field[n] = '\0';
}

}  // namespace

int compute_digest_response(const char *method, const char *username, const char *realm, const char *password,
                            const char *uri, const char *nonce, char *response)
{
    if (!method || !username || !realm || !password || !uri || !nonce || !response)
        return 1;
    char ha1[MD5_DIGEST_STRING_LENGTH], ha2[MD5_DIGEST_STRING_LENGTH], result[MD5_DIGEST_STRING_LENGTH];
    md5Hex(ha1, username, realm, password);
    md5Hex(ha2, method, uri, NULL);
    md5Hex(result, ha1, nonce, ha2);
    memcpy(response, result, sizeof result);
    memset(ha1, 0, sizeof ha1);
    return 0;
}

// The challenge's parameters are name=token or name="quoted, string" pairs
// separated by commas; realm and nonce are taken by their names. The text
// ends at its first line end or where a further challenge begins
// ("..., Basic realm=...").
int librtspc_RtspGetAuthenticate(const char *challenge, RTSP_PARA *para)
{
    if (!challenge || !para)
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
        if (nameLen == 5 && strncasecmp(name, "realm", 5) == 0)
            takeValue(para->realm, sizeof para->realm, "realm", value, valueLen);
        else if (nameLen == 5 && strncasecmp(name, "nonce", 5) == 0)
            takeValue(para->nonce, sizeof para->nonce, "nonce", value, valueLen);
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
