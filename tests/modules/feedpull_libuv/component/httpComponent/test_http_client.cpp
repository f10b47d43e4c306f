// The HTTP live-stream client in-process: response heads, the frame parser
// fed in any cut, the type map, big and empty frames, camera-time
// calibration on a test clock, the frame sinks, and the facade against a
// loopback camera with its request and time-outs on the test clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base64.h"
#include "comp_http.h"
#include "data_type/codec_type.h"
#include "device_info.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "log_capture.h"
#include "socket_test_util.h"
#include "zur_clock.h"

namespace {

struct Notice {
    int msgID;
    RTSPC_STREAM_DATA n;
    std::string frame;
};
std::vector<Notice> g_notices;
std::vector<char> g_ring(8 << 20);

void observer(int, int msgID, int len, const char *data)
{
    if ((msgID != FDPL_MAIN_VIDEO_RECEIVED && msgID != FDPL_MAIN_AUDIO_RECEIVED) || len != 41)
        return;
    Notice n;
    n.msgID = msgID;
    memcpy(&n.n, data, 41);
    n.frame.assign(g_ring.data() + n.n.dataOffset + 4, n.n.dataSize - 4);
    g_notices.push_back(n);
}

int64_t g_wallUs, g_monoUs;
int64_t fakeClock(int which)
{
    return which == ZUR_CLOCK_WALL ? g_wallUs : g_monoUs;
}

void put32(std::string &s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s[at + (size_t)i] = (char)(v >> (24 - 8 * i));
}

// One frame as a Kolva camera sends it: the big-endian header, the frame and 4 bytes.
std::string header(int type, uint32_t length, uint32_t sec, uint32_t usec, int width = 640, int height = 360)
{
    std::string h(48, '\0');
    h[0] = (char)0xA7;
    h[1] = 0x4F;
    h[2] = (char)0x80;
    h[3] = (char)0xE6;
    put32(h, 4, length);
    h[8] = (char)(height >> 8);
    h[9] = (char)height;
    h[10] = (char)(width >> 8);
    h[11] = (char)width;
    h[12] = 25;
    h[15] = (char)type;
    put32(h, 16, sec);
    put32(h, 20, usec);
    return h;
}

std::string kolva(int type, const std::string &data, uint32_t sec = 1000, uint32_t usec = 0)
{
    return header(type, (uint32_t)data.size(), sec, usec) + data + "\x01\x02\x03\x04";
}

std::string pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i * 7 + (size_t)seed);
    return s;
}

const int64_t kNowSec = 1700000000;

class Http : public ::testing::Test {
protected:
    LIBHTTP_INFO_STRU *c = nullptr;
    std::string pending;  // what the socket layer keeps unconsumed

    void SetUp() override
    {
        g_notices.clear();
        clearCapturedLogs();
        g_wallUs = kNowSec * 1000000 + 250000;
        g_monoUs = 5000LL * 1000000;
        zur_clock_set_source(fakeClock);
        feedpull_shm_setArea(g_ring.data(), (int32_t)g_ring.size());
        feedpull_setSendObserver(observer);
        gDeviceInfo.num_stream = 2;
        c = static_cast<LIBHTTP_INFO_STRU *>(calloc(1, sizeof(LIBHTTP_INFO_STRU)));
        c->dwEID = 5;
        c->dual = 1;
        c->status = HTTP_STATUS_START;
        c->parsingState = THREAD_RECV_STEP_HEADER;
        snprintf(c->url, sizeof c->url, "http://admin:secret@10.0.0.9/");
    }

    void TearDown() override
    {
        libhttp_stop(c);
        free(c);
        for (int i = 0; i < 20; i++)
            uv_run(socketLoop(), UV_RUN_NOWAIT);
        feedpull_setSendObserver(nullptr);
        zur_clock_set_source(nullptr);
        libhttp_setWriter(nullptr);
    }

    // Feeds bytes as the read callback would: appended to what waits, then
    // the parser consumes what it can. The parser's result.
    int feed(const std::string &bytes)
    {
        pending += bytes;
        int used = libhttp_single_recvThread(c, pending.data(), (int)pending.size());
        if (used > 0)
            pending.erase(0, (size_t)used);
        return used;
    }

    void advanceMs(int64_t ms)
    {
        g_monoUs += ms * 1000;
        g_wallUs += ms * 1000;
    }

