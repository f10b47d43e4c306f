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
    int off = 0;
    const uint8_t *vop = getMpeg4VolOffset(frame->frameData, (int)frame->datalen, &off);
    if (!vop) {
        printf("VOP not found.\n");
        return -1;
    }
    uint8_t pkt[MAX_RTP_LEN];
    int left = (int)frame->datalen - off;
    while (left > 0) {
        int n = left < RTP_MAX_PAYLOAD ? left : RTP_MAX_PAYLOAD;
        build_rtp_packet(pkt, frame->frameTime.tv_sec, frame->frameTime.tv_usec, session, info, n == left);
        memcpy(pkt + RTP_HEADER_LEN, vop, (size_t)n);
        sendPacket(session, VIDEO_QUEUE, RTP_HEADER_LEN + n, pkt);
        vop += n;
        left -= n;
    }
    return 0;
}
