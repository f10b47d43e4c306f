// G.711 u-law packetiser (RFC 3551, PCMU): the block in packets of up to
// RTP_MAX_PAYLOAD bytes on the audio track. One byte is one sample, so each
// packet's RTP time moves on by the bytes before it in the block.
#include "liveMedia/rtp_packetiser.h"

#include <cstring>

#include "data_type/codec_type.h"

int process_audio_data(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info)
{
    if (frame->frameType != FRAME_TYPE_G711)
        return 0;
    uint8_t pkt[MAX_RTP_LEN];
    const uint8_t *p = frame->frameData;
    uint32_t done = 0;
    while (done < frame->datalen) {
        uint32_t left = frame->datalen - done;
        int n = left < RTP_MAX_PAYLOAD ? (int)left : RTP_MAX_PAYLOAD;
        build_rtp_packet_at(pkt, frame->frameTime.tv_sec, frame->frameTime.tv_usec, session, info, 1, done);
        memcpy(pkt + RTP_HEADER_LEN, p + done, (size_t)n);
        sendPacket(session, AUDIO_QUEUE, RTP_HEADER_LEN + n, pkt);
        done += (uint32_t)n;
    }
    return 0;
}
