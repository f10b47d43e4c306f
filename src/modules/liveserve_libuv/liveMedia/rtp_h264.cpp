// H.264 packetiser (RFC 6184): each NAL unit of the frame as a single NAL unit
// packet, or as FU-A fragments when it does not fit one packet.
#include "liveMedia/rtp_packetiser.h"

#include <cstring>

#include "data_type/codec_type.h"

#define H264_FU_A 28
#define H264_FU_FRAGMENT (RTP_MAX_PAYLOAD - 2)  // 1430 unit bytes behind the FU indicator and header

int build_rtp_h264_payload(const uint8_t *nal, int len, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session,
                           rtp_info *info, int last)
{
    uint8_t pkt[MAX_RTP_LEN];
    if (len <= 0)
        return 0;
    if (len <= RTP_MAX_PAYLOAD) {
        build_rtp_packet(pkt, sec, usec, session, info, last);
        memcpy(pkt + RTP_HEADER_LEN, nal, (size_t)len);
        sendPacket(session, VIDEO_QUEUE, RTP_HEADER_LEN + len, pkt);
        return 0;
    }
    uint8_t indicator = (uint8_t)((nal[0] & 0xE0) | H264_FU_A);
    uint8_t type = nal[0] & 0x1F;
    const uint8_t *p = nal + 1;  // the unit's header travels in the FU header
    int left = len - 1;
    int first = 1;
    while (left > 0) {
        int n = left < H264_FU_FRAGMENT ? left : H264_FU_FRAGMENT;
        int end = n == left;
        build_rtp_packet(pkt, sec, usec, session, info, end && last);
        pkt[RTP_HEADER_LEN] = indicator;
        pkt[RTP_HEADER_LEN + 1] = (uint8_t)(type | (first ? 0x80 : 0) | (end ? 0x40 : 0));
        memcpy(pkt + RTP_HEADER_LEN + 2, p, (size_t)n);
        sendPacket(session, VIDEO_QUEUE, RTP_HEADER_LEN + 2 + n, pkt);
        p += n;
        left -= n;
        first = 0;
    }
    return 0;
}

static int h264Role(const uint8_t *unit, uint32_t len)
{
    (void)len;
    int type = unit[0] & 0x1F;
    if (type == 7 || type == 8)
        return RTP_UNIT_PARAMETER_SET;
    if (type >= 1 && type <= 5)
        return RTP_UNIT_SLICE;
    if (type == 9 || type == 12)
        return RTP_UNIT_DROP;  // access unit delimiter, filler
    return RTP_UNIT_OTHER;
}

// Parameter sets in front of the first slice go out; access unit
// delimiters, SEI and filler in front of it do not. From the first slice on,
// every unit of the frame goes out as a unit of its own.
int process_h264_data(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info)
{
    return rtpSendNalFrame(frame, session, info, frame->frameType == FRAME_TYPE_H264I, h264Role,
                           build_rtp_h264_payload);
}
