// One viewer's packets of a frame: the headers (the only bytes that differ
// between viewers) built in the loop's header arena in front of the frame's
// cut pieces, and handed to the kernel in one gathered write over TCP, or in
// segmented sends and one sendmmsg over UDP. Payload bytes are never copied
// on the way, except a TCP rest the kernel does not take at once (the socket
// layer copies it once) and the packet a sliced source's viewer holds back.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "liveMedia/rtp_packetiser.h"

namespace {

// '$', channel, length; the RTP header; the payload format's headers.
const int kSlotLen = 4 + RTP_HEADER_LEN + RTP_PIECE_PREFIX_MAX;

// The header arena: one slot a packet of the frame being sent, reused for
// every viewer (the sends return before the next viewer's turn), and one for
// a held packet in front of them.
uint8_t gSlots[RTP_MAX_FRAME_PIECES + 1][kSlotLen];
RTP_OUT_PACKET gOut[RTP_MAX_FRAME_PIECES + 1];
uv_buf_t gBufs[(RTP_MAX_FRAME_PIECES + 1) * 4];
socket_datagram gDatagrams[RTP_MAX_FRAME_PIECES + 1];

// libuv's uv_buf_init is a call into the library; this is the same.
inline uv_buf_t buf(const void *p, int len)
{
    uv_buf_t b;
    b.base = (char *)p;
    b.len = (size_t)len;
    return b;
}

inline int outLen(const RTP_OUT_PACKET &o)
{
    return o.headLen + o.extraLen + o.payloadLen;
}

void countSent(RTSP_CLIENT_INFO *s, RTSP_MEDIA_SOURCE *track, int queue, int length)
{
    track->packet_count++;
    track->octet_count += (uint32_t)(length - RTP_HEADER_LEN);
    int slot = s->refreshIndex & 1;
    if (queue == VIDEO_QUEUE)
        s->videoBps[slot] += length * 8;
    else
        s->audioBps[slot] += length * 8;
}

void transmitTcp(RTSP_CLIENT_INFO *s, RTSP_MEDIA_SOURCE *track, int queue, RTP_OUT_PACKET *out, int n)
{
    uv_socket conn = track->streamSocket;
    if (!conn) {
        printf("Session %s socket invalid.\n", s->sessionId);
        return;
    }
    if (rtspConnIsClosing(conn))
        return;
    // What the frame adds counts as waiting already: the limit holds even
    // when the kernel takes nothing now.
    size_t waiting = socketQueuedSize(conn);
    int nb = 0;
    for (int i = 0; i < n; i++) {
        RTP_OUT_PACKET &o = out[i];
        int len = outLen(o);
        if (len > RTP_TCP_MAX_PACKET) {
            fprintf(stderr, "packet size larger than 1600 (%d)\n", len);
            o.headLen = -1;  // not sent
            continue;
        }
        if (waiting > RTP_TCP_DROP) {
            printf("Session %s queue overflow drop %d bytes\n", s->sessionId, len);
            o.headLen = -1;
            continue;
        }
        o.il[0] = '$';
        o.il[1] = (uint8_t)track->rtpChannelId;
        rtpPut16(o.il + 2, (uint32_t)len);
        if (o.il + 4 == o.head) {
            gBufs[nb++] = buf(o.il, 4 + o.headLen);
        } else {
            gBufs[nb++] = buf(o.il, 4);
            gBufs[nb++] = buf(o.head, o.headLen);
        }
        if (o.extraLen)
            gBufs[nb++] = buf(o.extra, o.extraLen);
        if (o.payloadLen)
            gBufs[nb++] = buf(o.payload, o.payloadLen);
        waiting += (size_t)len + 4;
    }
    if (nb == 0)
        return;
    int r = socketWriteGathered(conn, gBufs, nb);
    if (r == -2) {
        // The kernel has part of a packet: nothing may follow it on this connection.
        snprintf(s->errorString, sizeof(s->errorString), "socketWriteGathered failed...close client\n");
        s->playStatus = RTSP_CLIENT_STOP;
    }
    if (r < 0)
        return;
    for (int i = 0; i < n; i++)
        if (out[i].headLen >= 0)
            countSent(s, track, queue, outLen(out[i]));
}

void transmitUdp(RTSP_CLIENT_INFO *s, RTSP_MEDIA_SOURCE *track, int queue, RTP_OUT_PACKET *out, int n)
{
    if (!track->streamSocket || track->clientRtpPort == 0) {
        dbgmsg("Session %s socket invalid port = %d.\n", s->sessionId, track->clientRtpPort);
        return;
    }
    for (int i = 0; i < n; i++) {
        const RTP_OUT_PACKET &o = out[i];
        socket_datagram &d = gDatagrams[i];
        d.nparts = 0;
        d.part[d.nparts++] = buf(o.head, o.headLen);
        if (o.extraLen)
            d.part[d.nparts++] = buf(o.extra, o.extraLen);
        if (o.payloadLen)
            d.part[d.nparts++] = buf(o.payload, o.payloadLen);
    }
    int err = 0;
    int sent = socketSendDatagrams(track->streamSocket, &track->destinationIp, htons(track->clientRtpPort),
                                   gDatagrams, n, &err);
    if (sent < 0) {
        snprintf(s->errorString, sizeof(s->errorString), "writeSocketTo failed...close client\n");
        s->playStatus = RTSP_CLIENT_STOP;
        return;
    }
    for (int i = 0; i < sent; i++)
        countSent(s, track, queue, outLen(out[i]));
    if (sent < n) {
        // Never queued: a viewer the network cannot keep up with loses packets, not memory.
        s->refusedPackets += (uint32_t)(n - sent);
        s->refusedError = err;
    }
}

}  // namespace