    std::string stdoutOf(const std::function<void()> &f)
    {
        testing::internal::CaptureStdout();
        f();
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

// ---- response heads ----------------------------------------------------------

TEST(HttpHead, ResultsTable)
{
    struct Case {
        const char *head;
        int result, needAuth, code;
        const char *realm, *nonce;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n", 0, 0, 200, "", ""},
        {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n", -5, 1, 401, "", ""},
        {"http/1.1 401 Unauthorized\r\nwww-authenticate: digest realm=\"r 1\", qop=\"auth\", nonce=\"n,2\"\r\n\r\n", -4,
         1, 401, "r 1", "n,2"},
        {"HTTP/1.1 404 Not Found\r\n\r\n", -20, 0, 404, "", ""},
        {"HTTP/1.1 500 Oops\r\n\r\n", -20, 0, 500, "", ""},
        {"HTTP/1.1 200 OK\r\nX-Reason: Invalid Operation\r\n\r\n", -6, 0, 200, "", ""},
        // The last matching line decides.
        {"WWW-Authenticate: Basic realm=x\r\nHTTP/1.1 404 Not Found\r\n\r\n", -20, 1, 404, "", ""},
        {"HTTP/1.1 401 X\nWWW-Authenticate: Basic realm=x\nWWW-Authenticate: Digest realm=\"d\", nonce=\"e\"\n\n", -4, 1,
         401, "d", "e"},
        // Only the "HTTP/1.x " status line counts, and only a challenge's own line.
        {"HTTP/2 401 X\r\nX-WWW-Authenticate: Basic realm=x\r\n\r\n", 0, 0, 0, "", ""},
        // A value without its closing quote is not taken, and nothing is read past it.
        {"HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=\"open\r\n\r\n", -4, 1, 401, "", ""},
        {"HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=bare, nonce=\"\"\r\n\r\n", -4, 1, 401, "bare", ""},
    };
    for (const Case &k : cases) {
        libhttp::HTTP_PARA p = {};
        EXPECT_EQ(libhttp_ParseGetStreamRespond(k.head, &p), k.result) << k.head;
        EXPECT_EQ(p.need_auth, k.needAuth) << k.head;
        EXPECT_EQ(p.error_code, k.code) << k.head;
        EXPECT_STREQ(p.realm, k.realm) << k.head;
        EXPECT_STREQ(p.nonce, k.nonce) << k.head;
    }
    EXPECT_EQ(libhttp_ParseGetStreamRespond(nullptr, nullptr), -1);
}

TEST(HttpHead, ThirtyLinesAreLookedAt)
{
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 28; i++)
        head += "X-Line: " + std::to_string(i) + "\r\n";
    libhttp::HTTP_PARA p = {};
    EXPECT_EQ(libhttp_ParseGetStreamRespond((head + "WWW-Authenticate: Basic realm=x\r\n\r\n").c_str(), &p), -5);
    EXPECT_EQ(libhttp_ParseGetStreamRespond((head + "X: 31\r\nWWW-Authenticate: Basic realm=x\r\n\r\n").c_str(), &p), 0);
}

TEST(HttpHead, HeadOfAtMost4096Bytes)
{
    char out[LIBHTTP_MAX_HEAD + 1];
    std::string head = "HTTP/1.1 200 OK\r\nX: " + std::string(4096 - 24, 'a') + "\r\n\r\n";
    ASSERT_EQ(head.size(), 4096u);
    EXPECT_EQ(libhttp_takeHead((head + "frame").data(), (int)head.size() + 5, out), 4096);
    EXPECT_EQ(strlen(out), 4096u) << "the copy keeps room for its NUL";
    std::string longer = "HTTP/1.1 200 OK\r\nX: " + std::string(4096 - 23, 'a') + "\r\n\r\n";
    EXPECT_EQ(libhttp_takeHead(longer.data(), (int)longer.size(), out), -1);
    EXPECT_EQ(libhttp_takeHead(head.data(), 4095, out), 0) << "a head still coming";
    std::string noEnd(4096, 'x');
    EXPECT_EQ(libhttp_takeHead(noEnd.data(), (int)noEnd.size(), out), -1);
}

// ---- frames -----------------------------------------------------------------------

TEST_F(Http, ThousandByteFrameConsumesHeaderFrameAndTrailer)
{
    std::string f = kolva(QZV_H264_I_FRAME, pattern(1000, 3), 1000, 40000);
    ASSERT_EQ(f.size(), 48u + 1000 + 4);
    EXPECT_EQ(libhttp_single_recvThread(c, f.data(), (int)f.size()), 1052);
    ASSERT_EQ(g_notices.size(), 1u);
    const RTSPC_STREAM_DATA &n = g_notices[0].n;
    EXPECT_EQ(g_notices[0].msgID, FDPL_MAIN_VIDEO_RECEIVED);
    EXPECT_EQ(g_notices[0].frame, pattern(1000, 3));
    EXPECT_EQ(n.magic, RTSPC_STREAM_MSG_MARKER);
    EXPECT_EQ(n.ch, 5u);
    EXPECT_EQ(n.dual, 1);
    EXPECT_EQ(n.frameType, FRAME_TYPE_H264I);
    EXPECT_EQ(n.dataSize, 1004u);
    EXPECT_EQ((int)n.videoWidth, 640);
    EXPECT_EQ((int)n.videoHeight, 360);
    EXPECT_EQ(n.framerate, 25);
    EXPECT_EQ(n.frameMark, 0);
    EXPECT_EQ(n.src_sec, 1000u);
    EXPECT_EQ(n.src_msec, 40);
    EXPECT_EQ(n.sec, (uint32_t)kNowSec) << "the first frame takes the recorder's clock";
    EXPECT_EQ(n.msec, 250);
    EXPECT_EQ(c->width, 640);
    EXPECT_EQ(c->totalVideoSize, 1000);
}

TEST_F(Http, AnyCutGivesTheSameFrames)
{
    std::string stream;
    std::vector<std::string> frames;
    for (int i = 0; i < 40; i++) {
        frames.push_back(pattern((size_t)(1 + i * 997 % 70000), i));
        int type = i % 10 == 0 ? QZV_H264_I_FRAME : (i % 3 == 0 ? QZV_G711_FRAME : QZV_H264_P_FRAME);
        stream += kolva(type, frames.back(), 1000 + (uint32_t)i / 25, (uint32_t)(i % 25) * 40000);
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 4; round++) {
        g_notices.clear();
        pending.clear();
        size_t pos = 0;
        while (pos < stream.size()) {
            // Rounds 0 and 1 feed single bytes and pairs, the others random cuts.
            size_t n = round < 2 ? (size_t)round + 1 : 1 + rng() % 9000;
            n = std::min(n, stream.size() - pos);
            ASSERT_GE(feed(stream.substr(pos, n)), 0);
            pos += n;
        }
        EXPECT_TRUE(pending.empty());
        ASSERT_EQ(g_notices.size(), frames.size()) << "round " << round;
        for (size_t i = 0; i < frames.size(); i++)
            EXPECT_EQ(g_notices[i].frame, frames[i]) << "round " << round << " frame " << i;
    }
}

TEST_F(Http, TypeMap)
{
    struct Case {
        int wire, frameType;
        bool delivered;
    } cases[] = {
        {QZV_H264_I_FRAME, FRAME_TYPE_H264I, true},    {QZV_HISI_H264_I_FRAME, FRAME_TYPE_H264I, true},
        {QZV_H264_P_FRAME, FRAME_TYPE_H264P, true},    {QZV_HISI_H264_P_FRAME, FRAME_TYPE_H264P, true},
        {QZV_HISI_H265_I_FRAME, FRAME_TYPE_H265I, true}, {QZV_HISI_H265_P_FRAME, FRAME_TYPE_H265P, true},
        {QZV_JPEG_FRAME, FRAME_TYPE_JPEG, true},       {QZV_G711_FRAME, FRAME_TYPE_G711, true},
        {QZV_ADPCM_FRAME, FRAME_TYPE_G711, true},      {QZV_MPEG4_I_FRAME, FRAME_TYPE_MPEG4I, false},
        {QZV_MPEG4_P_FRAME, FRAME_TYPE_MPEG4P, false}, {QZV_DATA_FRAME, FRAME_TYPE_RAWDATA, false},
        {QZV_DUMMY_FRAME, FRAME_TYPE_RAWDATA, false},  {0, FRAME_TYPE_RAWDATA, false},
        {255, FRAME_TYPE_RAWDATA, false},
    };
    for (const Case &k : cases) {
        g_notices.clear();
        EXPECT_EQ(libhttp_prepare_frame_type(k.wire), k.frameType) << k.wire;
        std::string out = stdoutOf([&] { EXPECT_EQ(feed(kolva(k.wire, "abcd")), 56) << k.wire; });
        ASSERT_EQ(g_notices.size(), k.delivered ? 1u : 0u) << k.wire;
        if (k.delivered) {
            EXPECT_EQ(g_notices[0].n.frameType, k.frameType);
            EXPECT_EQ(g_notices[0].msgID, k.frameType == FRAME_TYPE_G711 ? FDPL_MAIN_AUDIO_RECEIVED
                                                                          : FDPL_MAIN_VIDEO_RECEIVED);
        } else {
            EXPECT_NE(out.find("Unknown frame type " + std::to_string(k.frameType) + "\n"), std::string::npos) << out;
        }
    }
    // Audio carries no picture.
    g_notices.clear();
    feed(kolva(QZV_G711_FRAME, "abcd"));
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].n.videoWidth + g_notices[0].n.videoHeight + g_notices[0].n.framerate, 0);
}

