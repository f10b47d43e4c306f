// The stand-in's scenario file: the records each directive builds and the
// errors that stop a bad file.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

#include "feedpull_msg.h"
#include "nvc_api_type.h"
#include "nvc_discovery.h"
#include "nvc_msg.h"
#include "ptz_cmd.h"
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

// The module-11 directives: each request at its record's exact size, filled
// from the camera line of its eid.
TEST(StandinScenario, CameraControlRequests)
{
    StandinScenario sc = parseOk(
        "camera eid=4 address=10.1.2.3 user=admin password=\"pw 1\" model=QOT5936_R57 http_port=81 input=6\n"
        "nvc_stream_uri eid=4\n"
        "nvc_stream_uri eid=4 ext=1\n"
        "nvc_video_options eid=4\n"
        "nvc_video_options eid=4 ext=1\n"
        "nvc_video_configs eid=4\n"
        "nvc_video_configs eid=4 ext=1\n"
        "nvc_color_configs eid=4\n"
        "nvc_audio_configs eid=4\n"
        "nvc_set_color eid=4 brightness=10 saturation=20 contrast=30 sharpness=40 hue=5\n"
        "nvc_set_video eid=4 s0=0,25,1920,1080,3 s1=1,0,640,480,2\n"
        "nvc_set_video eid=4 ext=1 s0=0,25,1920,1080,3,50,4096 s3=2,5,320,240,1\n"
        "nvc_set_video eid=4 ext=1 profiles=5\n"
        "nvc_ptz eid=4 cmd=21 speed=200 param=7\n"
        "nvc_motion eid=4 x1=1 y1=2 x2=20 y2=10 sensitivity=3 target=9\n"
        "nvc_discovery\n");
    struct {
        int msgID;
        size_t len;
    } want[] = {
        {MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, 156},
        {MAIN_NVC_MEDIA_GET_STREAM_URI, 156},        {MAIN_NVC_MEDIA_GET_STREAM_URI_EXT, 156},
        {MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS, 2644},    {MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS_EXT, 3764},
        {MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS, 112},     {MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS_EXT, 1956},
        {MAIN_NVC_MEDIA_GET_COLOR_CONFIGS, 84},      {MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS, 76},
        {MAIN_NVC_MEDIA_SET_COLOR_CONFIGS, 84},      {MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS, 112},
        {MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS_EXT, 1956}, {MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS_EXT, 1956},
        {MAIN_NVC_PTZ_ACTION, 336},                  {MAIN_NVC_SET_MOTION_DETECTION, 284},
        {MAIN_NVC_DISCOVERY, 0},
    };
    ASSERT_EQ(sc.messages.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < sc.messages.size(); i++) {
        EXPECT_EQ(sc.messages[i].dst, i == 0 ? 32 : 11) << i;
        EXPECT_EQ(sc.messages[i].msgID, want[i].msgID) << i;
        EXPECT_EQ(sc.messages[i].payload.size(), want[i].len) << i;
        EXPECT_EQ(sc.messages[i].what.find("pw 1"), std::string::npos) << sc.messages[i].what;
        EXPECT_EQ(sc.messages[i].what.find("admin"), std::string::npos) << sc.messages[i].what;
    }
    // Module 11 gets the camera line too, when it asks.
    ASSERT_EQ(sc.nvcCameras.size(), 1u);
    EXPECT_EQ(sc.nvcCameras[0].dst, 11);
    EXPECT_EQ(sc.nvcCameras[0].msgID, MAIN_NVC_SET_VIDEO_INPUT_CONFIG);
    EXPECT_EQ(sc.nvcCameras[0].payload, sc.messages[0].payload);
    EXPECT_EQ(sc.messages[1].payload, sc.messages[0].payload);
    EXPECT_EQ(std::string((const char *)sc.messages[3].payload.data()), "10.1.2.3");

    qzv_VideoCollorConfigs col = recordOf<qzv_VideoCollorConfigs>(sc.messages[9]);
    EXPECT_STREQ(col.ip, "10.1.2.3");
    EXPECT_EQ(col.iBrightness, 10);
    EXPECT_EQ(col.iColorSaturation, 20);
    EXPECT_EQ(col.iContrastenum, 30);
    EXPECT_EQ(col.iSharpness, 40);
    EXPECT_EQ(col.iHue, 5);
    VIDEO_STREAM_MSG_ENC v = recordOf<VIDEO_STREAM_MSG_ENC>(sc.messages[10]);
    EXPECT_EQ(v.CodeEnc[0].fps, 25);
    EXPECT_EQ(v.CodeEnc[0].resWidth, 1920u);
    EXPECT_EQ(v.CodeEnc[0].qlt, 3);
    EXPECT_EQ(v.CodeEnc[1].type, 1);
    EXPECT_EQ(v.CodeEnc[1].fps, 0);
    EXPECT_EQ(v.CodeEnc[2].fps, 0);
    VIDEO_STREAM_MSG_ENC_EXT x = recordOf<VIDEO_STREAM_MSG_ENC_EXT>(sc.messages[11]);
    EXPECT_EQ(x.iSize, 4) << "the streams given, s0 to s3";
    EXPECT_EQ(x.CodeEnc[0].govlength, 50u);
    EXPECT_EQ(x.CodeEnc[0].bitrate, 4096u);
    EXPECT_EQ(x.CodeEnc[3].type, 2);
    EXPECT_EQ(x.CodeEnc[3].resHeight, 240u);
    EXPECT_EQ(recordOf<VIDEO_STREAM_MSG_ENC_EXT>(sc.messages[12]).iSize, 5);
    PTZ_CMD p = recordOf<PTZ_CMD>(sc.messages[13]);
    EXPECT_EQ(p.cmdID, PTZ_CMD_GOTO_PRESET);
    EXPECT_EQ(p.speed, 200);
    EXPECT_EQ(p.param, 7);
    EXPECT_EQ(p.channel, 6);
    EXPECT_EQ(p.httpPort, 81);
    EXPECT_STREQ(p.username, "admin");
    EXPECT_STREQ(p.password, "pw 1");
    EXPECT_STREQ(p.ip, "10.1.2.3");
    EXPECT_EQ(std::string(p.cModel, 11), "QOT5936_R57");
    MOTION_SETTING m = recordOf<MOTION_SETTING>(sc.messages[14]);
    EXPECT_EQ(m.HttpPort, 81);
    EXPECT_STREQ(m.password, "pw 1");
    EXPECT_STREQ(m.model, "QOT5936_R57");
    EXPECT_EQ(m.sensitivity, 3);
    EXPECT_EQ(m.targetSize, 9);
    EXPECT_EQ(m.pointX1, 1);
    EXPECT_EQ(m.pointY2, 10);
}

