// H.265 depacketiser (RFC 7798): single NAL units, aggregation packets and
// fragmentation units into one Annex-B frame per NAL unit, the current VPS,
// SPS and PPS in front of the first slice segment of every intra (IRAP)
// picture.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "data_type/codec_type.h"
#include "media_nal.h"
#include "rtspc_sps.h"

namespace {

enum {
    H265_NAL_TRAIL_N = 0,
    H265_NAL_TRAIL_R = 1,
    H265_NAL_RASL_R = 9,
    H265_NAL_BLA_W_LP = 16,
    H265_NAL_IDR_W_RADL = 19,
    H265_NAL_CRA = 21,
    H265_NAL_VPS = 32,
    H265_NAL_SPS = 33,
    H265_NAL_PPS = 34,
    H265_NAL_AP = 48,
    H265_NAL_FU = 49,
};

int h265_type(const UINT8 *nal)
{
    return (nal[0] >> 1) & 0x3F;
}

// Every non-IRAP picture (TRAIL, TSA, STSA, RADL, RASL): dropping any of
// them loses pictures that later ones may refer to, and x265's open GOPs are
// full of RASL pictures.
int h265_is_predicted(int type)
{
    return type >= H265_NAL_TRAIL_N && type <= H265_NAL_RASL_R;
}

// Every IRAP picture (BLA, IDR, CRA) can start decoding, so each is intra:
// x265 and many cameras never send IDR_W_RADL.
int h265_is_intra(int type)
{
    return type >= H265_NAL_BLA_W_LP && type <= H265_NAL_CRA;
}

int h265_is_intra_slice(const UINT8 *nal)
{
    return h265_is_intra(h265_type(nal));
}

int h265_seed_from_sdp(LIBRTSPC_INFO_STRU *client)
{
    const RTSP_VIDEO_PARA *v = &client->rtspPara.sdp_para.video_para;
    if (v->vpsLen <= 0 || v->spsLen <= 0 || v->ppsLen <= 0)
        return 0;
    if (v->vpsLen + v->spsLen + v->ppsLen > MAXSPSPPSBUF || v->vpsLen > MAXSPSPPSBUF || v->spsLen > MAXSPSPPSBUF ||
        v->ppsLen > MAXSPSPPSBUF) {
        printf("media_h265_GetFrame BeginsFrame sdp_para.video_para.spsLen:%d + ppsLen:%d > sps_pps_buf failed!\n",
               v->spsLen, v->ppsLen);
        return -1;
    }
    memcpy(client->sps_pps_buf, v->vps, v->vpsLen);
    memcpy(client->sps_pps_buf + v->vpsLen, v->sps, v->spsLen);
    memcpy(client->sps_pps_buf + v->vpsLen + v->spsLen, v->pps, v->ppsLen);
    client->fSps_PpsSize = v->vpsLen + v->spsLen + v->ppsLen;
    // The SDP's SPS after its start code and 2-byte NAL header, stored as found.
    int w = 0, h = 0;
    if (v->spsLen > RTSPC_START_CODE_LEN + 2)
        getH265WidthHeightFromSPS((const UINT8 *)v->sps + RTSPC_START_CODE_LEN + 2,
                                  v->spsLen - RTSPC_START_CODE_LEN - 2, &w, &h);
    client->fWidth = w;
    client->fHeight = h;
    return 0;
}

void h265_size_from_sps(LIBRTSPC_INFO_STRU *client, const UINT8 *sps, int n)
{
    int w = 0, h = 0;
    if (n > 2)
        getH265WidthHeightFromSPS(sps + 2, n - 2, &w, &h);
    client->fWidth = w;
    client->fHeight = h;
}

int h265_has_sps(const LIBRTSPC_INFO_STRU *client)
{
    const UINT8 *sps;
    int len;
    return media_psbuf_find(client, 1, H265_NAL_SPS, &sps, &len) == 0;
}

void h265_ap_unit(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, const UINT8 *nal, int n)
{
    int type = h265_type(nal);
    if (type > H265_NAL_PPS)
        return;
    if (h265_is_predicted(type)) {
        media_h265_process_Pframe(client, 1, hdr, 1, nal, n);
    } else if (h265_is_intra(type)) {
        media_h265_process_Iframe(client, 1, hdr, 1, nal, n);
    } else if (type == H265_NAL_VPS) {
        media_psbuf_clear(client);
        if (n > MAXSPSPPSBUF - RTSPC_START_CODE_LEN)
            warnmsg("sps packet too large %d bytes.\n", n);
        else
            media_psbuf_set(client, nal, n);
    } else if (type == H265_NAL_SPS) {
        if (client->fSps_PpsSize + n + RTSPC_START_CODE_LEN > MAXSPSPPSBUF) {
            warnmsg("sps packet too large %d bytes.\n", n);
            return;
        }
        media_psbuf_append(client, nal, n);
        h265_size_from_sps(client, nal, n);
    } else if (type == H265_NAL_PPS) {
        if (!h265_has_sps(client)) {
            warnmsg("pps before any sps ignored (eid:%u).\n", client->dwEID);
            return;
        }
        if (client->fSps_PpsSize + n + RTSPC_START_CODE_LEN > MAXSPSPPSBUF) {
            warnmsg("pps packet too large %d bytes.\n", n);
            return;
        }
        media_psbuf_append(client, nal, n);
    }
}

int h265_fail(void)
{
    printf("media_processH264MainHeader fail...\n");
    return -1;
}

} // namespace

