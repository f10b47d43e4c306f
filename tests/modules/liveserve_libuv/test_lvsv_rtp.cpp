// The RTP side of the server in process: header, packetiser tables per codec
// (sizes, markers, fragment headers, timestamps) and RTCP, with packets sent
// over a real UDP socket to a receiver; the fixtures' frames packetised and
// depacketised again by the RTSP client's depacketisers, and decoded by
// ffmpeg to the same pictures as the frames themselves.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data_type/codec_type.h"
#include "liveMedia/media_fanout.h"
#include "liveMedia/rtp_packetiser.h"
#include "lvsv_media.h"
#include "mm.h"
#include "rtp_depack_bridge.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const std::string kFixtures = LVSV_FIXTURE_DIR;

// Reads two bytes in network order. The result is an int so that it compares with plain literals
// in EXPECT_EQ without signed/unsigned warnings. Nothing checks the bounds, so off + 1 must lie
// inside p.
int rd16(const Bytes &p, size_t off)
{
    return (p[off] << 8) | p[off + 1];
}

uint32_t rd32(const Bytes &p, size_t off)
{
    // The casts matter: a byte promotes to int, and shifting one of 0x80 or more by 24 would reach
    // the sign bit. With them the value stays unsigned, as SSRCs such as 0xA1B2C3D4 need.
    return ((uint32_t)p[off] << 24) | ((uint32_t)p[off + 1] << 16) | ((uint32_t)p[off + 2] << 8) | p[off + 3];
}

// A viewer's UDP port: whatever the server sends to it, read back in order.
class Receiver {
public:
    // Binds to port 0 on loopback, so the kernel picks a free port and getsockname tells which
    // one. That keeps tests that run at the same time from colliding on a fixed number.
    Receiver()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        // The packets of a whole frame sit in the kernel until drain() reads them, so a large
        // receive buffer is asked for; UDP drops what does not fit without any error.
        int big = 8 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        struct sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, (struct sockaddr *)&a, sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(fd_, (struct sockaddr *)&a, &len);
        port_ = ntohs(a.sin_port);
    }
    ~Receiver() { close(fd_); }
    uint16_t port() const { return port_; }
    // Returns the datagrams that have arrived since the last call, one element per packet, in
    // order. It takes the sending socket because packets may still wait in libuv's queue and need
    // turns of the event loop before they reach the kernel.
    std::vector<Bytes> drain(uv_socket sender)
    {
        // The loop turns until the send queue is empty, but at most 1000 times, so a send that
        // never completes shows up as missing packets and not as a hung test.
        for (int i = 0; i < 1000 && uv_udp_get_send_queue_count(&sender->h.udp) > 0; i++)
            uv_run(socketLoop(), UV_RUN_NOWAIT);
        std::vector<Bytes> out;
        // 2048 bytes are more than the largest packet expected here, 1456 bytes, so no datagram is
        // cut short by recv.
        uint8_t buf[2048];
        ssize_t n;
        // MSG_DONTWAIT makes recv return -1 once nothing is left, which ends the loop. A datagram
        // of zero length would still be recorded, as the test is for >= 0.
        while ((n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT)) >= 0)
            out.emplace_back(buf, buf + n);
        return out;
    }

private:
    int fd_;
    uint16_t port_;
};

// A playing session whose two tracks send over one UDP socket to a Receiver.
class Viewer {
public:
    // Builds the session by hand in place of an RTSP SETUP and PLAY. The member rx is constructed
    // before this body runs, so setTrack can already ask it for its port. Both tracks share the
    // one socket and the one destination port.
    explicit Viewer(int videoPayload)
    {
        s = (RTSP_CLIENT_INFO *)calloc(1, sizeof(RTSP_CLIENT_INFO));
        s->used = 1;
        s->playStatus = RTSP_CLIENT_PLAY;
        s->mediaVideoEanble = s->mediaAudioEanble = 1;
        snprintf(s->sessionId, sizeof(s->sessionId), "test");
        sock = createSocket(SOCKET_TYPE_UDP);
        socketBind(sock, "127.0.0.1", 0);
        setTrack(&s->mediaVideoSrc, videoPayload, 90000);
        setTrack(&s->mediaAudioSrc, 0, 8000);
        // The start values are fixed so that tests can name them: video packets begin at sequence
        // number 1000 with SSRC 0x11223344, audio packets at 2000 with 0x55667788.
        s->rtpInfo = {0x11223344u, 0, 1000, (uint8_t)videoPayload};
        s->audioRtpInfo = {0x55667788u, 0, 2000, 0};
    }
    ~Viewer()
    {
        // A libuv handle is closed only when its close callback has run in a later turn of the
        // loop, hence the turns after closeSocket. The session is freed last, when those callbacks
        // are through.
        closeSocket(sock);
        for (int i = 0; i < 10; i++)
            uv_run(socketLoop(), UV_RUN_NOWAIT);
        free(s);
    }
    std::vector<Bytes> packets() { return rx.drain(sock); }

    RTSP_CLIENT_INFO *s;
    uv_socket sock;
    Receiver rx;

private:
    void setTrack(RTSP_MEDIA_SOURCE *t, int payload, int rate)
    {
        t->sdpMediaInfo.mediaPayload = payload;
        t->sdpMediaInfo.clockRate = rate;
        t->sdpMediaInfo.mediaTransport = TRANSPORT_UDP;
        t->streamSocket = sock;
        t->destinationIp = htonl(INADDR_LOOPBACK);
        t->clientRtpPort = rx.port();
    }
};

// The frame borrows the bytes: frameData points into data, so the vector must outlive the frame
// and must not be resized meanwhile. The default time of 10.5 s gives 945000 at 90 kHz and 84000
// at 8 kHz, the numbers the tables expect.
RTSP_FRAME_DATA frameOf(int type, const Bytes &data, int32_t sec = 10, int32_t usec = 500000)
{
    RTSP_FRAME_DATA f;
    memset(&f, 0, sizeof(f));
    f.frameTime = {sec, usec};
    f.frameType = type;
    f.datalen = (uint32_t)data.size();
    f.frameData = data.data();
    return f;
}

// A NAL unit of a type and length: header byte(s), then bytes that never form a start code.
Bytes unit264(int type, int len)
{
    Bytes u(len, 0xAB);
    // 0x60 sets both NRI bits and leaves the F bit clear: type 5 gives 0x65, type 1 gives 0x61.
    // The fragment test relies on NRI being non-zero to see that it is carried over.
    u[0] = (uint8_t)(0x60 | type);
    return u;
}

Bytes unit265(int type, int len)
{
    Bytes u(len, 0xAB);
    // The HEVC header has two bytes, with the type in bits 1 to 6 of the first: type 33 gives
    // 0x42. The second byte of 1 means layer 0 and temporal id plus one. The length must be at
    // least 2.
    u[0] = (uint8_t)(type << 1);
    u[1] = 1;
    return u;
}

