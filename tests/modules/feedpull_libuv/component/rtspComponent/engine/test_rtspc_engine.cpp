// The RTSP client engine in-process: the session state machine fed with
// reply bytes (requests go to a recording stand-in), the interleaved
// framing, time-outs on a test clock, presentation times, the receiver
// report, the camera-address rule, the frame sink and the facade.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comp_rtspc.h"
#include "data_type/codec_type.h"
#include "device_info.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "log_capture.h"
#include "rtspc_engine.h"
#include "rtspc_text.h"
#include "zur_clock.h"

namespace {

struct Sent {
    int cmd, opt;
    int cseq;
    int needAuth;
    std::string text;  // the request as it would go out
};
std::vector<Sent> g_sent;
int g_sendResult = 0;

int stubSender(int cmd, RTSP_PARA *p, int opt)
{
    char text[MAXDATA];
    if (librtspc_RtspBuildCommand(cmd, p, opt, text, sizeof text) < 0)
        text[0] = '\0';
    g_sent.push_back({cmd, opt, p->cSeq, p->need_auth, text});
    return g_sendResult;
}

struct Notice {
    int msgID;
    RTSPC_STREAM_DATA n;
};
std::vector<Notice> g_notices;
int g_otherMessages = 0;

void observer(int, int msgID, int len, const char *data)
{
    if ((msgID == FDPL_MAIN_VIDEO_RECEIVED || msgID == FDPL_MAIN_AUDIO_RECEIVED) && len == 41) {
        Notice n;
        n.msgID = msgID;
        memcpy(&n.n, data, 41);
        g_notices.push_back(n);
    } else {
        g_otherMessages++;
    }
}

int64_t g_wallUs, g_monoUs;
int64_t fakeClock(int which)
{
    return which == ZUR_CLOCK_WALL ? g_wallUs : g_monoUs;
}

std::vector<char> g_ring(8 << 20);

const char *kSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Test\r\nt=0 0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:25\r\na=control:track1\r\n"
    "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track2\r\n";

std::string reply(int cseq, const std::string &extra = "", const std::string &body = "")
{
    std::string r = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra;
    if (!body.empty())
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

std::string rtpPacket(int channel, uint16_t seq, uint32_t ts, int pt, const std::string &payload)
{
    std::string p(12, '\0');
    p[0] = (char)0x80;
    p[1] = (char)pt;
    p[2] = (char)(seq >> 8);
    p[3] = (char)seq;
    for (int i = 0; i < 4; i++)
        p[4 + i] = (char)(ts >> (24 - 8 * i));
    p[8] = 0x12;
    p += payload;
    std::string framed = "$";
    framed += (char)channel;
    framed += (char)(p.size() >> 8);
    framed += (char)(p.size() & 0xFF);
    return framed + p;
}

class Engine : public ::testing::Test {
protected:
    LIBRTSPC_INFO_STRU *c = nullptr;
    std::string pending;  // bytes not consumed yet, as the socket layer keeps them

    void SetUp() override
    {
        g_sent.clear();
        g_notices.clear();
        g_otherMessages = 0;
        g_sendResult = 0;
        clearCapturedLogs();
        g_wallUs = 1700000000LL * 1000000 + 250000;
        g_monoUs = 5000LL * 1000000;
        zur_clock_set_source(fakeClock);
        rtspc_setCommandSender(stubSender);
        feedpull_shm_setArea(g_ring.data(), (int32_t)g_ring.size());
        feedpull_setSendObserver(observer);
        gDeviceInfo.num_stream = 2;
        c = static_cast<LIBRTSPC_INFO_STRU *>(calloc(1, sizeof(LIBRTSPC_INFO_STRU)));
        c->dwEID = 42;
        snprintf(c->url, sizeof c->url, "rtsp://user:secret@127.0.0.1:554/live");
    }

    void TearDown() override
    {
        librtspc_close_allfd(c);
        free(c);
        drainLoop();
        rtspc_setCommandSender(nullptr);
        feedpull_setSendObserver(nullptr);
        zur_clock_set_source(nullptr);
        EXPECT_EQ(countCapturedLogs("Attempt to close"), 0);
        EXPECT_EQ(countCapturedLogs("Attempt to delete"), 0);
    }

    static void drainLoop()
    {
        for (int i = 0; i < 20; i++)
            uv_run(socketLoop(), UV_RUN_NOWAIT);
    }

    // A new session in the same record, as a restart after a stop makes it.
    void freshSession(const char *url = "rtsp://user:secret@127.0.0.1:554/live")
    {
        librtspc_close_allfd(c);
        memset(c, 0, sizeof *c);
        snprintf(c->url, sizeof c->url, "%s", url);
        pending.clear();
        g_sent.clear();
    }

    // A session as it stands right after the connection came up.
    void connected(int type)
    {
        c->rtspPara.connect_type = type;
        c->connectType = type == RTSP_CONNECT_TYPE_MULTICAST ? RTSP_CONNECT_TYPE_UDP : type;
        librtspc_ParseNetURL(c->url, &c->rtspPara);
        c->status = RTSPC_STATUS_CONNECTING;
        c->rtspPara.cSeq = 1;
        c->rtspPara.rtspRequest = RTSPC_REQUEST_OPTIONS;
        c->rtspPara.back_channel_support = c->backchannel ? -1 : 0;
    }

    int feed(const std::string &bytes)
    {
        pending += bytes;
        int used = rtspc_consume(c, &pending[0], (int)pending.size());
        pending.erase(0, (size_t)used);
        return used;
    }

    // OPTIONS, DESCRIBE, SETUP video and audio, PLAY: the session plays.
    void walkToPlay(int type)
    {
        connected(type);
        feed(reply(1, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER\r\n"));
        feed(reply(2, "Content-Base: rtsp://127.0.0.1:554/live/\r\n", kSdp));
        std::string tr = type == RTSP_CONNECT_TYPE_UDP ? "Transport: RTP/AVP;unicast;client_port=1-2;server_port=6970-6971\r\n"
                                                       : "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
        feed(reply(3, tr + "Session: ABC;timeout=60\r\n"));
        feed(reply(4, tr + "Session: ABC\r\n"));
        feed(reply(5, "Session: ABC\r\n"));
        ASSERT_EQ(c->status, RTSPC_STATUS_START);
        ASSERT_EQ(c->rtspPara.rtspRequest, RTSPC_REQUEST_NONE);
    }

    std::vector<int> commands() const
    {
        std::vector<int> v;
        for (auto &s : g_sent)
            v.push_back(s.cmd);
        return v;
    }

    // Moves the test clock and lets the engine's timers look at it.
    void advanceMs(int64_t ms)
    {
        g_monoUs += ms * 1000;
        g_wallUs += ms * 1000;
    }

    template <typename Pred>
    bool runUntil(Pred pred, int maxRounds = 40)
    {
        for (int i = 0; i < maxRounds && !pred(); i++)
            uv_run(socketLoop(), UV_RUN_ONCE);
        return pred();
    }
};

TEST_F(Engine, WalksOptionsDescribeSetupPlayOverTcp)
{
    walkToPlay(RTSP_CONNECT_TYPE_TCP);
    std::vector<int> want = {RTSP_CMD_DESCRIBE, RTSP_CMD_SETUP, RTSP_CMD_SETUP, RTSP_CMD_PLAY};
    EXPECT_EQ(commands(), want);
    EXPECT_EQ(g_sent[1].opt, RTSP_MEDIUM_VIDEO);
    EXPECT_EQ(g_sent[2].opt, RTSP_MEDIUM_AUDIO);
    // CSeq grows by one per request.
    for (size_t i = 0; i < g_sent.size(); i++)
        EXPECT_EQ(g_sent[i].cseq, (int)i + 2);
    const RTSP_SDP_PARA &sdp = c->rtspPara.sdp_para;
    EXPECT_EQ(sdp.video_para.rtp_socket_fd, c->rtspPara.socket_fd);
    EXPECT_EQ(sdp.video_para.client_rtp_port, 0);
    EXPECT_EQ(sdp.audio_para.client_rtp_port, 2);
    EXPECT_EQ(sdp.backchannel_para.client_rtcp_port, 5);
    EXPECT_NE(sdp.video_para.ssrc, sdp.audio_para.ssrc);
    EXPECT_EQ(c->rtspPara.support_get_parameter, 1);
    EXPECT_EQ(c->engine.videoSetup + c->engine.audioSetup, 2);
    EXPECT_NE(c->rtspPara.reqTimer, nullptr);
    EXPECT_NE(c->rtspPara.rtcpTimer, nullptr);
}

TEST_F(Engine, UdpSessionOpensSixSocketsWithOwnPorts)
{
    walkToPlay(RTSP_CONNECT_TYPE_UDP);
    const RTSP_SDP_PARA &sdp = c->rtspPara.sdp_para;
    const RTSP_SUBSESSION_PARA *m[3] = {&sdp.video_para, &sdp.audio_para, &sdp.backchannel_para};
    std::vector<int> ports;
    for (auto *x : m) {
        ASSERT_NE(x->rtp_socket_fd, nullptr);
        ASSERT_NE(x->rtcp_socket_fd, nullptr);
        ports.push_back(x->client_rtp_port);
        ports.push_back(x->client_rtcp_port);
    }
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(std::unique(ports.begin(), ports.end()), ports.end());
    EXPECT_EQ(sdp.video_para.server_rtcp_port, 6971);
}

TEST_F(Engine, SdpBodyInPiecesAndReplyCutAnywhere)
{
    connected(RTSP_CONNECT_TYPE_TCP);
    std::string all = reply(1) + reply(2, "", kSdp);
    for (char ch : all)
        feed(std::string(1, ch));
    EXPECT_EQ(commands(), (std::vector<int>{RTSP_CMD_DESCRIBE, RTSP_CMD_SETUP}));
    EXPECT_EQ(c->rtspPara.rtspRequest, RTSPC_REQUEST_SETUP_VIDEO);
    EXPECT_TRUE(pending.empty());
}

TEST_F(Engine, InterleavedFraming)
{
    walkToPlay(RTSP_CONNECT_TYPE_TCP);
    // A "$" header cut after two bytes, then a packet of 65535 bytes whole.
    std::string nal(65535 - 12, 'x');
    nal[0] = 0x41;  // non-IDR slice
    std::string pkt = rtpPacket(0, 100, 9000, 96, nal);
    ASSERT_EQ(pkt.size(), 4u + 65535);
    feed(pkt.substr(0, 2));
    EXPECT_EQ(g_notices.size(), 0u);
    feed(pkt.substr(2, 30000));
    feed(pkt.substr(30002));
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].n.dataSize, 4u + 4 + nal.size());
    EXPECT_EQ(g_notices[0].n.frameType, FRAME_TYPE_H264P);
    EXPECT_EQ(memcmp(g_ring.data() + g_notices[0].n.dataOffset + 8, nal.data(), nal.size()), 0);
    EXPECT_EQ(c->rtspPara.connection_alive, 1);
    // RTCP channels, an unknown channel and an empty packet are consumed quietly.
    feed(rtpPacket(1, 1, 1, 200, "rr") + rtpPacket(9, 1, 1, 96, "x") + std::string("$\x03\x00\x00", 4));
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(g_notices.size(), 1u);
}

TEST_F(Engine, UnexpectedMessagesKeepTheMediaBehindThem)
{
    walkToPlay(RTSP_CONNECT_TYPE_TCP);
    std::string p1 = rtpPacket(0, 200, 9000, 96, std::string("\x41one", 4));
    std::string p2 = rtpPacket(0, 201, 12600, 96, std::string("\x41two", 4));
    std::string p3 = rtpPacket(2, 300, 160, 0, std::string(160, '\xff'));
    // A reply no request waits for, a request from the server with a body
    // holding "$", and stray line ends, all in one read with the packets.
    std::string stray = "RTSP/1.0 200 OK\r\nCSeq: 77\r\nContent-Length: 3\r\n\r\n$$$";
    std::string req = "SET_PARAMETER rtsp://127.0.0.1/live RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 4\r\n\r\n";
    req += std::string("$\x00\x00\x10", 4);
    feed(p1 + stray + p2 + req + "\r\n" + p3);
    ASSERT_EQ(g_notices.size(), 3u);
    EXPECT_EQ(g_notices[2].msgID, FDPL_MAIN_AUDIO_RECEIVED);
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(c->status, RTSPC_STATUS_START);
}

TEST_F(Engine, OverlongHeadIsDroppedWithoutLosingFraming)
{
    walkToPlay(RTSP_CONNECT_TYPE_TCP);
    std::string junk = "RTSP/1.0 200 OK\r\nX: " + std::string(5000, 'a');
    feed(junk + rtpPacket(0, 5, 9000, 96, std::string("\x41zz", 3)));
    EXPECT_EQ(g_notices.size(), 1u);
    EXPECT_TRUE(pending.empty());
}

TEST_F(Engine, AuthenticationIsRetriedOnce)
{
    const std::string challenge = "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n";
    // refusal: the one level-1 line the session leaves (the challenge that
    // is answered with credentials is no refusal).
    struct Case {
        const char *name;
        std::vector<std::string> replies;
        int status;
        std::vector<int> cmds;
        const char *refusal;
    } cases[] = {
        {"options twice", {challenge + "\r\n", challenge + "\r\n"}, RTSPC_STATUS_NEED_AUTH, {RTSP_CMD_OPTIONS},
         "OPTIONS refused: 401 Unauthorized rtsp://127.0.0.1:554/live\n"},
        {"options then describe",
         {challenge + "\r\n", reply(2), "RTSP/1.0 401 Unauthorized\r\nCSeq: 3\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n"},
         RTSPC_STATUS_NEED_AUTH,
         {RTSP_CMD_OPTIONS, RTSP_CMD_DESCRIBE},
         "DESCRIBE refused: 401 Unauthorized rtsp://127.0.0.1:554/live\n"},
        {"body on the 401",
         {reply(1), "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 9\r\n\r\nRTSP/1.0 ",
          reply(3, "", kSdp)},
         RTSPC_STATUS_CONNECTING,
         {RTSP_CMD_DESCRIBE, RTSP_CMD_DESCRIBE, RTSP_CMD_SETUP},
         nullptr},
        {"not supported", {reply(1), "RTSP/1.0 551 Option not supported\r\nCSeq: 2\r\n\r\n"}, RTSPC_STATUS_ERROR,
         {RTSP_CMD_DESCRIBE}, "DESCRIBE refused: 551 Option not supported rtsp://127.0.0.1:554/live\n"},
        {"options refused", {"RTSP/1.0 404 Not Found\r\nCSeq: 1\r\n\r\n"}, RTSPC_STATUS_STOP, {},
         "OPTIONS refused: 404 Not Found rtsp://127.0.0.1:554/live\n"},
        {"describe refused", {reply(1), "RTSP/1.0 503 Service Unavailable\r\nCSeq: 2\r\n\r\n"}, RTSPC_STATUS_STOP,
         {RTSP_CMD_DESCRIBE}, "DESCRIBE refused: 503 Service Unavailable rtsp://127.0.0.1:554/live\n"},
        {"describe without body", {reply(1), reply(2)}, RTSPC_STATUS_STOP, {RTSP_CMD_DESCRIBE}, nullptr},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        freshSession();
        connected(RTSP_CONNECT_TYPE_TCP);
        clearCapturedLogs();
        for (auto &r : k.replies)
            feed(r);
        EXPECT_EQ(c->status, k.status);
        EXPECT_EQ(commands(), k.cmds);
        std::vector<std::string> refusals;
        for (auto &l : capturedLogs())
            if (l.level == 1)
                refusals.push_back(l.text);
        EXPECT_EQ(refusals, k.refusal ? std::vector<std::string>{k.refusal} : std::vector<std::string>{});
    }
}

TEST_F(Engine, BackchannelSessionSetsUpAudioFirst)
{
    c->backchannel = 1;
    connected(RTSP_CONNECT_TYPE_TCP);
    std::string sdp = std::string(kSdp) + "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendonly\r\na=control:track3\r\n";
    feed(reply(1));
    feed(reply(2, "", sdp));
    EXPECT_EQ(c->rtspPara.back_channel_support, 1);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[1].opt, RTSP_MEDIUM_AUDIO);
    std::string tr = "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\nSession: S\r\n";
    feed(reply(3, tr));
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[2].opt, RTSP_MEDIUM_BACKCHANNEL);
    feed(reply(4, tr));
    EXPECT_EQ(g_sent.back().cmd, RTSP_CMD_PLAY);
}

