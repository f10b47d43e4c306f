// Cutting a viewer's byte stream into units: RTSP requests (with their
// bodies), interleaved binary frames, the HTTP requests that set up an
// RTSP-over-HTTP tunnel, and the Base64 requests carried by a tunnel POST.
// Pure functions over bytes; the engine applies them to its connections.
#pragma once

#include <cstdint>

// A body longer than this can never complete in a connection's receive buffer.
#define RTSP_MAX_BODY_LEN 65536
#define RTSP_TUNNEL_CONTENT_TYPE "application/x-rtsp-tunnelled"
#define RTSP_TUNNEL_DECODE_MAX 131072

// Length of the request at the front of buf: its header through the first
// blank line plus the Content-Length bytes behind it. 0: not complete yet;
// -1: a Content-Length that is malformed or larger than RTSP_MAX_BODY_LEN.
int rtspRequestUnitLength(const char *buf, int count);

// Offset just behind the first "\r\n\r\n" in buf, or 0 when there is none.
int rtspHeaderEnd(const char *buf, int count);

// Size of the interleaved frame ('$', channel, 16-bit length, data) at the
// front of buf, or 0 when it has not arrived whole.
int rtspInterleavedLength(const char *buf, int count);

// 1 when the request line's third token is an HTTP version ("HTTP/", any case).
int isOverHttpRequest(const char *text, int size);

// 1 when every byte belongs to the Base64 alphabet (letters, digits, + / =).
int rtspIsBase64Text(const char *buf, int count);

// Decodes Base64 four characters at a time; a pad character ends the text, a
// tail of fewer than four characters is ignored, bytes outside the alphabet
// decode as 0. Writes at most outsize - 1 bytes and a NUL; returns the count.
int base64Decode(const char *in, int inlen, char *out, int outsize);

typedef enum { HTTP_METHOD_GET = 0, HTTP_METHOD_POST = 1 } enumHttpMethod;

typedef struct {
    int method;            // enumHttpMethod; any method other than POST counts as GET
    char cookie[64];       // x-sessioncookie, empty when absent
    char contentType[64];  // Accept (GET) or Content-Type (POST), empty when absent
    int headerLen;         // bytes through the blank line
} HTTP_TUNNEL_REQUEST;

// Parses the HTTP request at the front of buf (its header must be complete).
// 0 when it is a tunnel request (content type application/x-rtsp-tunnelled
// and a cookie); -3 otherwise (wrong or missing content type, no cookie, a
// cookie longer than 63 characters).
int parseHttpRequest(const char *buf, int count, HTTP_TUNNEL_REQUEST *req);

// One request out of tunnel POST data: decodes the buffered Base64 into out
// and looks for a whole request there. Returns the Base64 characters that
// request takes (> 0) with its decoded length in *reqLen; 0 when it is not
// complete; -1 when the data is not Base64 or the request can never complete
// (everything buffered is then to be dropped).
int rtspTunnelCut(const char *b64, int count, char *out, int outsize, int *reqLen);
