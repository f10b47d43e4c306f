// The parts of the request layer that the streaming side brings: Digest
// verification, the SDP answer, SETUP and PLAY. Until they are in, a stream
// that needs an account is never opened (every DESCRIBE is challenged), a
// DESCRIBE that resolves its stream is answered as not found, and SETUP and
// PLAY are bad requests.
#include <md5.h>

#include <cstdio>
#include <cstring>

#include "liveHandle/rtsp_request.h"
#include "lvsv_media.h"
#include "zur_clock.h"

static char rtsp_nonce[33];
static uint32_t gNonceCounter;

static void set_random_nonce(char *out)
{
    int64_t us = zur_wall_us();
    int32_t words[3] = {(int32_t)(us / 1000000), (int32_t)(us % 1000000), (int32_t)++gNonceCounter};
    MD5Data((const uint8_t *)words, sizeof(words), out);
}

int verifyAuthorization(int method, const char *request)
{
    (void)method;
    (void)request;
    return getipcamAuthFunc(nullptr, nullptr) != 0;
}

const char *handelCmd_authentication(const char *cseq)
{
    set_random_nonce(rtsp_nonce);
    snprintf(gResponseBuffer, sizeof(gResponseBuffer),
             "RTSP/1.0 401 Unauthorized\r\nCSeq: %s\r\n%sWWW-Authenticate: Digest realm=\"%s\", nonce=\"%s\"\r\n\r\n",
             cseq, dateHeader(), RTSP_SDP_SESSION_NAME, rtsp_nonce);
    return gResponseBuffer;
}

const char *handleCmd_DESCRIBE(RTSP_REQUEST_CTX *ctx)
{
    (void)ctx;
    return nullptr;
}

int rtspMethodSetup(RTSP_REQUEST_CTX *ctx)
{
    return rtspRespond(ctx, handleCmd_bad());
}

int rtspMethodPlay(RTSP_REQUEST_CTX *ctx)
{
    return rtspRespond(ctx, handleCmd_bad());
}
