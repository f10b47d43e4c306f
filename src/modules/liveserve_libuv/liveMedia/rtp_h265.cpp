// H.265 packetiser (RFC 7798): each NAL unit of the frame as a single NAL unit
// packet, or as FU fragments when it does not fit one packet.
#include "liveMedia/rtp_packetiser.h"

#include <cstring>

#include "data_type/codec_type.h"

#define H265_FU 49

int rtpCutH265Unit(RTP_FRAME_CUT *cut, const uint8_t *nal, int len, int last)
{
    if (len < 2)
        return rtpCutNalUnit(cut, nal, len, 0, NULL, 0, last);
    // Payload header (the unit's F bit, layer id and temporal id, type 49),
    // FU header (its type): they stand for the unit's two header bytes.
    const uint8_t fu[3] = {(uint8_t)((nal[0] & 0x81) | (H265_FU << 1)), nal[1], (uint8_t)((nal[0] >> 1) & 0x3F)};
    return rtpCutNalUnit(cut, nal, len, 2, fu, 3, last);
}

int build_rtp_h265_payload(const uint8_t *nal, int len, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session,
                           rtp_info *info, int last)
{
    return rtpSendNalUnitNow(nal, len, sec, usec, session, info, last, rtpCutH265Unit);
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
    return rtpPacketiseNalFrame(frame, session, info, RTP_CUT_H265, frame->frameType == FRAME_TYPE_H265I, h265Role,
                                rtpCutH265Unit);
}