TEST_F(Http, BadMagicEndsTheStream)
{
    std::string f = kolva(QZV_H264_I_FRAME, "abcd");
    f[3] = 0x00;
    std::string out = stdoutOf([&] { EXPECT_EQ(feed(kolva(QZV_H264_P_FRAME, "ok") + f), -1); });
    EXPECT_NE(out.find("Invalid magic.\n"), std::string::npos);
    EXPECT_EQ(g_notices.size(), 1u) << "the frame before it was delivered";
}

TEST_F(Http, BigFramesOneRule)
{
    const uint32_t kFits = LIBHTTP_SHM_SIZE - 4;
    std::string big = pattern(kFits + 1, 9);
    // Fits with its 4 trailing bytes: delivered whole.
    feed(kolva(QZV_H264_I_FRAME, big.substr(0, kFits)));
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].frame, big.substr(0, kFits));
    EXPECT_EQ(g_notices[0].n.dataSize, (uint32_t)LIBHTTP_SHM_SIZE);
    // One byte more: read past whole, never partly copied, and the next frame comes.
    std::string out = stdoutOf([&] { feed(kolva(QZV_H264_I_FRAME, big) + kolva(QZV_H264_P_FRAME, "next")); });
    EXPECT_NE(out.find("EID   5 Frame too large 2097153 > 2097152.\n"), std::string::npos) << out;
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[1].frame, "next");
    EXPECT_TRUE(pending.empty());
}

