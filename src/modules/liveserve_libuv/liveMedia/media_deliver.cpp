// One viewer's delivery of a frame: the playing state, the first intra frame,
// the TCP back-pressure levels, then the packetiser of the frame's codec.
#include <cstdio>

#include "brevantis.h"
#include "data_type/codec_type.h"
#include "liveMedia/media_fanout.h"
#include "liveMedia/rtp_packetiser.h"

// Back-pressure of a TCP track: 2 above RTP_TCP_LEVEL2 bytes waiting, 1 above LEVEL1, else 0.
static int backPressure(const RTSP_MEDIA_SOURCE *track)
{
    if (track->sdpMediaInfo.mediaTransport != TRANSPORT_TCP || !track->streamSocket)
        return 0;
    size_t waiting = socketQueuedSize(track->streamSocket);
    if (waiting > RTP_TCP_LEVEL2)
        return 2;
    if (waiting > RTP_TCP_LEVEL1)
        return 1;
    return 0;
}

static int isNalFrame(int type)
{
    return type >= FRAME_TYPE_H264I && type <= FRAME_TYPE_H265P;
}

// A predicted H.264/H.265 frame with the time of the frame before it is a
// further slice of that picture (sources that deliver each slice as a frame).
static int continuesPicture(const RTSP_CLIENT_INFO *s, const RTSP_FRAME_DATA *frame)
{
    return s->lastVideoOffered && isNalFrame(frame->frameType) && !isIFrame(frame->frameType) &&
           frame->frameTime.tv_sec == s->lastVideoTime.tv_sec && frame->frameTime.tv_usec == s->lastVideoTime.tv_usec;
}

// 1 when the viewer is to get the frame: its first intra frame, the dropped
// intra frame's followers, the back-pressure levels.
static int videoFrameGoesOut(RTSP_CLIENT_INFO *s, RTSP_FRAME_DATA *frame, int level, int key)
{
    // A picture goes out whole or not at all: its later slices follow its first.
    if (continuesPicture(s, frame))
        return s->lastVideoSent;
    if (!s->firstIframeSent) {
        if (!key)
            return 0;
        s->firstIframeSent = 1;
    }
    if (s->lastIframeDroped && isPFrame(frame->frameType))
        return 0;
    if (level == 2) {
        if (key)
            s->lastIframeDroped = 1;
        printf("EID(%u)(%u) Drop video i-frame %u bytes\n", (unsigned)s->channelEid, s->sessionNumberForPlayback,
               frame->datalen);
        return 0;
    }
    if (level == 1 && !key) {
        printf("EID(%u)(%u) Drop video p-frame %u bytes\n", (unsigned)s->channelEid, s->sessionNumberForPlayback,
               frame->datalen);
        return 0;
    }
    return 1;
}

void video_data_ready(RTSP_CLIENT_INFO *s, RTSP_FRAME_DATA *frame)
{
    if (!s->used || s->playStatus != RTSP_CLIENT_PLAY || !s->mediaVideoSrc.streamSocket)
        return;
    rtpFlushHeldVideoPacket(s, &frame->frameTime);
    int level = backPressure(&s->mediaVideoSrc);
    if (!frame->frameData || frame->datalen == 0 || frame->datalen > MAX_VIDEO_DATA_SIZE) {
        errmsg("Video data length (%d) > MAX_VIDEO_DATA_SIZE(%d)\n", (int)frame->datalen, MAX_VIDEO_DATA_SIZE);
        return;
    }
    int type = frame->frameType;
    int key = isIFrame(type) || type == FRAME_TYPE_JPEG;
    int out = videoFrameGoesOut(s, frame, level, key);
    s->lastVideoTime = frame->frameTime;
    s->lastVideoOffered = 1;
    s->lastVideoSent = out;
    if (!out)
        return;
    if (key) {
        s->lastIframeDroped = 0;
        dbgmsg("New I-frame eid=%d, sessionId=%s\n", s->channelEid, s->sessionId);
    }
    if (type == FRAME_TYPE_JPEG) {
        s->needGetJpegPara = 0;  // the layout is read from every picture
        if (frame->frameData[0] != 0xFF && (frame->datalen < 2 || frame->frameData[1] != 0xD8)) {
            printf("SKIP IT first 2 data : 0x%0x, 0x%0x, data len : %u\n", frame->frameData[0],
                   frame->datalen > 1 ? frame->frameData[1] : 0, frame->datalen);
            return;
        }
    }
    const RTP_PACKETISER_ENTRY *p = rtpPacketiserFor(type);
    if (!p || p->queue != VIDEO_QUEUE)
        return;
    p->packetise(frame, s, &s->rtpInfo);
    s->videoFps[s->refreshIndex & 1]++;
}

void audio_data_ready(RTSP_CLIENT_INFO *s, RTSP_FRAME_DATA *frame)
{
    if (!s->used || s->playStatus != RTSP_CLIENT_PLAY || !s->mediaAudioEanble || !s->mediaAudioSrc.streamSocket ||
        !s->firstIframeSent)
        return;
    if (backPressure(&s->mediaAudioSrc) == 2 || !frame->frameData || frame->datalen == 0 ||
        frame->datalen > MAX_DATA_SIZE)
        return;
    const RTP_PACKETISER_ENTRY *p = rtpPacketiserFor(frame->frameType);
    if (!p || p->queue != AUDIO_QUEUE)
        return;
    p->packetise(frame, s, &s->audioRtpInfo);
}
