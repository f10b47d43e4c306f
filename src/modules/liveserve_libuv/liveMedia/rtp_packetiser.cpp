// The packetiser table by frame type, and the NAL-unit split shared by the
// H.264 and H.265 packetisers.
#include "liveMedia/rtp_packetiser.h"

#include <cstring>

#include "data_type/codec_type.h"

static int packetiseJpeg(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info)
{
    return process_jpeg_data(frame, session, info, &session->jpegQuant);
}

static const RTP_PACKETISER_ENTRY kPacketisers[] = {
    {FRAME_TYPE_JPEG, VIDEO_QUEUE, packetiseJpeg},
    {FRAME_TYPE_MPEG4I, VIDEO_QUEUE, process_mpeg4_data},
    {FRAME_TYPE_MPEG4P, VIDEO_QUEUE, process_mpeg4_data},
    {FRAME_TYPE_H264I, VIDEO_QUEUE, process_h264_data},
    {FRAME_TYPE_H264P, VIDEO_QUEUE, process_h264_data},
    {FRAME_TYPE_H265I, VIDEO_QUEUE, process_h265_data},
    {FRAME_TYPE_H265P, VIDEO_QUEUE, process_h265_data},
    {FRAME_TYPE_G711, AUDIO_QUEUE, process_audio_data},
};

const RTP_PACKETISER_ENTRY *rtpPacketiserFor(int frameType)
{
    for (const RTP_PACKETISER_ENTRY &e : kPacketisers) {
        if (e.frameType == frameType)
            return &e;
    }
    return nullptr;
}

static void addUnit(LVSV_FRAME_UNITS *out, const uint8_t *data, uint32_t start, uint32_t end)
{
    while (end > start && data[end - 1] == 0)
        end--;  // the zero before a four-byte start code, trailing zero bytes
    if (end > start && out->count < LVSV_MAX_FRAME_UNITS) {
        out->unit[out->count].off = start;
        out->unit[out->count].len = end - start;
        out->count++;
    }
}

void rtpSplitNalUnits(const uint8_t *data, uint32_t len, LVSV_FRAME_UNITS *out)
{
    out->count = 0;
    if (!data || len == 0)
        return;
    uint32_t start;
    if (len >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1)
        start = 3;
    else if (len >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1)
        start = 4;
    else {
        addUnit(out, data, 0, len);
        return;
    }
    // Emulation prevention keeps 00 00 01 out of every unit, so each 01 byte
    // behind two zeros begins the next unit.
    uint32_t from = start;
    while (from < len) {
        const uint8_t *q = (const uint8_t *)memchr(data + from, 1, len - from);
        if (!q)
            break;
        uint32_t pos = (uint32_t)(q - data);
        from = pos + 1;
        if (pos < start + 2 || data[pos - 1] != 0 || data[pos - 2] != 0)
            continue;
        if (out->count == LVSV_MAX_FRAME_UNITS - 1)
            break;  // the rest travels in the last unit
        addUnit(out, data, start, pos - 2);
        start = pos + 1;
    }
    addUnit(out, data, start, len);
}

const LVSV_FRAME_UNITS *rtpFrameUnits(RTSP_FRAME_DATA *frame)
{
    // One fan-out runs at a time on the loop thread: the split of the frame
    // being fanned out is all that needs keeping.
    static LVSV_FRAME_UNITS units;
    if (!frame->units) {
        rtpSplitNalUnits(frame->frameData, frame->datalen, &units);
        frame->units = &units;
    }
    return frame->units;
}

int rtpSendNalFrame(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info, int intra,
                    rtp_unit_role_fn role, rtp_unit_send_fn send)
{
    const LVSV_FRAME_UNITS *units = rtpFrameUnits(frame);
    const uint8_t *d = frame->frameData;
    static int roles[LVSV_MAX_FRAME_UNITS];
    int firstSlice = -1;
    for (int i = 0; i < units->count; i++) {
        roles[i] = role(d + units->unit[i].off, units->unit[i].len);
        if (firstSlice < 0 && roles[i] == RTP_UNIT_SLICE)
            firstSlice = i;
    }
    if (firstSlice < 0 && !intra)
        return 0;  // a predicted frame without a slice sends nothing
    static int sendList[LVSV_MAX_FRAME_UNITS];
    int n = 0;
    LVSV_MEDIA_BUF *media = session->media;
    int sliced = media && session->streamId >= 0 && session->streamId <= 1 && media->slicedPictures[session->streamId];
    for (int i = 0; i < units->count; i++) {
        int before = firstSlice < 0 || i < firstSlice;
        if (roles[i] == RTP_UNIT_PARAMETER_SET ? 1 : roles[i] == RTP_UNIT_DROP ? 0 : !before)
            sendList[n++] = i;
    }
    for (int k = 0; k < n; k++) {
        const LVSV_NAL_UNIT &u = units->unit[sendList[k]];
        session->holdVideoMarker = sliced && k == n - 1;
        send(d + u.off, (int)u.len, frame->frameTime.tv_sec, frame->frameTime.tv_usec, session, info, k == n - 1);
        session->holdVideoMarker = 0;
    }
    return 0;
}

int rtpSendNalUnit(const uint8_t *nal, int len, int unitHeaderLen, const uint8_t *fu, int fuLen, int32_t sec,
                   int32_t usec, RTSP_CLIENT_INFO *session, rtp_info *info, int last)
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
    const int fragment = RTP_MAX_PAYLOAD - fuLen;
    const uint8_t *p = nal + unitHeaderLen;
    int left = len - unitHeaderLen;
    int first = 1;
    while (left > 0) {
        int n = left < fragment ? left : fragment;
        int end = n == left;
        build_rtp_packet(pkt, sec, usec, session, info, end && last);
        memcpy(pkt + RTP_HEADER_LEN, fu, (size_t)fuLen);
        pkt[RTP_HEADER_LEN + fuLen - 1] |= (uint8_t)((first ? 0x80 : 0) | (end ? 0x40 : 0));
        memcpy(pkt + RTP_HEADER_LEN + fuLen, p, (size_t)n);
        sendPacket(session, VIDEO_QUEUE, RTP_HEADER_LEN + fuLen + n, pkt);
        p += n;
        left -= n;
        first = 0;
    }
    return 0;
}