TEST_F(Http, WireLengthNear4GiBIsReadPastWhole)
{
    const uint64_t kWire = 0xFFFFFFFFull;
    std::string out = stdoutOf([&] { EXPECT_EQ(feed(header(QZV_H264_I_FRAME, (uint32_t)kWire, 1000, 0)), 48); });
    EXPECT_NE(out.find("EID   5 Frame too large 4294967299 > 2097152.\n"), std::string::npos) << out;
    // The frame's bytes and its trailer, fed in 1 MiB pieces, are all taken
    // and none copied; the frame behind them is delivered.
    std::vector<char> piece(1 << 20, 'z');
    uint64_t left = kWire + 4;
    while (left > 0) {
        int n = (int)std::min<uint64_t>(left, piece.size());
        ASSERT_EQ(libhttp_single_recvThread(c, piece.data(), n), n);
        left -= (uint64_t)n;
    }
    EXPECT_EQ(g_notices.size(), 0u);
    feed(kolva(QZV_H264_P_FRAME, "after"));
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].frame, "after");
}

TEST_F(Http, EmptyFrameIsNoFrame)
{
    int used = 0;
    std::string out = stdoutOf([&] { used = feed(kolva(QZV_H264_P_FRAME, "") + kolva(QZV_H264_P_FRAME, "x")); });
    EXPECT_EQ(used, 52 + 53);
    EXPECT_NE(out.find("rtsp client data is NULL\n"), std::string::npos);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].frame, "x");
}

// ---- camera time to recorder time ------------------------------------------------------

