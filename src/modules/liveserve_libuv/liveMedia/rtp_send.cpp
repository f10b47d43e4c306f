// RTP header, sending over UDP and interleaved TCP, the server's UDP sockets,
// RTCP sender reports and the per-session timer.
#include "liveMedia/rtp_send.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "lvsv_module.h"

// Builds RTP and RTCP packets for a viewer and sends them over UDP or interleaved TCP. The payload
// type selects the track, whose clock rate and timestamp base turn a frame time into RTP time. The
// header also carries the frame time itself, which sendPacket reads back to tell whether a held
// video packet ended its picture. Sequence numbers advance in rtp_info, while sender reports take
// their packet and octet counts from the track. on_rtcp_timer moves a session from START to PLAY
// and then paces its reports.
RTSP_MEDIA_SOURCE *rtpTrackOfPayload(RTSP_CLIENT_INFO *session, int payloadType)
{
    if (!session)
        return nullptr;
    switch (payloadType) {
    case 0:
    case 4:
    case 5:
    case 8: return &session->mediaAudioSrc;
    case PMT_JPEG:
    case PMT_H264:
    case PMT_MP4ES:
    case PMT_H265: return &session->mediaVideoSrc;
    }
    return nullptr;
}

uint32_t convertToRTPTimestamp(int32_t sec, int32_t usec, const RTSP_MEDIA_SOURCE *track)
{
    if (!track)
        return 0;
    uint32_t rate = (uint32_t)track->sdpMediaInfo.clockRate;
    // The seconds product may wrap, as RTP time is modulo 2^32. The microseconds need 64 bits,
    // since 999999 x 90000 exceeds 32, and the added half million rounds: at 90000 Hz, 33333 us
    // gives 3000 ticks where truncation would give 2999.
    uint32_t ts = (uint32_t)sec * rate;
    ts += (uint32_t)(((uint64_t)(uint32_t)usec * rate + 500000u) / 1000000u);
    return ts + track->timestampBase;
}

int rtpHeaderTemplate(uint8_t *head, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session, const rtp_info *info,
                      uint32_t *ts)
{
    const RTSP_MEDIA_SOURCE *track = rtpTrackOfPayload(session, info->payloadType);
    *ts = 0;
    if (track)
        *ts = convertToRTPTimestamp(sec, usec, track);
    else
        sec = usec = 0;
    head[0] = 0x90;  // version 2, extension
    head[1] = (uint8_t)(info->payloadType & 0x7F);
    rtpPut16(head + 2, 0);
    rtpPut32(head + 4, *ts);
    rtpPut32(head + 8, info->ssrc);
    rtpPut16(head + 12, 0);  // extension profile
    rtpPut16(head + 14, 2);  // two words: the frame time
    rtpPut32(head + 16, (uint32_t)sec);
    rtpPut32(head + 20, (uint32_t)usec);
    return track != nullptr;
}

int build_rtp_packet_at(uint8_t *packet, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session, rtp_info *info,
                        int marker, uint32_t tsOffset)
{
    uint32_t ts;
    int timed = rtpHeaderTemplate(packet, sec, usec, session, info, &ts);
    // The marker is the top bit of the byte whose lower seven bits hold the payload type.
    if (marker)
        packet[1] |= 0x80;
    // Just the low 16 bits are written, so the number on the wire goes from 65535 back to 0.
    rtpPut16(packet + 2, info->seqNum);
    info->seqNum++;
    // Only the RTP time moves on; the extension keeps the time of the whole frame.
    if (timed && tsOffset)
        rtpPut32(packet + 4, ts + tsOffset);
    return 0;
}

int build_rtp_packet(uint8_t *packet, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session, rtp_info *info,
                     int marker)
{
    return build_rtp_packet_at(packet, sec, usec, session, info, marker, 0);
}

