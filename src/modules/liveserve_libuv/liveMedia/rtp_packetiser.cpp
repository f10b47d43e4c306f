// The packetiser table by frame type, and the NAL-unit split shared by the
// H.264 and H.265 packetisers.
#include "liveMedia/rtp_packetiser.h"

#include <cstring>

#include "brevantis.h"
#include "data_type/codec_type.h"

// Maps a frame type to its packetiser and cuts frames into RTP pieces that the viewers of one
// fan-out share. For a NAL frame, rtpPacketiseNalFrame asks rtpCutFound for a finished cut; if
// there is none, rtpCutStart resets the static cut, rtpCutNalFrame chooses the units and a format
// callback adds their pieces through rtpCutAdd. rtpSendCut then sends the cut to the one viewer of
// the call. Pieces point into the frame's bytes, so the frame buffer must stay in place while its
// cut is in use, and the next cut overwrites the last one.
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
    // A range left empty after trimming, as between two adjacent start codes, takes no slot.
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
        // Without a leading start code the whole buffer becomes one unit, even if a start code
        // follows later on.
        addUnit(out, data, 0, len);
        return;
    }
    // Emulation prevention keeps 00 00 01 out of every unit, so each 01 byte
    // behind two zeros begins the next unit.
    uint32_t from = start;
    // For 00 00 00 01 67 AA 00 00 00 01 68, start is 4 and the next 01 is at 9 behind two zeros:
    // the unit 4 to 7 is added, trimmed to 67 AA, and start becomes 10.
    while (from < len) {
        const uint8_t *q = (const uint8_t *)memchr(data + from, 1, len - from);
        if (!q)
            break;
        uint32_t pos = (uint32_t)(q - data);
        from = pos + 1;
        // The first test keeps the look-back inside the current unit, so zeros of the previous
        // start code are not counted and pos - 2 cannot fall before start. The search still
        // advances because from has already moved on.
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
    // Nothing here compares a stored split with the frame, so units must be null when a frame
    // arrives with new bytes.
    if (!frame->units) {
        rtpSplitNalUnits(frame->frameData, frame->datalen, &units);
        frame->units = &units;
    }
    return frame->units;
}

RTP_FRAME_CUT *rtpCutFound(RTSP_FRAME_DATA *frame, int kind)
{
    RTP_FRAME_CUT *c = frame ? frame->cut : nullptr;
    // The cut is shared static storage, so a frame's pointer may lead to a cut since restarted for
    // something else. Comparing the identity, kind, data, type and time catches that and makes the
    // caller cut again.
    if (!c || c->frame != frame || c->kind != kind || c->data != frame->frameData || c->datalen != frame->datalen ||
        c->frameType != frame->frameType || c->time.tv_sec != frame->frameTime.tv_sec ||
        c->time.tv_usec != frame->frameTime.tv_usec)
        return nullptr;
    return c;
}

RTP_FRAME_CUT *rtpCutStart(RTSP_FRAME_DATA *frame, int kind, const LVSV_TIME *t)
{
    // One fan-out runs at a time on the loop thread: the cut of the frame
    // being fanned out is all that needs keeping.
    static RTP_FRAME_CUT cut;
    cut.frame = frame;
    cut.kind = kind;
    cut.data = frame ? frame->frameData : nullptr;
    cut.datalen = frame ? frame->datalen : 0;
    cut.frameType = frame ? frame->frameType : -1;
    cut.time = frame ? frame->frameTime : (t ? *t : LVSV_TIME{0, 0});
    cut.status = 0;
    cut.holdLast = 0;
    // Old pieces stay in the array; resetting the count is what makes them unreachable.
    cut.count = 0;
    if (frame)
        frame->cut = &cut;
    return &cut;
}

int rtpCutAdd(RTP_FRAME_CUT *cut, const uint8_t *prefix, int prefixLen, const uint8_t *extra, int extraLen,
              const uint8_t *payload, int len, int marker, uint32_t tsOffset)
{
    // The prefix limit guards the fixed array it is copied into. A refused piece leaves the count
    // as it was.
    if (cut->count >= RTP_MAX_FRAME_PIECES || prefixLen > RTP_PIECE_PREFIX_MAX || prefixLen < 0 || len < 0 ||
        extraLen < 0) {
        errmsg("RTP cut full: frame of %u bytes, %d packets\n", cut->datalen, cut->count);
        return -1;
    }
    RTP_PIECE &p = cut->piece[cut->count++];
    p.payload = payload;
    p.len = (uint32_t)len;
    p.tsOffset = tsOffset;
    p.extra = extra;
    p.extraLen = (uint16_t)extraLen;
    p.prefixLen = (uint8_t)prefixLen;
    p.marker = marker ? 1 : 0;
    // The prefix is copied, unlike payload and extra, because rtpCutNalUnit rewrites one local
    // header buffer for each fragment.
    if (prefixLen)
        memcpy(p.prefix, prefix, (size_t)prefixLen);
    return 0;
}