TEST(StandinScenario, CameraControlErrors)
{
    struct {
        const char *text;
        const char *err;
    } cases[] = {
        {"nvc_stream_uri eid=1\n", "line 1: no camera line with eid 1 before this one"},
        {"camera eid=1 address=1.2.3.4\nnvc_stream_uri eid=2\n", "line 2: no camera line with eid 2 before this one"},
        {"camera eid=1 address=1.2.3.4\nnvc_stream_uri\n", "line 2: missing eid"},
        {"camera eid=1 address=1.2.3.4\nnvc_color_configs eid=1 ext=1\n", "line 2: unknown key ext"},
        {"camera eid=1 address=1.2.3.4\nnvc_set_color eid=1 brightness=101\n", "line 2: bad number for brightness: 101"},
        {"camera eid=1 address=1.2.3.4\nnvc_set_video eid=1 s3=0,25,1,1,1\n", "line 2: s3 needs ext=1"},
        {"camera eid=1 address=1.2.3.4\nnvc_set_video eid=1 s0=0,25,1,1\n",
         "line 2: a stream setting is TYPE,FPS,WIDTH,HEIGHT,QUALITY[,GOV,BITRATE]: 0,25,1,1"},
        {"camera eid=1 address=1.2.3.4\nnvc_set_video eid=1 s0=0,256,1,1,1\n",
         "line 2: bad number in the stream setting 0,256,1,1,1"},
        {"camera eid=1 address=1.2.3.4\nnvc_set_video eid=1 profiles=2\n", "line 2: unknown key profiles"},
        {"camera eid=1 address=1.2.3.4\nnvc_ptz eid=1\n", "line 2: missing cmd"},
        {"camera eid=1 address=1.2.3.4\nnvc_ptz eid=1 cmd=2 speed=256\n", "line 2: bad number for speed: 256"},
        {"camera eid=1 address=1.2.3.4\nnvc_motion eid=1 x1=0 y1=0 x2=1\n", "line 2: missing y2"},
        {"nvc_discovery now=1\n", "line 1: unknown key now"},
    };
    for (auto &c : cases) {
        StandinScenario sc;
        std::string err;
        EXPECT_EQ(standin_parse(c.text, strlen(c.text), &sc, &err), -1) << c.text;
        EXPECT_EQ(err, c.err) << c.text;
    }
}

