// The ONVIF back channel's sender against loopback peers: interleaved
// packets on the RTSP connection (TCP) and datagrams to the camera's RTP
// port (UDP), cut at 1436 bytes, each packet's time moved on by the bytes
// before it; the RTP header's fields; audio refused unless the session is
// START.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comp_rtspc.h"
#include "log_capture.h"
#include "rtspc_engine.h"
#include "socket_test_util.h"
#include "zur_clock.h"

namespace {

int64_t g_wallUs;
int64_t fakeClock(int which)
{
    // Every clock but the wall clock reads a constant, so only g_wallUs moves the packet times.
    return which == ZUR_CLOCK_WALL ? g_wallUs : 1000000;
}

struct Rtp {
    int marker, pt, seq;
    uint32_t ts, ssrc;
    std::string payload;
};

Rtp parse(const std::string &p)
{
    Rtp r;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p.data());
    // 0x80 is RTP version 2 without padding, extension or CSRC entries. That fixes the header at
    // 12 bytes, which is why the payload is cut at offset 12. Shorter input breaks the reads
    // below, so callers pass at least a full header.
    EXPECT_EQ(u[0], 0x80);
    r.marker = u[1] >> 7;
    r.pt = u[1] & 0x7F;
    r.seq = (u[2] << 8) | u[3];
    r.ts = ((uint32_t)u[4] << 24) | ((uint32_t)u[5] << 16) | ((uint32_t)u[6] << 8) | u[7];
    r.ssrc = ((uint32_t)u[8] << 24) | ((uint32_t)u[9] << 16) | ((uint32_t)u[10] << 8) | u[11];
    r.payload = p.substr(12);
    return r;
}

std::string audio(size_t n)
{
    std::string s(n, '\0');
    // The step 13 is odd, so the pattern repeats only every 256 bytes. 1436 is not a multiple of
    // 256, so pieces that are swapped or shifted show up in the comparison.
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i * 13 + 5);
    return s;
}

// Gives each test a zeroed client in the START state with a back channel and a fixed wall clock.
// The tests add the transport, send 3000 bytes and pass the parsed packets to checkBlock, so TCP
// and UDP are held to the same expectations.
class Backchannel : public ::testing::Test {
protected:
    LIBRTSPC_INFO_STRU *c = nullptr;
    RTSP_SUBSESSION_PARA *bc = nullptr;

    void SetUp() override
    {
        clearCapturedLogs();
        // 10 s and 250000 us into some day: RTP time 82000.
        g_wallUs = 10LL * 1000000 + 250000;
        zur_clock_set_source(fakeClock);
        c = static_cast<LIBRTSPC_INFO_STRU *>(calloc(1, sizeof(LIBRTSPC_INFO_STRU)));
        c->backchannel = 1;
        c->status = RTSPC_STATUS_START;
        bc = &c->rtspPara.sdp_para.backchannel_para;
        bc->ssrc = 0xA1B2C3D4;
        bc->seqNo = 65534;  // the counter wraps within one block
        bc->client_rtp_port = RTSPC_CHANNEL_BACKCHANNEL_RTP;
    }

    void TearDown() override
    {
        // The close needs the record, so it comes before the free. libuv finishes closing handles
        // only while its loop runs, hence the extra turns before the next test.
        librtspc_close_allfd(c);
        free(c);
        for (int i = 0; i < 20; i++)
            uv_run(socketLoop(), UV_RUN_NOWAIT);
        zur_clock_set_source(nullptr);
    }

