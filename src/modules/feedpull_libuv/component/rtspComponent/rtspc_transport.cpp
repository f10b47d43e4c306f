// Media transports of the RTSP client: the six UDP sockets of a unicast or
// multicast session, the interleaved channels of the TCP and "HTTP" connect
// types, and the RTCP receiver reports that keep cameras sending.
#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "rtspc_engine.h"

namespace {

// A sender that is not the camera gets one line for its first datagram and
// one per thousand after it, so a flood cannot flood the log as well.
void noteForeign(LIBRTSPC_INFO_STRU *c, const struct sockaddr *addr, const char *what)
{
    // The post-increment leaves n at the count before this datagram, so lines appear for n = 0,
    // 1000, 2000 and print n + 1, that is 1, 1001, 2001. The counter sits in the client record, so
    // the sockets of one client share it, whichever medium the sender hit.
    unsigned n = c->engine.foreignDatagrams++;
    if (n % 1000 != 0)
        return;
    // The "?" and port 0 stay in place for a missing address or a family other than IPv4 and IPv6,
    // so the log line has printable text in each case.
    char text[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (addr && addr->sa_family == AF_INET) {
        const struct sockaddr_in *a = reinterpret_cast<const struct sockaddr_in *>(addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr && addr->sa_family == AF_INET6) {
        const struct sockaddr_in6 *a = reinterpret_cast<const struct sockaddr_in6 *>(addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    warnmsg("%s datagram from %s:%d is not from the camera, dropped (eid:%u, %u so far)\n", what, text, port,
            c->dwEID, n + 1);
}

// The client record of a media socket, and whether its datagram may be used.
LIBRTSPC_INFO_STRU *acceptDatagram(uv_socket s, ssize_t nread, const struct sockaddr *addr, const char *what)
{
    // openOne and rebind attach the client pointer and clear it before closing, so a callback that
    // still arrives during teardown finds NULL here and is dropped. An nread of zero or less
    // carries no payload to parse.
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(socketGetData(s));
    if (!c || nread <= 0)
        return NULL;
    if (!rtspc_fromCamera(c, addr)) {
        noteForeign(c, addr, what);
        return NULL;
    }
    return c;
}

// Binds to a port the kernel picks, stores that port through port and starts receiving with cb. On
// failure it returns NULL with the socket already closed, though *port may then hold the number of
// the closed socket.
uv_socket openOne(LIBRTSPC_INFO_STRU *c, UINT16 *port, recvfrom_callback cb)
{
    uv_socket s = librtspc_RtspOpenUdpSocket(port);
    if (!s)
        return NULL;
    // Must precede the start of receiving, because the callback can reach its client only through
    // this pointer.
    socketSetData(s, c);
    if (socketStartRecvfrom(s, cb) != 0) {
        printf("[%s][%d]:recv start error.\n", __FILE__, __LINE__);
        socketSetData(s, NULL);
        closeSocket(s);
        return NULL;
    }
    return s;
}

// Replaces one video socket by one bound at the port the camera announced.
int rebind(LIBRTSPC_INFO_STRU *c, uv_socket *slot, UINT16 *local, UINT16 announced, recvfrom_callback cb)
{
    // The old socket is closed before the new one is made. If the new one then fails, *slot is
    // NULL and *local already holds the announced port, so neither refers to the old socket any
    // more.
    if (*slot) {
        socketSetData(*slot, NULL);
        closeSocket(*slot);
        *slot = NULL;
    }
    *local = announced;
    uv_socket s = librtspc_setupDatagramSocket(announced);
    if (!s)
        return -1;
    socketSetData(s, c);
    if (socketStartRecvfrom(s, cb) != 0) {
        socketSetData(s, NULL);
        closeSocket(s);
        return -1;
    }
    *slot = s;
    return 0;
}

// Maps an RTCP channel to its medium and to the address of that medium's setup flag. RTP channels
// and unknown numbers give NULL and leave *setupFlag untouched, so callers must test the medium
// before they read the flag.
RTSP_SUBSESSION_PARA *mediumOfChannel(RTSP_PARA *p, int channel, int **setupFlag)
{
    RTSPC_ENGINE_STATE *e = &rtspc_clientOfPara(p)->engine;
    switch (channel) {
    case RTSPC_CHANNEL_VIDEO_RTCP:
        *setupFlag = &e->videoSetup;
        return &p->sdp_para.video_para;
    case RTSPC_CHANNEL_AUDIO_RTCP:
        *setupFlag = &e->audioSetup;
        return &p->sdp_para.audio_para;
    case RTSPC_CHANNEL_BACKCHANNEL_RTCP:
        *setupFlag = &e->backchannelSetup;
        return &p->sdp_para.backchannel_para;
    default:
        return NULL;
    }
}

}  // namespace

uv_socket librtspc_RtspOpenUdpSocket(UINT16 *port)
{
    uv_socket s = createSocket(SOCKET_TYPE_UDP);
    if (!s) {
        printf("[%s][%d]:socket error.\n", __FILE__, __LINE__);
        return NULL;
    }
    // Port 0 asks the kernel for a free port; uv_udp_getsockname below reads back which one it
    // chose.
    if (socketBind(s, "0.0.0.0", 0) != 0) {
        printf("[%s][%d]:bind error.\n", __FILE__, __LINE__);
        closeSocket(s);
        return NULL;
    }
    struct sockaddr_storage ss;
    int len = (int)sizeof ss;
    if (uv_udp_getsockname(&s->h.udp, reinterpret_cast<struct sockaddr *>(&ss), &len) != 0 ||
        ss.ss_family != AF_INET) {
        printf("[%s][%d]:bind error.\n", __FILE__, __LINE__);
        closeSocket(s);
        return NULL;
    }
    const struct sockaddr_in *a = reinterpret_cast<const struct sockaddr_in *>(&ss);
    // The port is handed out in host byte order, as the log lines and the comparisons in
    // rtspc_multicastAdjust expect it. A caller without interest in the number may pass NULL.
    if (port)
        *port = ntohs(a->sin_port);
    infomsg("port : %d\n", ntohs(a->sin_port));
    infomsg("addr : %d\n", (int)a->sin_addr.s_addr);
    return s;
}

// Binds to a given port in host byte order, where librtspc_RtspOpenUdpSocket takes whichever is
// free. Receiving is not started here; rebind does that after attaching the client.
uv_socket librtspc_setupDatagramSocket(UINT16 port)
{
    uv_socket s = createSocket(SOCKET_TYPE_UDP);
    if (!s) {
        printf("unable to create datagram socket: %s(%d)\n", strerror(errno), errno);
        return NULL;
    }
    // A socket that failed to bind would never receive anything: the session
    // fails now, with the reason, instead of going silent.
    int r = socketBind(s, "0.0.0.0", port);
    if (r != 0) {
        printf("unable to bind datagram socket to port %d: %s(%d)\n", port, uv_strerror(r), r);
        closeSocket(s);
        return NULL;
    }
    return s;
}

int librtspc_SocketJoinGroup(uv_socket s, const char *group)
{
    struct in_addr in;
    // inet_pton takes only dotted IPv4 text, so NULL, a host name or an IPv6 group ends here with
    // -1. The parsed address is passed on in network byte order.
    if (!group || inet_pton(AF_INET, group, &in) != 1) {
        errmsg("not an IPv4 multicast group: %s\n", group ? group : "(null)");
        return -1;
    }
    return socketJoinGroup(s, in.s_addr);
}

// Opens an RTP and an RTCP socket for video, audio and back channel in table order, without asking
// which media the session uses. The first failure ends the loop with -1: the failing slot is NULL,
// and sockets opened before it stay in their slots.
int rtspc_openUdpTransports(LIBRTSPC_INFO_STRU *c)
{
    RTSP_SDP_PARA *sdp = &c->rtspPara.sdp_para;
    struct {
        RTSP_SUBSESSION_PARA *m;
        int rtcp;
        recvfrom_callback cb;
        const char *fail;
    } order[6] = {
        {&sdp->video_para, 0, udp_Video_callback, "open video RTP socket fail..."},
        {&sdp->video_para, 1, udp_VideoRTCP_callback, "open video RTCP socket fail..."},
        {&sdp->audio_para, 0, udp_Audio_callback, "open audio RTP socket fail..."},
        {&sdp->audio_para, 1, udp_AudioRTCP_callback, "open audio RTCP socket fail..."},
        {&sdp->backchannel_para, 0, udp_Backchannel_callback, "open audio RTP socket fail..."},
        {&sdp->backchannel_para, 1, udp_BackchannelRTCP_callback, "open audio RTCP socket fail..."},
    };
    for (auto &o : order) {
        uv_socket *slot = o.rtcp ? &o.m->rtcp_socket_fd : &o.m->rtp_socket_fd;
        // The chosen local port lands in client_rtp_port or client_rtcp_port, the fields
        // rtspc_multicastAdjust later compares with the ports the camera announced.
        UINT16 *port = o.rtcp ? &o.m->client_rtcp_port : &o.m->client_rtp_port;
        *slot = openOne(c, port, o.cb);
        if (!*slot) {
            printf("%s\n", o.fail);
            return -1;
        }
    }
    return 0;
}

// Needs the video sockets from rtspc_openUdpTransports and the camera's answer in the response
// fields. Only video is adjusted; audio and back channel keep their sockets.
int rtspc_multicastAdjust(LIBRTSPC_INFO_STRU *c)
{
    RTSP_SUBSESSION_PARA *v = &c->rtspPara.sdp_para.video_para;
    // A zero port means none was announced, and an equal one needs no work. With a local port of
    // 40000 and an announced 5004, the socket on 40000 is closed and a new one bound at 5004.
    if (v->response_rtp_port && v->response_rtp_port != v->client_rtp_port) {
        infomsg("diff port response_rtp_port = %d client_rtp_port = %d\n", v->response_rtp_port, v->client_rtp_port);
        if (rebind(c, &v->rtp_socket_fd, &v->client_rtp_port, v->response_rtp_port, udp_Video_callback) != 0) {
            printf("open video RTP socket fot multicast fail...\n");
            return -1;
        }
    }
    if (v->response_rtcp_port && v->response_rtcp_port != v->client_rtcp_port) {
        infomsg("diff port response_rtcp_port = %d client_rtcp_port = %d\n", v->response_rtcp_port,
                v->client_rtcp_port);
        if (rebind(c, &v->rtcp_socket_fd, &v->client_rtcp_port, v->response_rtcp_port, udp_VideoRTCP_callback) !=
            0) {
            printf("open video RTCP socket for multicast fail...\n");
            return -1;
        }
    }
    // Joining has to follow the rebinding above: group membership belongs to a socket and would be
    // lost when that socket is closed and replaced.
    if (v->multicastEnable && v->destinationIp[0]) {
        infomsg("RTP/RTCP SocketJoinGroup %s\n", v->destinationIp);
        librtspc_SocketJoinGroup(v->rtp_socket_fd, v->destinationIp);
        librtspc_SocketJoinGroup(v->rtcp_socket_fd, v->destinationIp);
    }
    return 0;
}

// Compares addresses only, not ports, so the camera may send from whichever port it likes. While
// no camera address is known, each datagram is refused.
int rtspc_fromCamera(const LIBRTSPC_INFO_STRU *c, const struct sockaddr *addr)
{
    const RTSPC_ENGINE_STATE *e = &c->engine;
    if (!addr || e->cameraAddrLen <= 0)
        return 0;
    // Both sides as 16-byte IPv6 addresses, IPv4 mapped, so an IPv4 camera
    // matches whichever form the kernel reports.
    unsigned char want[16], got[16];
    const struct sockaddr *sides[2] = {reinterpret_cast<const struct sockaddr *>(&e->cameraAddr), addr};
    unsigned char *outs[2] = {want, got};
    for (int i = 0; i < 2; i++) {
        const struct sockaddr *sa = sides[i];
        if (sa->sa_family == AF_INET) {
            // The mapped form is ten zero bytes, two 0xff bytes and the four IPv4 bytes in network
            // order: 10 + 2 + 4 = 16, which fills the array so that memcmp reads no unset byte.
            memset(outs[i], 0, 10);
            outs[i][10] = outs[i][11] = 0xff;
            memcpy(outs[i] + 12, &reinterpret_cast<const struct sockaddr_in *>(sa)->sin_addr, 4);
        } else if (sa->sa_family == AF_INET6) {
            memcpy(outs[i], &reinterpret_cast<const struct sockaddr_in6 *>(sa)->sin6_addr, 16);
        } else {
            return 0;
        }
    }
    return memcmp(want, got, 16) == 0;
}

// Hands one packet from the RTSP connection to the parser for its channel. Only RTP channels set
// connection_alive; RTCP alone does not count as a sign of life. The second argument of
// librtspc_RtpGetHeader is 1 for video and 0 for audio, and back-channel RTP takes the audio path.
void rtspc_handleInterleaved(LIBRTSPC_INFO_STRU *c, int channel, char *data, int len)
{
    switch (channel) {
    case RTSPC_CHANNEL_VIDEO_RTP:
        librtspc_RtpGetHeader(c, 1, reinterpret_cast<UINT8 *>(data), len);
        c->rtspPara.connection_alive = 1;
        break;
    case RTSPC_CHANNEL_AUDIO_RTP:
    case RTSPC_CHANNEL_BACKCHANNEL_RTP:
        librtspc_RtpGetHeader(c, 0, reinterpret_cast<UINT8 *>(data), len);
        c->rtspPara.connection_alive = 1;
        break;
    case RTSPC_CHANNEL_VIDEO_RTCP:
    case RTSPC_CHANNEL_AUDIO_RTCP:
        librtspc_RtcpGetPakcet();
        break;
    case RTSPC_CHANNEL_BACKCHANNEL_RTCP:
        printf("Backchannel RTCP packet %d.\n", len);
        break;
    default:
        break;
    }
}

// connection_alive is set only after acceptDatagram has matched the sender, so datagrams from
// other hosts cannot make a silent camera look alive.
void udp_Video_callback(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned)
{
    LIBRTSPC_INFO_STRU *c = acceptDatagram(s, nread, addr, "video RTP");
    if (!c)
        return;
    librtspc_RtpGetHeader(c, 1, reinterpret_cast<UINT8 *>(buf), (int)nread);
    c->rtspPara.connection_alive = 1;
}

void udp_Audio_callback(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned)
{
    LIBRTSPC_INFO_STRU *c = acceptDatagram(s, nread, addr, "audio RTP");
    if (!c)
        return;
    librtspc_RtpGetHeader(c, 0, reinterpret_cast<UINT8 *>(buf), (int)nread);
    c->rtspPara.connection_alive = 1;
}

void udp_Backchannel_callback(uv_socket s, ssize_t nread, char *, const struct sockaddr *addr, unsigned)
{
    // The camera's back-channel RTP is not played, but it shows the session is alive.
    LIBRTSPC_INFO_STRU *c = acceptDatagram(s, nread, addr, "back-channel RTP");
    if (c)
        c->rtspPara.connection_alive = 1;
}

// The content of the report is not read, and connection_alive stays as it is. The call to
// acceptDatagram still matters, as it counts and logs foreign senders.
void udp_VideoRTCP_callback(uv_socket s, ssize_t nread, char *, const struct sockaddr *addr, unsigned)
{
    if (acceptDatagram(s, nread, addr, "video RTCP"))
        librtspc_RtcpGetPakcet();
}

void udp_AudioRTCP_callback(uv_socket s, ssize_t nread, char *, const struct sockaddr *addr, unsigned)
{
    if (acceptDatagram(s, nread, addr, "audio RTCP"))
        librtspc_RtcpGetPakcet();
}

void udp_BackchannelRTCP_callback(uv_socket s, ssize_t nread, char *, const struct sockaddr *addr, unsigned)
{
    if (acceptDatagram(s, nread, addr, "back-channel RTCP"))
        librtspc_RtcpGetPakcet();
}

// Takes no packet and does nothing, so incoming RTCP has no effect on the session.
int librtspc_RtcpGetPakcet(void)
{
    return 0;
}

// Builds an empty receiver report followed by an SDES packet with the CNAME, and returns the total
// length, or -1 when out is NULL or too small. A NULL cname gives an item of length 0.
int librtspc_BuildRtcpPacket(UINT32 ssrc, const char *cname, UINT8 *out, int size)
{
    size_t n = cname ? strlen(cname) : 0;
    // The item's length field is a single byte, so a longer name is cut to 255 characters.
    if (n > 255)
        n = 255;
    // RR (8 bytes), then SDES: header, SSRC, CNAME item, end byte, padding.
    int sdes = 4 + 4 + 2 + (int)n + 1;
    // Rounds up to a multiple of 4, since RTCP lengths count 32-bit words. A 6-character name
    // gives sdes = 17, padded = 20 and total = 28.
    int padded = (sdes + 3) & ~3;
    int total = 8 + padded;
    if (!out || size < total)
        return -1;
    // Clearing the buffer also supplies the end byte and the padding after the name, which are not
    // written separately.
    memset(out, 0, (size_t)total);
    UINT32 ssrcNet = htonl(ssrc);
    // 0x80 is RTP version 2 with no report blocks, and 201 is the receiver report type. The length
    // field holds words minus one: 8 bytes are 2 words, hence 1.
    out[0] = 0x80;
    out[1] = 201;
    out[2] = 0;
    out[3] = 1;
    memcpy(out + 4, &ssrcNet, 4);
    UINT8 *p = out + 8;
    // For the 20 padded bytes of a 6-character name this is 20 / 4 - 1 = 4. Below, 0x81 is version
    // 2 with one chunk, 202 is the SDES type and item type 1 is CNAME.
    UINT16 words = htons((UINT16)(padded / 4 - 1));
    p[0] = 0x81;
    p[1] = 202;
    memcpy(p + 2, &words, 2);
    memcpy(p + 4, &ssrcNet, 4);
    p[8] = 1;
    p[9] = (UINT8)n;
    if (n)
        memcpy(p + 10, cname, n);
    return total;
}

// Returns 0 in every case, sent or not, so the result tells a caller nothing about delivery.
int librtspc_SendRtcpPacket(RTSP_PARA *para, int channel)
{
    if (!para)
        return 0;
    int *setup = NULL;
    RTSP_SUBSESSION_PARA *m = mediumOfChannel(para, channel, &setup);
    // A report for a medium the camera never set up names a stream it does
    // not know.
    if (!m || !*setup)
        return 0;
    // The four spare bytes in front take the interleaved header: TCP sends from pkt, UDP from pkt
    // + 4, and the report is built once at the same place for both.
    UINT8 pkt[4 + RTSPC_RTCP_MAX_LEN];
    int len = librtspc_BuildRtcpPacket(m->ssrc, RTSPC_RTCP_CNAME, pkt + 4, RTSPC_RTCP_MAX_LEN);
    if (len < 0)
        return 0;
    switch (para->connect_type) {
    case RTSP_CONNECT_TYPE_TCP:
        // Interleaved framing is '$', the channel and a 16-bit length, high byte first, which
        // leaves out these four bytes. A 28-byte report gives 0 and 28. It travels on the same
        // socket as the RTSP requests.
        pkt[0] = '$';
        pkt[1] = (UINT8)channel;
        pkt[2] = (UINT8)(len >> 8);
        pkt[3] = (UINT8)len;
        socketWrite(para->socket_fd, pkt, len + 4);
        break;
    case RTSP_CONNECT_TYPE_UDP: {
        const RTSPC_ENGINE_STATE *e = &rtspc_clientOfPara(para)->engine;
        // The send below works with a 4-byte address, so a camera known by an IPv6 address gets no
        // reports, nor does a medium without a server RTCP port.
        if (!m->rtcp_socket_fd || !m->server_rtcp_port || e->cameraAddr.ss_family != AF_INET)
            break;
        const struct sockaddr_in *cam = reinterpret_cast<const struct sockaddr_in *>(&e->cameraAddr);
        uint32_t addr = cam->sin_addr.s_addr;
        writeSocketTo(m->rtcp_socket_fd, &addr, htons(m->server_rtcp_port), pkt + 4, len);
        break;
    }
    default:
        // "HTTP" and multicast sessions send no reports.
        break;
    }
    return 0;
}

// Sends the report over a socket and to a destination the caller supplies. Unlike
// librtspc_SendRtcpPacket it does not read the setup flag, so a medium that was never set up is
// reported as well.
int librtspc_udpSendRtcpPacket(RTSP_PARA *para, uv_socket s, const struct sockaddr_in *to, int channel)
{
    if (!para || !s || !to)
        return 0;
    int *setup = NULL;
    RTSP_SUBSESSION_PARA *m = mediumOfChannel(para, channel, &setup);
    if (!m)
        return 0;
    UINT8 pkt[RTSPC_RTCP_MAX_LEN];
    int len = librtspc_BuildRtcpPacket(m->ssrc, RTSPC_RTCP_CNAME, pkt, sizeof pkt);
    if (len > 0) {
        uint32_t addr = to->sin_addr.s_addr;
        // sin_port is already in network byte order and is passed as it is; the host-order
        // server_rtcp_port in librtspc_SendRtcpPacket needs htons first.
        writeSocketTo(s, &addr, to->sin_port, pkt, len);
    }
    return 0;
}

// Writes the IPv4 address of interface eth2 as text into out, which must hold INET_ADDRSTRLEN
// bytes or be NULL. Returns -1, with out untouched, when the interface is missing or has no IPv4
// address.
int librtspc_getIpAddress(char *out)
{
    // The socket serves only as a handle for the ioctl; nothing is sent or received on it.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        printf("arp socket error\n");
        return -1;
    }
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    // Copying at most IFNAMSIZ - 1 characters into the zeroed structure keeps the name
    // NUL-terminated.
    strncpy(ifr.ifr_name, "eth2", IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFADDR, &ifr) < 0) {
        printf("ioctl SIOCGIFADDR error\n");
        close(fd);
        return -1;
    }
    close(fd);
    const struct sockaddr_in *a = reinterpret_cast<const struct sockaddr_in *>(&ifr.ifr_addr);
    infomsg("***address = %d***\n", (int)a->sin_addr.s_addr);
    if (out)
        inet_ntop(AF_INET, &a->sin_addr, out, INET_ADDRSTRLEN);
    return 0;
}