Bytes annexB(const std::vector<Bytes> &units)
{
    Bytes out;
    for (const Bytes &u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

std::vector<int> sizes(const std::vector<Bytes> &packets)
{
    std::vector<int> out;
    for (const Bytes &p : packets)
        out.push_back((int)p.size());
    return out;
}

// The marker is the top bit of the second RTP header byte; the low seven bits are the payload
// type. One 0 or 1 per packet lets a test compare the whole pattern of a frame at once.
std::vector<int> markers(const std::vector<Bytes> &packets)
{
    std::vector<int> out;
    for (const Bytes &p : packets)
        out.push_back(p[1] >> 7);
    return out;
}

class Rtp : public ::testing::Test {
protected:
    void SetUp() override { mm_init("LVSVRTP"); }
};

// Checks the 24-byte header field by field: the 12 fixed bytes, a 4-byte extension header, and two
// extension words with the frame's seconds and microseconds. The first byte 0x90 is version 2 with
// the extension bit set. The sequence number is written first and then moved on, so the packet has
// 1000 and the session 1001.
TEST_F(Rtp, HeaderCarriesTheFrameTime)
{
    Viewer v(PMT_H264);
    uint8_t pkt[RTP_HEADER_LEN];
    build_rtp_packet(pkt, 10, 500000, v.s, &v.s->rtpInfo, 1);
    Bytes p(pkt, pkt + RTP_HEADER_LEN);
    EXPECT_EQ(p[0], 0x90);
    EXPECT_EQ(p[1], 0x80 | 96);
    EXPECT_EQ(rd16(p, 2), 1000);
    EXPECT_EQ(v.s->rtpInfo.seqNum, 1001);
    EXPECT_EQ(rd32(p, 4), 945000u) << "10.5 s at 90 kHz";
    EXPECT_EQ(rd32(p, 8), 0x11223344u);
    EXPECT_EQ(rd32(p, 12), 2u) << "profile 0, two words";
    EXPECT_EQ(rd32(p, 16), 10u);
    EXPECT_EQ(rd32(p, 20), 500000u);
    // The same session and time with the audio track's info: the payload type selects the track
    // and with it the clock, so 10.5 s becomes 84000 and not 945000.
    build_rtp_packet(pkt, 10, 500000, v.s, &v.s->audioRtpInfo, 0);
    EXPECT_EQ(rd32(Bytes(pkt, pkt + 24), 4), 84000u) << "at 8 kHz";
    // The base is added modulo 2^32. 1000 microseconds are 90 ticks at 90 kHz, and 0xFFFFFFF0 + 90
    // wraps to 0x4A.
    v.s->mediaVideoSrc.timestampBase = 0xFFFFFFF0u;
    EXPECT_EQ(convertToRTPTimestamp(0, 0, &v.s->mediaVideoSrc), 0xFFFFFFF0u);
    EXPECT_EQ(convertToRTPTimestamp(0, 1000, &v.s->mediaVideoSrc), 0xFFFFFFF0u + 90) << "wraps";
    // Payload type 33 belongs to neither track of this viewer, so there is no clock rate to
    // convert with; the RTP time and the extension's seconds are expected to be zero.
    rtp_info other = {1, 0, 5, 33};
    build_rtp_packet(pkt, 10, 500000, v.s, &other, 0);
    EXPECT_EQ(rd32(Bytes(pkt, pkt + 24), 4), 0u) << "a payload type of no track has no time";
    EXPECT_EQ(rd32(Bytes(pkt, pkt + 24), 16), 0u);
}

// Offsets count from the start of the frame to the unit's header byte, behind the start code. In
// the trailing-zeros row the first unit is 0x65, 5 at offset 4; the four zeros up to the 1 at
// index 10 belong to no unit, and the next one starts at 11.
TEST_F(Rtp, NalUnitSplit)
{
    struct Case {
        const char *name;
        Bytes frame;
        std::vector<std::pair<int, int>> units;  // offset, length
    } cases[] = {
        {"four-byte codes", {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2}, {{4, 2}, {10, 2}}},
        {"three-byte codes", {0, 0, 1, 0x41, 1, 2, 0, 0, 1, 0x41, 3}, {{3, 3}, {9, 2}}},
        {"trailing zeros dropped", {0, 0, 0, 1, 0x65, 5, 0, 0, 0, 0, 1, 0x41, 6, 0, 0}, {{4, 2}, {11, 2}}},
        {"no start code: one unit", {0x65, 1, 2, 3}, {{0, 4}}},
        {"empty units skipped", {0, 0, 1, 0, 0, 1, 0x41, 7}, {{6, 2}}},
    };
    for (const Case &c : cases) {
        LVSV_FRAME_UNITS u;
        rtpSplitNalUnits(c.frame.data(), (uint32_t)c.frame.size(), &u);
        // An ASSERT, because the loop below reads c.units by the splitter's count; with a larger
        // count it would run past the expected list.
        ASSERT_EQ(u.count, (int)c.units.size()) << c.name;
        for (int i = 0; i < u.count; i++) {
            EXPECT_EQ((int)u.unit[i].off, c.units[i].first) << c.name << " unit " << i;
            EXPECT_EQ((int)u.unit[i].len, c.units[i].second) << c.name << " unit " << i;
        }
    }
}

// One row of the H.264 and H.265 tables: the units a frame is built from, and the packets it must
// become. The sizes include the 24-byte header, so a unit of 10 bytes sent whole appears as 34.
struct NalCase {
    const char *name;
    int frameType;
    std::vector<std::pair<int, int>> units;  // type, length
    std::vector<int> sizes;
    std::vector<int> markers;
};

// A packet has room for 1432 bytes behind its header. A longer unit loses its header byte and is
// cut into pieces of 1430 behind two fragment bytes: 1433 leaves 1432, so 1430 and 2, giving
// packets of 1456 and 28. The unit of 2986 leaves 2985, so 1430, 1430 and 125, the last packet
// being 24 + 2 + 125 = 151.
TEST_F(Rtp, H264PacketTable)
{
    const NalCase cases[] = {
        {"unit of 1432 bytes: one packet", FRAME_TYPE_H264P, {{1, 1432}}, {1456}, {1}},
        {"unit of 1433 bytes: fragments of 1430 and 2", FRAME_TYPE_H264P, {{1, 1433}}, {1456, 28}, {0, 1}},
        {"intra frame of 3000 bytes", FRAME_TYPE_H264I, {{7, 10}, {8, 4}, {5, 2986}}, {34, 28, 1456, 1456, 151},
         {0, 0, 0, 0, 1}},
        {"delimiter and SEI are not sent", FRAME_TYPE_H264I, {{9, 2}, {6, 20}, {7, 10}, {8, 4}, {5, 100}},
         {34, 28, 124}, {0, 0, 1}},
        {"slices travel as units of their own", FRAME_TYPE_H264P, {{1, 500}, {1, 600}, {1, 700}}, {524, 624, 724},
         {0, 0, 1}},
        {"a slice behind a long SEI is found", FRAME_TYPE_H264P, {{6, 1500}, {1, 100}}, {124}, {1}},
        {"predicted frame without a slice", FRAME_TYPE_H264P, {{6, 20}}, {}, {}},
        {"intra frame without a slice sends its parameter sets", FRAME_TYPE_H264I, {{7, 10}, {8, 4}}, {34, 28},
         {0, 1}},
    };
    for (const NalCase &c : cases) {
        std::vector<Bytes> units;
        for (auto &u : c.units)
            units.push_back(unit264(u.first, u.second));
        Bytes data = annexB(units);
        // A fresh viewer per row starts the sequence numbers at 1000 and the packet counter at 0
        // again, which the checks below count on.
        Viewer v(PMT_H264);
        RTSP_FRAME_DATA f = frameOf(c.frameType, data);
        process_h264_data(&f, v.s, &v.s->rtpInfo);
        auto pk = v.packets();
        EXPECT_EQ(sizes(pk), c.sizes) << c.name;
        EXPECT_EQ(markers(pk), c.markers) << c.name;
        for (size_t i = 0; i < pk.size(); i++) {
            EXPECT_EQ(rd32(pk[i], 4), 945000u) << c.name << ": one time for the frame";
            EXPECT_EQ(rd16(pk[i], 2), (int)(1000 + i)) << c.name;
        }
        // The counter must match the packets that really arrived, also in the row that sends none.
        EXPECT_EQ(v.s->mediaVideoSrc.packet_count, pk.size()) << c.name;
    }
    // The fragments of the 3000-byte intra frame's slice.
    Viewer v(PMT_H264);
    // The two parameter sets take packets 0 and 1, so the slice's three fragments are packets 2, 3
    // and 4. Byte 24 is the first one behind the RTP header.
    Bytes data = annexB({unit264(7, 10), unit264(8, 4), unit264(5, 2986)});
    RTSP_FRAME_DATA f = frameOf(FRAME_TYPE_H264I, data);
    process_h264_data(&f, v.s, &v.s->rtpInfo);
    auto pk = v.packets();
    ASSERT_EQ(pk.size(), 5u);
    EXPECT_EQ(pk[2][24], 0x60 | 28) << "FU indicator keeps NRI";
    EXPECT_EQ(pk[2][25], 0x80 | 5) << "start bit";
    // A middle fragment has neither the start nor the end bit, just the type of the original unit.
    // The receiver rebuilds the unit's header byte from the indicator's NRI and this type.
    EXPECT_EQ(pk[3][25], 5);
    EXPECT_EQ(pk[4][25], 0x40 | 5) << "end bit";
    // The octet count leaves out the 24 header bytes of each packet but includes the two fragment
    // bytes: 10 + 4 + 1432 + 1432 + 127 = 3005 here.
    uint32_t octets = 0;
    for (auto &p : pk)
        octets += (uint32_t)p.size() - 24;
    EXPECT_EQ(v.s->mediaVideoSrc.octet_count, octets);
}

TEST_F(Rtp, SlicesDeliveredAsFramesMarkOnlyThePicturesEnd)
{
    // A source that sends each slice of a picture as a frame of its own: the
    // marker waits for the next frame's time.
    Viewer v(PMT_H264);
    LVSV_MEDIA_BUF media;
    memset(&media, 0, sizeof(media));
    // Tells the sender that this source delivers slices as frames. Its last packet of a frame is
    // then held back, since whether it ends the picture is known only when a packet with another
    // time follows.
    media.slicedPictures[0] = 1;
    v.s->media = &media;
    Bytes s1 = annexB({unit264(7, 10), unit264(8, 4), unit264(5, 100)});
    Bytes s2 = annexB({unit264(5, 1500)});
    Bytes p1 = annexB({unit264(1, 50)});
    RTSP_FRAME_DATA a = frameOf(FRAME_TYPE_H264I, s1, 10, 0), b = frameOf(FRAME_TYPE_H264I, s2, 10, 0),
                    c = frameOf(FRAME_TYPE_H264P, p1, 10, 40000);
    // The first frame sends 34 and 28 and holds 124. The second has the same time, so 124 goes out
    // unmarked, then 1456, and the 95-byte rest is held. The third has a new time: the 95 bytes
    // leave with the marker, and its own packet of 24 + 50 = 74 bytes is held.
    video_data_ready(v.s, &a);
    video_data_ready(v.s, &b);
    video_data_ready(v.s, &c);
    auto pk = v.packets();
    EXPECT_EQ(sizes(pk), (std::vector<int>{34, 28, 124, 1456, 24 + 2 + 69}));
    EXPECT_EQ(markers(pk), (std::vector<int>{0, 0, 0, 0, 1})) << "one marker, at the end of the picture";
    EXPECT_EQ(v.s->heldVideoLen, 74) << "the next picture's last packet waits";
    // A frame of the picture's time that sends nothing (no slice) leaves it
    // held: it waits for a packet of another time, not for a frame.
    Bytes seiOnly = annexB({unit264(6, 10)});
    RTSP_FRAME_DATA e = frameOf(FRAME_TYPE_H264P, seiOnly, 10, 40000);
    video_data_ready(v.s, &e);
    EXPECT_EQ(v.s->heldVideoLen, 74);
    // With the flag off, the next frame is sent without holding anything. Its new time first
    // releases the held packet with the marker, then its own single packet follows with a marker
    // too, hence two markers.
    media.slicedPictures[0] = 0;
    RTSP_FRAME_DATA d = frameOf(FRAME_TYPE_H264P, p1, 10, 80000);
    video_data_ready(v.s, &d);
    pk = v.packets();
    EXPECT_EQ(markers(pk), (std::vector<int>{1, 1}));
    // The buffer is a local declared after the viewer and so is destroyed before it; the session
    // must not keep a pointer to it.
    v.s->media = nullptr;
}

// The viewer's end of a TCP connection that reads only when asked, so the
// server end's write queue (the back-pressure levels) is the test's to fill.
class TcpPeer {
public:
    TcpPeer()
    {
        int lfd = socket(AF_INET, SOCK_STREAM, 0);
        // The receive buffer must be set before the connection is made to shape its window.
        // Together with the small send buffer below, the kernel takes little, so what the server
        // writes piles up in the queue that socketQueuedSize measures.
        int small = 4096;
        setsockopt(lfd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));  // inherited by the accepted end
        struct sockaddr_in a;
        memset(&a, 0, sizeof(a));
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(lfd, (struct sockaddr *)&a, sizeof(a));
        listen(lfd, 1);
        socklen_t len = sizeof(a);
        getsockname(lfd, (struct sockaddr *)&a, &len);
        conn = createSocket(SOCKET_TYPE_TCP);
        sConnected = 0;
        // The callback is a plain function pointer and cannot capture, so it reports through a
        // static: 1 for connected, -1 for failed. Either value ends the wait below, which
        // otherwise gives up after about five seconds.
        socketConnect(conn, "127.0.0.1", ntohs(a.sin_port), [](uv_socket, int status) {
            sConnected = status >= 0 ? 1 : -1;
        });
        for (int i = 0; i < 5000 && !sConnected; i++) {
            uv_run(socketLoop(), UV_RUN_NOWAIT);
            usleep(1000);
        }
        // A constructor cannot use ASSERT macros, as they return a value-less result, so the
        // outcome is kept here for the test to assert before it uses the peer.
        connected = sConnected;
        fd = accept(lfd, nullptr, nullptr);
        close(lfd);
        int fdc = socketGetFd(conn);
        setsockopt(fdc, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        // The engine sends only on a connection it keeps a record for; a
        // zeroed record stands for one that is open (not closing).
        socketSetData(conn, record_);
    }
    ~TcpPeer()
    {
        // The server's end goes first and gets its turns of the loop to finish closing while
        // record_, which the socket still points to, is alive.
        closeSocket(conn);
        for (int i = 0; i < 10; i++)
            uv_run(socketLoop(), UV_RUN_NOWAIT);
        if (fd >= 0)
            close(fd);
    }
    // The viewer's video track goes over this connection, on channel 0.
    void carryVideoOf(Viewer &v)
    {
        RTSP_MEDIA_SOURCE *t = &v.s->mediaVideoSrc;
        t->sdpMediaInfo.mediaTransport = TRANSPORT_TCP;
        t->streamSocket = conn;
        t->rtpChannelId = 0;
    }
    // Queues interleaved filler on channel 7 until more than `bytes` wait.
    void fill(size_t bytes)
    {
        uint8_t filler[1500];
        memset(filler, 0x5A, sizeof(filler));
        // Measures the queue anew before each packet, because the kernel takes an unknown part of
        // what is written. The ASSERT leaves just this function when a send fails; the calling
        // test goes on.
        while (socketQueuedSize(conn) <= bytes)
            ASSERT_GT(sendRTPOverTCP(filler, (int)sizeof(filler), conn, 7), 0);
    }
    // Reads until nothing waits any more; keeps the channel 0 packets.
    void drain()
    {
        uint8_t buf[65536];
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            uv_run(socketLoop(), UV_RUN_NOWAIT);
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                ssize_t n = recv(fd, buf, sizeof(buf), 0);
                if (n > 0)
                    stream.insert(stream.end(), buf, buf + n);
            } else if (socketQueuedSize(conn) == 0) {
                break;
            }
        }
        size_t i = 0;
        // Each interleaved block is '$', a channel byte, a two-byte big-endian length and the
        // packet. Parsing stops at a block that is not complete yet; its bytes stay in stream and
        // are finished by the next drain().
        for (; i + 4 <= stream.size(); ) {
            size_t n = ((size_t)stream[i + 2] << 8) | stream[i + 3];
            if (stream[i] != '$' || i + 4 + n > stream.size())
                break;
            // The filler on channel 7 is stepped over by its length but not kept, so packets holds
            // the viewer's video and grows over several drains.
            if (stream[i + 1] == 0)
                packets.emplace_back(stream.begin() + (long)i + 4, stream.begin() + (long)(i + 4 + n));
            i += 4 + n;
        }
        stream.erase(stream.begin(), stream.begin() + (long)i);
    }

    uv_socket conn;
    int fd = -1;
    int connected;
    Bytes stream;
    std::vector<Bytes> packets;  // RTP packets of channel 0, in order

private:
    static int sConnected;
    // Raw zeroed memory, aligned strictly enough for ordinary types. It is a member so that it
    // lives as long as the connection that points to it.
    alignas(16) uint8_t record_[256] = {};
};
int TcpPeer::sConnected;

