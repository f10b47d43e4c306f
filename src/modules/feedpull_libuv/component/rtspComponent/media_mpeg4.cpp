// MPEG-4 Visual depacketiser (RFC 3016): the payload carries its own start
// codes; a payload that starts with one begins a frame, the marker bit ends it.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "data_type/codec_type.h"
#include "media_depack.h"

int media_processMPEG4MainHeader(LIBRTSPC_INFO_STRU *client, const UINT8 *payload, int len)
{
    client->fCurrentPacketBeginsFrame =
        (len >= 4 && payload[0] == 0x00 && payload[1] == 0x00 && payload[2] == 0x01) ? 1 : 0;
    return 0;
}

int media_mpeg4_GetFrame(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, UINT8 *payload, int len)
{
    if (!client || !hdr || !payload || len <= 0) {
        printf("invalid arguments....");
        return -1;
    }
    UINT32 eid = client->dwEID;
    media_processMPEG4MainHeader(client, payload, len);
    client->fCurrentPacketCompletesFrame = hdr->mark ? 1 : 0;

    if (client->fCurrentPacketBeginsFrame) {
        if (client->fFrameSize != 0) {
            warnmsg("Previous frame not complete %d bytes (eid:%u).\n", client->fFrameSize, eid);
            printf("Previous frame not complete %d bytes (eid:%u).\n", client->fFrameSize, eid);
            client->fFrameSize = 0;
        }
        client->video_seqNo = hdr->seqNo;
        // The byte after the start code value: a VOP's coding type in its top
        // two bits (0 = intra). A bare 4-byte start code has none: predicted.
        client->fCurFrameNALUnitType =
            (len >= 5 && payload[4] < 0x40) ? FRAME_TYPE_MPEG4I : FRAME_TYPE_MPEG4P;
    } else {
        if (client->fFrameSize == 0) {
            // The frame's first packet was lost, or the frame was discarded.
            dbgmsg("MPEG4 fragment %u without its frame start dropped (eid:%u).\n", hdr->seqNo, eid);
            return -1;
        }
        if ((UINT16)(client->video_seqNo + 1) != hdr->seqNo) {
            warnmsg("MPEG4-Frame not continue %d %d (eid:%u).\n", client->video_seqNo, hdr->seqNo, eid);
            printf("MPEG4-Frame not continue %d %d (eid:%u).\n", client->video_seqNo, hdr->seqNo, eid);
            client->fFrameSize = 0;
            return -1;
        }
    }
    client->video_seqNo = hdr->seqNo;
    if (client->fFrameSize + len > MAX_FRAME_SIZE) {
        printf("media_mpeg4_GetFrame url=%s Out of size! fFrameSize=%d (len-hdrSize)=%d\n",
               client->rtspPara.ip_addr, client->fFrameSize, len);
        client->fFrameSize = 0;
        return -1;
    }
    memcpy(client->videoShm + client->fFrameSize, payload, len);
    client->fFrameSize += len;
    if (client->fCurrentPacketCompletesFrame) {
        const RTSP_VIDEO_PARA *v = &client->rtspPara.sdp_para.video_para;
        struct timeval tv = {0, 0};
        librtspc_GetVideoTimeFromTimestamp(client, hdr->timestamp, &tv);
        int sec = (int)tv.tv_sec, msec = (int)(tv.tv_usec / 1000);
        rtspc_saveVideo(client, client->fFrameSize, client->videoShm, client->fCurFrameNALUnitType, v->frame_rate,
                        v->fVideoWidth, v->fVideoHeight, sec, msec, sec, msec);
        client->fFrameSize = 0;
    }
    return 0;
}