    void checkBlock(const std::vector<Rtp> &pk, const std::string &sent)
    {
        // 3000 bytes split into 1436 + 1436 + 128. A failed ASSERT leaves this helper at once, so
        // the indexing below never goes past the end.
        ASSERT_EQ(pk.size(), 3u);
        EXPECT_EQ(pk[0].payload.size(), 1436u);
        EXPECT_EQ(pk[1].payload.size(), 1436u);
        EXPECT_EQ(pk[2].payload.size(), 128u);
        EXPECT_EQ(pk[0].payload + pk[1].payload + pk[2].payload, sent);
        // The sequence number is 16 bits wide, so 65535 is followed by 0.
        EXPECT_EQ((std::vector<int>{pk[0].seq, pk[1].seq, pk[2].seq}), (std::vector<int>{65534, 65535, 0}));
        // One byte is one sample: each packet's time is its first byte's.
        EXPECT_EQ((std::vector<uint32_t>{pk[0].ts, pk[1].ts, pk[2].ts}),
                  (std::vector<uint32_t>{82000, 82000 + 1436, 82000 + 2872}));
        for (const Rtp &r : pk) {
            EXPECT_EQ(r.marker, 1);
            EXPECT_EQ(r.pt, 0);
            EXPECT_EQ(r.ssrc, 0xA1B2C3D4u);
        }
    }
};

TEST_F(Backchannel, InterleavedOnTheRtspConnection)
{
    int port = 0;
    int lfd = sockt::rawListen(1, &port);
    ASSERT_GE(lfd, 0);
    uv_socket s = createSocket(SOCKET_TYPE_TCP);
    static int connected;
    // The callback captures nothing, so it needs a static to write to. A static keeps its value
    // when the test is repeated in one process, so it is reset here.
    connected = 0;
    ASSERT_EQ(socketConnect(s, "127.0.0.1", port, [](uv_socket, int st) { connected = st < 0 ? -1 : 1; }), 0);
    ASSERT_TRUE(sockt::runUntil([] { return connected != 0; }));
    int peer = accept(lfd, nullptr, nullptr);
    c->rtspPara.socket_fd = s;
    c->rtspPara.connect_type = RTSP_CONNECT_TYPE_TCP;
    std::string sent = audio(3000);
    ASSERT_EQ(rtspc_audioInputFunc(c, sent.data(), (int)sent.size()), 0);
    std::string got;
    ASSERT_TRUE(sockt::runUntil([&] {
        char buf[8192];
        // The read must not block, or the predicate could not return while data is still on its
        // way.
        ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            got.append(buf, (size_t)n);
        // Each packet carries 16 bytes of overhead, 4 of interleaved framing and 12 of RTP header,
        // so 3048 bytes are expected. TCP keeps no packet borders, so the bytes are gathered first
        // and split afterwards.
        return got.size() >= 3 * 16 + 3000;
    }));
    std::vector<Rtp> pk;
    for (size_t at = 0; at < got.size();) {
        ASSERT_EQ(got[at], '$');
        EXPECT_EQ(got[at + 1], RTSPC_CHANNEL_BACKCHANNEL_RTP);
        // The length is big-endian and leaves out the 4-byte prefix: 12 + 1436 = 1448 for a full
        // packet, 12 + 128 = 140 for the last. The next '$' is therefore at 4 + n.
        size_t n = ((unsigned char)got[at + 2] << 8) | (unsigned char)got[at + 3];
        EXPECT_TRUE(n == 1448 || n == 140) << n;
        pk.push_back(parse(got.substr(at + 4, n)));
        at += 4 + n;
    }
    checkBlock(pk, sent);
    close(peer);
    close(lfd);
}

