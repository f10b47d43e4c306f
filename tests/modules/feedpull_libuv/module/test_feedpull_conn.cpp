// The connection manager against fake clients and a hand-driven clock:
// retry schedule, authentication back-off, the 61-s rule, streams that are
// no longer wanted, client kinds, the status report and two-way audio.
#include <gtest/gtest.h>

#include <cstring>

#include "device_info.h"
#include "feedpull_fakes.h"
#include "feedpull_msg.h"
#include "jsmn_func.h"
#include "log_capture.h"

namespace {

const char *kUrl = "rtsp://admin:secret@192.168.1.10:554/live";

class ConnTest : public FakeFeedpull {
protected:
    // Seconds (relative to t0) of the create calls of one stream.
    std::vector<int64_t> attemptTimes(uint32_t eid, int stream, int64_t t0)
    {
        std::vector<int64_t> out;
        for (auto &c : creates(eid, stream))
            out.push_back(c.sec - t0);
        return out;
    }

    // Runs the ticks with stdout captured (the manager prints a line per stream and tick).
    std::string quietTicks(int n)
    {
        testing::internal::CaptureStdout();
        tick(n);
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(ConnTest, NewStreamConnectsOnFirstTick)
{
    addCamera(1);
    addStream(1, 0, "TCP", kUrl);
    std::string out = quietTicks(1);
    ASSERT_EQ(creates(1, 0).size(), 1u);
    EXPECT_EQ(client(1, 0)->status, CONNECT_STATUS_CONNECTING);
    EXPECT_TRUE(creates(1, 1).empty()) << "the sub stream has no settings and stays off";
    // Connecting: the next ticks leave it alone.
    quietTicks(5);
    EXPECT_EQ(creates(1, 0).size(), 1u);
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;
    EXPECT_NE(out.find("rtspc_createClient rtsp://***@192.168.1.10:554/live"), std::string::npos) << out;
}

TEST_F(ConnTest, RetrySchedule)
{
    createStatus = -1;  // every attempt fails and leaves the stream STOP
    addCamera(1);
    addStream(1, 0, "UDP", kUrl);
    int64_t t0 = now() + 1;
    quietTicks(700);
    std::vector<int64_t> t = attemptTimes(1, 0, t0);
    ASSERT_GE(t.size(), 63u);
    // Ten tries one second apart, then every 10 s up to the sixtieth, then every 60 s.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(t[(size_t)i], i) << "attempt " << i + 1;
    EXPECT_EQ(t[10], 19);
    EXPECT_EQ(t[59], 9 + 50 * 10);
    EXPECT_EQ(t[60], t[59] + 60);
    EXPECT_EQ(t[61], t[60] + 60);
    for (size_t i = 1; i < t.size(); i++) {
        int64_t gap = t[i] - t[i - 1];
        int64_t want = i < 10 ? 1 : (i < 60 ? 10 : 60);
        EXPECT_EQ(gap, want) << "gap before attempt " << i + 1;
    }
    EXPECT_EQ(input(1)->Stream[0].try_connect_count, (int)t.size());
}

TEST_F(ConnTest, WaitLineShowsTriesAndPeriod)
{
    createStatus = -1;
    addCamera(5);
    addStream(5, 0, "TCP", kUrl);
    quietTicks(10);
    std::string out = quietTicks(1);
    EXPECT_NE(out.find("info.status = 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("EID [5] stream [0] try 10 times, delay 10 seconds\n"), std::string::npos) << out;
}

TEST_F(ConnTest, NeedAuthWaitsSixtySeconds)
{
    createStatus = CONNECT_STATUS_NEED_AUTH;
    addCamera(2);
    addStream(2, 0, "TCP", kUrl);
    int64_t t0 = now() + 1;
    quietTicks(200);
    std::vector<int64_t> t = attemptTimes(2, 0, t0);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[1], 60);
    EXPECT_EQ(t[2], 120);
    EXPECT_EQ(t[3], 180);
    // Each retry stops the refused session first, at error level.
    EXPECT_EQ(countCapturedLogs("rtspc_createClient need to stop client first rtsp://***@192.168.1.10:554/live"), 3);
    int stops = 0;
    for (auto &c : calls)
        stops += c.op == 's';
    EXPECT_EQ(stops, 3);
}

TEST_F(ConnTest, ErrorIsStoppedAndRetriedOnTheNormalSchedule)
{
    createStatus = CONNECT_STATUS_ERROR;
    addCamera(3);
    addStream(3, 1, "TCP", kUrl);
    int64_t t0 = now() + 1;
    quietTicks(3);
    EXPECT_EQ(attemptTimes(3, 1, t0), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(countCapturedLogs("need to stop client first"), 2);
}

TEST_F(ConnTest, SixtyOneSecondRule)
{
    createStatus = CONNECT_STATUS_START;
    addCamera(4);
    addStream(4, 0, "TCP", kUrl);
    quietTicks(1);
    FakeClient *c = client(4, 0);
    ASSERT_NE(c, nullptr);
    int64_t last = c->latestSec;
    // 61 s after the last frame the stream goes on; at 62 s it is stopped.
    setNow(last + 60);
    quietTicks(1);
    EXPECT_NE(client(4, 0), nullptr);
    std::string out = quietTicks(1);
    EXPECT_EQ(client(4, 0), nullptr);
    EXPECT_NE(out.find("No data for 61 seconds, http_stopClient rtsp://***@192.168.1.10:554/live\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("secret"), std::string::npos);
    // Its try count was 0 and its last attempt long ago: the next tick restarts it.
    quietTicks(1);
    ASSERT_EQ(creates(4, 0).size(), 2u);
    EXPECT_EQ(creates(4, 0)[1].sec, last + 63);
}

TEST_F(ConnTest, StartClearsTheTryCount)
{
    createStatus = -1;
    addCamera(6);
    addStream(6, 0, "TCP", kUrl);
    quietTicks(20);
    EXPECT_EQ(input(6)->Stream[0].try_connect_count, 11);
    createStatus = CONNECT_STATUS_START;
    quietTicks(11);  // the next attempt within the 10-s period, then one tick that sees START
    ASSERT_NE(client(6, 0), nullptr);
    EXPECT_EQ(client(6, 0)->status, CONNECT_STATUS_START);
    EXPECT_EQ(input(6)->Stream[0].try_connect_count, 0);
}

TEST_F(ConnTest, StreamsNoLongerWantedAreStopped)
{
    struct {
        const char *what;
        void (*change)(DEVICE_SETTING_T *);
    } cases[] = {
        {"input disabled", [](DEVICE_SETTING_T *in) { in->enabled = 0; }},
        {"bConnectCH cleared", [](DEVICE_SETTING_T *in) { in->bConnectCH = 0; }},
        {"stream disabled", [](DEVICE_SETTING_T *in) { in->Stream[0].enabled = 0; }},
    };
    uint32_t eid = 10;
    for (auto &c : cases) {
        createStatus = CONNECT_STATUS_START;
        addCamera(eid);
        addStream(eid, 0, "TCP", kUrl);
        quietTicks(1);
        ASSERT_NE(client(eid, 0), nullptr) << c.what;
        c.change(input(eid));
        std::string out = quietTicks(1);
        EXPECT_EQ(client(eid, 0), nullptr) << c.what;
        EXPECT_NE(out.find("http_stopClient rtsp://***@192.168.1.10:554/live\n"), std::string::npos) << c.what;
        size_t n = creates(eid, 0).size();
        quietTicks(5);
        EXPECT_EQ(creates(eid, 0).size(), n) << c.what << ": started again";
        eid++;
    }
}

TEST_F(ConnTest, ConnectTypeSelectsTheClientKind)
{
    struct {
        const char *type;
        int kind;
    } cases[] = {{"Kolva", 1}, {"kolva", 0}, {"TCP", 0}, {"UDP", 0}, {"HTTP", 0}};
    uint32_t eid = 20;
    for (auto &c : cases) {
        addCamera(eid);
        addStream(eid, 0, c.type, kUrl);
        quietTicks(1);
        ASSERT_EQ(creates(eid, 0).size(), 1u) << c.type;
        EXPECT_EQ(creates(eid, 0)[0].kind, c.kind) << c.type;
        eid++;
    }
}

TEST_F(ConnTest, WallClockSetBackDoesNotStallRetries)
{
    createStatus = -1;
    addCamera(7);
    addStream(7, 0, "TCP", kUrl);
    quietTicks(15);  // into the 10-s period
    size_t before = creates(7, 0).size();
    setNow(now() - 3600);
    quietTicks(1);
    EXPECT_EQ(creates(7, 0).size(), before + 1) << "the attempt after the set-back waited for the old clock";
    // From there the schedule runs on the new clock.
    quietTicks(9);
    EXPECT_EQ(creates(7, 0).size(), before + 1);
    quietTicks(1);
    EXPECT_EQ(creates(7, 0).size(), before + 2);
}

TEST_F(ConnTest, OnlyCameraInputsAreManaged)
{
    addCamera(8);
    addStream(8, 0, "TCP", kUrl);
    input(8)->type = INPUT_DEVICE_TYPE_MORVATINE;
    quietTicks(3);
    EXPECT_TRUE(creates(8, 0).empty());
}

TEST_F(ConnTest, StreamCountOfTheDevice)
{
    gDeviceInfo.num_stream = 1;
    addCamera(9);
    addStream(9, 0, "TCP", kUrl);
    input(9)->Stream[1] = input(9)->Stream[0];  // a sub stream the device does not have
    quietTicks(1);
    EXPECT_EQ(creates(9, 0).size(), 1u);
    EXPECT_TRUE(creates(9, 1).empty());
}

// ---- status report -------------------------------------------------------------

class StatusTest : public ConnTest {
protected:
    std::string background(int calls)
    {
        testing::internal::CaptureStdout();
        for (int i = 0; i < calls; i++) {
            feedpull_so_expandBackgroundTask();
            clockUs += 500000;
        }
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

int count(const std::string &s, const std::string &needle)
{
    int n = 0;
    for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1))
        n++;
    return n;
}

TEST_F(StatusTest, OncePerSecondWithTwoCallsPerSecond)
{
    addCamera(1);
    std::string out = background(9);  // 4.5 s
    // The first call only notes the second; then one report per new second.
    EXPECT_EQ(count(out, "EID         Main Type"), 4) << out;
    EXPECT_EQ(sentWith(FDPL_MAIN_UPDATE_CONNECT_STATUS).size(), 4u);
    EXPECT_EQ(sentWith(FDPL_MAIN_JSON_CONNECTION_STATUS).size(), 4u);
}

TEST_F(StatusTest, RowsJsonAndConnectionStatus)
{
    createStatus = CONNECT_STATUS_START;
    addCamera(1, "10.1.2.3");
    addStream(1, 0, "TCP", kUrl);
    addStream(1, 1, "Kolva", "http://10.1.2.3/live");
    addCamera(2, "10.1.2.4", 0);  // disabled: no row, no messages
    addCamera(3, "fe80::1:2", 1, 1, 1);
    quietTicks(1);
    std::string out = background(3);
    char row[256];
    snprintf(row, sizeof row, "%-12u%-14s%-18s%-14d%-14d%-14s%-18s%-14d%-14d%s\n", 1u, "RTSP(TCP)", "start", 25,
             1000, "Kolva", "start", 26, 1001, "10.1.2.3");
    EXPECT_NE(out.find(row), std::string::npos) << out;
    EXPECT_EQ(out.find("10.1.2.4"), std::string::npos) << out;
    snprintf(row, sizeof row, "%-12u%-14s%-18s%-14d%-14d%-14s%-18s%-14d%-14d%s\n", 3u, "RTSP()", "stop", 0, 0,
             "RTSP()", "stop", 0, 0, "fe80::1:2");
    EXPECT_NE(out.find(row), std::string::npos) << out;

    auto json = sentWith(FDPL_MAIN_JSON_CONNECTION_STATUS);
    ASSERT_GE(json.size(), 2u);
    EXPECT_EQ(json[0].dst, 1);
    EXPECT_EQ(json[0].payload,
              "{\"eid\":1,\"main_type\":\"RTSP(TCP)\",\"main_status\":\"start\",\"main_fps\":25,\"main_kbps\":1000,"
              "\"sub_type\":\"Kolva\",\"sub_status\":\"start\",\"sub_fps\":26,\"sub_kbps\":1001,\"ip\":\"10.1.2.3\"}");

    auto cs = sentWith(FDPL_MAIN_UPDATE_CONNECT_STATUS);
    ASSERT_GE(cs.size(), 2u);
    ASSERT_EQ(cs[0].payload.size(), sizeof(CONNECTION_STATUS));
    CONNECTION_STATUS c1, c3;
    memcpy(&c1, cs[0].payload.data(), sizeof c1);
    memcpy(&c3, cs[1].payload.data(), sizeof c3);
    EXPECT_EQ(c1.isConnect, 1);
    EXPECT_EQ(memcmp(c1.ipv4Address, "\x0a\x01\x02\x03", 4), 0);
    EXPECT_EQ(c3.isConnect, 0);
    EXPECT_EQ(memcmp(c3.ipv4Address, "\xfe\x80\x00\x00", 4), 0);
}

TEST_F(StatusTest, ConnectedIsTheLastPolledStream)
{
    createStatus = CONNECT_STATUS_START;
    addCamera(1);
    addStream(1, 0, "TCP", kUrl);  // main plays, the sub stream is not configured
    quietTicks(1);
    background(3);
    auto cs = sentWith(FDPL_MAIN_UPDATE_CONNECT_STATUS);
    ASSERT_EQ(cs.size(), 1u);
    CONNECTION_STATUS c;
    memcpy(&c, cs[0].payload.data(), sizeof c);
    EXPECT_EQ(c.isConnect, 0);
    // A device with one stream per camera: the main stream is the last one polled.
    sent.clear();
    gDeviceInfo.num_stream = 1;
    std::string out = background(2);
    cs = sentWith(FDPL_MAIN_UPDATE_CONNECT_STATUS);
    ASSERT_EQ(cs.size(), 1u);
    memcpy(&c, cs[0].payload.data(), sizeof c);
    EXPECT_EQ(c.isConnect, 1);
    // The stream the device lacks shows empty texts and zeros.
    auto json = sentWith(FDPL_MAIN_JSON_CONNECTION_STATUS);
    ASSERT_EQ(json.size(), 1u);
    EXPECT_NE(json[0].payload.find("\"sub_type\":\"\",\"sub_status\":\"\",\"sub_fps\":0,\"sub_kbps\":0"),
              std::string::npos)
        << json[0].payload;
}

TEST_F(StatusTest, StatusTexts)
{
    struct {
        int status;
        const char *text;
    } cases[] = {{0, "stop"},       {1, "start"},  {2, "need_auth"}, {3, "connecting"},
                 {4, "*error"},     {7, "unknown(7)"}, {-1, "unknown(-1)"}};
    for (auto &c : cases) {
        char buf[24];
        EXPECT_STREQ(feedpull_statusText(c.status, buf, sizeof buf), c.text);
    }
}

// The text is valid JSON with the ten members: jsmn in strict mode.
void expectValidStatusJson(const char *text, int len)
{
    jsmn_parser p;
    jsmntok_t tok[32];
    jsmn_init(&p);
    int n = jsmn_parse(&p, text, (size_t)len, tok, 32);
    ASSERT_EQ(n, 21) << std::string(text, (size_t)len);
    EXPECT_EQ(tok[0].type, JSMN_OBJECT);
    EXPECT_EQ(tok[0].size, 10);
    EXPECT_EQ(tok[0].end, len);
}

TEST_F(StatusTest, JsonCutToFitStaysValid)
{
    char out[FDPL_JSON_STATUS_MAX + 1];
    std::string longType(19, 'T');
    std::string quotes(19, '"');
    std::string ip(63, 'a');
    struct {
        const char *mainType, *subType, *ip;
    } cases[] = {
        {"RTSP(TCP)", "RTSP(UDP)", "10.0.0.1"},
        {longType.c_str(), longType.c_str(), ip.c_str()},
        {quotes.c_str(), "x\\y\n\x01\xff", ip.c_str()},
    };
    for (auto &c : cases) {
        int n = feedpull_jsonConnectionStatus(out, sizeof out, 4294967295u, c.mainType, "unknown(-2147483648)",
                                              -2147483647, -2147483647, c.subType, "connecting", -2147483647,
                                              -2147483647, c.ip);
        EXPECT_LE(n, FDPL_JSON_STATUS_MAX);
        EXPECT_EQ((int)strlen(out), n);
        expectValidStatusJson(out, n);
    }
    int n = feedpull_jsonConnectionStatus(out, sizeof out, 1, "a\"b", "start", 1, 2, "", "stop", 0, 0, "::1");
    EXPECT_EQ(std::string(out, (size_t)n),
              "{\"eid\":1,\"main_type\":\"a\\\"b\",\"main_status\":\"start\",\"main_fps\":1,\"main_kbps\":2,"
              "\"sub_type\":\"\",\"sub_status\":\"stop\",\"sub_fps\":0,\"sub_kbps\":0,\"ip\":\"::1\"}");
}

// ---- two-way audio ---------------------------------------------------------------

class TwaTest : public ConnTest {
protected:
    void audio(uint32_t eid, int bytes = 160)
    {
        std::string b((size_t)bytes, '\x55');
        feedpull_so_putAudioInputData(eid, b.data(), bytes);
    }
    std::vector<int32_t> acks()
    {
        std::vector<int32_t> out;
        for (auto &m : sentWith(FDPL_MAIN_TWO_WAY_AUDIO_ACK)) {
            int32_t v = 0;
            EXPECT_EQ(m.payload.size(), 4u);
            memcpy(&v, m.payload.data(), 4);
            out.push_back(v);
        }
        return out;
    }
    // One second: audio for eid (unless eid is 0), then the routine tick.
    void second(uint32_t eid)
    {
        clockUs += 1000000;
        if (eid)
            audio(eid);
        testing::internal::CaptureStdout();
        feedpull_so_expandRoutineTask();
        fflush(stdout);
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(TwaTest, UnknownInputAnsweredOncePerRetryPeriod)
{
    for (int i = 0; i < 40; i++)
        second(99);
    std::vector<int32_t> a = acks();
    // Ten answers one second apart, then one every 10 s.
    EXPECT_EQ(a.size(), 10u + 3u);
    for (int32_t v : a)
        EXPECT_EQ(v, TWA_ACK_NO_INPUT);
}

TEST_F(TwaTest, DisabledInputGetsMinusTwo)
{
    addCamera(3, "10.0.0.3", 0);
    second(3);
    EXPECT_EQ(acks(), (std::vector<int32_t>{TWA_ACK_DISABLED}));
}

TEST_F(TwaTest, SessionKindAudioAndIdleEnd)
{
    addCamera(1, "10.0.0.1", 1, 1, 0, "Brevantis", "QMO932");
    addStream(1, 0, "TCP", "rtsp://10.0.0.1:554/live/main");
    addCamera(2, "10.0.0.2");
    second(1);
    EXPECT_EQ(acks(), (std::vector<int32_t>{TWA_ACK_STARTED}));
    ASSERT_EQ(twaSessions.size(), 1u);
    FakeTwa *s = twaSessions[0];
    EXPECT_EQ(s->backchannel, 1) << "a known back-channel address uses the ONVIF back channel";
    EXPECT_EQ(s->eid, 1u);
    // Audio reaches the session only once it has started.
    audio(1);
    EXPECT_EQ(s->audioBytes, 0);
    s->status = CONNECT_STATUS_START;
    audio(1, 320);
    EXPECT_EQ(s->audioBytes, 320);
    // Six seconds without audio end the session.
    for (int i = 0; i < 5; i++)
        second(0);
    EXPECT_EQ(twaSessions.size(), 1u);
    second(0);
    EXPECT_TRUE(twaSessions.empty());
    EXPECT_EQ(twaEID, -1);
    // The other camera has no back channel: the HTTP uploader.
    second(2);
    ASSERT_EQ(twaSessions.size(), 1u);
    EXPECT_EQ(twaSessions[0]->backchannel, 0);
}

TEST_F(TwaTest, AudioForAnotherCameraSwitchesSessions)
{
    addCamera(1);
    addCamera(2);
    second(1);
    ASSERT_EQ(twaSessions.size(), 1u);
    EXPECT_EQ(twaSessions[0]->eid, 1u);
    clockUs += 1000000;
    audio(2);
    EXPECT_TRUE(twaSessions.empty()) << "audio for camera 2 ends camera 1's session";
    second(2);
    ASSERT_EQ(twaSessions.size(), 1u);
    EXPECT_EQ(twaSessions[0]->eid, 2u);
}

TEST_F(TwaTest, FailedSessionsAreRetriedAtOnceAndRefusalsReported)
{
    addCamera(1);
    twaCreateStatus = -1;
    second(1);
    second(1);
    EXPECT_EQ(acks(), (std::vector<int32_t>{TWA_ACK_NO_SESSION, TWA_ACK_NO_SESSION}));
    // A session that leaves START and CONNECTING is dropped and made again at once.
    twaCreateStatus = CONNECT_STATUS_CONNECTING;
    second(1);
    ASSERT_EQ(twaSessions.size(), 1u);
    twaSessions[0]->status = CONNECT_STATUS_STOP;
    second(1);
    ASSERT_EQ(twaSessions.size(), 1u);
    EXPECT_EQ(acks().size(), 4u);
}

}  // namespace