// A TCP viewer falling behind gets each picture whole or not at all: the
// later slices of a picture (frames of their own with its time, typed
// predicted after the first) follow the first slice's fate, whatever the
// back-pressure level says when they come.
TEST_F(Rtp, SlicesFollowTheirPicturesFateUnderBackPressure)
{
    Viewer v(PMT_H264);
    TcpPeer peer;
    ASSERT_EQ(peer.connected, 1);
    peer.carryVideoOf(v);
    LVSV_MEDIA_BUF media;
    memset(&media, 0, sizeof(media));
    media.slicedPictures[0] = 1;
    v.s->media = &media;

    const Bytes first = annexB({unit264(7, 10), unit264(8, 4), unit264(5, 100)});
    const Bytes later = annexB({unit264(5, 80)});
    const Bytes pFirst = annexB({unit264(1, 60)}), pLater = annexB({unit264(1, 50)});
    // Offers one frame at 10 s plus ms. The milliseconds land in the extension's microseconds,
    // which later identify the picture a packet belongs to; they must stay below 1000.
    auto offer = [&](int type, const Bytes &d, int ms) {
        RTSP_FRAME_DATA f = frameOf(type, d, 10, ms * 1000);
        video_data_ready(v.s, &f);
    };
    testing::internal::CaptureStdout();
    // The 65536 bytes on top put the queue clearly over the threshold and not just at it.
    peer.fill(RTP_TCP_LEVEL1 + 65536);  // level 1: predicted pictures go
    offer(FRAME_TYPE_H264I, first, 0);
    offer(FRAME_TYPE_H264P, later, 0);    // the intra picture's second slice: goes with it
    offer(FRAME_TYPE_H264P, pFirst, 40);  // dropped
    offer(FRAME_TYPE_H264P, pLater, 40);
    peer.fill(RTP_TCP_LEVEL2 + 65536);  // level 2: everything goes
    offer(FRAME_TYPE_H264I, first, 80);
    offer(FRAME_TYPE_H264P, later, 80);
    peer.drain();
    // The queue is empty again, yet this predicted picture is not sent: the intra picture at 80
    // was dropped, so its reference is missing at the viewer. Sending resumes with the intra
    // picture at 160.
    offer(FRAME_TYPE_H264P, pFirst, 120);  // waits for the next intra picture
    offer(FRAME_TYPE_H264I, first, 160);
    offer(FRAME_TYPE_H264P, later, 160);
    offer(FRAME_TYPE_H264P, pFirst, 200);
    peer.fill(RTP_TCP_LEVEL1 + 65536);
    offer(FRAME_TYPE_H264P, pFirst, 240);  // dropped at level 1...
    peer.drain();
    offer(FRAME_TYPE_H264P, pLater, 240);  // ...and its second slice with it, though the queue is empty now
    // After a predicted picture dropped at level 1 the next one is sent without waiting for an
    // intra picture, unlike after the dropped intra picture above.
    offer(FRAME_TYPE_H264P, pFirst, 280);
    // The last packet of the picture at 280 is still held for its marker, and no later frame will
    // release it, so it is flushed by hand before the final drain.
    rtpFlushHeldVideoPacket(v.s, nullptr);
    peer.drain();
    std::string out = testing::internal::GetCapturedStdout();
    v.s->media = nullptr;

    struct Sent {
        uint32_t usec;
        int size, marker;
    };
    // Bytes 20 to 23 are the microseconds in the header extension, so 160000 means the picture
    // offered at 160 ms.
    std::vector<Sent> got;
    for (const Bytes &p : peer.packets)
        got.push_back({rd32(p, 20), (int)p.size(), p[1] >> 7});
    const std::vector<Sent> want = {
        {0, 34, 0},      {0, 28, 0},      {0, 124, 0},     {0, 104, 1},  // SPS, PPS, both IDR slices
        {160000, 34, 0}, {160000, 28, 0}, {160000, 124, 0}, {160000, 104, 1},
        {200000, 84, 1}, {280000, 84, 1},
    };
    ASSERT_EQ(got.size(), want.size()) << out;
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].usec, want[i].usec) << i;
        EXPECT_EQ(got[i].size, want[i].size) << i;
        EXPECT_EQ(got[i].marker, want[i].marker) << i;
    }
    EXPECT_NE(out.find("Drop video p-frame"), std::string::npos) << out;
    EXPECT_NE(out.find("Drop video i-frame"), std::string::npos) << out;
}

