// The ONVIF audio back channel's sender: G.711 u-law handed in by the
// module goes to the camera as RTP, interleaved on the RTSP connection (TCP)
// or as datagrams to the camera's RTP port (UDP).
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "comp_rtspc.h"
#include "rtspc_engine.h"

// Audio waiting on the RTSP connection for a camera that reads nothing, at
// most (about 8 s of G.711); later audio is dropped instead of queued.
#define RTSPC_BACKCHANNEL_MAX_QUEUED 64000

int build_rtp_header(UINT8 *out, int usec, int sec, RTSP_PARA *para, int marker, int samples)
{
    RTSP_SUBSESSION_PARA *m = &para->sdp_para.backchannel_para;
    // 8000 Hz: one sample per byte; the packet's time is its first sample's.
    UINT32 ts = (UINT32)((uint64_t)(uint32_t)sec * 8000u + ((uint64_t)usec * 8000u + 500000u) / 1000000u);
    ts += (UINT32)samples;
    out[0] = 0x80;
    out[1] = marker ? 0x80 : 0x00;  // payload type 0: PCMU
    out[2] = (UINT8)(m->seqNo >> 8);
    out[3] = (UINT8)m->seqNo;
    out[4] = (UINT8)(ts >> 24);
    out[5] = (UINT8)(ts >> 16);
    out[6] = (UINT8)(ts >> 8);
    out[7] = (UINT8)ts;
    out[8] = (UINT8)(m->ssrc >> 24);
    out[9] = (UINT8)(m->ssrc >> 16);
    out[10] = (UINT8)(m->ssrc >> 8);
    out[11] = (UINT8)m->ssrc;
    m->seqNo++;
    return 0;
}

int build_rtp_g711_payload(RTSP_PARA *para, const char *data, int length, int sec, int usec)
{
    RTSP_SUBSESSION_PARA *m = &para->sdp_para.backchannel_para;
    const RTSPC_ENGINE_STATE *e = &rtspc_clientOfPara(para)->engine;
    UINT8 pkt[RTSPC_INTERLEAVED_HEADER_LEN + RTP_HEADER_LEN + RTSPC_BACKCHANNEL_MAX_PAYLOAD];
    for (int pos = 0; pos < length; pos += RTSPC_BACKCHANNEL_MAX_PAYLOAD) {
        int n = length - pos < RTSPC_BACKCHANNEL_MAX_PAYLOAD ? length - pos : RTSPC_BACKCHANNEL_MAX_PAYLOAD;
        UINT8 *rtp = pkt + RTSPC_INTERLEAVED_HEADER_LEN;
        switch (para->connect_type) {
        case RTSP_CONNECT_TYPE_TCP: {
            uv_socket s = para->socket_fd;
            if (!s)
                return 0;
            if (socketQueuedSize(s) + (size_t)(n + RTSPC_INTERLEAVED_HEADER_LEN + RTP_HEADER_LEN) >
                RTSPC_BACKCHANNEL_MAX_QUEUED) {
                warnmsg("back channel of eid %u: camera takes no audio, %d bytes dropped\n",
                        rtspc_clientOfPara(para)->dwEID, length - pos);
                return 0;
            }
            build_rtp_header(rtp, usec, sec, para, 1, pos);
            int len = RTP_HEADER_LEN + n;
            pkt[0] = '$';
            pkt[1] = (UINT8)m->client_rtp_port;
            pkt[2] = (UINT8)(len >> 8);
            pkt[3] = (UINT8)len;
            memcpy(rtp + RTP_HEADER_LEN, data + pos, (size_t)n);
            socketWrite(s, pkt, RTSPC_INTERLEAVED_HEADER_LEN + len);
            break;
        }
        case RTSP_CONNECT_TYPE_UDP: {
            if (!m->rtp_socket_fd || !m->server_rtp_port || e->cameraAddr.ss_family != AF_INET)
                return 0;
            build_rtp_header(rtp, usec, sec, para, 1, pos);
            memcpy(rtp + RTP_HEADER_LEN, data + pos, (size_t)n);
            uint32_t addr = reinterpret_cast<const struct sockaddr_in *>(&e->cameraAddr)->sin_addr.s_addr;
            writeSocketTo(m->rtp_socket_fd, &addr, htons(m->server_rtp_port), rtp, RTP_HEADER_LEN + n);
            break;
        }
        default:
            // Other connect types carry no back channel; the audio is used up all the same.
            return 0;
        }
    }
    return 0;
}

int rtspc_audioInputFunc(LIBRTSPC_INFO_STRU *c, const char *data, int size)
{
    if (!c || c->status != RTSPC_STATUS_START)
        return -1;
    if (!data || size <= 0)
        return 0;
    struct timeval now;
    gettime(&now);
    build_rtp_g711_payload(&c->rtspPara, data, size, (int)now.tv_sec, (int)now.tv_usec);
    return 0;
}
