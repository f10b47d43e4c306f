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
    RTP_FRAME_CUT *cut = rtpCutFound(frame, RTP_CUT_G711);
    if (!cut) {
        cut = rtpCutStart(frame, RTP_CUT_G711, nullptr);
        const uint8_t *p = frame->frameData;
        uint32_t done = 0;
        while (done < frame->datalen) {
            uint32_t left = frame->datalen - done;
            int n = left < RTP_MAX_PAYLOAD ? (int)left : RTP_MAX_PAYLOAD;
            if (rtpCutAdd(cut, nullptr, 0, nullptr, 0, p + done, n, 1, done) < 0)
                break;
            done += (uint32_t)n;
        }
    }
    rtpSendCut(session, info, AUDIO_QUEUE, cut);
    return 0;
}