// HEVC fragments have three bytes in front, so 1429 fit behind them. A unit of 3000 loses its two
// header bytes: 2998 = 1429 + 1429 + 140, and the last packet is 24 + 3 + 140 = 167. The delimiter
// (type 35) and the SEI (type 39) of the CRA row do not appear among its packets.
TEST_F(Rtp, H265PacketTable)
{
    const NalCase cases[] = {
        {"unit of 1432 bytes: one packet", FRAME_TYPE_H265P, {{1, 1432}}, {1456}, {1}},
        {"unit of 3000 bytes: fragments of 1429, 1429 and 140", FRAME_TYPE_H265P, {{1, 3000}}, {1456, 1456, 167},
         {0, 0, 1}},
        {"CRA intra frame with its parameter sets", FRAME_TYPE_H265I,
         {{35, 3}, {32, 20}, {33, 30}, {34, 8}, {39, 12}, {21, 100}}, {44, 54, 32, 124}, {0, 0, 0, 1}},
        {"IDR_N_LP intra frame", FRAME_TYPE_H265I, {{32, 20}, {33, 30}, {34, 8}, {20, 100}}, {44, 54, 32, 124},
         {0, 0, 0, 1}},
        {"frame of type 0 slices only", FRAME_TYPE_H265P, {{0, 50}, {0, 60}}, {74, 84}, {0, 1}},
        {"predicted frame without a slice", FRAME_TYPE_H265P, {{39, 20}}, {}, {}},
    };
    for (const NalCase &c : cases) {
        std::vector<Bytes> units;
        for (auto &u : c.units)
            units.push_back(unit265(u.first, u.second));
        Bytes data = annexB(units);
        Viewer v(PMT_H265);
        RTSP_FRAME_DATA f = frameOf(c.frameType, data);
        process_h265_data(&f, v.s, &v.s->rtpInfo);
        auto pk = v.packets();
        EXPECT_EQ(sizes(pk), c.sizes) << c.name;
        EXPECT_EQ(markers(pk), c.markers) << c.name;
    }
    Viewer v(PMT_H265);
    Bytes u = unit265(1, 3000);
    // The first byte becomes 0x83. In a fragment the type is replaced by 49, which is 0x62 when
    // shifted, while the F bit and the layer id's high bit must survive: 0xE3.
    u[0] |= 0x80 | 0x01;  // F bit and the layer id's high bit
    Bytes data = annexB({u});
    RTSP_FRAME_DATA f = frameOf(FRAME_TYPE_H265P, data);
    process_h265_data(&f, v.s, &v.s->rtpInfo);
    auto pk = v.packets();
    ASSERT_EQ(pk.size(), 3u);
    EXPECT_EQ(pk[0][24], 0x80 | 0x62 | 0x01);
    EXPECT_EQ(pk[0][25], 1);
    // The third byte holds start bit, end bit and the original type: 0x81, 0x01 and 0x41 for the
    // three fragments. The type must travel here because the header now says 49.
    EXPECT_EQ(pk[0][26], 0x80 | 1);
    EXPECT_EQ(pk[1][26], 1);
    EXPECT_EQ(pk[2][26], 0x40 | 1);
}