class Calibration : public Http {
protected:
    // Delivers one frame of the type at camera time (sec, usec) one second of
    // recorder time after the last; its notice's recorder time in ms.
    int64_t frameAt(int wire, int64_t camSec, uint32_t camUsec = 0, int64_t stepMs = 1000)
    {
        advanceMs(stepMs);
        size_t before = g_notices.size();
        feed(kolva(wire, "f", (uint32_t)camSec, camUsec));
        EXPECT_EQ(g_notices.size(), before + 1);
        const RTSPC_STREAM_DATA &n = g_notices.back().n;
        return (int64_t)n.sec * 1000 + n.msec;
    }
    int64_t nowMs() const { return g_wallUs / 1000; }
};

TEST_F(Calibration, VideoKeepsTheCameraSpacingWithinTheWindow)
{
    const int64_t cam = 50000;
    int64_t t0 = frameAt(QZV_H264_I_FRAME, cam, 120000);
    EXPECT_EQ(t0, nowMs()) << "the first frame is stamped with the recorder's clock";
    // The camera's spacing, whatever the recorder's arrival times.
    EXPECT_EQ(frameAt(QZV_H264_P_FRAME, cam, 160000, 3), t0 + 40);
    EXPECT_EQ(frameAt(QZV_H264_P_FRAME, cam + 100, 120000, 100000), t0 + 100000);
    // 83 s back and 839 s ahead of the sync point's offset are still the camera's time.
    EXPECT_EQ(frameAt(QZV_H264_P_FRAME, cam + 17, 120000, 0), t0 + 17000);
    EXPECT_EQ(frameAt(QZV_H264_P_FRAME, cam + 100 + 839, 120000, 0), t0 + 939000);
    EXPECT_EQ(countCapturedLogs("resync"), 0);
}

TEST_F(Calibration, JumpsBeyondTheWindowResynchronise)
{
    struct Case {
        int64_t camOffset;  // camera seconds against its steady time
        bool resync;
        const char *drift;
    } cases[] = {
        {-83, false, ""}, {-84, true, "Time offset(84)"}, {839, false, ""}, {840, true, "Time offset(-840)"},
    };
    for (const Case &k : cases) {
        memset(&c->video_sync_time, 0, sizeof c->video_sync_time);
        const int64_t cam = 50000;
        frameAt(QZV_H264_I_FRAME, cam);
        frameAt(QZV_H264_P_FRAME, cam + 100, 0, 100000);
        int64_t t;
        std::string out = stdoutOf([&] { t = frameAt(QZV_H264_P_FRAME, cam + 100 + k.camOffset, 0, 0); });
        if (k.resync) {
            EXPECT_EQ(t, nowMs()) << k.camOffset;
            EXPECT_NE(out.find(std::string(k.drift) + " change too large resync url=http://***@10.0.0.9/.\n"),
                      std::string::npos)
                << out;
        } else {
            EXPECT_EQ(out.find("resync"), std::string::npos) << k.camOffset << out;
        }
    }
}

TEST_F(Calibration, CameraTimeBeforeTheSyncPointResynchronises)
{
    frameAt(QZV_H264_I_FRAME, 50000);
    int64_t t = 0;
    std::string out = stdoutOf([&] { t = frameAt(QZV_H264_P_FRAME, 49998, 0, 0); });
    EXPECT_EQ(t, nowMs());
    EXPECT_NE(out.find("Time offset(2) change too large resync"), std::string::npos) << out;
}

TEST_F(Calibration, AudioSharesTheVideoSyncPointWhenClose)
{
    int64_t t0 = frameAt(QZV_H264_I_FRAME, 50000, 500000);
    int64_t t = 0;
    std::string out = stdoutOf([&] { t = frameAt(QZV_G711_FRAME, 50002, 500000, 10); });
    EXPECT_EQ(t, t0 + 2000);
    EXPECT_NE(out.find("same of video"), std::string::npos) << out;
    // Audio has a window of 839 s ahead too (the video's is 83 s back).
    EXPECT_EQ(frameAt(QZV_G711_FRAME, 50840, 500000, 0), t0 + 840000);
    out = stdoutOf([&] { t = frameAt(QZV_G711_FRAME, 52000, 500000, 0); });
    EXPECT_EQ(t, nowMs());
    EXPECT_NE(out.find("change too large resync"), std::string::npos) << out;
}