TEST_F(Backchannel, DatagramsToTheCamerasRtpPort)
{
    int cam = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero, so the kernel picks a free one and getsockname reads it back.
    ASSERT_EQ(bind(cam, (struct sockaddr *)&a, sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(cam, (struct sockaddr *)&a, &len);
    // The session's camera address is the RTSP connection's peer.
    memcpy(&c->engine.cameraAddr, &a, sizeof a);
    c->engine.cameraAddrLen = (int)sizeof a;
    c->rtspPara.connect_type = RTSP_CONNECT_TYPE_UDP;
    bc->rtp_socket_fd = librtspc_RtspOpenUdpSocket(&bc->client_rtp_port);
    ASSERT_NE(bc->rtp_socket_fd, nullptr);
    // The record holds the port in host byte order, the socket address in network order.
    bc->server_rtp_port = ntohs(a.sin_port);
    std::string sent = audio(3000);
    ASSERT_EQ(rtspc_audioInputFunc(c, sent.data(), (int)sent.size()), 0);
    std::vector<Rtp> pk;
    ASSERT_TRUE(sockt::runUntil([&] {
        char buf[2048];
        // One recv returns one datagram, so each read is a whole packet and needs no framing. The
        // buffer is larger than the 1448 bytes of a full one.
        ssize_t n = recv(cam, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            pk.push_back(parse(std::string(buf, (size_t)n)));
        return pk.size() >= 3;
    }));
    checkBlock(pk, sent);
    // Without a socket, or with another connect type, nothing goes out.
    c->rtspPara.connect_type = RTSP_CONNECT_TYPE_HTTP;
    // Dropped audio still returns 0, unlike the -1 for a session that is not started.
    EXPECT_EQ(rtspc_audioInputFunc(c, "x", 1), 0);
    c->rtspPara.connect_type = RTSP_CONNECT_TYPE_UDP;
    bc->server_rtp_port = 0;
    EXPECT_EQ(rtspc_audioInputFunc(c, "x", 1), 0);
    // The loop gets its turns before the check, so that a send still queued there would have gone
    // out and be seen.
    for (int i = 0; i < 20; i++)
        uv_run(socketLoop(), UV_RUN_NOWAIT);
    char buf[64];
    EXPECT_LT(recv(cam, buf, sizeof buf, MSG_DONTWAIT), 0);
    close(cam);
}

TEST_F(Backchannel, RefusedUnlessStarted)
{
    for (int status : {RTSPC_STATUS_CONNECTING, RTSPC_STATUS_STOP, RTSPC_STATUS_NEED_AUTH, RTSPC_STATUS_ERROR}) {
        c->status = status;
        EXPECT_EQ(rtspc_audioInputFunc(c, "abc", 3), -1) << status;
    }
    // Building a header advances the counter, so the unchanged value shows that the refusal comes
    // first.
    EXPECT_EQ(bc->seqNo, 65534) << "nothing was sent";
    EXPECT_EQ(rtspc_audioInputFunc(nullptr, "abc", 3), -1);
}

// The time is passed in as arguments, so neither the fixture nor the fake clock is needed.
TEST(BackchannelHeader, TimestampFromTheWallClock)
{
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(calloc(1, sizeof(LIBRTSPC_INFO_STRU)));
    c->rtspPara.sdp_para.backchannel_para.ssrc = 7;
    struct {
        int sec, usec, samples;
        uint32_t ts;
    } cases[] = {
        {10, 250000, 0, 82000},
        {10, 250062, 0, 82000},   // rounded to the nearest sample
        {10, 250063, 0, 82001},
        {1700000000, 0, 0, (uint32_t)(1700000000ull * 8000 % (1ull << 32))},  // modulo 2^32
        {10, 250000, 1436, 82000 + 1436},
    };
    for (auto &k : cases) {
        UINT8 h[12];
        // Microseconds come before seconds in this call. At 8000 samples a second, 10 s and 250062
        // us make 80000 + 2000.496, rounded to 82000, while 250063 us make 2000.504 and round up
        // to 82001.
        build_rtp_header(h, k.usec, k.sec, &c->rtspPara, 1, k.samples);
        Rtp r = parse(std::string(reinterpret_cast<char *>(h), 12));
        EXPECT_EQ(r.ts, k.ts) << k.sec << "." << k.usec;
        EXPECT_EQ(r.ssrc, 7u);
    }
    // The counter starts at zero from calloc and there are five cases.
    EXPECT_EQ(c->rtspPara.sdp_para.backchannel_para.seqNo, 5) << "each header takes the next sequence number";
    free(c);
}

}  // namespace
