// The two address rewrites: copy_http_url for service addresses (the
// configured address and HTTP port in place of the camera's) and
// copy_rtsp_url for stream addresses (the configured address in place of
// the camera's host).
//
// Both compare the address's own host with the configured address exactly:
// a host that merely contains it as text (10.0.0.55 for 10.0.0.5, or
// http://evil/x?192.168.1.20) is another device, and the requests that
// follow carry the camera's credentials.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "nvc_api.h"
#include "nvc_onvif.h"
#include "nvc_text.h"

namespace {

const size_t kUrlSize = Addr_Size;

// scheme://userinfo@host:port/rest, every part optional.
struct UrlParts {
    size_t schemeLen;    // up to and including "://", 0 without a scheme
    const char *userinfo;
    size_t userinfoLen;  // including the "@"
    const char *host;
    size_t hostLen;      // without the brackets of an IPv6 literal
    const char *port;    // the port after ":" inside the authority
    size_t portLen;
    const char *rest;    // from the first "/", "?" or "#" after the authority
};

void splitUrl(const char *src, UrlParts *p)
{
    memset(p, 0, sizeof *p);
    // A scheme ends at the first "://", unless a path or query comes first
    // (a "://" inside the query of an address without scheme).
    const char *s = strstr(src, "://");
    if (s && strcspn(src, "/?#") < (size_t)(s - src))
        s = NULL;
    p->schemeLen = s ? (size_t)(s - src) + 3 : 0;
    const char *auth = src + p->schemeLen;
    size_t authLen = strcspn(auth, "/?#");
    p->rest = auth + authLen;
    // The user part ends at the last "@" of the authority.
    const char *at = NULL;
    for (const char *c = auth; c < auth + authLen; c++)
        if (*c == '@')
            at = c;
    const char *hp = auth;
    if (at) {
        p->userinfo = auth;
        p->userinfoLen = (size_t)(at - auth) + 1;
        hp = at + 1;
    }
    const char *end = auth + authLen;
    const char *colon = NULL;
    if (*hp == '[') {
        const char *close = (const char *)memchr(hp, ']', (size_t)(end - hp));
        if (close) {
            p->host = hp + 1;
            p->hostLen = (size_t)(close - hp) - 1;
            colon = close + 1 < end && close[1] == ':' ? close + 1 : NULL;
        } else {
            p->host = hp;
            p->hostLen = (size_t)(end - hp);
        }
    } else {
        colon = (const char *)memchr(hp, ':', (size_t)(end - hp));
        p->host = hp;
        p->hostLen = (size_t)((colon ? colon : end) - hp);
    }
    if (colon) {
        p->port = colon + 1;
        p->portLen = (size_t)(end - colon) - 1;
    }
}

// The host of src is the configured address (an empty one matches any
// address, as the text search it replaces did).
bool hostIsIp(const UrlParts &p, const char *ip)
{
    size_t n = strlen(ip);
    return n == 0 || (p.hostLen == n && strncasecmp(p.host, ip, n) == 0);
}

// Appends text to dst (kUrlSize bytes), cutting at the end of the buffer.
void append(char *dst, size_t *len, const char *text, size_t n)
{
    size_t room = kUrlSize - 1 - *len;
    if (!text || !n)
        return;
    if (n > room)
        n = room;
    memcpy(dst + *len, text, n);
    *len += n;
    dst[*len] = 0;
}

// The rewritten address: scheme, [userinfo,] the configured host, [":" port,]
// and the path, with a "/" in front of a rest that does not start with one
// (a service address always gets it; a stream address with a port and
// nothing after it stays without).
void rewrite(char *dst, const char *src, const UrlParts &p, const char *ip, bool service, const char *port,
             size_t portLen)
{
    char host[sizeof ((CAMERA_INFO *)0)->ip + 3];
    if (nvc_url_host(host, sizeof host, ip) < 0)
        nvc_copy_text(host, sizeof host, ip);
    size_t len = 0;
    dst[0] = 0;
    append(dst, &len, src, p.schemeLen);
    if (!service)
        append(dst, &len, p.userinfo, p.userinfoLen);
    append(dst, &len, host, strlen(host));
    if (port) {
        append(dst, &len, ":", 1);
        append(dst, &len, port, portLen);
    }
    if (*p.rest != '/' && (service || *p.rest || !port))
        append(dst, &len, "/", 1);
    append(dst, &len, p.rest, strlen(p.rest));
}

// Both rewrites: the source unchanged when its host is ip, else ip in
// place of its host with the configured port (a service address) or the
// source's own port and user part (a stream address, port NULL).
char *rewriteAddress(char *dst, const char *src, const char *ip, const char *port)
{
    if (!dst)
        return dst;
    UrlParts p;
    if (!src || !ip || (splitUrl(src, &p), hostIsIp(p, ip))) {
        nvc_copy_text(dst, kUrlSize, src);
        return dst;
    }
    if (port)
        rewrite(dst, src, p, ip, true, port, strlen(port));
    else
        rewrite(dst, src, p, ip, false, p.port, p.portLen);
    return dst;
}

}  // namespace

char *copy_http_url(char *destination, const char *source, const char *ip, int port)
{
    // The camera's host and port are dropped; the configured HTTP port is
    // used for every service, "https" ones too.
    char portText[16];
    snprintf(portText, sizeof portText, "%d", port);
    return rewriteAddress(destination, source, ip, portText);
}

char *copy_rtsp_url(char *destination, const char *source, const char *ip)
{
    // The stream's own port and its user:password@ stay: only the host moves.
    return rewriteAddress(destination, source, ip, NULL);
}

int nvc_device_service_address(char *out, size_t size, const CAMERA_INFO *pCamInfo)
{
    char ip[sizeof pCamInfo->ip + 1];
    char host[sizeof ip + 2];
    nvc_field_text(ip, sizeof ip, pCamInfo->ip, sizeof pCamInfo->ip);
    if (nvc_url_host(host, sizeof host, ip) < 0)
        return -1;
    int n = snprintf(out, size, "http://%s:%d/onvif/device_service", host, (int)pCamInfo->HttpPort);
    return n < 0 || (size_t)n >= size ? -1 : 0;
}
