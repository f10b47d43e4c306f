// Request cutting for the RTSP engine: requests, interleaved frames, HTTP tunnel requests.
#include "rtsp_packet.h"

#include <strings.h>

#include <cctype>
#include <cstring>

// Finds where one unit ends at the front of a byte buffer and reports its length. Nothing is
// remembered between calls: each test starts again at the first byte, so a caller can append data
// and ask again while the answer is 0. rtspHeaderEnd is the base of both the RTSP cutter, which
// adds the body length, and the HTTP parser, which reads only the lines up to that point.
// rtspTunnelCut chains the pieces: alphabet check, decoding, the RTSP cutter on the decoded text,
// then a conversion of the decoded length back to Base64 characters.
int rtspHeaderEnd(const char *buf, int count)
{
    for (int i = 0; i + 3 < count; i++) {
        if (buf[i] == '\r' && buf[i + 1] == '\n' && buf[i + 2] == '\r' && buf[i + 3] == '\n')
            return i + 4;
    }
    return 0;
}

// Content-Length of a header block (hdrLen bytes): the value, 0 when absent, -1 when bad.
static int headerContentLength(const char *buf, int hdrLen)
{
    static const char name[] = "content-length:";
    const int nameLen = (int)sizeof(name) - 1;
    int lineStart = 0;
    while (lineStart < hdrLen) {
        int lineEnd = lineStart;
        while (lineEnd < hdrLen && buf[lineEnd] != '\r' && buf[lineEnd] != '\n')
            lineEnd++;
        // The colon is part of the compared name, so a longer header that merely starts with the
        // same words does not match. The first matching line decides the result.
        if (lineEnd - lineStart > nameLen && strncasecmp(buf + lineStart, name, nameLen) == 0) {
            int p = lineStart + nameLen;
            while (p < lineEnd && (buf[p] == ' ' || buf[p] == '\t'))
                p++;
            if (p == lineEnd || !isdigit((unsigned char)buf[p]))
                return -1;
            long v = 0;
            while (p < lineEnd && isdigit((unsigned char)buf[p])) {
                v = v * 10 + (buf[p] - '0');
                // Tested after every digit, so v never exceeds 655369 and a very long digit string
                // cannot overflow it.
                if (v > RTSP_MAX_BODY_LEN)
                    return -1;
                p++;
            }
            while (p < lineEnd && (buf[p] == ' ' || buf[p] == '\t'))
                p++;
            // Only blanks may follow the digits: "12 " gives 12, while "12x" gives -1.
            return p == lineEnd ? (int)v : -1;
        }
        lineStart = lineEnd;
        // Swallows a whole run of CR and LF, so CR LF and bare LF line ends both work and the
        // closing blank line ends the loop.
        while (lineStart < hdrLen && (buf[lineStart] == '\r' || buf[lineStart] == '\n'))
            lineStart++;
    }
    return 0;
}

int rtspRequestUnitLength(const char *buf, int count)
{
    if (!buf || count <= 0)
        return 0;
    int hdr = rtspHeaderEnd(buf, count);
    if (hdr == 0)
        return 0;
    int body = headerContentLength(buf, hdr);
    if (body < 0)
        return -1;
    // With an 80-byte header and Content-Length 12 the unit is 92 bytes: 90 buffered bytes give 0,
    // and 150 give 92, leaving 58 for the next unit.
    if (count < hdr + body)
        return 0;
    return hdr + body;
}

// Does not look at the first byte, so the caller must already know that a frame and not a request
// starts here.
int rtspInterleavedLength(const char *buf, int count)
{
    if (!buf || count < 4)
        return 0;
    // The length is big-endian and excludes the 4 header bytes: 0x05 0xDC is 1500, so the frame
    // takes 1504. The unsigned casts keep bytes from 0x80 up from turning negative.
    int size = 4 + (((unsigned char)buf[2] << 8) | (unsigned char)buf[3]);
    return count >= size ? size : 0;
}

int isOverHttpRequest(const char *text, int size)
{
    if (!text || size <= 0)
        return 0;
    int lineEnd = 0;
    while (lineEnd < size && text[lineEnd] != '\r' && text[lineEnd] != '\n')
        lineEnd++;
    // Third white-space separated token of the request line.
    int p = 0;
    // Steps over the method and the URL. For "GET /live HTTP/1.1" p ends behind "/live", and a
    // line that stops before its second token is no HTTP request.
    for (int token = 0; token < 2; token++) {
        while (p < lineEnd && isspace((unsigned char)text[p]))
            p++;
        if (p == lineEnd)
            return 0;
        while (p < lineEnd && !isspace((unsigned char)text[p]))
            p++;
    }
    while (p < lineEnd && isspace((unsigned char)text[p]))
        p++;
    return lineEnd - p >= 5 && strncasecmp(text + p, "HTTP/", 5) == 0;
}

static inline int isBase64Char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

int rtspIsBase64Text(const char *buf, int count)
{
    for (int i = 0; i < count; i++) {
        if (!isBase64Char((unsigned char)buf[i]))
            return 0;
    }
    return 1;
}