// A baseline JPEG: tables (8- or 16-bit), frame header, optional restart
// interval, scan header, scan bytes and EOI.
Bytes jpeg(int scanLen, bool sixteenBitLuma = false, int restart = 0, bool tables = true, bool oneSegment = false)
{
    Bytes j = {0xFF, 0xD8};
    // Table 0 holds the values 1 to 50 and table 1 the values 101 to 150, repeated, so the first
    // byte tells which table comes first. The high nibble of the leading byte marks 16-bit
    // entries, which double the 64 values to 128 bytes.
    auto table = [&](int id, bool wide) {
        Bytes t = {(uint8_t)((wide ? 0x10 : 0) | id)};
        for (int i = 0; i < (wide ? 128 : 64); i++)
            t.push_back((uint8_t)(id * 100 + i % 50 + 1));
        return t;
    };
    if (tables) {
        Bytes t0 = table(0, sixteenBitLuma), t1 = table(1, false);
        if (oneSegment) {
            Bytes seg = t0;
            seg.insert(seg.end(), t1.begin(), t1.end());
            // A JPEG segment length counts its own two bytes: two 8-bit tables are 65 bytes each,
            // so 130 + 2 = 132.
            j.insert(j.end(), {0xFF, 0xDB, (uint8_t)((seg.size() + 2) >> 8), (uint8_t)(seg.size() + 2)});
            j.insert(j.end(), seg.begin(), seg.end());
        } else {
            for (const Bytes &t : {t0, t1}) {
                j.insert(j.end(), {0xFF, 0xDB, (uint8_t)((t.size() + 2) >> 8), (uint8_t)(t.size() + 2)});
                j.insert(j.end(), t.begin(), t.end());
            }
        }
    }
    // Height 240 and width 1 * 256 + 64 = 320. The luma component is sampled 2x2 with table 0,
    // both chroma components 1x1 with table 1; this is what the tests expect as RTP type 1.
    j.insert(j.end(), {0xFF, 0xC0, 0, 17, 8, 0, 240, 1, 64, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    if (restart)
        j.insert(j.end(), {0xFF, 0xDD, 0, 4, (uint8_t)(restart >> 8), (uint8_t)restart});
    j.insert(j.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 63, 0});
    // The scan values run from 1 to 200 and repeat, so no 0xFF occurs that a parser could take for
    // a marker before the real EOI.
    for (int i = 0; i < scanLen; i++)
        j.push_back((uint8_t)(i % 200 + 1));
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

// The expected sizes follow from the 1432 bytes behind the RTP header. With 8-bit tables 8 + 4 +
// 128 go to headers and tables, leaving 1292 scan bytes; a restart header takes 4 more, leaving
// 1288; without tables 1424 fit. The payload is the scan plus the two EOI bytes, so 2002 for a
// scan of 2000.
TEST_F(Rtp, JpegPacketTable)
{
    struct Case {
        const char *name;
        Bytes frame;
        std::vector<int> sizes;
        int type, q, qtLen, precision;
    } cases[] = {
        // 24 + 8 main + 4 table header + 128 tables + 1292 scan bytes.
        {"8-bit tables", jpeg(2000), {1456, 24 + 8 + 2002 - 1292}, 1, 255, 128, 0},
        {"both tables in one segment", jpeg(2000, false, 0, true, true), {1456, 24 + 8 + 2002 - 1292}, 1, 255, 128,
         0},
        {"short scan: one packet", jpeg(598), {24 + 8 + 4 + 128 + 600}, 1, 255, 128, 0},
        {"16-bit luma table", jpeg(2000), {}, 1, 255, 128, 0},
        {"restart interval", jpeg(2000, false, 4), {1456, 24 + 8 + 4 + 2002 - 1288}, 65, 255, 128, 0},
        {"no tables", jpeg(2000, false, 0, false), {1456, 24 + 8 + 2002 - 1424}, 1, 0, 0, 0},
    };
    // Completes the row at index 3, so the index must follow if rows are moved. A 16-bit luma
    // table and an 8-bit chroma table make 128 + 64 = 192 bytes, leaving 1228 scan bytes in the
    // first packet; precision bit 0 is set for table 0.
    cases[3].frame = jpeg(2000, true);
    cases[3].sizes = {1456, 24 + 8 + 2002 - (1432 - 8 - 4 - 192)};
    cases[3].qtLen = 192;
    cases[3].precision = 1;
    for (const Case &c : cases) {
        Viewer v(PMT_JPEG);
        RTSP_FRAME_DATA f = frameOf(FRAME_TYPE_JPEG, c.frame);
        process_jpeg_data(&f, v.s, &v.s->rtpInfo, &v.s->jpegQuant);
        auto pk = v.packets();
        // An ASSERT, since pk[0] and mk.back() below need at least one packet.
        ASSERT_EQ(sizes(pk), c.sizes) << c.name;
        std::vector<int> mk(pk.size(), 0);
        mk.back() = 1;
        EXPECT_EQ(markers(pk), mk) << c.name;
        const Bytes &p = pk[0];
        EXPECT_EQ(p[1] & 0x7F, 26);
        // The JPEG header starts at byte 24: one type-specific byte, three bytes of offset, then
        // type, Q, and width and height in units of 8 pixels. A type with 64 added announces a
        // restart header, and Q 255 says that the tables are in the packet.
        EXPECT_EQ(p[28], c.type) << c.name;
        EXPECT_EQ(p[29], c.q) << c.name;
        EXPECT_EQ(p[30], 320 / 8);
        EXPECT_EQ(p[31], 240 / 8);
        size_t h = 32;
        if (c.type & 64) {
            EXPECT_EQ(rd16(p, h), 4) << c.name << ": restart interval";
            EXPECT_EQ(rd16(p, h + 2), 0xFFFF) << c.name << ": first, last, count 0x3FFF";
            h += 4;
        }
        if (c.q >= 128) {
            EXPECT_EQ(p[h + 1], c.precision) << c.name;
            EXPECT_EQ(rd16(p, h + 2), c.qtLen) << c.name;
            EXPECT_EQ(p[h + 4], 1) << c.name << ": table 0 first";
        }
        if (pk.size() > 1) {
            // Whatever the first packet holds beyond its headers and tables is scan data, and the
            // second packet's 24-bit offset must continue exactly there. With a restart interval
            // that is 1456 - 36 - 132 = 1288.
            int firstScan = (int)pk[0].size() - (int)h - (c.q >= 128 ? 4 + c.qtLen : 0);
            EXPECT_EQ((int)((pk[1][25] << 16) | (pk[1][26] << 8) | pk[1][27]), firstScan) << c.name << ": offset";
            EXPECT_EQ(pk[1][29], c.q) << c.name;
        }
    }
}

// A TCP viewer falling behind gets each JPEG picture whole or not at all,
// under one RTP time: a picture the kernel takes only part of goes on from
// the write queue with nothing between its packets, a picture offered at
// level 1 still goes, one offered at level 2 is dropped whole.
TEST_F(Rtp, JpegPicturesArriveWholeUnderBackPressure)
{
    Viewer v(PMT_JPEG);
    TcpPeer peer;
    ASSERT_EQ(peer.connected, 1);
    peer.carryVideoOf(v);
    const int scanLen = 300000;  // about 210 packets a picture: more than the kernel takes at once
    // The restart interval puts a 4-byte restart header into every packet of the picture; the
    // header length computed below counts on it.
    const Bytes pic = jpeg(scanLen, false, 4);
    auto offer = [&](int ms) {
        RTSP_FRAME_DATA f = frameOf(FRAME_TYPE_JPEG, pic, 10, ms * 1000);
        video_data_ready(v.s, &f);
    };
    testing::internal::CaptureStdout();
    offer(0);
    offer(40);
    peer.fill(RTP_TCP_LEVEL1 + 65536);
    offer(80);
    peer.fill(RTP_TCP_LEVEL2 + 65536);
    offer(120);
    peer.drain();
    offer(160);
    peer.drain();
    std::string out = testing::internal::GetCapturedStdout();

    struct Picture {
        uint32_t usec, rtpTime;
        int bytes, packets, marked;
    };
    std::vector<Picture> got;
    for (const Bytes &p : peer.packets) {
        ASSERT_GE(p.size(), 36u);
        const uint32_t usec = rd32(p, 20);
        const int offset = (p[25] << 16) | (p[26] << 8) | p[27];
        // The quantisation header and its two tables travel in the packet at offset 0 alone: that
        // head is 168 bytes, the others 36.
        const int head = 24 + 8 + 4 + (offset == 0 ? 4 + 128 : 0);
        // Offset 0 opens a new picture. The packets after it must match its times, continue its
        // bytes without a gap and come before its marker, so a lost, mixed or misplaced packet
        // fails at the place where it happens.
        if (offset == 0)
            got.push_back({usec, rd32(p, 4), 0, 0, 0});
        ASSERT_FALSE(got.empty());
        Picture &g = got.back();
        ASSERT_EQ(usec, g.usec) << "a packet of another picture inside the one at " << g.usec;
        ASSERT_EQ(rd32(p, 4), g.rtpTime);
        ASSERT_EQ(offset, g.bytes) << "picture at " << usec << ": scan bytes missing";
        ASSERT_EQ(g.marked, 0) << "picture at " << usec << ": packets behind the marker";
        g.bytes += (int)p.size() - head;
        g.packets++;
        g.marked = p[1] >> 7;
    }
    ASSERT_EQ(got.size(), 4u) << out;
    const uint32_t want[] = {0, 40000, 80000, 160000};
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].usec, want[i]);
        EXPECT_EQ(got[i].bytes, scanLen + 2) << got[i].usec;  // the scan and EOI
        EXPECT_EQ(got[i].marked, 1) << got[i].usec;
        if (i > 0) {
            // 90 ticks a millisecond are 9 ticks per 100 microseconds. Pictures 40 ms apart differ
            // by 3600, and the dropped picture at 120 leaves a step of 80 ms, 7200 ticks.
            EXPECT_EQ(got[i].rtpTime - got[i - 1].rtpTime, (want[i] - want[i - 1]) * 9 / 100);
        }
    }
    EXPECT_NE(out.find("Drop video i-frame"), std::string::npos) << out;
}