int sendRTPOverTCP(const uint8_t *packet, int size, uv_socket conn, int channel)
{
    if (size > RTP_TCP_MAX_PACKET) {
        fprintf(stderr, "packet size larger than 1600 (%d)\n", size);
        return 0;
    }
    if (size <= 0 || !conn || rtspConnIsClosing(conn))
        return 0;
    uint8_t prefix[4];
    prefix[0] = '$';
    prefix[1] = (uint8_t)channel;
    // The length field leaves out the 4 prefix bytes, while the return value includes them.
    rtpPut16(prefix + 2, (uint32_t)size);
    uv_buf_t bufs[2] = {uv_buf_init((char *)prefix, 4), uv_buf_init((char *)packet, (unsigned)size)};
    if (socketWriteGathered(conn, bufs, 2) < 0)
        return 0;
    return size + 4;
}

// sendPacket checks a packet against MAX_RTP_LEN before copying it into this buffer, so the two
// sizes must stay equal.
static_assert(sizeof(((RTSP_CLIENT_INFO *)nullptr)->heldVideoPacket) == MAX_RTP_LEN, "a held packet fits");

static void sendNow(RTSP_CLIENT_INFO *session, int queue, int length, const uint8_t *packet);

static int sameTime(const LVSV_TIME *a, const LVSV_TIME *b)
{
    return a->tv_sec == b->tv_sec && a->tv_usec == b->tv_usec;
}

// The frame time a packet carries in its header extension.
static LVSV_TIME packetTime(const uint8_t *packet)
{
    // Reads back, high byte first, the two words rtpHeaderTemplate wrote at offsets 16 and 20.
    LVSV_TIME t;
    t.tv_sec = (int32_t)(((uint32_t)packet[16] << 24) | ((uint32_t)packet[17] << 16) | ((uint32_t)packet[18] << 8) |
                         packet[19]);
    t.tv_usec = (int32_t)(((uint32_t)packet[20] << 24) | ((uint32_t)packet[21] << 16) | ((uint32_t)packet[22] << 8) |
                          packet[23]);
    return t;
}

static void sendHeldVideoPacket(RTSP_CLIENT_INFO *s, int ended)
{
    // The marker was cleared when the packet was held, so it has to be put back once the picture
    // is known to have ended.
    if (ended)
        s->heldVideoPacket[1] |= 0x80;
    int len = s->heldVideoLen;
    // The slot is emptied before sending. sendNow is called directly, because sendPacket would
    // hold a marked packet again.
    s->heldVideoLen = 0;
    sendNow(s, VIDEO_QUEUE, len, s->heldVideoPacket);
}

void rtpFlushHeldVideoPacket(RTSP_CLIENT_INFO *s, const LVSV_TIME *next)
{
    if (s->heldVideoLen <= 0)
        return;
    if (!next || !sameTime(next, &s->heldVideoTime))
        sendHeldVideoPacket(s, 1);
}

void sendPacket(RTSP_CLIENT_INFO *session, int queue, int length, const uint8_t *packet)
{
    // Audio and packets too short for the full header carry no frame time to compare, so they go
    // straight out.
    if (queue == VIDEO_QUEUE && length >= RTP_HEADER_LEN) {
        LVSV_TIME t = packetTime(packet);
        // The held packet goes first; it ended its picture when this packet's time is another.
        if (session->heldVideoLen > 0)
            sendHeldVideoPacket(session, !sameTime(&t, &session->heldVideoTime));
        // If two slices of a picture arrive as frames of equal time, the last packet of the first
        // is held and then sent unmarked ahead of the second's first packet. The second's last
        // packet is held in turn and gets the marker when a packet with another time arrives.
        if (session->holdVideoMarker && (packet[1] & 0x80) && length <= MAX_RTP_LEN) {
            memcpy(session->heldVideoPacket, packet, (size_t)length);
            session->heldVideoPacket[1] &= 0x7F;
            session->heldVideoLen = length;
            session->heldVideoTime = t;
            return;
        }
    }
    sendNow(session, queue, length, packet);
}

static void sendNow(RTSP_CLIENT_INFO *session, int queue, int length, const uint8_t *packet)
{
    uint8_t il[4];
    // The packet is already in one piece, so all of it is passed as the head, with no extra or
    // payload part.
    RTP_OUT_PACKET o = {il, packet, length, nullptr, 0, nullptr, 0};
    rtpTransmit(session, queue, &o, 1);
}