// Pad characters and foreign bytes both give 0, so base64Decode has to test for '=' itself.
static int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

// The output is NUL-terminated whenever out has room for at least one byte, even when in is null
// or holds no full group.
int base64Decode(const char *in, int inlen, char *out, int outsize)
{
    int n = 0;
    if (!out || outsize <= 0)
        return 0;
    for (int i = 0; in && i + 4 <= inlen; i += 4) {
        const unsigned char *g = (const unsigned char *)in + i;
        // Four 6-bit values make 24 bits, taken out from the top byte down: "TWFu" is 19, 22, 5,
        // 46, or 0x4D616E, which is "Man".
        uint32_t v = (uint32_t)base64Value(g[0]) << 18 | (uint32_t)base64Value(g[1]) << 12 |
                     (uint32_t)base64Value(g[2]) << 6 | (uint32_t)base64Value(g[3]);
        int bytes = 3;
        // Padding sets how many of the three bytes are real: "TQ==" yields only "M", and a pad in
        // the first two places yields nothing.
        if (g[0] == '=' || g[1] == '=')
            bytes = 0;
        else if (g[2] == '=')
            bytes = 1;
        else if (g[3] == '=')
            bytes = 2;
        for (int b = 0; b < bytes && n < outsize - 1; b++)
            out[n++] = (char)(v >> (16 - 8 * b));
        if (bytes < 3)
            break;  // padding ends the text
    }
    out[n] = '\0';
    return n;
}

// Copies the word behind a header name ("name: word") into out; -1 when it does not fit.
static int headerWord(const char *p, const char *end, char *out, int outsize)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
    int n = 0;
    while (p < end && !isspace((unsigned char)*p)) {
        // Keeps one byte for the NUL, so a 64-byte field takes at most 63 characters. An overlong
        // word is refused, not cut, since a shortened cookie could equal another one.
        if (n >= outsize - 1)
            return -1;
        out[n++] = *p++;
    }
    out[n] = '\0';
    return 0;
}

int parseHttpRequest(const char *buf, int count, HTTP_TUNNEL_REQUEST *req)
{
    // Clearing first is what makes an absent header read as an empty string in the final check.
    memset(req, 0, sizeof(*req));
    int hdr = rtspHeaderEnd(buf, count);
    if (hdr == 0)
        return -3;
    req->headerLen = hdr;
    int m = 0;
    char method[16];
    // Stops at 15 characters to leave room for the NUL; a longer method is cut, cannot equal POST
    // and so counts as GET.
    while (m < hdr && m < 15 && buf[m] != ' ' && buf[m] != '\t') {
        method[m] = buf[m];
        m++;
    }
    method[m] = '\0';
    req->method = strcasecmp(method, "POST") == 0 ? HTTP_METHOD_POST : HTTP_METHOD_GET;

    int lineStart = 0;
    while (lineStart < hdr) {
        int lineEnd = lineStart;
        while (lineEnd < hdr && buf[lineEnd] != '\r' && buf[lineEnd] != '\n')
            lineEnd++;
        const char *line = buf + lineStart;
        int len = lineEnd - lineStart;
        static const struct {
            const char *name;
            int isCookie;
        } names[] = {{"x-sessioncookie:", 1}, {"accept:", 0}, {"content-type:", 0}};
        for (const auto &h : names) {
            int nl = (int)strlen(h.name);
            if (len >= nl && strncasecmp(line, h.name, nl) == 0) {
                char *dst = h.isCookie ? req->cookie : req->contentType;
                int size = h.isCookie ? (int)sizeof(req->cookie) : (int)sizeof(req->contentType);
                if (headerWord(line + nl, buf + lineEnd, dst, size) < 0)
                    return -3;
            }
        }
        lineStart = lineEnd;
        while (lineStart < hdr && (buf[lineStart] == '\r' || buf[lineStart] == '\n'))
            lineStart++;
    }
    // The content type must match exactly and in case, whereas header names are compared without
    // regard to case.
    if (strcmp(req->contentType, RTSP_TUNNEL_CONTENT_TYPE) != 0 || req->cookie[0] == '\0')
        return -3;
    return 0;
}

int rtspTunnelCut(const char *b64, int count, char *out, int outsize, int *reqLen)
{
    *reqLen = 0;
    if (count <= 0)
        return 0;
    if (!rtspIsBase64Text(b64, count))
        return -1;
    int n = base64Decode(b64, count, out, outsize);
    int unit = rtspRequestUnitLength(out, n);
    if (unit < 0)
        return -1;
    if (unit == 0) {
        // A request whose Base64 would not fit in the receive buffer never completes.
        return n >= outsize - 1 ? -1 : 0;
    }
    // Rounds up to whole groups: a 100-byte request takes 34 groups, or 136 characters, padding
    // included.
    int consumed = ((unit + 2) / 3) * 4;
    if (consumed > count)
        consumed = count;
    *reqLen = unit;
    return consumed;
}
