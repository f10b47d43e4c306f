// H.265 packetiser (RFC 7798): each NAL unit of the frame as a single NAL unit
// packet, or as FU fragments when it does not fit one packet.
#include "liveMedia/rtp_packetiser.h"

#include <cstring>

#include "data_type/codec_type.h"

#define H265_FU 49
#define H265_FU_FRAGMENT (RTP_MAX_PAYLOAD - 3)  // 1429 unit bytes behind the payload and FU headers

int build_rtp_h265_payload(const uint8_t *nal, int len, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session,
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
    if (len < 3)
        return 0;
    uint8_t h0 = (uint8_t)((nal[0] & 0x81) | (H265_FU << 1));  // F bit and the layer id's high bit kept
    uint8_t h1 = nal[1];
    uint8_t type = (nal[0] >> 1) & 0x3F;
    const uint8_t *p = nal + 2;  // the unit's two header bytes travel in the headers
    int left = len - 2;
    int first = 1;
    while (left > 0) {
        int n = left < H265_FU_FRAGMENT ? left : H265_FU_FRAGMENT;
        int end = n == left;
        build_rtp_packet(pkt, sec, usec, session, info, end && last);
        pkt[RTP_HEADER_LEN] = h0;
        pkt[RTP_HEADER_LEN + 1] = h1;
        pkt[RTP_HEADER_LEN + 2] = (uint8_t)(type | (first ? 0x80 : 0) | (end ? 0x40 : 0));
        memcpy(pkt + RTP_HEADER_LEN + 3, p, (size_t)n);
        sendPacket(session, VIDEO_QUEUE, RTP_HEADER_LEN + 3 + n, pkt);
        p += n;
        left -= n;
        first = 0;
    }
    return 0;
}

static int h265Role(const uint8_t *unit, uint32_t len)
{
    if (len < 2)
        return RTP_UNIT_DROP;
    int type = (unit[0] >> 1) & 0x3F;
    if (type >= 32 && type <= 34)
        return RTP_UNIT_PARAMETER_SET;
    if (type <= 31)
        return RTP_UNIT_SLICE;  // IDR, CRA, BLA and trailing pictures alike
    if (type == 35 || type == 38)
        return RTP_UNIT_DROP;  // access unit delimiter, filler
    return RTP_UNIT_OTHER;
}

// VPS, SPS and PPS in front of the first slice go out; delimiters, SEI and
// filler in front of it do not. From the first slice on, every unit goes
// out as a unit of its own.
int process_h265_data(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info)
{
    return rtpSendNalFrame(frame, session, info, frame->frameType == FRAME_TYPE_H265I, h265Role,
                           build_rtp_h265_payload);
}