// libuv binds UDP sockets with SO_REUSEADDR, so a port another socket holds
// would bind again; a plain bind without it tells whether the port is free.
static int udpPortFree(uint32_t localAddr, int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = localAddr;
    a.sin_port = htons((uint16_t)port);
    int ok = bind(fd, (struct sockaddr *)&a, sizeof(a)) == 0;
    // The probe itself occupies the port, so it must be closed before the real socket binds.
    close(fd);
    return ok;
}

uv_socket setupDatagramSocket(int port, int ttl, int loop, uint32_t localAddr)
{
    (void)loop;  // multicast loop-back stays at the system default (on), so local viewers receive
    if (port <= 0 || port > 65535)
        return nullptr;
    char addr[INET_ADDRSTRLEN];
    // The address is in network order, so its bytes in memory are already the dotted parts from
    // left to right.
    const uint8_t *b = (const uint8_t *)&localAddr;
    snprintf(addr, sizeof(addr), "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    if (!udpPortFree(localAddr, port)) {
        dbgmsg("UDP port %d is taken\n", port);  // the port search goes on quietly
        return nullptr;
    }
    uv_socket s = createSocket(SOCKET_TYPE_UDP);
    if (!s || socketBind(s, addr, port) != 0) {
        errmsg("bind() error (port number: %d)\n", port);
        if (s)
            closeSocket(s);
        return nullptr;
    }
    // Packets the kernel cannot take at once are dropped, not queued: room
    // for a large intra frame to a viewer on a slow link.
    int fd = socketGetFd(s);
    int sndbuf = RTP_UDP_SEND_BUFFER;
    if (fd >= 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
    if (ttl > 0) {
        // The option takes one byte, so larger values are capped at 255. If setting it fails,
        // there is a warning and the socket is still returned.
        unsigned char t = (unsigned char)(ttl > 255 ? 255 : ttl);
        if (fd < 0 || setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &t, sizeof(t)) != 0)
            warnmsg("cannot set multicast TTL %d on port %d\n", ttl, port);
    }
    return s;
}

void rtcp_udp_read_cb(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned flags)
{
    // The viewer's receiver reports are read and dropped.
    (void)s;
    (void)nread;
    (void)buf;
    (void)addr;
    (void)flags;
}

const char *rtcpCname(void)
{
    static char cname[65];
    // Static storage starts zeroed, so an empty first byte means the name has not been read yet.
    if (!cname[0]) {
        if (gethostname(cname, sizeof(cname) - 1) != 0 || !cname[0])
            snprintf(cname, sizeof(cname), "mod_liveserve");
        // gethostname may leave a truncated name without its terminator.
        cname[sizeof(cname) - 1] = '\0';
    }
    return cname;
}

int rtcpBuildReport(uint8_t *out, int size, uint32_t ssrc, const LVSV_TIME *base, uint32_t rtpTime,
                    uint32_t packets, uint32_t octets, const char *cname)
{
    int L = (int)strnlen(cname, 64);
    // SDES takes 8 bytes of header and SSRC, 2 of item header, the name and at least one zero,
    // rounded up to a multiple of 4: a name of 5 gives 16 bytes, one of 6 gives 20. The longest,
    // 64, gives 76, so a report is at most 104 bytes.
    int sdesLen = (L + 14) & ~3;
    if (size < 28 + sdesLen)
        return 0;
    out[0] = 0x80;
    out[1] = 200;
    // RTCP lengths count 32-bit words less one: the 28 bytes of the sender report are 7 words,
    // hence 6.
    rtpPut16(out + 2, 6);
    rtpPut32(out + 4, ssrc);
    rtpPut32(out + 8, (uint32_t)base->tv_sec + NTP_UNIX_OFFSET);
    // NTP fractions are in units of 2^-32 second, so 500000 us becomes 0x80000000.
    rtpPut32(out + 12, (uint32_t)(((uint64_t)(uint32_t)base->tv_usec << 32) / 1000000u));
    rtpPut32(out + 16, rtpTime);
    rtpPut32(out + 20, packets);
    rtpPut32(out + 24, octets);
    uint8_t *sdes = out + 28;
    // Zeroing first supplies the end of the item list and the padding behind the name.
    memset(sdes, 0, (size_t)sdesLen);
    sdes[0] = 0x81;
    sdes[1] = 202;
    rtpPut16(sdes + 2, (uint32_t)(sdesLen / 4 - 1));
    rtpPut32(sdes + 4, ssrc);
    sdes[8] = 1;  // CNAME
    sdes[9] = (uint8_t)L;
    memcpy(sdes + 10, cname, (size_t)L);
    return 28 + sdesLen;
}

