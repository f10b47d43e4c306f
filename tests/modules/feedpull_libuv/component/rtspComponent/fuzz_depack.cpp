// libFuzzer target of one depacketiser: the input is a first byte of session
// settings, then RTP packets each behind a 2-byte big-endian length (the
// framing of the fixture replays). FUZZ_ENCODE_TYPE picks the video codec.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "depack_sink.h"

namespace {

const UINT8 kSps[] = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x14, 0xac, 0xd9, 0x41, 0x41, 0xfb, 0x01, 0x6a, 0x0c};
const UINT8 kPps[] = {0, 0, 0, 1, 0x68, 0xef, 0xbc, 0xb0};

LIBRTSPC_INFO_STRU *g_client;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_client)
        g_client = (LIBRTSPC_INFO_STRU *)calloc(1, sizeof(LIBRTSPC_INFO_STRU));
    if (size < 1)
        return 0;
    LIBRTSPC_INFO_STRU *c = g_client;
    memset(c, 0, sizeof *c);
    sinkClear();
    RTSP_SDP_PARA *sdp = &c->rtspPara.sdp_para;
#if FUZZ_AUDIO
    sdp->video_para.payload = 120;
    sdp->audio_para.payload = 96;
#else
    sdp->video_para.payload = 96;
    sdp->audio_para.payload = 97;
#endif
    sdp->video_para.encode_type = FUZZ_ENCODE_TYPE;
    sdp->video_para.fRTPTimestampFrequency = 90000;
    sdp->audio_para.fRTPTimestampFrequency = 8000;
    UINT8 settings = data[0];
    static const int audioTypes[] = {AUDIO_AUDIO_ENC_ULAW, AUDIO_AUDIO_ENC_L16C1, AUDIO_AUDIO_ENC_L16C2, 0};
    sdp->audio_para.encode_type = audioTypes[(settings >> 1) & 3];
    if (settings & 1) {
        // Parameter sets from the SDP (H.264 shape; H.265 reads them as its own).
        memcpy(sdp->video_para.sps, kSps, sizeof kSps);
        sdp->video_para.spsLen = sizeof kSps;
        memcpy(sdp->video_para.pps, kPps, sizeof kPps);
        sdp->video_para.ppsLen = sizeof kPps;
        memcpy(sdp->video_para.vps, kPps, sizeof kPps);
        sdp->video_para.vpsLen = sizeof kPps;
    }
    size_t i = 1;
    while (i + 2 <= size) {
        size_t n = ((size_t)data[i] << 8) | data[i + 1];
        i += 2;
        if (n > size - i)
            n = size - i;
        // Each packet in a buffer of its own size, so any read past it is seen.
        UINT8 *packet = (UINT8 *)malloc(n ? n : 1);
        memcpy(packet, data + i, n);
        librtspc_RtpGetHeader(c, 1, packet, (int)n);
        free(packet);
        i += n;
    }
    // No frame is ever larger than the assembly buffer.
    for (auto &f : sinkFrames())
        if (f.data.size() > MAX_FRAME_SIZE)
            abort();
    return 0;
}