// G.711 has one byte per sample, so at 8 kHz a packet's bytes are also its ticks: each following
// packet is 1432 later than the one before. 3000 bytes make 1432 + 1432 + 136, and each of the
// three packets has the marker.
TEST_F(Rtp, G711BlockTimesMoveOnBySamples)
{
    Viewer v(PMT_H264);
    Bytes block(3000, 0x55);
    RTSP_FRAME_DATA f = frameOf(FRAME_TYPE_G711, block);
    process_audio_data(&f, v.s, &v.s->audioRtpInfo);
    auto pk = v.packets();
    EXPECT_EQ(sizes(pk), (std::vector<int>{1456, 1456, 160}));
    EXPECT_EQ(markers(pk), (std::vector<int>{1, 1, 1}));
    ASSERT_EQ(pk.size(), 3u);
    EXPECT_EQ(rd32(pk[0], 4), 84000u);
    EXPECT_EQ(rd32(pk[1], 4), 84000u + 1432);
    EXPECT_EQ(rd32(pk[2], 4), 84000u + 2864);
    EXPECT_EQ(pk[0][1] & 0x7F, 0);
    EXPECT_EQ(rd32(pk[0], 8), 0x55667788u);
    RTSP_FRAME_DATA other = frameOf(27, block);
    process_audio_data(&other, v.s, &v.s->audioRtpInfo);
    EXPECT_TRUE(v.packets().empty()) << "only G.711 is sent";
}