int rtcp_send_report(RTSP_CLIENT_INFO *session, rtp_info *info)
{
    RTSP_MEDIA_SOURCE *track = rtpTrackOfPayload(session, info->payloadType);
    if (!track)
        return -1;
    // Audio reports use the last video frame time as well, so both tracks tie their RTP time to
    // the same wall clock. The range check guards the two-stream index.
    LVSV_TIME base = {0, 0};
    if (session->media && session->streamId >= 0 && session->streamId <= 1)
        base = session->media->lastVideoFrameTime[session->streamId];
    uint8_t report[128];
    int len = rtcpBuildReport(report, (int)sizeof(report), info->ssrc, &base,
                              convertToRTPTimestamp(base.tv_sec, base.tv_usec, track), track->packet_count,
                              track->octet_count, rtcpCname());
    // A zero client port stops the report on TCP too, not just on UDP.
    if (!track->rtcpSocket || track->clientRtcpPort == 0 || len <= 0)
        return 0;
    if (track->sdpMediaInfo.mediaTransport == TRANSPORT_TCP) {
        // A report is dropped at the level where predicted frames are, rather than adding to a
        // backlog.
        if (socketQueuedSize(track->rtcpSocket) > RTP_TCP_LEVEL1) {
            printf("TCP queue overflow drop rtcp %d bytes\n", len);
            return -2;
        }
        int r = sendRTPOverTCP(report, len, track->rtcpSocket, track->rtcpChannelId);
        if (r <= 0)
            printf("Send sendRTPOverTCP error %d\n", r);
        return 0;
    }
    writeSocketTo(track->rtcpSocket, &track->destinationIp, htons(track->clientRtcpPort), report, len);
    return 0;
}

void rtcpSendReports(RTSP_CLIENT_INFO *s)
{
    if (s->mediaVideoEanble && s->mediaVideoSrc.rtcpSocket)
        rtcp_send_report(s, &s->rtpInfo);
    if (s->mediaAudioEanble && s->mediaAudioSrc.rtcpSocket)
        rtcp_send_report(s, &s->audioRtpInfo);
}

void on_rtcp_timer(uv_timer t, int status)
{
    (void)status;
    RTSP_CLIENT_INFO *s = (RTSP_CLIENT_INFO *)timerGetData(t);
    if (!s || !s->used)
        return;
    // The first tick sends reports at once and zeroes the count, so the next ones follow five
    // ticks later.
    if (s->playStatus == RTSP_CLIENT_START) {
        rtcpSendReports(s);
        s->playStatus = RTSP_CLIENT_PLAY;
        s->rtcpCount = 0;
    } else if (s->playStatus == RTSP_CLIENT_PLAY) {
        rtpReportRefused(s);
        getTimeOfLiveserve(&s->timestampForVideo);
        // The index alternates between 0 and 1, and only the slot it now selects is cleared; the
        // other keeps its totals.
        s->refreshIndex = (s->refreshIndex & 1) ^ 1;
        s->videoFps[s->refreshIndex] = 0;
        s->videoBps[s->refreshIndex] = 0;
        s->audioBps[s->refreshIndex] = 0;
        if (++s->rtcpCount >= RTCP_REPORT_TICKS) {
            rtcpSendReports(s);
            s->rtcpCount = 0;
        }
    }
}
