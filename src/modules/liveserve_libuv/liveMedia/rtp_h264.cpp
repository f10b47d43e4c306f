// H.264 packetiser (RFC 6184): each NAL unit of the frame as a single NAL unit
// packet, or as FU-A fragments when it does not fit one packet.
#include "liveMedia/rtp_packetiser.h"

#include <cstring>

#include "data_type/codec_type.h"

#define H264_FU_A 28

int rtpCutH264Unit(RTP_FRAME_CUT *cut, const uint8_t *nal, int len, int last)
{
    if (len <= 0)
        return 0;
    // FU indicator (the unit's F and NRI bits), FU header (its type): they
    // stand for the unit's one header byte.
    const uint8_t fu[2] = {(uint8_t)((nal[0] & 0xE0) | H264_FU_A), (uint8_t)(nal[0] & 0x1F)};
    return rtpCutNalUnit(cut, nal, len, 1, fu, 2, last);
}

int build_rtp_h264_payload(const uint8_t *nal, int len, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session,
                           rtp_info *info, int last)
{
    return rtpSendNalUnitNow(nal, len, sec, usec, session, info, last, rtpCutH264Unit);
}

int rtpH264UnitRole(const uint8_t *unit, uint32_t len)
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
    return rtpPacketiseNalFrame(frame, session, info, RTP_CUT_H264, frame->frameType == FRAME_TYPE_H264I, rtpH264UnitRole,
                                rtpCutH264Unit);
}