void rtpTransmit(RTSP_CLIENT_INFO *s, int queue, RTP_OUT_PACKET *out, int n)
{
    RTSP_MEDIA_SOURCE *track;
    if (queue == VIDEO_QUEUE)
        track = &s->mediaVideoSrc;
    else if (queue == AUDIO_QUEUE)
        track = &s->mediaAudioSrc;
    else
        return;
    if (n <= 0)
        return;
    if (track->sdpMediaInfo.mediaTransport == TRANSPORT_TCP)
        transmitTcp(s, track, queue, out, n);
    else
        transmitUdp(s, track, queue, out, n);
}

void rtpReportRefused(RTSP_CLIENT_INFO *s)
{
    if (!s->refusedPackets)
        return;
    warnmsg("Session %s: %u RTP packets refused by the kernel in the last second (%s), dropped\n", s->sessionId,
            s->refusedPackets, uv_strerror(s->refusedError));
    s->refusedPackets = 0;
}

void rtpSendCut(RTSP_CLIENT_INFO *s, rtp_info *info, int queue, const RTP_FRAME_CUT *cut)
{
    int count = cut->count;
    if (count <= 0)
        return;
    // The header every packet of the frame starts from.
    uint8_t head[RTP_HEADER_LEN];
    uint32_t ts;
    const int timed = rtpHeaderTemplate(head, cut->time.tv_sec, cut->time.tv_usec, s, info, &ts);
    const LVSV_TIME t = {timed ? cut->time.tv_sec : 0, timed ? cut->time.tv_usec : 0};

    // A sliced source's viewer holds the frame's last packet back until the
    // next one shows whether the picture ended; the packet held from the
    // frame before goes first, with the marker when this frame is another picture's.
    int hold = 0;
    if (queue == VIDEO_QUEUE && cut->holdLast && cut->piece[count - 1].marker) {
        LVSV_MEDIA_BUF *media = s->media;
        hold = media && s->streamId >= 0 && s->streamId <= 1 && media->slicedPictures[s->streamId];
    }
    int n = 0;
    if (queue == VIDEO_QUEUE && s->heldVideoLen > 0) {
        if (s->heldVideoTime.tv_sec != t.tv_sec || s->heldVideoTime.tv_usec != t.tv_usec)
            s->heldVideoPacket[1] |= 0x80;
        RTP_OUT_PACKET &o = gOut[n];
        o.il = gSlots[n];
        o.head = s->heldVideoPacket;
        o.headLen = s->heldVideoLen;
        o.extra = o.payload = nullptr;
        o.extraLen = o.payloadLen = 0;
        n++;
        s->heldVideoLen = 0;
    }
    int send = hold ? count - 1 : count;
    for (int i = 0; i < send; i++) {
        const RTP_PIECE &p = cut->piece[i];
        uint8_t *slot = gSlots[n];
        uint8_t *h = slot + 4;
        memcpy(h, head, RTP_HEADER_LEN);
        if (p.marker)
            h[1] |= 0x80;
        rtpPut16(h + 2, info->seqNum++);
        if (timed && p.tsOffset)
            rtpPut32(h + 4, ts + p.tsOffset);
        memcpy(h + RTP_HEADER_LEN, p.prefix, RTP_PIECE_PREFIX_MAX);  // the slot has room: one fixed move
        RTP_OUT_PACKET &o = gOut[n++];
        o.il = slot;
        o.head = h;
        o.headLen = RTP_HEADER_LEN + p.prefixLen;
        o.extra = p.extra;
        o.extraLen = p.extraLen;
        o.payload = p.payload;
        o.payloadLen = (int)p.len;
    }
    rtpTransmit(s, queue, gOut, n);
    if (!hold)
        return;
    // Built after the send: the held packet from before may have gone out of this buffer.
    const RTP_PIECE &p = cut->piece[count - 1];
    uint8_t *h = s->heldVideoPacket;
    memcpy(h, head, RTP_HEADER_LEN);
    rtpPut16(h + 2, info->seqNum++);
    if (timed && p.tsOffset)
        rtpPut32(h + 4, ts + p.tsOffset);
    int len = RTP_HEADER_LEN;
    memcpy(h + len, p.prefix, p.prefixLen);
    len += p.prefixLen;
    if (p.extraLen)
        memcpy(h + len, p.extra, p.extraLen);
    len += p.extraLen;
    memcpy(h + len, p.payload, p.len);
    len += (int)p.len;
    s->heldVideoLen = len;
    s->heldVideoTime = t;
}
