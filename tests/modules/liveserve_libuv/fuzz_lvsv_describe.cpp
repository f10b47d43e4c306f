// Fuzz target: what a camera and a viewer together control in a DESCRIBE. The
// camera's intra frame is stored as a stream's first frame (its parameter
// sets feed the SDP), then the viewer's request line is parsed, its URL
// resolved and the answer with the SDP built.
//
// Input: byte 0 picks the frame type, byte 1 the stream (low bit), bytes 2-3
// the frame's length (little-endian, cut to what follows); the frame bytes,
// then the request text.
#include <uv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brevantis.h"
#include "liveHandle/rtsp_request.h"
#include "lvsv_media.h"
#include "mm.h"

namespace {

const int kTypes[] = {FRAME_TYPE_H264I, FRAME_TYPE_H265I, FRAME_TYPE_MPEG4I, FRAME_TYPE_JPEG,
                      FRAME_TYPE_IFRAME, FRAME_TYPE_H264P, FRAME_TYPE_H265P, FRAME_TYPE_PFRAME};
const uint32_t kEid = 7;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    mm_init("FUZZLVSV");  // the Base64 texts come from the block pool
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > 200000)
        return 0;
    int type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    int dual = data[1] & 1;
    size_t frameLen = (size_t)data[2] | ((size_t)data[3] << 8);
    if (frameLen > size - 4)
        frameLen = size - 4;
    std::vector<uint8_t> frame(data + 4, data + 4 + frameLen);
    std::vector<char> request(data + 4 + frameLen, data + size);
    request.push_back('\0');

    setMediaStatus(RTSP_URL_TYPE_LIVE, 1, kEid, dual);
    LVSV_MEDIA_BUF *buf = lvsvFindMediaBuf(RTSP_URL_TYPE_LIVE, kEid);
    if (!buf)
        abort();
    RTSPC_STREAM_DATA notice;
    memset(&notice, 0, sizeof notice);
    notice.magic = RTSPC_STREAM_MSG_MARKER;
    notice.ch = kEid;
    notice.frameType = (uint8_t)type;
    notice.dual = (uint8_t)dual;
    notice.dataSize = (uint32_t)frame.size();
    notice.videoWidth = 1920;
    notice.videoHeight = 1080;
    notice.sec = 10;
    notice.framerate = 25;
    setVideoDataFunc(buf, &notice, frame.empty() ? nullptr : frame.data());

    static RTSP_CLIENT_INFO session;
    memset(&session, 0, sizeof session);
    RTSP_REQUEST_CTX ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.session = &session;
    ctx.request = request.data();
    ctx.length = (int)request.size() - 1;
    if (ctx.length > 0) {
        ctx.method = parseRTSPRequestString(ctx.request, ctx.length, ctx.url, ctx.cseq);
        if (memchr(ctx.url, '\0', sizeof ctx.url) == nullptr || memchr(ctx.cseq, '\0', sizeof ctx.cseq) == nullptr)
            abort();
        checkRequireBackchannel(ctx.request);
        if (getIpcamSdpFunc(ctx.url, &session) >= 0) {
            const char *answer = handleCmd_DESCRIBE(&ctx);
            if (answer && strncmp(answer, "RTSP/1.0 200 OK\r\n", 17) != 0)
                abort();
            lookForMediaSource(getControlUrl(ctx.url), &session);
        }
    }
    getipcamReleaseClientFunc(&session);
    lvsvCleanMediaBuffers();
    uv_run(uv_default_loop(), UV_RUN_NOWAIT);  // the closed timers are freed
    return 0;
}