TEST_F(Engine, SdpLargerThanTheWorkingBufferEndsTheSession)
{
    connected(RTSP_CONNECT_TYPE_TCP);
    feed(reply(1));
    feed("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'a'));
    EXPECT_EQ(c->status, RTSPC_STATUS_STOP);
    EXPECT_EQ(c->rtspPara.reqTimer, nullptr);
}

TEST_F(Engine, FailedRequestEndsTheSession)
{
    connected(RTSP_CONNECT_TYPE_TCP);
    g_sendResult = -1;
    feed(reply(1));
    EXPECT_EQ(c->status, RTSPC_STATUS_STOP);
}

TEST_F(Engine, ReplyTimeOutOnTheFrameworkClock)
{
    connected(RTSP_CONNECT_TYPE_TCP);
    feed(reply(1));  // DESCRIBE goes out with its time-out
    advanceMs(9000);
    uv_run(socketLoop(), UV_RUN_ONCE);
    EXPECT_EQ(c->status, RTSPC_STATUS_CONNECTING);
    advanceMs(1001);
    EXPECT_TRUE(runUntil([&] { return c->status == RTSPC_STATUS_STOP; }));
    EXPECT_EQ(c->rtspPara.reqTimer, nullptr);
}

TEST_F(Engine, AliveRuleEndsASilentStream)
{
    walkToPlay(RTSP_CONNECT_TYPE_TCP);
    feed(rtpPacket(0, 1, 9000, 96, std::string("\x41p", 2)));
    advanceMs(10001);  // first check: a packet came
    uv_run(socketLoop(), UV_RUN_ONCE);
    EXPECT_TRUE(runUntil([&] { return c->rtspPara.connection_alive == 0; }));
    EXPECT_EQ(c->status, RTSPC_STATUS_START);
    advanceMs(4001);  // next check: nothing came
    EXPECT_TRUE(runUntil([&] { return c->status == RTSPC_STATUS_STOP; }));
}

TEST_F(Engine, KeepAliveEveryTwentySecondsWithoutEndingTheAliveCheck)
{
    walkToPlay(RTSP_CONNECT_TYPE_TCP);
    size_t before = g_sent.size();
    advanceMs(20001);
    c->rtspPara.connection_alive = 1;
    EXPECT_TRUE(runUntil([&] { return g_sent.size() > before; }));
    EXPECT_EQ(g_sent.back().cmd, RTSP_CMD_GET_PARAMETER);
    EXPECT_EQ(c->rtspPara.rtspRequest, RTSPC_REQUEST_GET_PARAMETER);
    feed(reply(6, "Session: ABC\r\nContent-Length: 7\r\n", "") + "param\r\n" +
         rtpPacket(0, 2, 9000, 96, std::string("\x41q", 2)));
    EXPECT_EQ(c->rtspPara.rtspRequest, RTSPC_REQUEST_NONE);
    EXPECT_EQ(g_notices.size(), 1u);
    // The alive check still runs after the keep-alive reply.
    EXPECT_EQ(c->engine.aliveCheck, 1);
    c->rtspPara.connection_alive = 0;
    advanceMs(4001);
    EXPECT_TRUE(runUntil([&] { return c->status == RTSPC_STATUS_STOP; }));
}

// The status line of a refusal (the reason phrase from its code's table).
std::string refusal(int cseq, const char *status, const std::string &extra = "")
{
    return "RTSP/1.0 " + std::string(status) + "\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra + "\r\n";
}

// The level-1 lines captured since the last clear.
std::vector<std::string> errorLines()
{
    std::vector<std::string> v;
    for (auto &l : capturedLogs())
        if (l.level == 1)
            v.push_back(l.text);
    return v;
}

const char *kBackSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Test\r\nt=0 0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n"
    "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track2\r\n"
    "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendonly\r\na=control:track3\r\n";

// A refused SETUP ends the session for every medium and connect type: no
// PLAY goes out, the stream never reads as started, and the log says why.
TEST_F(Engine, RefusedSetupStopsTheSession)
{
    const char *answers[][2] = {{"400 Bad Request", ""},
                                {"454 Session Not Found", "Session: ABC;timeout=60\r\n"},
                                {"461 Unsupported transport", ""},
                                {"500 Internal Server Error", "Session: ABC\r\n"}};
    const int types[] = {RTSP_CONNECT_TYPE_UDP, RTSP_CONNECT_TYPE_TCP, RTSP_CONNECT_TYPE_HTTP,
                         RTSP_CONNECT_TYPE_MULTICAST};
    const char *media[] = {"video", "audio", "backchannel"};
    const std::string granted = "Transport: RTP/AVP;unicast\r\nSession: ABC\r\n";
    for (auto &a : answers) {
        for (int type : types) {
            for (int m = RTSP_MEDIUM_VIDEO; m <= RTSP_MEDIUM_BACKCHANNEL; m++) {
                SCOPED_TRACE(std::string(a[0]) + " " + media[m] + " type " + std::to_string(type));
                freshSession();
                c->backchannel = m == RTSP_MEDIUM_BACKCHANNEL;
                connected(type);
                feed(reply(1));
                feed(reply(2, "Content-Base: rtsp://127.0.0.1:554/live/\r\n", c->backchannel ? kBackSdp : kSdp));
                // A back-channel session sets up audio, then the back channel.
                int before = m == RTSP_MEDIUM_BACKCHANNEL ? 1 : m;
                for (int i = 0; i < before; i++)
                    feed(reply(3 + i, granted));
                ASSERT_EQ(c->rtspPara.rtspRequest, RTSPC_REQUEST_SETUP_VIDEO + m);
                clearCapturedLogs();
                feed(refusal(3 + before, a[0], std::string("Transport: RTP/AVP;unicast\r\n") + a[1]));
                EXPECT_EQ(c->status, RTSPC_STATUS_STOP);
                std::vector<int> sent = commands();
                EXPECT_EQ(std::count(sent.begin(), sent.end(), RTSP_CMD_PLAY), 0);
                EXPECT_EQ(c->rtspPara.socket_fd, nullptr) << "closed";
                EXPECT_EQ(c->rtspPara.reqTimer, nullptr);
                const char *track = m == RTSP_MEDIUM_VIDEO ? "track1" : m == RTSP_MEDIUM_AUDIO ? "track2" : "track3";
                EXPECT_EQ(errorLines(), std::vector<std::string>{std::string("SETUP ") + media[m] + " refused: " + a[0] +
                                                                 " rtsp://127.0.0.1:554/live/" + track + "\n"});
            }
        }
    }
    drainLoop();
}

// PLAY: only 2xx starts the stream and its alive check; a 401 without a
// challenge, one with a challenge, and every other status end it. Until
// the answer the stream is still connecting.
TEST_F(Engine, PlayAnswers)
{
    struct Case {
        const char *name;
        std::string answer;
        int status;
        const char *line;
    } cases[] = {
        {"granted", reply(5, "Session: ABC\r\n"), RTSPC_STATUS_START, nullptr},
        {"401 without challenge", refusal(5, "401 Unauthorized"), RTSPC_STATUS_STOP, "401 Unauthorized"},
        {"401 with challenge", refusal(5, "401 Unauthorized", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"),
         RTSPC_STATUS_STOP, "401 Unauthorized"},
        {"403", refusal(5, "403 Forbidden"), RTSPC_STATUS_STOP, "403 Forbidden"},
        {"454", refusal(5, "454 Session Not Found"), RTSPC_STATUS_STOP, "454 Session Not Found"},
        {"500", refusal(5, "500 Internal Server Error", "Session: ABC\r\n"), RTSPC_STATUS_STOP,
         "500 Internal Server Error"},
    };
    for (auto &k : cases) {
        for (int type : {RTSP_CONNECT_TYPE_TCP, RTSP_CONNECT_TYPE_UDP}) {
            SCOPED_TRACE(std::string(k.name) + " type " + std::to_string(type));
            freshSession();
            connected(type);
            feed(reply(1));
            feed(reply(2, "Content-Base: rtsp://127.0.0.1:554/live/\r\n", kSdp));
            feed(reply(3, "Transport: RTP/AVP;unicast\r\nSession: ABC\r\n"));
            feed(reply(4, "Transport: RTP/AVP;unicast\r\nSession: ABC\r\n"));
            ASSERT_EQ(g_sent.back().cmd, RTSP_CMD_PLAY);
            EXPECT_EQ(c->status, RTSPC_STATUS_CONNECTING) << "PLAY sent, not granted yet";
            clearCapturedLogs();
            feed(k.answer);
            EXPECT_EQ(c->status, k.status);
            if (k.status == RTSPC_STATUS_START) {
                EXPECT_EQ(c->engine.aliveCheck, 1);
                EXPECT_NE(c->rtspPara.rtcpTimer, nullptr);
                EXPECT_EQ(errorLines(), std::vector<std::string>{});
            } else {
                EXPECT_EQ(c->rtspPara.reqTimer, nullptr);
                EXPECT_EQ(c->rtspPara.rtcpTimer, nullptr);
                EXPECT_EQ(errorLines(), std::vector<std::string>{std::string("PLAY refused: ") + k.line +
                                                                 " rtsp://127.0.0.1:554/live/\n"});
            }
        }
    }
    drainLoop();
}

std::string digestOf(const char *method, const char *uri, const char *nonce)
{
    char r[33] = "";
    compute_digest_response(method, "camuser", "cam", "pw", uri, nonce, r);
    return r;
}

// Once the camera asked for a login every keep-alive carries it, signed
// afresh for GET_PARAMETER; a 401 to a keep-alive is logged once and its
// challenge taken, so a new nonce is used from the next keep-alive on.
TEST_F(Engine, KeepAlivesCarryTheLoginAndTakeANewNonce)
{
    struct Case {
        const char *name;
        const char *challenge;  // to DESCRIBE; nullptr: the camera asks for no login
        const char *want;       // Authorization line of the keep-alives before the 401
        const char *wantAfter;  // ... and after it
    } cases[] = {
        {"digest", "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\n", "Digest", "Digest"},
        {"basic", "WWW-Authenticate: Basic realm=\"cam\"\r\n", "Basic Y2FtdXNlcjpwdw==", "Digest"},
        {"no login until a keep-alive asks", nullptr, nullptr, "Digest"},
    };
    const std::string base = "rtsp://127.0.0.1:554/live/";
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        freshSession("rtsp://127.0.0.1:554/live");
        connected(RTSP_CONNECT_TYPE_TCP);
        snprintf(c->rtspPara.username, sizeof c->rtspPara.username, "camuser");
        snprintf(c->rtspPara.password, sizeof c->rtspPara.password, "pw");
        int cseq = 1;
        feed(reply(cseq++, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER\r\n"));
        if (k.challenge)
            feed(refusal(cseq++, "401 Unauthorized", k.challenge));
        feed(reply(cseq++, "Content-Base: " + base + "\r\n", kSdp));
        feed(reply(cseq++, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: ABC\r\n"));
        feed(reply(cseq++, "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\nSession: ABC\r\n"));
        feed(reply(cseq++, "Session: ABC\r\n"));
        ASSERT_EQ(c->status, RTSPC_STATUS_START);
        clearCapturedLogs();
        // Rounds: accepted, refused with a new nonce, refused once more,
        // accepted; the session plays on through all of them.
        const char *answers[] = {nullptr, "n2", "n3", nullptr};
        std::vector<std::string> nonces;
        for (const char *newNonce : answers) {
            size_t before = g_sent.size();
            c->rtspPara.connection_alive = 1;
            advanceMs(20001);
            ASSERT_TRUE(runUntil([&] { return g_sent.size() > before; }));
            const Sent &ka = g_sent.back();
            ASSERT_EQ(ka.cmd, RTSP_CMD_GET_PARAMETER);
            bool afterChallenge = !nonces.empty();
            const char *want = afterChallenge ? k.wantAfter : k.want;
            size_t at = ka.text.find("\r\nAuthorization: ");
            if (!want) {
                EXPECT_EQ(at, std::string::npos) << ka.text;
            } else if (std::string(want) == "Digest") {
                std::string nonce = afterChallenge ? nonces.back() : "n1";
                EXPECT_NE(ka.text.find("\r\nAuthorization: Digest username=\"camuser\", realm=\"cam\", nonce=\"" + nonce +
                                       "\", uri=\"" + base + "\", response=\"" +
                                       digestOf("GET_PARAMETER", base.c_str(), nonce.c_str()) + "\"\r\n"),
                          std::string::npos)
                    << ka.text;
            } else {
                EXPECT_NE(ka.text.find(std::string("\r\nAuthorization: ") + want + "\r\n"), std::string::npos) << ka.text;
            }
            if (newNonce) {
                feed(refusal(ka.cseq, "401 Unauthorized",
                             std::string("WWW-Authenticate: Digest realm=\"cam\", nonce=\"") + newNonce +
                                 "\", stale=TRUE\r\nContent-Length: 4\r\n") +
                     "oops");
                nonces.push_back(newNonce);
            } else {
                feed(reply(ka.cseq, "Session: ABC\r\n"));
            }
            EXPECT_EQ(c->rtspPara.rtspRequest, RTSPC_REQUEST_NONE);
            EXPECT_TRUE(pending.empty());
            ASSERT_EQ(c->status, RTSPC_STATUS_START);
        }
        EXPECT_EQ(errorLines(), std::vector<std::string>{"GET_PARAMETER refused: 401 Unauthorized " + base + "\n"})
            << "logged once a session";
    }
}

TEST_F(Engine, CloseIsIdempotentInEveryState)
{
    // Closing twice, and again after the loop freed the handles, never
    // closes a socket or timer a second time (ASan and the layer's log).
    for (int stage = 0; stage < 4; stage++) {
        SCOPED_TRACE(stage);
        librtspc_close_allfd(c);
        memset(c, 0, sizeof *c);
        pending.clear();
        if (stage == 0) {
            ASSERT_EQ(librtspc_start(c, "rtsp://127.0.0.1:9/x", "u", "p", RTSP_CONNECT_TYPE_UDP), 0);
        } else {
            connected(RTSP_CONNECT_TYPE_UDP);
            feed(reply(1));
            if (stage >= 2)
                feed(reply(2, "", kSdp));  // six UDP sockets open
            if (stage >= 3) {
                std::string tr = "Transport: RTP/AVP;unicast;client_port=1-2;server_port=3-4\r\nSession: A\r\n";
                feed(reply(3, tr));
                feed(reply(4, tr));
                feed(reply(5, "Session: A\r\n"));
                ASSERT_NE(c->rtspPara.rtcpTimer, nullptr);
            }
        }
        librtspc_close_allfd(c);
        librtspc_close_allfd(c);
        drainLoop();
        librtspc_close_allfd(c);
    }
}

// A UDP port pair (P, P + 1) no other program holds, kept from them by two
// sockets that share it (SO_REUSEADDR, as the client's multicast sockets
// bind) until the object goes.
class SharedPortPair {
public:
    SharedPortPair()
    {
        for (int tries = 0; tries < 100 && !port; tries++) {
            // Free for anyone: bound alone first, P from the kernel, P + 1 asked for.
            int a = bound(0, false);
            int p = a >= 0 ? localPort(a) : 0;
            int b = p > 0 && p < 65535 ? bound(p + 1, false) : -1;
            if (a >= 0)
                close(a);
            if (b >= 0)
                close(b);
            if (b < 0)
                continue;
            fd[0] = bound(p, true);
            fd[1] = bound(p + 1, true);
            if (fd[0] >= 0 && fd[1] >= 0) {
                port = (UINT16)p;
                break;
            }
            release();
        }
    }
    ~SharedPortPair() { release(); }
    UINT16 port = 0;

private:
    static int bound(int p, bool shared)
    {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        if (s >= 0 && shared)
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)p);
        if (s >= 0 && bind(s, (struct sockaddr *)&a, sizeof a) != 0) {
            close(s);
            s = -1;
        }
        return s;
    }
    static int localPort(int s)
    {
        struct sockaddr_in a = {};
        socklen_t len = sizeof a;
        getsockname(s, (struct sockaddr *)&a, &len);
        return ntohs(a.sin_port);
    }
    void release()
    {
        for (int &f : fd) {
            if (f >= 0)
                close(f);
            f = -1;
        }
    }
    int fd[2] = {-1, -1};
};

TEST_F(Engine, MulticastRebindsAndJoins)
{
    connected(RTSP_CONNECT_TYPE_MULTICAST);
    feed(reply(1));
    feed(reply(2, "", kSdp));
    uv_socket oldRtp = c->rtspPara.sdp_para.video_para.rtp_socket_fd;
    SharedPortPair pair;
    ASSERT_NE(pair.port, 0) << "no free UDP port pair";
    const UINT16 port = pair.port;
    std::string tr = "Transport: RTP/AVP;multicast;destination=127.0.0.1;port=" + std::to_string(port) + "-" +
                     std::to_string(port + 1) + ";ttl=5\r\nSession: M\r\n";
    feed(reply(3, tr));
    const RTSP_SUBSESSION_PARA &v = c->rtspPara.sdp_para.video_para;
    EXPECT_EQ(v.client_rtp_port, port);
    EXPECT_EQ(v.client_rtcp_port, port + 1);
    EXPECT_NE(v.rtp_socket_fd, oldRtp);
    EXPECT_EQ(c->rtspPara.rtspRequest, RTSPC_REQUEST_SETUP_AUDIO);
}

TEST_F(Engine, MulticastPortThatCannotBeBoundEndsTheSession)
{
    // Another program holds the announced port without sharing it: the
    // session ends with the reason instead of a socket that never receives.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    ASSERT_EQ(bind(fd, (struct sockaddr *)&a, sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, (struct sockaddr *)&a, &len);
    int port = ntohs(a.sin_port);
    connected(RTSP_CONNECT_TYPE_MULTICAST);
    feed(reply(1));
    feed(reply(2, "", kSdp));
    testing::internal::CaptureStdout();
    feed(reply(3, "Transport: RTP/AVP;multicast;destination=239.1.2.3;port=" + std::to_string(port) + "-" +
                      std::to_string(port + 1) + "\r\nSession: M\r\n"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("unable to bind datagram socket to port " + std::to_string(port)), std::string::npos) << out;
    EXPECT_NE(out.find("open video RTP socket fot multicast fail..."), std::string::npos);
    EXPECT_EQ(c->status, RTSPC_STATUS_STOP);
    EXPECT_EQ(c->rtspPara.sdp_para.audio_para.rtp_socket_fd, nullptr);
    close(fd);
}

TEST_F(Engine, DatagramsOnlyFromTheCamera)
{
    struct sockaddr_in cam = {};
    cam.sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.10", &cam.sin_addr);
    memcpy(&c->engine.cameraAddr, &cam, sizeof cam);
    struct sockaddr_in same = cam, other = cam;
    same.sin_port = htons(5000);
    inet_pton(AF_INET, "192.0.2.11", &other.sin_addr);
    struct sockaddr_in6 mapped = {};
    mapped.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::ffff:192.0.2.10", &mapped.sin6_addr);
    EXPECT_FALSE(rtspc_fromCamera(c, (struct sockaddr *)&same)) << "no address known yet";
    c->engine.cameraAddrLen = sizeof cam;
    EXPECT_TRUE(rtspc_fromCamera(c, (struct sockaddr *)&same));
    EXPECT_FALSE(rtspc_fromCamera(c, (struct sockaddr *)&other));
    EXPECT_TRUE(rtspc_fromCamera(c, (struct sockaddr *)&mapped));
    EXPECT_FALSE(rtspc_fromCamera(c, nullptr));
}

TEST(Rtcp, ReceiverReportWithCname)
{
    UINT8 pkt[RTSPC_RTCP_MAX_LEN];
    int n = librtspc_BuildRtcpPacket(0x01020304, RTSPC_RTCP_CNAME, pkt, sizeof pkt);
    ASSERT_EQ(n, 40);
    const UINT8 head[] = {0x80, 201, 0, 1, 1, 2, 3, 4, 0x81, 202, 0, 7, 1, 2, 3, 4, 1, 19};
    EXPECT_EQ(memcmp(pkt, head, sizeof head), 0);
    EXPECT_EQ(std::string((char *)pkt + 18, 19), "brevantis-reelport1");
    EXPECT_EQ(pkt[37], 0);
    EXPECT_EQ(pkt[38], 0);
    EXPECT_EQ(pkt[39], 0);
    EXPECT_EQ(librtspc_BuildRtcpPacket(1, "x", pkt, 10), -1);
}

TEST(Rtcp, ReportsOnlyForMediaThatWereSetUp)
{
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(calloc(1, sizeof(LIBRTSPC_INFO_STRU)));
    // A UDP socket that records nothing: with server ports 0 nothing may go
    // out, and an audio medium that was not set up is never reported.
    c->rtspPara.connect_type = RTSP_CONNECT_TYPE_TCP;
    EXPECT_EQ(librtspc_SendRtcpPacket(&c->rtspPara, RTSPC_CHANNEL_AUDIO_RTCP), 0);
    EXPECT_EQ(librtspc_SendRtcpPacket(&c->rtspPara, 7), 0);
    free(c);
}

// ---- presentation time ----

struct timeval tv(int64_t s, int64_t us)
{
    struct timeval t;
    t.tv_sec = (time_t)s;
    t.tv_usec = (suseconds_t)us;
    return t;
}

int64_t usOf(struct timeval t)
{
    return (int64_t)t.tv_sec * 1000000 + t.tv_usec;
}

TEST(PresentationTime, Steps)
{
    struct Case {
        const char *name;
        int clock;
        uint32_t first, second;
        int64_t wantUs;  // second time minus first
    } cases[] = {
        {"one frame at 90 kHz", 90000, 1000, 4000, 33333},
        {"timestamp wrap", 90000, 0xFFFFFFFFu - 2999, 3000, 66666},
        {"B-frame order goes back", 90000, 10000, 7000, -33333},
        {"G.711 block", 8000, 500, 660, 20000},
        {"no clock rate: arrival time", 0, 1, 90001, 700000},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        RTSP_SUBSESSION_PARA m = {};
        m.clock_rate = k.clock;
        int64_t ticks = 0;
        struct timeval base = {};
        struct timeval now0 = tv(1700000000, 999999);
        struct timeval t0 = rtspc_mediumTime(&m, &ticks, &base, k.first, now0);
        EXPECT_EQ(usOf(t0), usOf(now0)) << "first packet pinned to the wall clock";
        struct timeval t1 = rtspc_mediumTime(&m, &ticks, &base, k.second, tv(1700000001, 699999));
        EXPECT_EQ(usOf(t1) - usOf(t0), k.wantUs);
        EXPECT_GE(t1.tv_usec, 0);
        EXPECT_LT(t1.tv_usec, 1000000);
    }
}

TEST(PresentationTime, NoDriftOverADay)
{
    // 30 frames a second at 90 kHz for 24 hours: 3000 ticks = 33333.33 us
    // per frame. Truncating each step would lose about 0.86 s by the end.
    RTSP_SUBSESSION_PARA m = {};
    m.clock_rate = 90000;
    int64_t ticks = 0;
    struct timeval base = {};
    struct timeval start = tv(1700000000, 0);
    uint32_t ts = 123456789;
    struct timeval t = rtspc_mediumTime(&m, &ticks, &base, ts, start);
    for (int i = 0; i < 30 * 86400; i++) {
        ts += 3000;
        t = rtspc_mediumTime(&m, &ticks, &base, ts, start);
    }
    EXPECT_EQ(usOf(t) - usOf(start), 86400LL * 1000000);
}

// ---- frame sink and facade ----

class Sink : public Engine {};

TEST_F(Sink, VideoNoticeFields)
{
    c->dual = 1;
    const char frame[] = {0, 0, 0, 1, 0x65, 'a', 'b', 'c'};
    rtspc_saveVideo(c, 8, frame, FRAME_TYPE_H264I, 25, 1920, 1080, 1700000100, 123, 1700000099, 456);
    ASSERT_EQ(g_notices.size(), 1u);
    const RTSPC_STREAM_DATA &n = g_notices[0].n;
    EXPECT_EQ(g_notices[0].msgID, FDPL_MAIN_VIDEO_RECEIVED);
    EXPECT_EQ(n.magic, RTSPC_STREAM_MSG_MARKER);
    EXPECT_EQ(n.ch, 42u);
    EXPECT_EQ(n.frameType, FRAME_TYPE_H264I);
    EXPECT_EQ(n.dual, 1);
    EXPECT_EQ(n.flag, 0);
    EXPECT_EQ(n.dataSize, 12u);
    EXPECT_EQ(n.dataOffset, 0u);
    EXPECT_EQ(n.videoWidth, 1920);
    EXPECT_EQ(n.videoHeight, 1080);
    EXPECT_EQ(n.sec, 1700000100u);
    EXPECT_EQ(n.msec, 123);
    EXPECT_EQ(n.src_sec, 1700000099u);
    EXPECT_EQ(n.src_msec, 456);
    EXPECT_EQ(n.frameMark, 1);
    EXPECT_EQ(n.framerate, 25);
    EXPECT_EQ(memcmp(n.reverse, "\0\0\0", 3), 0);
    uint32_t marker;
    memcpy(&marker, g_ring.data(), 4);
    EXPECT_EQ(marker, RTSPC_SHM_MARKER);
    EXPECT_EQ(memcmp(g_ring.data() + 4, frame, 8), 0);
    EXPECT_EQ(c->width, 1920);
    EXPECT_EQ(c->latestTime.tv_sec, 1700000000);
}

TEST_F(Sink, TimeZeroTakesTheWallClock)
{
    rtspc_saveVideo(c, 3, "abc", FRAME_TYPE_JPEG, 0, 10, 10, 0, 0, 0, 0);
    rtspc_saveAudio(c, 3, "abc", 0, 0, 0, 0);
    ASSERT_EQ(g_notices.size(), 2u);
    for (auto &x : g_notices) {
        EXPECT_EQ(x.n.sec, 1700000000u);
        EXPECT_EQ(x.n.msec, 250);
        EXPECT_EQ(x.n.src_sec, 1700000000u);
        EXPECT_EQ(x.n.src_msec, 250);
    }
    const RTSPC_STREAM_DATA &a = g_notices[1].n;
    EXPECT_EQ(g_notices[1].msgID, FDPL_MAIN_AUDIO_RECEIVED);
    EXPECT_EQ(a.frameType, FRAME_TYPE_G711);
    EXPECT_EQ(a.videoWidth + a.videoHeight + a.frameMark + a.framerate, 0);
}

TEST_F(Sink, FrameMarkCountsIntraFramesOnly)
{
    int types[] = {FRAME_TYPE_H264P, FRAME_TYPE_H264I, FRAME_TYPE_H264P, FRAME_TYPE_JPEG, FRAME_TYPE_MPEG4I,
                   FRAME_TYPE_MPEG4P, FRAME_TYPE_H265I, FRAME_TYPE_H265P, FRAME_TYPE_IFRAME};
    int want[] = {0, 1, 1, 1, 2, 2, 3, 3, 4};
    for (int t : types)
        rtspc_saveVideo(c, 1, "x", t, 0, 0, 0, 1, 0, 1, 0);
    rtspc_saveAudio(c, 1, "x", 1, 0, 1, 0);
    ASSERT_EQ(g_notices.size(), 10u);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(g_notices[i].n.frameMark, want[i]) << i;
    EXPECT_EQ(g_notices[9].n.frameMark, 0);
}

TEST_F(Sink, DroppedFrames)
{
    c->backchannel = 1;
    rtspc_saveVideo(c, 3, "abc", FRAME_TYPE_H264P, 0, 0, 0, 0, 0, 0, 0);
    rtspc_saveAudio(c, 3, "abc", 0, 0, 0, 0);
    c->backchannel = 0;
    rtspc_saveVideo(c, 3, nullptr, FRAME_TYPE_H264P, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(g_notices.size(), 0u);
    EXPECT_EQ(gRawDataBufferOffset, 0) << "the ring is untouched";
    // The server's intake takes blocks of at most 2 MiB, marker included.
    std::vector<char> big(RTSPC_MAX_FRAME_SIZE + 1, 'b');
    rtspc_saveVideo(c, (int)big.size(), big.data(), FRAME_TYPE_H264I, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(g_notices.size(), 0u);
    EXPECT_EQ(c->videoTimes, 0);
    rtspc_saveVideo(c, (int)big.size() - 1, big.data(), FRAME_TYPE_H264I, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].n.dataSize, (uint32_t)RTSPC_MAX_BLOCK_SIZE);
}

TEST_F(Sink, RatesPerSecondAndStatusSnapshot)
{
    DEVICE_SETTING_T in = {};
    in.dwEID = 42;
    in.Stream[0].client_info = c;
    snprintf(c->rtspPara.ip_addr, sizeof c->rtspPara.ip_addr, "10.1.2.3");
    c->status = RTSPC_STATUS_START;
    c->connectType = RTSP_CONNECT_TYPE_HTTP;
    std::string f(1000, 'f');
    for (int i = 0; i < 5; i++)
        rtspc_saveVideo(c, 1000, f.data(), FRAME_TYPE_H264P, 0, 640, 480, 0, 0, 0, 0);
    rtspc_saveAudio(c, 1000, f.data(), 0, 0, 0, 0);
    advanceMs(1000);
    // The frame that opens a new second is counted into the one it closes.
    rtspc_saveVideo(c, 1000, f.data(), FRAME_TYPE_H264P, 0, 640, 480, 0, 0, 0, 0);
    CONNECT_INFO info = {};
    rtspc_getStatus(&in, 0, &info);
    EXPECT_EQ(info.status, CONNECT_STATUS_START);
    EXPECT_EQ(info.framerate, 6);
    EXPECT_EQ(info.bitrate, (6000 * 8 >> 10) + (1000 * 8 >> 10));
    EXPECT_STREQ(info.connectType, "HTTP");
    EXPECT_STREQ(info.ip, "10.1.2.3");
    EXPECT_EQ(info.width, 640);
    // A stream that stopped delivering reads 0 within two seconds.
    advanceMs(1000);
    rtspc_getStatus(&in, 0, &info);
    advanceMs(1000);
    rtspc_getStatus(&in, 0, &info);
    EXPECT_EQ(info.framerate, 0);
    EXPECT_EQ(info.bitrate, 0);
    // Error leaves the caller's status; other states report no rates.
    c->status = RTSPC_STATUS_ERROR;
    info.status = 77;
    rtspc_getStatus(&in, 0, &info);
    EXPECT_EQ(info.status, 77);
    c->status = RTSPC_STATUS_NEED_AUTH;
    rtspc_getStatus(&in, 0, &info);
    EXPECT_EQ(info.status, CONNECT_STATUS_NEED_AUTH);
    in.Stream[0].client_info = nullptr;
    info.status = 5;
    rtspc_getStatus(&in, 0, &info);
    EXPECT_EQ(info.status, 0);
}

class Facade : public Engine {
protected:
    DEVICE_SETTING_T in = {};
    void SetUp() override
    {
        Engine::SetUp();
        in.dwEID = 9;
        snprintf(in.username, sizeof in.username, "user");
        snprintf(in.password, sizeof in.password, "pass");
        for (auto &s : in.Stream) {
            snprintf(s.url, sizeof s.url, "rtsp://127.0.0.1:9/stream");
            snprintf(s.connectType, sizeof s.connectType, "TCP");
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; i++)
            if (in.Stream[i].client_info)
                rtspc_stopClient(&in, i);
        Engine::TearDown();
    }
    LIBRTSPC_INFO_STRU *rec(int i) { return static_cast<LIBRTSPC_INFO_STRU *>(in.Stream[i].client_info); }
};

TEST_F(Facade, RefusedStarts)
{
    EXPECT_EQ(rtspc_createClient(&in, -1), -1);
    EXPECT_EQ(rtspc_createClient(&in, 2), -1);
    gDeviceInfo.num_stream = 1;
    EXPECT_EQ(rtspc_createClient(&in, 1), -1);
    gDeviceInfo.num_stream = 2;
    snprintf(in.Stream[0].connectType, sizeof in.Stream[0].connectType, "udp");
    testing::internal::CaptureStdout();
    EXPECT_EQ(rtspc_createClient(&in, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Connect Type Error"), std::string::npos);
    ASSERT_NE(rec(0), nullptr) << "the record stays in its slot";
    EXPECT_EQ(rec(0)->status, RTSPC_STATUS_STOP);
    EXPECT_EQ(rtspc_stopClient(&in, 1), -1);
}

TEST_F(Facade, RunningSessionIsLeftAloneEndedOneIsRestarted)
{
    ASSERT_EQ(rtspc_createClient(&in, 0), 0);
    LIBRTSPC_INFO_STRU *r = rec(0);
    EXPECT_EQ(r->status, RTSPC_STATUS_CONNECTING);
    EXPECT_EQ(r->dwEID, 9u);
    EXPECT_EQ(r->connectType, RTSP_CONNECT_TYPE_TCP);
    uv_socket s = r->rtspPara.socket_fd;
    EXPECT_EQ(rtspc_createClient(&in, 0), -1);
    EXPECT_EQ(rec(0)->rtspPara.socket_fd, s);
    r->status = RTSPC_STATUS_NEED_AUTH;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rtspc_createClient(&in, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Client not stop!"), std::string::npos);
    EXPECT_EQ(rec(0), r) << "the record is reused";
    EXPECT_NE(r->rtspPara.socket_fd, nullptr);
    EXPECT_EQ(rtspc_stopClient(&in, 0), 0);
    EXPECT_EQ(rec(0), nullptr);
}

TEST_F(Facade, CredentialsNeverPrinted)
{
    snprintf(in.Stream[1].url, sizeof in.Stream[1].url, "rtsp://admin:hunter2@127.0.0.1:9/s");
    snprintf(in.password, sizeof in.password, "hunter2");
    testing::internal::CaptureStdout();
    ASSERT_EQ(rtspc_createClient(&in, 1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
}

TEST_F(Facade, RefusedConnectionStopsAndClosesOnce)
{
    // Port 1 on the loopback: nobody listens, the connect fails at once.
    snprintf(in.Stream[0].url, sizeof in.Stream[0].url, "rtsp://127.0.0.1:1/x");
    ASSERT_EQ(rtspc_createClient(&in, 0), 0);
    EXPECT_TRUE(runUntil([&] { return rec(0)->status == RTSPC_STATUS_STOP; }));
    EXPECT_EQ(rec(0)->rtspPara.socket_fd, nullptr);
    EXPECT_EQ(rtspc_stopClient(&in, 0), 0);
    drainLoop();
}

// A connection the RTSP bridge hands in: OPTIONS goes out on it at once,
// replies come back through the read callback, and the peer's close ends
// the session.
TEST_F(Engine, BridgedConnection)
{
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lfd, (struct sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(lfd, 1), 0);
    socklen_t len = sizeof a;
    getsockname(lfd, (struct sockaddr *)&a, &len);
    uv_socket s = createSocket(SOCKET_TYPE_TCP);
    static int connected;
    connected = 0;
    ASSERT_EQ(socketConnect(s, "127.0.0.1", ntohs(a.sin_port), [](uv_socket, int st) { connected = st < 0 ? -1 : 1; }),
              0);
    ASSERT_TRUE(runUntil([&] { return connected != 0; }));
    ASSERT_EQ(connected, 1);
    int peer = accept(lfd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    c->rtspPara.socket_fd = s;
    ASSERT_EQ(liblumbra_start(c, "rtsp://10.0.0.1:554/bridge", "u", "p"), 0);
    EXPECT_EQ(c->status, RTSPC_STATUS_CONNECTING);
    EXPECT_EQ(commands(), (std::vector<int>{RTSP_CMD_OPTIONS}));
    EXPECT_NE(c->rtspPara.reqTimer, nullptr);
    EXPECT_GT(c->engine.cameraAddrLen, 0);
    std::string r = reply(1);
    ASSERT_EQ(write(peer, r.data(), r.size()), (ssize_t)r.size());
    EXPECT_TRUE(runUntil([&] { return g_sent.size() == 2; }));
    EXPECT_EQ(g_sent[1].cmd, RTSP_CMD_DESCRIBE);
    close(peer);
    EXPECT_TRUE(runUntil([&] { return c->status == RTSPC_STATUS_STOP; }));
    EXPECT_EQ(c->rtspPara.socket_fd, nullptr);
    close(lfd);
}

TEST_F(Facade, Backchannel)
{
    snprintf(in.backchannel_url, sizeof in.backchannel_url, "rtsp://127.0.0.1:9/back");
    snprintf(in.Stream[0].connectType, sizeof in.Stream[0].connectType, "UDP");
    LIBRTSPC_INFO_STRU *b = rtspc_createBackchannel(&in);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->backchannel, 1);
    EXPECT_EQ(b->connectType, RTSP_CONNECT_TYPE_UDP);
    EXPECT_EQ(rtspc_backchannelStatus(b), RTSPC_STATUS_CONNECTING);
    // A back-channel session never writes frames.
    rtspc_saveVideo(b, 3, "abc", FRAME_TYPE_H264I, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(g_notices.size(), 0u);
    EXPECT_EQ(rtspc_stopBackchannel(b), 0);
}

}  // namespace
