// H.264 depacketiser (RFC 6184): single NAL units, STAP-A/B and FU-A/B into
// one Annex-B frame per NAL unit, the current SPS and PPS in front of the
// first slice of every IDR picture.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "data_type/codec_type.h"
#include "media_nal.h"
#include "rtspc_sps.h"

namespace {

// Takes the RTP payloads of an H.264 stream apart into NAL units and routes them by type.
// media_h264_GetFrame unpacks aggregation packets through h264_stap and follows fragments from
// packet to packet with the type and begin/complete flags kept in the client. Slices go through
// media_process_Pframe or media_process_Iframe to the shared media_nal_process, which is given
// this codec's table. SPS and PPS go into the client's parameter-set buffer instead, SPS first,
// and the picture size is read from there. h264_save_stream stands apart and dumps NAL units to a
// file.
enum {
    H264_NAL_SLICE = 1,
    H264_NAL_IDR = 5,
    H264_NAL_SPS = 7,
    H264_NAL_PPS = 8,
    H264_NAL_STAP_A = 24,
    H264_NAL_STAP_B = 25,
    H264_NAL_MTAP16 = 26,
    H264_NAL_MTAP24 = 27,
    H264_NAL_FU_A = 28,
    H264_NAL_FU_B = 29,
};

// Fills the parameter-set buffer from the SDP, SPS first and PPS right behind it: lengths 20 and 8
// put the PPS at offset 20 and make fSps_PpsSize 28. Returns 0 with nothing changed when the SDP
// lacks either set, and -1 when they do not fit or the SPS gives no size.
int h264_seed_from_sdp(LIBRTSPC_INFO_STRU *client)
{
    const RTSP_VIDEO_PARA *v = &client->rtspPara.sdp_para.video_para;
    if (v->spsLen <= 0 || v->ppsLen <= 0)
        return 0;
    printf("fSps_PpsSize == 0 copy, sps and pps from sdp ");
    if (v->spsLen + v->ppsLen > MAXSPSPPSBUF || v->spsLen > MAXSPSPPSBUF || v->ppsLen > MAXSPSPPSBUF) {
        printf("media_h264_GetFrame BeginsFrame NALUnitType == 5 sdp_para.video_para.spsLen:%d + ppsLen:%d > "
               "sps_pps_buf failed!\n",
               v->spsLen, v->ppsLen);
        return -1;
    }
    memcpy(client->sps_pps_buf, v->sps, v->spsLen);
    memcpy(client->sps_pps_buf + v->spsLen, v->pps, v->ppsLen);
    client->fSps_PpsSize = v->spsLen + v->ppsLen;
    // The SDP's SPS after its start code and 1-byte NAL header.
    int w = 0, h = 0;
    if (v->spsLen > RTSPC_START_CODE_LEN + 1)
        getWidthHeightFromSPS((const UINT8 *)v->sps + RTSPC_START_CODE_LEN + 1, v->spsLen - RTSPC_START_CODE_LEN - 1,
                              &w, &h);
    // The parameter sets are already in the buffer at this point; only the client's width and
    // height keep their old values.
    if (w <= 0 || h <= 0)
        return -1;
    client->fWidth = w;
    client->fHeight = h;
    return 0;
}

// Picture size from the SPS in the parameter-set buffer. -1 when there is
// no SPS there or it gives no size.
int h264_size_from_buffer(LIBRTSPC_INFO_STRU *client)
{
    const UINT8 *sps;
    int len, w = 0, h = 0;
    // An SPS needs its 1-byte NAL header and at least one byte after it, since the size is parsed
    // from sps + 1.
    if (media_psbuf_find(client, 0, H264_NAL_SPS, &sps, &len) < 0 || len < 2)
        return -1;
    getWidthHeightFromSPS(sps + 1, len - 1, &w, &h);
    if (w <= 0 || h <= 0)
        return -1;
    client->fWidth = w;
    client->fHeight = h;
    return 0;
}

// Guards the PPS paths: a PPS is only appended behind an SPS, whose size is then read back from
// the buffer.
int h264_has_sps(const LIBRTSPC_INFO_STRU *client)
{
    const UINT8 *sps;
    int len;
    return media_psbuf_find(client, 0, H264_NAL_SPS, &sps, &len) == 0;
}

// One NAL unit of an aggregation packet. 0, or -1 to fail the packet.
int h264_stap_unit(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, const UINT8 *nal, int n)
{
    // The low five bits of the NAL header are the type: 0x67 & 0x1F is 7, an SPS.
    switch (nal[0] & 0x1F) {
    case H264_NAL_SLICE:
        // An aggregated unit is always whole, so it both begins and completes its frame. The
        // result is dropped, so a failing slice does not cost the units behind it.
        media_process_Pframe(client, hdr, 1, 1, nal, n);
        return 0;
    case H264_NAL_IDR:
        media_process_Iframe(client, hdr, 1, 1, nal, n);
        return 0;
    case H264_NAL_SPS:
        // fSps_PpsSize is left out of this sum because an SPS starts the buffer afresh; the PPS
        // check below counts it because a PPS goes behind what is there.
        if (n > MAXSPSPPSBUF - RTSPC_START_CODE_LEN) {
            warnmsg("sps packet too large %d bytes.\n", n);
            return 0;
        }
        media_psbuf_set(client, nal, n);
        return 0;
    case H264_NAL_PPS:
        if (!h264_has_sps(client)) {
            warnmsg("pps before any sps ignored (eid:%u).\n", client->dwEID);
            return 0;
        }
        if (client->fSps_PpsSize + n + RTSPC_START_CODE_LEN > MAXSPSPPSBUF) {
            warnmsg("pps packet too large %d bytes.\n", n);
            return 0;
        }
        media_psbuf_append(client, nal, n);
        // A buffer that gives no picture size fails the packet, and its remaining units are
        // skipped.
        return h264_size_from_buffer(client);
    default:
        return 0;
    }
}

// STAP-A (units from offset 1) or STAP-B (a decoding order number first).
int h264_stap(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, const UINT8 *payload, int len, int off)
{
    // Each unit has a 2-byte size in front. With len 12 and off 1, a size of 3 puts the unit at 3
    // to 5; the next size, at 6, is 4 and its unit ends at 11, so off reaches 12 and the loop
    // ends.
    while (off < len) {
        if (off + 2 > len)
            return -1;
        int n = media_rd16(payload + off);
        off += 2;
        if (n > len - off)
            return -1;
        // An empty unit is stepped over, as h264_stap_unit reads nal[0]. Units handled before a
        // failure have already been passed on.
        if (n > 0 && h264_stap_unit(client, hdr, payload + off, n) < 0)
            return -1;
        off += n;
    }
    return 0;
}

int h264_is_intra_slice(const UINT8 *nal)
{
    return (nal[0] & 0x1F) == H264_NAL_IDR;
}

int h264_fail(LIBRTSPC_INFO_STRU *client)
{
    (void)client;
    printf("media_processH264MainHeader fail...\n");
    return -1;
}

} // namespace