void rtpCutNalFrame(RTP_FRAME_CUT *cut, RTSP_FRAME_DATA *frame, int intra, rtp_unit_role_fn role,
                    rtp_unit_cut_fn cutUnit)
{
    const LVSV_FRAME_UNITS *units = rtpFrameUnits(frame);
    const uint8_t *d = frame->frameData;
    static int roles[LVSV_MAX_FRAME_UNITS];
    int firstSlice = -1;
    // Roles are found in a pass of their own, since whether a unit is sent depends on where the
    // first slice stands, which may be further on.
    for (int i = 0; i < units->count; i++) {
        roles[i] = role(d + units->unit[i].off, units->unit[i].len);
        if (firstSlice < 0 && roles[i] == RTP_UNIT_SLICE)
            firstSlice = i;
    }
    cut->holdLast = 1;
    if (firstSlice < 0 && !intra)
        return;  // a predicted frame without a slice sends nothing
    static int sendList[LVSV_MAX_FRAME_UNITS];
    int n = 0;
    for (int i = 0; i < units->count; i++) {
        // Parameter sets are sent wherever they stand, the rest only from the first slice on.
        // Parameter set, SEI, slice, slice thus sends units 0, 2 and 3. An intra frame without a
        // slice sends just its parameter sets.
        int before = firstSlice < 0 || i < firstSlice;
        if (roles[i] == RTP_UNIT_PARAMETER_SET ? 1 : roles[i] == RTP_UNIT_DROP ? 0 : !before)
            sendList[n++] = i;
    }
    for (int k = 0; k < n; k++) {
        const LVSV_NAL_UNIT &u = units->unit[sendList[k]];
        // The marker follows the last unit in sendList, not the last of the frame, so a dropped
        // unit at the end cannot take it away.
        cutUnit(cut, d + u.off, (int)u.len, k == n - 1);
    }
}

int rtpCutNalUnit(RTP_FRAME_CUT *cut, const uint8_t *nal, int len, int unitHeaderLen, const uint8_t *fu, int fuLen,
                  int last)
{
    if (len <= 0)
        return 0;
    if (len <= RTP_MAX_PAYLOAD)
        return rtpCutAdd(cut, nullptr, 0, nullptr, 0, nal, len, last, 0);
    // With a 2-byte fu and a 1-byte unit header, a fragment holds 1430 bytes: a unit of 3000 bytes
    // leaves 2999 to send, cut into 1430, 1430 and 139.
    const int fragment = RTP_MAX_PAYLOAD - fuLen;
    const uint8_t *p = nal + unitHeaderLen;
    int left = len - unitHeaderLen;
    int first = 1;
    uint8_t hdr[RTP_PIECE_PREFIX_MAX];
    memcpy(hdr, fu, (size_t)fuLen);
    while (left > 0) {
        int n = left < fragment ? left : fragment;
        int end = n == left;
        // The start bit 0x80 and end bit 0x40 are ORed in, so the last byte of fu must come with
        // both clear.
        hdr[fuLen - 1] = (uint8_t)(fu[fuLen - 1] | (first ? 0x80 : 0) | (end ? 0x40 : 0));
        if (rtpCutAdd(cut, hdr, fuLen, nullptr, 0, p, n, end && last, 0) < 0)
            return -1;
        p += n;
        left -= n;
        first = 0;
    }
    return 0;
}

int rtpPacketiseNalFrame(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info, int kind, int intra,
                         rtp_unit_role_fn role, rtp_unit_cut_fn cutUnit)
{
    RTP_FRAME_CUT *cut = rtpCutFound(frame, kind);
    if (!cut) {
        cut = rtpCutStart(frame, kind, nullptr);
        rtpCutNalFrame(cut, frame, intra, role, cutUnit);
    }
    rtpSendCut(session, info, VIDEO_QUEUE, cut);
    return 0;
}

int rtpSendNalUnitNow(const uint8_t *nal, int len, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session,
                      rtp_info *info, int last, rtp_unit_cut_fn cutUnit)
{
    const LVSV_TIME t = {sec, usec};
    // This restarts the shared cut with no frame, so a frame that still points to it fails
    // rtpCutFound and is cut afresh for its next viewer.
    RTP_FRAME_CUT *cut = rtpCutStart(nullptr, RTP_CUT_UNIT, &t);
    cutUnit(cut, nal, len, last);
    rtpSendCut(session, info, VIDEO_QUEUE, cut);
    return 0;
}