// The stand-in's lines for what module 11 sends: names, fields, masked
// stream addresses, text fields read with at most their width.
TEST(StandinScenario, CameraControlReplyLines)
{
    CAMERA_URI_INFO u = {};
    u.iCamID = 3;
    u.iSize = 2;
    strcpy(u.CamURI[0].RTSP_URI, "rtsp://admin:Secret@10.0.0.5:554/main");
    strcpy(u.CamURI[1].RTSP_URI, "rtsp://10.0.0.5:554/sub");
    std::string line = standin_describeNvc(NVC_MAIN_GET_STREAM_URI_ACK, (const uint8_t *)&u, (int)sizeof u);
    EXPECT_EQ(line, " NVC_MAIN_GET_STREAM_URI_ACK cam 3 count 2 [0] rtsp://***@10.0.0.5:554/main"
                    " [1] rtsp://10.0.0.5:554/sub");
    EXPECT_EQ(standin_describeNvc(NVC_MAIN_GET_STREAM_URI_ACK, NULL, 0), " NVC_MAIN_GET_STREAM_URI_ACK (no payload)");

    CAMERA_URI_INFO_EXT e = {};
    e.iSize = 4;
    strcpy(e.ProfileNames[0], "p1");
    strcpy(e.ProfileNames[3], "p4");
    strcpy(e.CamURI[0].RTSP_URI, "rtsp://u:pw@10.0.0.5/1");
    line = standin_describeNvc(NVC_MAIN_GET_STREAM_URI_EXT_ACK, (const uint8_t *)&e, 776);
    EXPECT_EQ(line, " NVC_MAIN_GET_STREAM_URI_EXT_ACK cam 0 count 4 [0] p1 rtsp://***@10.0.0.5/1 [3] p4 ");

    qzv_discovery_info d;
    memset(&d, 'x', sizeof d);
    d.HttpPort = 8080;
    line = standin_describeNvc(NVC_MAIN_DISCOVERY_ACK, (const uint8_t *)&d, (int)sizeof d);
    EXPECT_NE(line.find(" port 8080 mac " + std::string(20, 'x')), std::string::npos) << line;
    EXPECT_NE(line.find(" id " + std::string(64, 'x') + " model"), std::string::npos) << line;

    VIDEO_STREAM_MSG_ENC v = {};
    memset(v.ip, '1', sizeof v.ip);
    v.CodeEnc[0].fps = 25, v.CodeEnc[0].resWidth = 1920, v.CodeEnc[0].resHeight = 1080;
    line = standin_describeNvc(NVC_MAIN_GET_VIDEO_CONFIGS_ACK, (const uint8_t *)&v, (int)sizeof v);
    EXPECT_EQ(line.rfind(" NVC_MAIN_GET_VIDEO_CONFIGS_ACK ip " + std::string(64, '1') + " [0] type 0 1920x1080 fps 25", 0),
              0u)
        << line;
    int32_t hundred = 100;
    EXPECT_EQ(standin_describeNvc(NVC_MAIN_DISCOVERY_PROCESS_ACK, (const uint8_t *)&hundred, 4),
              " NVC_MAIN_DISCOVERY_PROCESS_ACK 100");
    EXPECT_EQ(standin_describeNvc(NVC_MAIN_GET_COLOR_CONFIGS_ACK, (const uint8_t *)&hundred, 4),
              " NVC_MAIN_GET_COLOR_CONFIGS_ACK (4 bytes)");
    EXPECT_EQ(standin_describeNvc(0x7E00, NULL, 0), "");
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