const MEDIA_NAL_CODEC media_h264_codec = {FRAME_TYPE_H264P, FRAME_TYPE_H264I, 0, 1, h264_is_intra_slice,
                                          h264_seed_from_sdp};

int media_process_Pframe(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, int begins, int completes,
                         const UINT8 *data, int len)
{
    return media_nal_process(client, &media_h264_codec, 0, hdr, begins, completes, data, len);
}

int media_process_Iframe(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, int begins, int completes,
                         const UINT8 *data, int len)
{
    return media_nal_process(client, &media_h264_codec, 1, hdr, begins, completes, data, len);
}

// Works in two steps: the first switch sets the begin/complete flags and the unit's type, the
// second routes the data by that type. The payload must be writable, because a starting fragment
// is changed in place.
int media_h264_GetFrame(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, UINT8 *payload, int len)
{
    if (!client || !hdr || !payload || len <= 0) {
        printf("invalid arguments....");
        return -1;
    }
    UINT32 eid = client->dwEID;
    int type = payload[0] & 0x1F;
    int off = 0;
    client->fCurPacketNALUnitType = (UINT8)type;

    switch (type) {
    case H264_NAL_STAP_A:
    case H264_NAL_STAP_B: {
        int start = type == H264_NAL_STAP_A ? 1 : 3;
        int rc = h264_stap(client, hdr, payload, len, start);
        // Ends any fragmented unit still open, so a later continuation is not taken as part of it.
        client->fCurFrameNALUnitType = 0;
        return rc < 0 ? h264_fail(client) : 0;
    }
    case H264_NAL_MTAP16:
    case H264_NAL_MTAP24:
        warnmsg("unknown NALU Type %d, eid=%u\n", type, eid);
        client->fCurFrameNALUnitType = 0;
        return h264_fail(client);
    case H264_NAL_FU_A:
    case H264_NAL_FU_B: {
        // Every fragment carries the indicator and the FU header.
        if (len < 2)
            return h264_fail(client);
        UINT8 fu = payload[1];
        client->fCurrentPacketCompletesFrame = (fu & 0x40) ? 1 : 0;
        if (fu & 0x80) {
            // The NAL header is rebuilt in place of the FU header, so the
            // frame receives it first.
            payload[1] = (UINT8)((payload[0] & 0xE0) | (fu & 0x1F));
            client->fCurrentPacketBeginsFrame = 1;
            client->fCurFrameNALUnitType = fu & 0x1F;
            off = 1;
        } else {
            // The type is not read again here; the one remembered from the starting fragment
            // applies. If there was no start it is 0, and the fragment falls to the default case
            // below and is dropped.
            client->fCurrentPacketBeginsFrame = 0;
            off = 2;
        }
        break;
    }
    default:
        client->fCurrentPacketBeginsFrame = 1;
        client->fCurrentPacketCompletesFrame = 1;
        client->fCurFrameNALUnitType = (UINT8)type;
        break;
    }

    const UINT8 *data = payload + off;
    int n = len - off;
    // Reached by a continuation of just two bytes; a start or a whole unit has at least one byte
    // left.
    if (n <= 0)
        return 0;
    int begins = client->fCurrentPacketBeginsFrame;
    int completes = client->fCurrentPacketCompletesFrame;
    int rc = 0;

    switch (client->fCurFrameNALUnitType) {
    case H264_NAL_SLICE:
        rc = media_process_Pframe(client, hdr, begins, completes, data, n);
        break;
    case H264_NAL_IDR:
        rc = media_process_Iframe(client, hdr, begins, completes, data, n);
        break;
    case H264_NAL_SPS:
    case H264_NAL_PPS:
        // A parameter set split over fragments is not assembled: only one
        // that comes whole is taken.
        if (!(begins && completes)) {
            warnmsg("fragmented parameter set (nal type %d) dropped (eid:%u).\n", client->fCurFrameNALUnitType, eid);
            rc = -1;
        } else if (client->fCurFrameNALUnitType == H264_NAL_SPS) {
            if (n + RTSPC_START_CODE_LEN > MAXSPSPPSBUF)
                warnmsg("sps packet too large %d bytes(eid:%u).\n", n, eid);
            else
                media_psbuf_set(client, data, n);
        } else if (!h264_has_sps(client)) {
            warnmsg("pps before any sps ignored (eid:%u).\n", eid);
        } else if (n + client->fSps_PpsSize + RTSPC_START_CODE_LEN > MAXSPSPPSBUF) {
            warnmsg("pps packet too large %d bytes(sps:%d)(eid:%u).\n", n, client->fSps_PpsSize, eid);
        } else {
            media_psbuf_append(client, data, n);
            // The size is read once the PPS is in, not when the SPS arrives; a PPS after an
            // unreadable SPS makes the packet return -1.
            rc = h264_size_from_buffer(client);
        }
        break;
    default:
        // SEI, access unit delimiter and the rest never reach a frame.
        break;
    }
    // Forgetting the type after the last fragment makes stray continuations harmless until the
    // next start.
    if (completes)
        client->fCurFrameNALUnitType = 0;
    return rc;
}

// The state is static, so there is one dump per process, shared by all clients. After a failed
// open or the size limit, closed stays set and every later call returns -1.
int h264_save_stream(const UINT8 *data, int len)
{
    static FILE *fp = nullptr;
    static int closed = 0;
    static long written = 0;
    if (closed || !data || len <= 0)
        return -1;
    if (!fp) {
        fp = fopen("stream.h264", "wb");
        if (!fp) {
            printf("fopen failed....%s(%d)\n", strerror(errno), errno);
            closed = 1;
            return -1;
        }
    }
    fwrite(RTSPC_START_CODE, 1, RTSPC_START_CODE_LEN, fp);
    fwrite(data, 1, len, fp);
    written += RTSPC_START_CODE_LEN + len;
    // Checked after the write, so the file ends with a whole unit and may pass 0x500000
    // (5,242,880) bytes by part of that unit.
    if (written > 0x500000) {
        infomsg("should close file\n");
        fclose(fp);
        fp = nullptr;
        closed = 1;
    }
    return 0;
}
