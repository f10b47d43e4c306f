// RTP header parse and the dispatch of each payload to its depacketiser.
#include <cstdio>

#include "brevantis.h"
#include "media_depack.h"

namespace {

typedef int (*media_getframe_fn)(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, UINT8 *payload, int len);

// Depacketiser of a dynamic video payload by the medium's encode type. An
// encode type without an entry (MJPEG, or a codec the SDP parser did not
// know) takes the H.264 path.
const media_getframe_fn videoDepack[] = {
    media_h264_GetFrame,  // VIDEO_VIDEO_ENC_H264
    media_h264_GetFrame,  // VIDEO_VIDEO_ENC_MJPEG
    media_mpeg4_GetFrame, // VIDEO_VIDEO_ENC_MPEG4
    media_h265_GetFrame,  // VIDEO_VIDEO_ENC_H265
};

media_getframe_fn videoDepackFor(int encodeType)
{
    // The negative test guards the index as much as the upper bound does.
    if (encodeType >= 0 && encodeType < (int)ZUR_ARRAY_SIZE(videoDepack))
        return videoDepack[encodeType];
    return media_h264_GetFrame;
}

UINT32 rd32(const UINT8 *p)
{
    // Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return ((UINT32)p[0] << 24) | ((UINT32)p[1] << 16) | ((UINT32)p[2] << 8) | p[3];
}

} // namespace

// payloadOffset and payloadLen are set only on success, while hdr may already be filled when a
// later check fails. The version is stored without being tested.
int librtspc_RtpParseHeader(const UINT8 *packet, int length, RTP_HEADER_INFO *hdr, int *payloadOffset,
                            int *payloadLen)
{
    if (!packet || length < RTP_HEADER_LEN)
        return -1;
    hdr->version = packet[0] >> 6;
    hdr->padding = (packet[0] >> 5) & 1;
    hdr->extension = (packet[0] >> 4) & 1;
    hdr->csrcCnt = packet[0] & 0x0F;
    hdr->mark = packet[1] >> 7;
    hdr->payload = packet[1] & 0x7F;
    hdr->seqNo = (UINT16)media_rd16(packet + 2);
    hdr->timestamp = rd32(packet + 4);
    hdr->ssrc = rd32(packet + 8);

    // Each CSRC entry takes 4 bytes, so the maximum of 15 adds 60.
    int hlen = RTP_HEADER_LEN + 4 * hdr->csrcCnt;
    if (hdr->extension) {
        // The extension's own 4-byte header must be inside the packet before its length field is
        // read.
        if (length < hlen + 4)
            return -1;
        // The field counts 32-bit words without that header: a value of 2 adds 4 + 8 = 12 bytes.
        hlen += 4 + 4 * (UINT16)media_rd16(packet + hlen + 2);
    }
    if (length < hlen)
        return -1;
    int plen = length - hlen;
    // The last padding byte counts the padding bytes, itself included.
    if (hdr->padding) {
        // With 100 bytes left and a last byte of 4, the payload is 96. Padding that fills
        // everything is accepted and leaves a length of 0.
        int pad = length > hlen ? packet[length - 1] : 0;
        if (pad == 0 || pad > plen)
            return -1;
        plen -= pad;
    }
    *payloadOffset = hlen;
    *payloadLen = plen;
    return 0;
}

// Returns -1 only for a null client or an unparsable packet. The depacketisers' results are not
// passed on, so a dropped fragment still gives 0.
int librtspc_RtpGetHeader(LIBRTSPC_INFO_STRU *client, int kind, UINT8 *packet, int length)
{
    (void)kind;
    RTP_HEADER_INFO hdr;
    int off = 0, plen = 0;
    if (!client)
        return -1;
    if (librtspc_RtpParseHeader(packet, length, &hdr, &off, &plen) < 0) {
        warnmsg("rtp packet of %d bytes too short for its header or padding (eid:%u).\n", length, client->dwEID);
        return -1;
    }
    UINT8 *payload = packet + off;
    const RTSP_SDP_PARA *sdp = &client->rtspPara.sdp_para;

    // Fixed payload numbers are settled first and need nothing from the SDP.
    switch (hdr.payload) {
    case PMT_PCMU:
    case PMT_PCMA:
    case PMT_L16_44K_C2:
    case PMT_L16_44K_C1:
        media_audio_GetFrame(client, &hdr, payload, plen);
        return 0;
    case PMT_JPEG:
        media_jpeg_GetFrame(client, &hdr, payload, plen);
        return 0;
    default:
        break;
    }
    if (hdr.payload < PMT_DYNAMIC) {
        printf("Connection %s unsupported payload type : %d\n", client->rtspPara.ip_addr, hdr.payload);
        return 0;
    }
    // Video is compared before audio, so it wins if the SDP gives both the same number.
    if (hdr.payload == sdp->video_para.payload) {
        videoDepackFor(sdp->video_para.encode_type)(client, &hdr, payload, plen);
        return 0;
    }
    if (hdr.payload == sdp->audio_para.payload) {
        int enc = sdp->audio_para.encode_type;
        // The dynamic number is replaced before the audio call: the two L16 encode types pass
        // through, every other one is handled as PMT_PCMU.
        hdr.payload = (enc == AUDIO_AUDIO_ENC_L16C2 || enc == AUDIO_AUDIO_ENC_L16C1) ? (UINT8)enc : PMT_PCMU;
        media_audio_GetFrame(client, &hdr, payload, plen);
        return 0;
    }
    // A dynamic number that matches neither medium is ignored without a message.
    return 0;
}