const MEDIA_NAL_CODEC media_h265_codec = {FRAME_TYPE_H265P, FRAME_TYPE_H265I, 1, 2, h265_is_intra_slice,
                                          h265_seed_from_sdp};

int media_h265_process_Pframe(LIBRTSPC_INFO_STRU *client, int begins, RTP_HEADER_INFO *hdr, int completes,
                              const UINT8 *data, int len)
{
    return media_nal_process(client, &media_h265_codec, 0, hdr, begins, completes, data, len);
}

int media_h265_process_Iframe(LIBRTSPC_INFO_STRU *client, int begins, RTP_HEADER_INFO *hdr, int completes,
                              const UINT8 *data, int len)
{
    return media_nal_process(client, &media_h265_codec, 1, hdr, begins, completes, data, len);
}

int media_h265_GetFrame(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, UINT8 *payload, int len)
{
    if (!client || !hdr || !payload || len <= 0) {
        printf("invalid arguments....");
        return -1;
    }
    UINT32 eid = client->dwEID;
    // A one-byte payload has no type bits to speak of; its type reads as 0
    // from the first byte alone and the unit is too short for any use.
    int type = h265_type(payload);
    int off = 0;
    client->fCurPacketNALUnitType = (UINT8)type;

    if (type == H265_NAL_AP) {
        int pos = 2;
        while (pos < len) {
            if (pos + 2 > len)
                return h265_fail();
            int n = media_rd16(payload + pos);
            pos += 2;
            if (n > len - pos)
                return h265_fail();
            // A unit needs its 2-byte NAL header to be anything.
            if (n >= 2)
                h265_ap_unit(client, hdr, payload + pos, n);
            pos += n;
        }
        client->fCurFrameNALUnitType = 0;
        return 0;
    }
    if (type == H265_NAL_FU) {
        // Every fragment carries the 2-byte payload header and the FU header.
        if (len < 3)
            return h265_fail();
        UINT8 fu = payload[2];
        client->fCurrentPacketCompletesFrame = (fu & 0x40) ? 1 : 0;
        if (fu & 0x80) {
            // The 2-byte NAL header is rebuilt over the second and third
            // bytes, so the frame receives it first.
            UINT8 nal0 = (UINT8)(((fu & 0x3F) << 1) | (payload[0] & 0x81));
            UINT8 nal1 = payload[1];
            payload[1] = nal0;
            payload[2] = nal1;
            client->fCurrentPacketBeginsFrame = 1;
            client->fCurFrameNALUnitType = fu & 0x3F;
            off = 1;
        } else {
            client->fCurrentPacketBeginsFrame = 0;
            off = 3;
        }
    } else {
        client->fCurrentPacketBeginsFrame = 1;
        client->fCurrentPacketCompletesFrame = 1;
        client->fCurFrameNALUnitType = (UINT8)type;
    }

    const UINT8 *data = payload + off;
    int n = len - off;
    if (n <= 0)
        return 0;
    int begins = client->fCurrentPacketBeginsFrame;
    int completes = client->fCurrentPacketCompletesFrame;
    int nalType = client->fCurFrameNALUnitType;
    int rc = 0;

    if (h265_is_predicted(nalType)) {
        rc = media_h265_process_Pframe(client, begins, hdr, completes, data, n);
    } else if (h265_is_intra(nalType)) {
        rc = media_h265_process_Iframe(client, begins, hdr, completes, data, n);
    } else if (nalType == H265_NAL_VPS || nalType == H265_NAL_SPS || nalType == H265_NAL_PPS) {
        if (!(begins && completes)) {
            // A parameter set split over fragments is not assembled.
            warnmsg("fragmented parameter set (nal type %d) dropped (eid:%u).\n", nalType, eid);
            rc = -1;
        } else if (n < 2) {
            rc = -1;
        } else if (nalType == H265_NAL_VPS) {
            media_psbuf_clear(client);
            if (n + RTSPC_START_CODE_LEN > MAXSPSPPSBUF)
                warnmsg("vps packet too large %d bytes(eid:%u).\n", n, eid);
            else
                media_psbuf_set(client, data, n);
        } else if (nalType == H265_NAL_SPS) {
            if (n + client->fSps_PpsSize + RTSPC_START_CODE_LEN > MAXSPSPPSBUF) {
                warnmsg("sps packet too large %d bytes(eid:%u).\n", n, eid);
            } else {
                media_psbuf_append(client, data, n);
                h265_size_from_sps(client, data, n);
            }
        } else if (!h265_has_sps(client)) {
            warnmsg("pps before any sps ignored (eid:%u).\n", eid);
        } else if (n + client->fSps_PpsSize + RTSPC_START_CODE_LEN > MAXSPSPPSBUF) {
            warnmsg("pps packet too large %d bytes(sps:%d)(eid:%u).\n", n, client->fSps_PpsSize, eid);
        } else {
            media_psbuf_append(client, data, n);
        }
    }
    if (completes)
        client->fCurFrameNALUnitType = 0;
    return rc;
}
