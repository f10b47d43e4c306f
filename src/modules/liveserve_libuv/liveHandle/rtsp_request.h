// The request layer: one complete request in, exactly one response out.
// Methods are a table of handlers; each method's handler builds its answer
// in gResponseBuffer and queues it on the response connection.
#pragma once

#include "liveHandle/rtsp_server.h"

#define RTSP_RESPONSE_BUFFER_SIZE 1024
#define RTSP_URL_LEN 256
#define RTSP_CSEQ_LEN 64
#define RTSP_SESSION_TIMEOUT 120
#define RTSP_SDP_SESSION_NAME "Brevantis Media Server"
#define RTSP_ALLOWED_METHODS "OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, GET_PARAMETER, SET_PARAMETER"
#define RTSP_ONVIF_BACKCHANNEL_TAG "www.onvif.org/ver20/backchannel"

typedef enum {
    RTSP_METHOD_OPTION = 0,
    RTSP_METHOD_DESCRIBE = 1,
    RTSP_METHOD_SETUP = 2,
    RTSP_METHOD_PLAY = 3,
    RTSP_METHOD_TEARDOWN = 4,
    RTSP_METHOD_SET_PARAMETER = 5,
    RTSP_METHOD_GET_PARAMETER = 6,
} enumRtspMethod;

// Everything a method handler needs about the request it answers.
typedef struct {
    uv_socket conn;             // the connection the request came on
    uv_socket resp;             // where the answer goes (the tunnel GET for a tunnel)
    RTSP_CLIENT_INFO *session;  // the session of the connection
    const char *request;        // NUL-terminated request text
    int length;
    int method;
    char url[RTSP_URL_LEN];
    char cseq[RTSP_CSEQ_LEN];
} RTSP_REQUEST_CTX;

typedef int (*rtsp_method_handler)(RTSP_REQUEST_CTX *ctx);

typedef struct {
    const char *name;
    int method;
    rtsp_method_handler handler;
    int needsSession;  // the connection takes its session for this method
} RTSP_METHOD_ENTRY;

extern char gResponseBuffer[RTSP_RESPONSE_BUFFER_SIZE];
extern const RTSP_METHOD_ENTRY gRtspMethodTable[];

int parseRTSPRequestString(const char *request, int size, char *url, char *cseq);
// The Date line with its CR LF, formatted from the current UTC time.
const char *dateHeader(void);
// Queues gResponseBuffer (or text) on the request's response connection and logs it.
int rtspRespond(RTSP_REQUEST_CTX *ctx, const char *text);

const char *handleCmd_OPTIONS(const char *cseq);
const char *handleCmd_bad(void);
const char *handleCmd_notFound(const char *cseq);
const char *handleCmd_unsupportedTransport(const char *cseq);
const char *handleCmd_TEARDOWN(const char *cseq);
const char *handleCmd_SET_PARAMETER(const char *cseq, uint32_t sessionNumber);
const char *handleCmd_GET_PARAMETER(const char *cseq, uint32_t sessionNumber);
const char *handelCmd_onvifUnsupportBackchannel(const char *cseq);
int checkRequireBackchannel(const char *request);

// Method handlers of the table.
int rtspMethodOptions(RTSP_REQUEST_CTX *ctx);
int rtspMethodDescribe(RTSP_REQUEST_CTX *ctx);
int rtspMethodSetup(RTSP_REQUEST_CTX *ctx);
int rtspMethodPlay(RTSP_REQUEST_CTX *ctx);
int rtspMethodTeardown(RTSP_REQUEST_CTX *ctx);
int rtspMethodSetParameter(RTSP_REQUEST_CTX *ctx);
int rtspMethodGetParameter(RTSP_REQUEST_CTX *ctx);

// DESCRIBE: Digest (0 allowed, nonzero: answer with the challenge), the
// challenge with a new nonce of the session's own, and the SDP answer for a
// session whose media descriptions getIpcamSdpFunc filled (NULL: none can be
// built). The answer is in a buffer of its own, as long as the SDP needs.
int verifyAuthorization(RTSP_REQUEST_CTX *ctx);
const char *handelCmd_authentication(RTSP_CLIENT_INFO *session, const char *cseq);
const char *handleCmd_DESCRIBE(RTSP_REQUEST_CTX *ctx);

#define RTSP_DIGEST_HEX_LEN 32
// 0 when the request's Digest response is right for the session's nonce,
// the server's realm, the request's URL and the account's password.
int rtsp_parse_digest_authentication(RTSP_CLIENT_INFO *session, const char *methodName, const char *request,
                                     int size, const char *url);
// RFC 2617 response (with qop when qop is non-empty) compared with response:
// 0 when equal.
int compute_digest_response(const char *methodName, const char *user, const char *realm, const char *password,
                            const char *uri, const char *nonce, const char *qop, const char *nc,
                            const char *cnonce, const char *response);
// 32 lowercase hex digits from the clock, a counter and the system's random source.
void set_random_nonce(char *out);

// The SDP of a session (at most size - 1 characters); its length.
int rtspBuildSdp(RTSP_CLIENT_INFO *session, char *out, int size);
#define RTSP_SDP_MAX 8192

// The URL's text after its last '/', or NULL.
const char *getControlUrl(const char *url);
// track1: the video track when video is on; track2: the audio track when audio is on; else NULL.
RTSP_MEDIA_SOURCE *lookForMediaSource(const char *control, RTSP_CLIENT_INFO *session);

long our_random(void);
uint32_t our_random32(void);
// The local IPv4 address of a connection (network order; an IPv4-mapped one
// counts), 255.255.255.255 when it has none. Seeds the random generator.
uint32_t ourIPAddress(uv_socket conn);

// Server UDP ports: pairs from here, at most this many tries per SETUP.
#define RTSP_BASE_PORT_NUM 6970
#define RTSP_UDP_PORT_TRIES 2048