TEST_F(Rtp, Mpeg4SendsFromTheVop)
{
    // Two other start codes come first and must not be taken for the VOP. The VOP code 00 00 01 B6
    // sits at offset 30, so 3000 - 30 = 2970 bytes are sent: 1432, 1432 and 106.
    Bytes frame = {0, 0, 1, 0, 0, 0, 1, 0x20};
    frame.resize(30, 0x33);
    frame.insert(frame.end(), {0, 0, 1, 0xB6});
    frame.resize(3000, 0x44);
    Viewer v(PMT_MP4ES);
    RTSP_FRAME_DATA f = frameOf(FRAME_TYPE_MPEG4I, frame);
    EXPECT_EQ(process_mpeg4_data(&f, v.s, &v.s->rtpInfo), 0);
    auto pk = v.packets();
    EXPECT_EQ(sizes(pk), (std::vector<int>{1456, 1456, 24 + 2970 - 2864}));
    EXPECT_EQ(markers(pk), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(rd32(pk[0], 24), 0x000001B6u);
    // Here the VOP code comes only after 100 other bytes. The packetiser is expected to give up
    // with -1, print its message and send nothing.
    Bytes late(100, 0x33);
    late.insert(late.end(), {0, 0, 1, 0xB6, 0x44});
    RTSP_FRAME_DATA g = frameOf(FRAME_TYPE_MPEG4P, late);
    testing::internal::CaptureStdout();
    EXPECT_EQ(process_mpeg4_data(&g, v.s, &v.s->rtpInfo), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("VOP not found."), std::string::npos);
    EXPECT_TRUE(v.packets().empty());
}

// The sender report is 28 bytes long: its length field of 6 counts 32-bit words minus one. The
// SDES behind it needs 4 + 4 + 2 + 3 = 13 bytes for "cam" and is padded with zeros to 16.
TEST_F(Rtp, SenderReportWithCname)
{
    uint8_t out[128];
    LVSV_TIME base = {10, 500000};
    int n = rtcpBuildReport(out, sizeof(out), 0xA1B2C3D4u, &base, 945000, 3, 4000, "cam");
    ASSERT_EQ(n, 28 + 16);
    Bytes r(out, out + n);
    EXPECT_EQ(rd32(r, 0), 0x80C80006u);
    EXPECT_EQ(rd32(r, 4), 0xA1B2C3D4u);
    // NTP counts seconds from 1900 and the frame time from 1970, which are 2208988800 seconds
    // apart. The fraction is in units of 2^-32 s, so half a second is 0x80000000.
    EXPECT_EQ(rd32(r, 8), 10u + 2208988800u);
    EXPECT_EQ(rd32(r, 12), 0x80000000u) << "half a second";
    EXPECT_EQ(rd32(r, 16), 945000u);
    EXPECT_EQ(rd32(r, 20), 3u);
    EXPECT_EQ(rd32(r, 24), 4000u);
    EXPECT_EQ(rd32(r, 28), 0x81CA0003u) << "SDES, one chunk, 4 words";
    EXPECT_EQ(rd32(r, 32), 0xA1B2C3D4u);
    EXPECT_EQ(r[36], 1);
    EXPECT_EQ(r[37], 3);
    EXPECT_EQ(std::string(r.begin() + 38, r.begin() + 41), "cam");
    EXPECT_EQ(r[41], 0) << "end of the item list";
    // The lengths lie around the padding boundary: with 1, 5 and 9 the text and one zero end
    // exactly on a word (5 gives 16 bytes), with 2, 6 and 10 one byte is too many and a whole word
    // is added (6 gives 20).
    for (int len : {1, 2, 5, 6, 9, 10, 30}) {
        std::string name(len, 'x');
        int m = rtcpBuildReport(out, sizeof(out), 1, &base, 0, 0, 0, name.c_str());
        EXPECT_EQ((m - 28) % 4, 0) << len;
        EXPECT_GE(m - 28, 10 + len + 1) << len << ": room for the terminating zero";
        EXPECT_EQ((m - 28) / 4 - 1, rd16(Bytes(out, out + m), 30)) << len;
    }
}

// ---- fixtures through the packetisers, the depacketisers and ffmpeg -------------------

struct Frame {
    int type;
    uint32_t ms;
    Bytes data;
};

// Each record is a little-endian 4-byte length, a type byte, a little-endian 4-byte time in
// milliseconds, and the frame. A file that cannot be opened gives an empty list, which the test
// asserts against.
std::vector<Frame> readFixture(const std::string &name)
{
    std::ifstream in(kFixtures + "/" + name + ".frames", std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Frame> out;
    for (size_t i = 0; i + 9 <= all.size();) {
        uint32_t n = all[i] | all[i + 1] << 8 | all[i + 2] << 16 | (uint32_t)all[i + 3] << 24;
        uint32_t ms = all[i + 5] | all[i + 6] << 8 | all[i + 7] << 16 | (uint32_t)all[i + 8] << 24;
        i += 9;
        // i has already moved past the 9-byte record header, so the type byte at its offset 4 is
        // now at i - 5.
        out.push_back({all[i - 5], ms, Bytes(all.begin() + i, all.begin() + i + n)});
        i += n;
    }
    return out;
}

// Runs a shell command and returns its output with stderr mixed in, so that complaints of ffmpeg
// reach the caller. A failed start comes back as text and ends up in the log, which the tests
// require to be empty.
std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// The picture md5s ffmpeg decodes from an elementary stream file (plus anything it complains about).
std::vector<std::string> pictures(const std::string &format, const Bytes &stream, std::string *log)
{
    char tmpl[] = "/tmp/lvsv_rtp_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        return {};
    if (write(fd, stream.data(), stream.size()) != (ssize_t)stream.size())
        return {};
    close(fd);
    // With -v error ffmpeg prints nothing but errors besides the checksums, and -nostdin keeps it
    // from reading the test's own input. framemd5 writes one line per decoded picture with the
    // checksum as the last field.
    std::string out = run("ffmpeg -nostdin -v error -f " + format + " -i " + tmpl + " -f framemd5 -");
    unlink(tmpl);
    std::vector<std::string> md5s;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        size_t comma = line.rfind(',');
        // Lines of stream 0 start with "0,", and the md5 follows the last comma and a space, hence
        // comma + 2. Other lines that are neither empty nor comments are taken as complaints and
        // go to the log.
        if (line.rfind("0,", 0) == 0 && comma != std::string::npos)
            md5s.push_back(line.substr(comma + 2));
        else
            *log += line + "\n";
    }
    return md5s;
}

Bytes concat(const std::vector<Bytes> &parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Payload 0 stands for the audio track in the test below; other numbers use the video track at 90
// kHz.
struct RoundTrip {
    const char *fixture;
    const char *codec;
    int payload;
    const char *ffmpegFormat;  // NULL: compare the bytes
};

class Fixtures : public Rtp, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(Fixtures, DepacketiseAndDecodeAlike)
{
    const RoundTrip &rt = GetParam();
    std::vector<Frame> frames = readFixture(rt.fixture);
    ASSERT_FALSE(frames.empty()) << rt.fixture;
    Viewer v(rt.payload);
    std::vector<Bytes> packets;
    std::vector<Bytes> sent;
    rtp_info *info = rt.payload == 0 ? &v.s->audioRtpInfo : &v.s->rtpInfo;
    for (const Frame &fr : frames) {
        RTSP_FRAME_DATA f = frameOf(fr.type, fr.data, 100 + (int32_t)(fr.ms / 1000), (int32_t)(fr.ms % 1000) * 1000);
        const RTP_PACKETISER_ENTRY *p = rtpPacketiserFor(fr.type);
        ASSERT_NE(p, nullptr) << fr.type;
        p->packetise(&f, v.s, info);
        // Drained after every frame, so the receive buffer need not hold more than one frame's
        // packets at a time.
        for (Bytes &pk : v.packets())
            packets.push_back(std::move(pk));
        sent.push_back(fr.data);
    }
    // RTP times follow the frame times at the clock rate.
    uint32_t rate = rt.payload == 0 ? 8000 : 90000;
    uint32_t t0 = rd32(packets.front(), 4);
    uint32_t tn = rd32(packets.back(), 4);
    uint32_t lastMs = frames.back().ms;
    // The unsigned difference stays right even across a wrap of the RTP time. The tolerance is 10
    // ms, that is 900 ticks at 90 kHz or 80 at 8 kHz, which leaves room for a last audio packet
    // that starts inside its block.
    EXPECT_NEAR((double)(tn - t0), (double)lastMs * rate / 1000.0, rate / 100.0);

    std::vector<DepackedFrame> got = depacketise(rt.codec, rt.payload, packets);
    ASSERT_FALSE(got.empty()) << rt.fixture;
    std::vector<Bytes> gotBytes;
    for (auto &g : got)
        gotBytes.push_back(g.data);
    // Audio blocks may be cut at other places than they were sent, so the joined bytes are
    // compared and not the single frames.
    if (!rt.ffmpegFormat) {
        EXPECT_EQ(concat(gotBytes), concat(sent)) << rt.fixture;
        return;
    }
    Bytes original = concat(sent), back = concat(gotBytes);
    if (std::string(rt.codec) == "MP4V-ES") {
        // The headers before the first VOP travel in the SDP, not in RTP.
        const Bytes &first = frames.front().data;
        size_t vop = 0;
        while (vop + 4 <= first.size() && !(first[vop] == 0 && first[vop + 1] == 0 && first[vop + 2] == 1 &&
                                            first[vop + 3] == 0xB6))
            vop++;
        back.insert(back.begin(), first.begin(), first.begin() + (long)vop);
    }
    std::string log;
    std::vector<std::string> want = pictures(rt.ffmpegFormat, original, &log);
    std::vector<std::string> have = pictures(rt.ffmpegFormat, back, &log);
    EXPECT_EQ(want.size(), frames.size()) << rt.fixture << "\n" << log;
    // Equal md5 lists mean the same pictures in the same order. The streams themselves may differ,
    // for instance by units the packetiser leaves out, so the bytes are not compared for video.
    EXPECT_EQ(have, want) << rt.fixture << "\n" << log;
    EXPECT_EQ(log, "") << rt.fixture;
}

// A camera that cuts its pictures into slices, end to end in process: its
// RTP packets (a GStreamer replay of the client's tests) through the RTSP
// client's depacketiser, whose frames (the parameter sets with an intra
// picture's first slice only, each later slice a predicted frame of its own
// with the picture's time) go through the media buffer's intake and the
// fan-out to a viewer. The viewer gets whole pictures: one RTP time each, the
// marker on its last packet only, decoding to the encoder's own pictures.
struct SlicedCamera {
    const char *replay;  // in the client tests' fixtures: NAME.rtp and the encoder's NAME.<format>
    const char *codec;
    int payload;  // the server's
    const char *format;
};

class SlicedCameras : public Rtp, public ::testing::WithParamInterface<SlicedCamera> {};

TEST_P(SlicedCameras, PicturesReachTheViewerWhole)
{
    const SlicedCamera &c = GetParam();
    const std::string base = std::string(DEPACK_FIXTURE_DIR) + "/" + c.replay;
    std::ifstream in(base + ".rtp", std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Bytes> camera;
    // The replay file is a row of packets, each behind a two-byte big-endian length.
    for (size_t i = 0; i + 2 <= all.size();) {
        size_t n = (size_t)all[i] << 8 | all[i + 1];
        camera.emplace_back(all.begin() + (long)i + 2, all.begin() + (long)(i + 2 + n));
        i += 2 + n;
    }
    ASSERT_FALSE(camera.empty()) << base;
    // The payload type is read from the camera's first packet, with the marker bit masked off,
    // because the camera's number need not be the server's.
    std::vector<DepackedFrame> ingest = depacketise(c.codec, camera[0][1] & 0x7F, camera);
    ASSERT_FALSE(ingest.empty());
    const int intraType = c.payload == PMT_H265 ? FRAME_TYPE_H265I : FRAME_TYPE_H264I;

    const uint32_t eid = 41;
    // The buffer must exist before the viewer can be added to it, and the viewer must be added
    // before the first frame to receive the stream from its start.
    setMediaStatus(RTSP_URL_TYPE_LIVE, 1, eid, 0);
    LVSV_MEDIA_BUF *buf = lvsvFindMediaBuf(RTSP_URL_TYPE_LIVE, eid);
    ASSERT_NE(buf, nullptr);
    Viewer v(c.payload);
    media_client_add(buf, 0, v.s);
    v.s->media = buf;
    std::vector<Bytes> packets;
    std::vector<int> times;  // the pictures' times, in milliseconds
    int intraFrames = 0;
    testing::internal::CaptureStdout();
    for (const DepackedFrame &f : ingest) {
        RTSPC_STREAM_DATA n;
        memset(&n, 0, sizeof(n));
        n.magic = RTSPC_STREAM_MSG_MARKER;
        n.ch = eid;
        n.frameType = (uint8_t)f.type;
        n.dataSize = (uint32_t)f.data.size();
        n.videoWidth = 320;
        n.videoHeight = 240;
        n.sec = 100 + (uint32_t)f.sec;
        n.msec = (uint16_t)f.msec;
        ASSERT_EQ(setVideoDataFunc(buf, &n, f.data.data()), 0);
        int ms = f.sec * 1000 + f.msec;
        // Slices of one picture come one after another with the same time, so a changed time
        // counts as a new picture.
        if (times.empty() || times.back() != ms)
            times.push_back(ms);
        intraFrames += f.type == intraType;
        for (Bytes &pk : v.packets())
            packets.push_back(std::move(pk));
    }
    // The very last packet is held for a following picture that never comes; without the flush the
    // last picture would lack its end and its marker.
    rtpFlushHeldVideoPacket(v.s, nullptr);
    for (Bytes &pk : v.packets())
        packets.push_back(std::move(pk));
    std::string out = testing::internal::GetCapturedStdout();
    // The session leaves the fan-out and drops its pointer before the buffers are cleaned, so
    // neither side refers to the other when it goes.
    media_client_remove(buf, 0, v.s);
    v.s->media = nullptr;
    lvsvCleanMediaBuffers();
    EXPECT_GT(ingest.size(), times.size() * 2) << "several slices a picture";
    EXPECT_NE(out.find("delivers the slices of a picture as frames of their own"), std::string::npos) << out;
    EXPECT_EQ(out.find("corrupted"), std::string::npos) << out;

    // The server learns that the source sends slices as frames from the
    // first picture's second slice: that picture's first slice went out
    // with a marker of its own already.
    size_t ends = 0;
    for (size_t i = 0; i < packets.size(); i++) {
        // A packet is the last of its picture when the next one has another RTP time or there is
        // none. For the first picture the marker must be on that packet but may also be on an
        // earlier one; for later pictures it must be nowhere else.
        bool last = i + 1 == packets.size() || rd32(packets[i + 1], 4) != rd32(packets[i], 4);
        if (rd32(packets[i], 4) == rd32(packets[0], 4))
            EXPECT_TRUE(!last || packets[i][1] >> 7) << "packet " << i;
        else
            EXPECT_EQ(packets[i][1] >> 7, last ? 1 : 0) << "packet " << i;
        ends += last;
    }
    EXPECT_EQ(ends, times.size()) << "one RTP time a picture";

    std::vector<DepackedFrame> viewer = depacketise(c.codec, c.payload, packets);
    Bytes back;
    int intra = 0;
    for (auto &g : viewer) {
        back.insert(back.end(), g.data.begin(), g.data.end());
        intra += g.type == intraType;
    }
    // Slices after the first are typed predicted at the intake, so this count would differ if the
    // viewer's pictures were split or joined wrongly.
    EXPECT_EQ(intra, intraFrames) << "one intra frame an intra picture, on both sides";
    std::ifstream orig(base + "." + c.format, std::ios::binary);
    Bytes original((std::istreambuf_iterator<char>(orig)), std::istreambuf_iterator<char>());
    std::string log;
    // ffmpeg calls the raw H.265 format "hevc", while the fixture file ends in "h265".
    std::vector<std::string> want = pictures(c.format == std::string("h265") ? "hevc" : c.format, original, &log);
    EXPECT_EQ(want.size(), times.size()) << log;
    EXPECT_EQ(pictures(c.format == std::string("h265") ? "hevc" : c.format, back, &log), want);
    EXPECT_EQ(log, "");
}

INSTANTIATE_TEST_SUITE_P(Gst, SlicedCameras,
                         ::testing::Values(SlicedCamera{"h264_slices_320x240", "H264", PMT_H264, "h264"},
                                           SlicedCamera{"h265_slices_320x240", "H265", PMT_H265, "h265"}),
                         [](const ::testing::TestParamInfo<SlicedCamera> &i) { return std::string(i.param.replay); });

INSTANTIATE_TEST_SUITE_P(Codecs, Fixtures,
                         ::testing::Values(RoundTrip{"h264_320x240", "H264", 96, "h264"},
                                           RoundTrip{"h264_slices_320x240", "H264", 96, "h264"},
                                           RoundTrip{"h265_320x240", "H265", 98, "hevc"},
                                           RoundTrip{"jpeg_320x240", "JPEG", 26, "mjpeg"},
                                           RoundTrip{"jpeg_restart_320x240", "JPEG", 26, "mjpeg"},
                                           RoundTrip{"mpeg4_320x240", "MP4V-ES", 97, "m4v"},
                                           RoundTrip{"pcmu_8000", "PCMU", 0, nullptr}),
                         [](const ::testing::TestParamInfo<RoundTrip> &i) { return std::string(i.param.fixture); });

} // namespace