TEST_F(Calibration, AudioFarFromTheVideoTakesTheRecorderClock)
{
    frameAt(QZV_H264_I_FRAME, 50000);
    int64_t t = 0;
    std::string out = stdoutOf([&] { t = frameAt(QZV_G711_FRAME, 60000, 0, 10); });
    EXPECT_EQ(t, nowMs());
    EXPECT_NE(out.find("Set initial audio frame diff time("), std::string::npos);
    EXPECT_EQ(out.find("same of video"), std::string::npos);
    // Audio first, without any video: its own sync point.
    Http::TearDown();
    Http::SetUp();
    t = frameAt(QZV_G711_FRAME, 7, 0);
    EXPECT_EQ(t, nowMs());
}

// ---- the facade against a loopback camera ------------------------------------------------

class Facade : public Http {
protected:
    DEVICE_SETTING_T in = {};
    int lfd = -1, peer = -1;

    void SetUp() override
    {
        Http::SetUp();
        int port = 0;
        lfd = sockt::rawListen(4, &port);
        ASSERT_GE(lfd, 0);
        in.dwEID = 12;
        in.httpPort = (UINT16)port;
        snprintf(in.ipAddress, sizeof in.ipAddress, "127.0.0.1");
        snprintf(in.username, sizeof in.username, "admin");
        snprintf(in.password, sizeof in.password, "s3cret:x");
        for (auto &s : in.Stream) {
            snprintf(s.url, sizeof s.url, "http://admin:s3cret:x@127.0.0.1/");
            snprintf(s.connectType, sizeof s.connectType, "Kolva");
        }
    }

    void TearDown() override
    {
        for (int i = 0; i < 2; i++)
            if (in.Stream[i].client_info)
                http_stopClient(&in, i);
        if (peer >= 0)
            close(peer);
        close(lfd);
        Http::TearDown();
    }

    LIBHTTP_INFO_STRU *rec(int i) { return static_cast<LIBHTTP_INFO_STRU *>(in.Stream[i].client_info); }

    template <typename Pred>
    bool runUntil(Pred pred, int maxRounds = 60)
    {
        for (int i = 0; i < maxRounds && !pred(); i++)
            uv_run(socketLoop(), UV_RUN_ONCE);
        return pred();
    }

    // Starts stream i and takes the camera's side of the connection with the request.
    std::string connect(int i = 0)
    {
        EXPECT_EQ(http_createClient(&in, i), 0);
        EXPECT_EQ(rec(i)->status, HTTP_STATUS_CONNECTING);
        EXPECT_TRUE(runUntil([&] { return rec(i)->httpPara.timer != nullptr; })) << "connected, request sent";
        peer = accept(lfd, nullptr, nullptr);
        std::string req;
        char buf[4096];
        while (req.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = read(peer, buf, sizeof buf);
            if (n <= 0)
                break;
            req.append(buf, (size_t)n);
        }
        return req;
    }

