// MPEG-4 part 2 packetiser (RFC 3016): the frame from its VOP start code on,
// in packets of up to RTP_MAX_PAYLOAD bytes; the headers before the VOP
// travel in the SDP's config.
#include "liveMedia/rtp_packetiser.h"

#include <cstdio>
#include <cstring>

#define MPEG4_VOP_WINDOW 96

const uint8_t *getMpeg4VolOffset(const uint8_t *frame, int len, int *offset)
{
    int window = len < MPEG4_VOP_WINDOW ? len : MPEG4_VOP_WINDOW;
    for (int i = 0; frame && i + 3 < window; i++) {
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0xB6) {
            if (offset)
                *offset = i;
            return frame + i;
        }
    }
    return nullptr;
}

int process_mpeg4_data(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info)
{
    RTP_FRAME_CUT *cut = rtpCutFound(frame, RTP_CUT_MPEG4);
    if (!cut) {
        cut = rtpCutStart(frame, RTP_CUT_MPEG4, nullptr);
        int off = 0;
        const uint8_t *vop = getMpeg4VolOffset(frame->frameData, (int)frame->datalen, &off);
        if (!vop) {
            cut->status = -1;
        } else {
            int left = (int)frame->datalen - off;
            while (left > 0) {
                int n = left < RTP_MAX_PAYLOAD ? left : RTP_MAX_PAYLOAD;
                if (rtpCutAdd(cut, nullptr, 0, nullptr, 0, vop, n, n == left, 0) < 0)
                    break;
                vop += n;
                left -= n;
            }
        }
    }
    if (cut->status < 0) {
        printf("VOP not found.\n");
        return -1;
    }
    rtpSendCut(session, info, VIDEO_QUEUE, cut);
    return 0;
}
