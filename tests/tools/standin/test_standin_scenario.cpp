// The stand-in's scenario file: the records each directive builds and the
// errors that stop a bad file.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

#include "feedpull_msg.h"
#include "standin_scenario.h"

namespace {

StandinScenario parseOk(const std::string &text)
{
    StandinScenario sc;
    std::string err;
    EXPECT_EQ(standin_parse(text.data(), text.size(), &sc, &err), 0) << err << "\n" << text;
    return sc;
}

template <typename T>
T recordOf(const StandinMessage &m)
{
    T r;
    EXPECT_EQ(m.payload.size(), sizeof r);
    memcpy(&r, m.payload.data(), sizeof r < m.payload.size() ? sizeof r : m.payload.size());
    return r;
}

TEST(StandinScenario, Camera)
{
    StandinScenario sc = parseOk(
        "# a comment\n"
        "\n"
        "camera eid=0x10 address=10.1.2.3 user=admin password=\"a \\\"b\\\\ c\" brand=Brevantis model=QMO932 "
        "http_port=8080 input=3 connect=0\r\n"
        "   camera eid=2 address=2001:db8::1 enabled=0\n");
    ASSERT_EQ(sc.messages.size(), 2u);
    const StandinMessage &m = sc.messages[0];
    EXPECT_EQ(m.dst, 32);
    EXPECT_EQ(m.msgID, MAIN_FDPL_SET_VIDEO_INPUT_CONFIG);
    stSET_VIDEO_INPUT r = recordOf<stSET_VIDEO_INPUT>(m);
    EXPECT_EQ(r.dwEID, 16u);
    EXPECT_EQ(r.bEnabled, 1);
    EXPECT_EQ(r.bConnectCH, 0);
    EXPECT_EQ(r.bIPVer, 0);
    EXPECT_EQ(memcmp(r.bAddress, "\x0a\x01\x02\x03", 4), 0);
    EXPECT_STREQ(r.cUsername, "admin");
    EXPECT_STREQ(r.cPassword, "a \"b\\ c");
    EXPECT_STREQ(r.cBrand, "Brevantis");
    EXPECT_EQ(r.wHttpPort, 8080);
    EXPECT_EQ(r.wInNo, 3);
    // The log text has neither the user name nor the password.
    EXPECT_EQ(m.what.find("admin"), std::string::npos) << m.what;
    EXPECT_EQ(m.what.find("a \"b"), std::string::npos) << m.what;
    EXPECT_NE(m.what.find("credentials set"), std::string::npos) << m.what;

    stSET_VIDEO_INPUT r6 = recordOf<stSET_VIDEO_INPUT>(sc.messages[1]);
    unsigned char want[16];
    inet_pton(AF_INET6, "2001:db8::1", want);
    EXPECT_EQ(r6.bIPVer, 1);
    EXPECT_EQ(memcmp(r6.bAddress, want, 16), 0);
    EXPECT_EQ(r6.bEnabled, 0);
    EXPECT_EQ(r6.wHttpPort, 80);
}

TEST(StandinScenario, StreamAndServer)
{
    StandinScenario sc = parseOk(
        "liveserve port=8554\n"
        "stream_status eid=7 stream=1 enable=0\n"
        "stream eid=7 stream=1 url=rtsp://u:pw@10.0.0.1/live%20x type=Kolva enabled=0\n"
        "stream eid=7 stream=0 url=rtsp://10.0.0.1/main\n");
    ASSERT_EQ(sc.messages.size(), 4u);
    EXPECT_EQ(sc.messages[0].dst, 8);
    EXPECT_EQ(sc.messages[0].msgID, 0x3001);
    EXPECT_EQ(recordOf<int32_t>(sc.messages[0]), 8554);
    RTSP_STREAM_STATUS st = recordOf<RTSP_STREAM_STATUS>(sc.messages[1]);
    EXPECT_EQ(sc.messages[1].msgID, 0x3003);
    EXPECT_EQ(st.enable, 0);
    EXPECT_EQ(st.eid, 7);
    EXPECT_EQ(st.stream, 1);
    stSET_VIDEO_INPUT_STREAM s = recordOf<stSET_VIDEO_INPUT_STREAM>(sc.messages[2]);
    EXPECT_EQ(sc.messages[2].msgID, MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG);
    EXPECT_EQ(s.wStreamNo, 1);
    EXPECT_EQ(s.bEnabled, 0);
    EXPECT_STREQ(s.cConnectType, "Kolva");
    EXPECT_STREQ(s.cURL, "rtsp://u:pw@10.0.0.1/live%20x");
    EXPECT_EQ(sc.messages[2].what.find("pw"), std::string::npos) << sc.messages[2].what;
    s = recordOf<stSET_VIDEO_INPUT_STREAM>(sc.messages[3]);
    EXPECT_STREQ(s.cConnectType, "TCP");
    EXPECT_EQ(s.bEnabled, 1);
    // A URL that fills the whole field is sent without a NUL, as MODULE_MAIN may.
    sc = parseOk("stream eid=1 stream=0 url=" + std::string(128, 'a') + "\n");
    s = recordOf<stSET_VIDEO_INPUT_STREAM>(sc.messages[0]);
    EXPECT_EQ(std::string(s.cURL, sizeof s.cURL), std::string(128, 'a'));
}

TEST(StandinScenario, SendAndRoutes)
{
    StandinScenario sc = parseOk(
        "send module=8 msg=0x3005 text=\"[{\\\"username\\\":\\\"a\\\"}]\"\n"
        "send module=8 msg=0x3002 int=554\n"
        "send module=32 msg=0x2101 hex=00ff10\n"
        "send module=20 msg=0x2101\n"
        "route from=32 msg=0x104 to=40 as=0x104\n");
    ASSERT_EQ(sc.messages.size(), 4u);
    EXPECT_EQ(std::string(sc.messages[0].payload.begin(), sc.messages[0].payload.end()), "[{\"username\":\"a\"}]");
    EXPECT_EQ(sc.messages[0].what, "message (18 bytes)");
    EXPECT_EQ(recordOf<int32_t>(sc.messages[1]), 554);
    EXPECT_EQ(sc.messages[2].payload, (std::vector<uint8_t>{0x00, 0xff, 0x10}));
    EXPECT_TRUE(sc.messages[3].payload.empty());
    size_t builtIn = standin_defaultRoutes().size();
    ASSERT_EQ(sc.routes.size(), builtIn + 1);
    EXPECT_EQ(sc.routes.back().src, 32);
    EXPECT_EQ(sc.routes.back().msgID, 0x104);
    EXPECT_EQ(sc.routes.back().dst, 40);

    sc = parseOk("noroutes\nroute from=1 msg=2 to=3 as=4\n");
    ASSERT_EQ(sc.routes.size(), 1u);
    EXPECT_EQ(sc.routes[0].newID, 4);
}

TEST(StandinScenario, BuiltInRoutes)
{
    struct {
        int src, msgID, dst, newID;
    } want[] = {
        {32, 2, 8, 0x2003},       {32, 3, 8, 0x2004},       {32, 0x303, 8, 0x3003}, {32, 6, 11, 0x0803},
        {20, 0x4001, 8, 0x9001},  {20, 0x4001, 11, 0x4001}, {20, 0x4001, 32, 0x4001},
        {32, 0x4001, 20, 0x4001}, {8, 0x9001, 20, 0x4001},  {11, 0x9001, 20, 0x4001},
    };
    const auto &routes = standin_defaultRoutes();
    for (auto &w : want) {
        bool found = false;
        for (auto &r : routes)
            found = found || (r.src == w.src && r.msgID == w.msgID && r.dst == w.dst && r.newID == w.newID);
        EXPECT_TRUE(found) << w.src << ":" << w.msgID << " -> " << w.dst << ":" << w.newID;
    }
}

TEST(StandinScenario, Errors)
{
    struct {
        const char *text;
        const char *err;
    } cases[] = {
        {"cameras eid=1 address=1.2.3.4\n", "line 1: unknown directive cameras"},
        {"\ncamera eid=1\n", "line 2: missing address"},
        {"camera eid=1 address=1.2.3.4 colour=red\n", "line 1: unknown key colour"},
        {"camera eid=1 address=host.example\n", "line 1: address is not an IPv4 or IPv6 address: host.example"},
        {"camera eid=1 address=1.2.3.4 eid=2\n", "line 1: key eid given twice"},
        {"camera eid=-1 address=1.2.3.4\n", "line 1: bad number for eid: -1"},
        {"camera eid=1x address=1.2.3.4\n", "line 1: bad number for eid: 1x"},
        {"camera eid=1 address=1.2.3.4 password=\"abc\n", "line 1: unterminated quote in the value of password"},
        {"camera eid=1 address=1.2.3.4 password=\"a\\nb\"\n", "line 1: bad escape in the value of password"},
        {"camera eid=1 address=1.2.3.4 user=abcdefghijabcdefghijabcdefghijabc\n",
         "line 1: user longer than 32 characters"},
        {"camera eid=1 address=1.2.3.4 lonely\n", "line 1: expected key=value"},
        {"stream_status eid=1 stream=2\n", "line 1: bad number for stream: 2"},
        {"liveserve port=65536\n", "line 1: bad number for port: 65536"},
        {"send module=1 msg=2 text=a int=3\n", "line 1: give at most one of text, hex and int"},
        {"send module=1 msg=2 hex=abc\n", "line 1: hex needs an even number of digits"},
        {"send module=1 msg=2 hex=zz\n", "line 1: bad hex digit"},
        {"route from=1 msg=2 to=3\n", "line 1: missing as"},
        {"noroutes now=1\n", "line 1: unknown key now"},
    };
    for (auto &c : cases) {
        StandinScenario sc;
        std::string err;
        EXPECT_EQ(standin_parse(c.text, strlen(c.text), &sc, &err), -1) << c.text;
        EXPECT_EQ(err, c.err) << c.text;
    }
    StandinScenario sc;
    std::string err;
    EXPECT_EQ(standin_load("/nonexistent/scenario", &sc, &err), -1);
    EXPECT_NE(err.find("cannot read /nonexistent/scenario"), std::string::npos) << err;
}

TEST(StandinScenario, ExampleFileParses)
{
    StandinScenario sc;
    std::string err;
    std::string path = std::string(getenv("ZUR_SOURCE_DIR") ? getenv("ZUR_SOURCE_DIR") : ".") +
                       "/src/tools/standin/scenario.example";
    ASSERT_EQ(standin_load(path.c_str(), &sc, &err), 0) << err;
    EXPECT_EQ(sc.messages.size(), 6u);
}

}  // namespace