    void send(const std::string &bytes) { ASSERT_EQ(write(peer, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
};

TEST_F(Facade, RequestIsExactAndTheLogLeavesOutTheCredentials)
{
    std::string req = connect(1);
    char basic[64];
    base64_encode((const unsigned char *)"admin:s3cret:x", 14, basic);
    EXPECT_EQ(req, std::string("GET /PSIA/Custom/Brevantis/liveStream/1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Connection: keep-alive\r\nAuthorization: Basic ") +
                       basic + "\r\nUser-Agent: Libhttp/0.0.0 (Brevantis Streaming Media v2013.03.12)\r\n\r\n");
    for (const CapturedLog &l : capturedLogs()) {
        EXPECT_EQ(l.text.find(basic), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("Authorization"), std::string::npos) << l.text;
    }
    EXPECT_EQ(countCapturedLogs("User-Agent: Libhttp/0.0.0"), 1) << "the rest of the request is logged";
}

TEST_F(Facade, HeadResultsSetTheStatus)
{
    struct Case {
        const char *head;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", HTTP_STATUS_START},
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"k\"\r\n\r\n", HTTP_STATUS_NEED_AUTH},
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"k\", nonce=\"1\"\r\n\r\n", HTTP_STATUS_NEED_AUTH},
        {"HTTP/1.1 404 Not Found\r\n\r\n", HTTP_STATUS_ERROR},
        {"HTTP/1.1 200 OK\r\nX: Invalid Operation\r\n\r\n", HTTP_STATUS_STOP},
    };
    for (const Case &k : cases) {
        connect();
        g_notices.clear();
        send(std::string(k.head) + kolva(QZV_H264_I_FRAME, "frame"));
        EXPECT_TRUE(runUntil([&] { return rec(0)->status != HTTP_STATUS_CONNECTING; })) << k.head;
        EXPECT_EQ(rec(0)->status, k.status) << k.head;
        if (k.status == HTTP_STATUS_START) {
            EXPECT_TRUE(runUntil([&] { return g_notices.size() == 1; })) << "frames behind the head in the same read";
            EXPECT_EQ(rec(0)->startFlag, 1);
        } else {
            EXPECT_EQ(rec(0)->httpPara.socket_fd, nullptr) << k.head;
            EXPECT_EQ(rec(0)->httpPara.timer, nullptr) << k.head;
            EXPECT_EQ(g_notices.size(), 0u);
        }
        CONNECT_INFO info = {};
        http_getStatus(&in, 0, &info);
        EXPECT_EQ(info.status, k.status);
        EXPECT_STREQ(info.connectType, "Kolva");
        EXPECT_EQ(info.port, in.httpPort);
        EXPECT_EQ(http_stopClient(&in, 0), 0);
        close(peer);
        peer = -1;
    }
}

TEST_F(Facade, NoHeadWithinTenSeconds)
{
    connect();
    advanceMs(9900);
    for (int i = 0; i < 3; i++)
        uv_run(socketLoop(), UV_RUN_ONCE);
    EXPECT_EQ(rec(0)->status, HTTP_STATUS_CONNECTING);
    advanceMs(100);
    std::string out = stdoutOf([&] { EXPECT_TRUE(runUntil([&] { return rec(0)->status == HTTP_STATUS_STOP; })); });
    EXPECT_NE(out.find("request timeout 12.\n"), std::string::npos) << out;
}

TEST_F(Facade, AliveChecksAfterTenThenEveryFourSeconds)
{
    connect();
    send("HTTP/1.1 200 OK\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return rec(0)->status == HTTP_STATUS_START; }));
    auto tick = [&] {
        for (int i = 0; i < 3; i++)
            uv_run(socketLoop(), UV_RUN_ONCE);
    };
    advanceMs(5000);
    send(kolva(QZV_H264_I_FRAME, "a"));
    ASSERT_TRUE(runUntil([&] { return g_notices.size() == 1; }));
    advanceMs(5000);  // first check at 10 s: data came
    tick();
    ASSERT_EQ(rec(0)->status, HTTP_STATUS_START);
    advanceMs(3900);
    tick();
    ASSERT_EQ(rec(0)->status, HTTP_STATUS_START);
    advanceMs(100);  // 4 s later: nothing since
    std::string out = stdoutOf([&] { EXPECT_TRUE(runUntil([&] { return rec(0)->status == HTTP_STATUS_STOP; })); });
    EXPECT_NE(out.find("alive timer checkpoint 12.\n"), std::string::npos) << out;
}

TEST_F(Facade, CloseByPeerAndRefusedStarts)
{
    connect();
    send("HTTP/1.1 200 OK\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return rec(0)->status == HTTP_STATUS_START; }));
    EXPECT_EQ(http_createClient(&in, 0), -1) << "a started client is left alone";
    close(peer);
    peer = -1;
    std::string out = stdoutOf([&] { EXPECT_TRUE(runUntil([&] { return rec(0)->status == HTTP_STATUS_STOP; })); });
    EXPECT_NE(out.find("close by peer 12.\n"), std::string::npos);

    out = stdoutOf([&] {
        EXPECT_EQ(http_createClient(&in, 2), -1);
        snprintf(in.Stream[1].connectType, sizeof in.Stream[1].connectType, "kolva");
        EXPECT_EQ(http_createClient(&in, 1), -1);
        EXPECT_EQ(http_stopClient(&in, 1), 0) << "the record stays in its slot";
        EXPECT_EQ(http_stopClient(&in, 1), -1);
    });
    EXPECT_NE(out.find("stream parameter 2 error!\n"), std::string::npos);
    EXPECT_NE(out.find("Connect Type Error\n"), std::string::npos);
    EXPECT_NE(out.find("http client eid:12:1 is NULL\n"), std::string::npos);
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
}

}  // namespace
