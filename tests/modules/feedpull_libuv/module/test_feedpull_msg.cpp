// The stream ingest module's message handling: the camera and stream
// settings (lengths, bounds, %-decoding, the back-channel URL), the mends
// around clearing a record, the audio input message and the module record.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

#include "device_info.h"
#include "feedpull_fakes.h"
#include "feedpull_msg.h"
#include "log_capture.h"
#include "mod_feedpull.h"

namespace {

class MsgTest : public FakeFeedpull {
protected:
    // Dispatches one message as the framework does; returns what it printed.
    std::string handle(int msgID, const void *data, int len)
    {
        SIMPLE_BUS_MESSAGE_T h;
        h.srcModuleID = 1;
        h.dstModuleID = MODULE_FDPL;
        h.msgID = msgID;
        h.dataLen = len;
        h.chksum = vorxGenerateMsgChksum(&h);
        testing::internal::CaptureStdout();
        EXPECT_EQ(feedpull_messageHandler(h, const_cast<void *>(data)), 0);
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    static stSET_VIDEO_INPUT camera(uint32_t eid, const char *addr = "192.168.7.8")
    {
        stSET_VIDEO_INPUT r;
        memset(&r, 0, sizeof r);
        r.bEnabled = 1;
        r.bConnectCH = 1;
        inet_pton(AF_INET, addr, r.bAddress);
        r.wHttpPort = 8080;
        snprintf(r.cUsername, sizeof r.cUsername, "admin");
        snprintf(r.cPassword, sizeof r.cPassword, "topsecret");
        snprintf(r.cBrand, sizeof r.cBrand, "Brevantis");
        snprintf(r.cModel, sizeof r.cModel, "QMO932");
        r.dwEID = eid;
        return r;
    }

    static stSET_VIDEO_INPUT_STREAM stream(uint32_t eid, int no, const char *url, const char *type = "TCP")
    {
        stSET_VIDEO_INPUT_STREAM r;
        memset(&r, 0, sizeof r);
        r.wStreamNo = (uint16_t)no;
        r.bEnabled = 1;
        snprintf(r.cConnectType, sizeof r.cConnectType, "%s", type);
        memcpy(r.cURL, url, strlen(url) < sizeof r.cURL ? strlen(url) : sizeof r.cURL);
        r.dwEID = eid;
        return r;
    }
};

TEST_F(MsgTest, ModuleRecord)
{
    feedpull_setModuleRecord();
    EXPECT_STREQ(gModConf.moduleName, "FDPL");
    EXPECT_EQ(gModConf.moduleID, 32);
    EXPECT_EQ(gModConf.moduleInitialFunc, feedpull_init);
    EXPECT_EQ(gModConf.moduleRoutineTaskFunc, feedpull_routineTask);
    EXPECT_EQ(gModConf.moduleBackgroundTaskFunc, feedpull_backgroundTask);
    EXPECT_EQ(gModConf.moduleMessageHandlerFunc, feedpull_messageHandler);
    EXPECT_EQ(gModConf.moduleExceptionFunc, nullptr);
    EXPECT_EQ(gModConf.moduleSOFileName, nullptr);
    EXPECT_EQ(gModConf.mainTaskTVSec, 0);
    EXPECT_EQ(gModConf.mainTaskTVUsec, 500000);
    EXPECT_EQ(gModConf.routineTaskTVSec, 1);
    EXPECT_EQ(gModConf.routineTaskTVUsec, 0);
    EXPECT_EQ(gModConf.backgroundTaskTVSec, 0);
    EXPECT_EQ(gModConf.backgroundTaskTVUsec, 500000);
}

TEST_F(MsgTest, WrongLengthsAreRefusedAndChangeNothing)
{
    stSET_VIDEO_INPUT cam = camera(1);
    handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &cam, (int)sizeof cam);
    stSET_VIDEO_INPUT_STREAM st = stream(1, 0, "rtsp://192.168.7.8/a");
    handle(MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, &st, (int)sizeof st);
    DEVICE_SETTING_T before;
    memcpy(&before, input(1), sizeof before);

    char big[200];
    memset(big, 0, sizeof big);
    memcpy(big, &cam, sizeof cam);
    big[3] = 0;  // would disable the input if it were taken
    struct {
        int msgID, len;
        const char *line;
    } cases[] = {
        {MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, 155,
         "mod_so_FDPL_Cfg_OnSetVIConfig iLen!=SetVideoInput_t || pbData==NULL failed!!!,155\n"},
        {MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, 157,
         "mod_so_FDPL_Cfg_OnSetVIConfig iLen!=SetVideoInput_t || pbData==NULL failed!!!,157\n"},
        {MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, 0,
         "mod_so_FDPL_Cfg_OnSetVIConfig iLen!=SetVideoInput_t || pbData==NULL failed!!!,0\n"},
        {MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, 159,
         "mod_so_FDPL_Cfg_OnSetVIStreamConfig iLen!=SetVideoInputStream_t || pbData==NULL failed!!!,159\n"},
        {MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, 161,
         "mod_so_FDPL_Cfg_OnSetVIStreamConfig iLen!=SetVideoInputStream_t || pbData==NULL failed!!!,161\n"},
    };
    for (auto &c : cases) {
        std::string out = handle(c.msgID, c.len ? big : NULL, c.len);
        EXPECT_EQ(out, c.line);
        EXPECT_EQ(memcmp(&before, input(1), sizeof before), 0) << c.len;
    }
    EXPECT_EQ(mod_so_FDPL_Cfg_OnSetVIConfig(NULL, 156), -1);
    EXPECT_EQ(mod_so_FDPL_Cfg_OnSetVIStreamConfig(NULL, 160), -1);
    // A camera record with an unknown address version.
    cam.bIPVer = 2;
    EXPECT_EQ(handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &cam, (int)sizeof cam),
              "mod_so_FDPL_Cfg_OnSetVIConfig bIPVer invalid 2\n");
    EXPECT_EQ(memcmp(&before, input(1), sizeof before), 0);
}

TEST_F(MsgTest, CameraRecordCreatesTheInputWithStreamsOff)
{
    stSET_VIDEO_INPUT cam = camera(0x01020304);
    std::string out = handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &cam, (int)sizeof cam);
    EXPECT_EQ(out.find("topsecret"), std::string::npos);
    DEVICE_SETTING_T *in = input(0x01020304);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->type, INPUT_DEVICE_TYPE_IPCAM);
    EXPECT_EQ(in->enabled, 1);
    EXPECT_EQ(in->bConnectCH, 1);
    EXPECT_EQ(in->httpPort, 8080);
    EXPECT_EQ(in->ipAddrType, ADDR_TYPE_IPV4);
    EXPECT_STREQ(in->ipAddress, "192.168.7.8");
    EXPECT_STREQ(in->username, "admin");
    EXPECT_STREQ(in->password, "topsecret");
    EXPECT_STREQ(in->brand, "Brevantis");
    EXPECT_STREQ(in->backchannel_url, "");
    for (auto &s : in->Stream) {
        EXPECT_EQ(s.enabled, 0);
        EXPECT_EQ(s.client_info, nullptr);
    }
    // IPv6 text.
    stSET_VIDEO_INPUT v6 = camera(9);
    v6.bIPVer = 1;
    inet_pton(AF_INET6, "2001:db8::42", v6.bAddress);
    handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &v6, (int)sizeof v6);
    EXPECT_STREQ(input(9)->ipAddress, "2001:db8::42");
    EXPECT_EQ(input(9)->ipAddrType, ADDR_TYPE_IPV6);
}

TEST_F(MsgTest, FullTextFieldsAreCutAndTerminated)
{
    stSET_VIDEO_INPUT cam = camera(2);
    memset(cam.cUsername, 'u', sizeof cam.cUsername);
    memset(cam.cPassword, 'p', sizeof cam.cPassword);
    memset(cam.cBrand, 'b', sizeof cam.cBrand);
    memset(cam.cModel, 'm', sizeof cam.cModel);
    handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &cam, (int)sizeof cam);
    DEVICE_SETTING_T *in = input(2);
    EXPECT_EQ(std::string(in->username), std::string(31, 'u'));
    EXPECT_EQ(std::string(in->password), std::string(31, 'p'));
    EXPECT_EQ(std::string(in->brand), std::string(31, 'b'));
    EXPECT_EQ(std::string(in->model), std::string(31, 'm'));

    stSET_VIDEO_INPUT_STREAM st = stream(2, 1, "");
    memset(st.cConnectType, 'T', sizeof st.cConnectType);
    memset(st.cURL, 'a', sizeof st.cURL);
    handle(MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, &st, (int)sizeof st);
    EXPECT_EQ(std::string(in->Stream[1].connectType), std::string(19, 'T'));
    EXPECT_EQ(std::string(in->Stream[1].url), std::string(127, 'a'));
}

TEST_F(MsgTest, StreamSettings)
{
    stSET_VIDEO_INPUT cam = camera(3);
    snprintf(cam.cModel, sizeof cam.cModel, "IPC");
    handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &cam, (int)sizeof cam);
    struct {
        const char *url;
        int enabled;
        const char *stored;
    } cases[] = {
        {"rtsp://h/live/disable", 0, "rtsp://h/live/disable"},
        {"rtsp://h/live/disabled", 1, "rtsp://h/live/disabled"},
        {"rtsp://h/disable/main", 1, "rtsp://h/disable/main"},
        {"rtsp://h/%41%62+c", 1, "rtsp://h/Ab+c"},
        {"rtsp://h/live%2Fdisable", 0, "rtsp://h/live/disable"},
    };
    for (auto &c : cases) {
        stSET_VIDEO_INPUT_STREAM st = stream(3, 0, c.url, "UDP");
        handle(MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, &st, (int)sizeof st);
        EXPECT_EQ(input(3)->Stream[0].enabled, c.enabled) << c.url;
        EXPECT_STREQ(input(3)->Stream[0].url, c.stored) << c.url;
        EXPECT_STREQ(input(3)->Stream[0].connectType, "UDP");
    }
    // Stream index 2 is refused even when the device has three streams.
    gDeviceInfo.num_stream = 3;
    stSET_VIDEO_INPUT_STREAM st = stream(3, 2, "rtsp://h/x");
    std::string out = handle(MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, &st, (int)sizeof st);
    EXPECT_NE(out.find("mod_so_FDPL_Cfg_SetVIStreamConfig pVISCfg->wStreamNo out of range failed!!! 2\n"),
              std::string::npos)
        << out;
    EXPECT_STREQ(input(3)->Stream[0].url, "rtsp://h/live/disable");
    // No such input.
    st = stream(77, 0, "rtsp://h/x");
    out = handle(MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, &st, (int)sizeof st);
    EXPECT_NE(out.find("mod_so_FDPL_Cfg_SetVIStreamConfig can't find pvideoInSetting, it is NULL!!! dwEID=77\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(input(77), nullptr);
}

TEST_F(MsgTest, StreamSettingLinesMaskTheUrl)
{
    stSET_VIDEO_INPUT cam = camera(4);
    handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &cam, (int)sizeof cam);
    stSET_VIDEO_INPUT_STREAM st = stream(4, 1, "rtsp://admin:pa%24%24@192.168.7.8:554/ch1/sub");
    std::string out = handle(MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, &st, (int)sizeof st);
    EXPECT_EQ(out,
              "mod_so_FDPL_Cfg_OnSetVIStreamConfig...\n"
              "wInNo=0.\n"
              "wStreamNo=1.\n"
              "bEnabled=1.\n"
              "cConnectType=TCP.\n"
              "cURL=rtsp://***@192.168.7.8:554/ch1/sub.\n"
              "dwEID=4.\n"
              "Brand:Brevantis, Model:QMO932\n"
              "Backchannel url:rtsp://***@192.168.7.8:554/audioback/ch_00/type_g711u\n");
    EXPECT_STREQ(input(4)->Stream[1].url, "rtsp://admin:pa$$@192.168.7.8:554/ch1/sub");
    EXPECT_STREQ(input(4)->backchannel_url, "rtsp://admin:pa$$@192.168.7.8:554/audioback/ch_00/type_g711u");
}

TEST_F(MsgTest, UrlDecode)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"%41%62", "Ab"}, {"a+b", "a+b"}, {"%4G", "\x47"}, {"%4", "%4"}, {"%", "%"},
        {"x%2", "x%2"},   {"%zz", "\xfa"}, {"%%41", "T1"}, {"", ""},
    };
    for (auto &c : cases) {
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.in);
        urldecode(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    EXPECT_EQ(hextoi('a'), 10);
    EXPECT_EQ(hextoi('F'), 15);
    EXPECT_EQ(hextoi('7'), 7);
    EXPECT_EQ(hextoi('G'), 0x47);
}

TEST_F(MsgTest, BackchannelUrl)
{
    // Short path, long host: the derived URL grows past the field.
    std::string longPath = "rtsp://" + std::string(110, 'h') + "/x";
    struct {
        const char *brand, *model;
        std::string url;
        const char *want;
    } cases[] = {
        {"Brevantis", "QMO932", "rtsp://10.0.0.5:554/live/main", "rtsp://10.0.0.5:554/audioback/ch_00/type_g711u"},
        {"Brevantis", "QJB932", "http://u:p@cam:80/a?b=c", "http://u:p@cam:80/audioback/ch_00/type_g711u"},
        {"Brevantis", "QIR932M", "rtsp://10.0.0.5:554", "rtsp://10.0.0.5:554"},
        {"Brevantis", "QMO932M", "10.0.0.5/x", "10.0.0.5/audioback/ch_00/type_g711u"},
        {"Brevantis", "QMO9321", "rtsp://10.0.0.5/live", ""},
        {"Brevantis", "qmo932", "rtsp://10.0.0.5/live", ""},
        {"Other", "QMO932", "rtsp://10.0.0.5/live", ""},
        {"Brevantis", "QMO932", "rtsp://h:554/" + std::string(100, 'x'),
         "rtsp://h:554/audioback/ch_00/type_g711u"},
    };
    for (auto &c : cases) {
        stSET_VIDEO_INPUT cam = camera(5);
        snprintf(cam.cBrand, sizeof cam.cBrand, "%s", c.brand);
        snprintf(cam.cModel, sizeof cam.cModel, "%s", c.model);
        handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &cam, (int)sizeof cam);
        stSET_VIDEO_INPUT_STREAM st = stream(5, 0, c.url.c_str());
        handle(MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, &st, (int)sizeof st);
        EXPECT_STREQ(input(5)->backchannel_url, c.want) << c.brand << " " << c.model << " " << c.url;
    }
    // A derived URL that would not fit keeps the earlier setting, never a cut one.
    DEVICE_SETTING_T *in = input(5);
    snprintf(in->backchannel_url, sizeof in->backchannel_url, "rtsp://earlier/");
    testing::internal::CaptureStdout();
    EXPECT_EQ(feedpull_deriveBackchannelUrl(in, longPath.c_str()), 0);
    fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Backchannel url too long"), std::string::npos);
    EXPECT_STREQ(in->backchannel_url, "rtsp://earlier/");
}

// Clearing an input's record stops its clients first, enabled or not, so no
// client record is lost and no session keeps running for a disabled input.
TEST_F(MsgTest, ClearingARecordStopsItsClients)
{
    for (int enabled : {1, 0}) {
        createStatus = CONNECT_STATUS_START;
        stSET_VIDEO_INPUT cam = camera(6);
        handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &cam, (int)sizeof cam);
        stSET_VIDEO_INPUT_STREAM m = stream(6, 0, "rtsp://h/main");
        stSET_VIDEO_INPUT_STREAM s = stream(6, 1, "http://h/sub", "Kolva");
        handle(MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, &m, (int)sizeof m);
        handle(MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, &s, (int)sizeof s);
        testing::internal::CaptureStdout();
        tick();
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(liveClients(), 2);
        input(6)->enabled = enabled;  // a disabled input whose clients the next tick would stop
        cam.bEnabled = 0;
        handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &cam, (int)sizeof cam);
        EXPECT_EQ(liveClients(), 0) << "enabled " << enabled;
    }
}

// A stream setting stops that stream's client by its old kind before the new
// connect type is stored, also on a disabled input.
TEST_F(MsgTest, StreamSettingStopsTheClientByItsOldKind)
{
    createStatus = CONNECT_STATUS_STOP;  // a session that ended: its record stays
    stSET_VIDEO_INPUT cam = camera(7);
    handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &cam, (int)sizeof cam);
    stSET_VIDEO_INPUT_STREAM s = stream(7, 0, "http://h/live", "Kolva");
    handle(MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, &s, (int)sizeof s);
    testing::internal::CaptureStdout();
    tick();
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(client(7, 0), nullptr);
    EXPECT_EQ(client(7, 0)->kind, 1);
    input(7)->enabled = 0;
    s = stream(7, 0, "rtsp://h/live", "TCP");
    handle(MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG, &s, (int)sizeof s);
    EXPECT_EQ(client(7, 0), nullptr);
    EXPECT_EQ(liveClients(), 0);
}

TEST_F(MsgTest, AudioInput)
{
    stSET_VIDEO_INPUT cam = camera(8);
    handle(MAIN_FDPL_SET_VIDEO_INPUT_CONFIG, &cam, (int)sizeof cam);
    unsigned char msg[8 + 160];
    memset(msg, 0x7f, sizeof msg);
    TWO_WAY_AUDIO_DATA head = {8, TWO_WAY_AUDIO_CODEC, {0, 0, 0}};
    memcpy(msg, &head, sizeof head);
    // Too short, or another codec: dropped, nothing remembered.
    handle(MAIN_FDPL_AUDIO_INPUT, msg, 7);
    EXPECT_EQ(countCapturedLogs("MAIN_FDPL_AUDIO_INPUT with 7 bytes refused"), 1);
    EXPECT_EQ(twaEID, -1);
    msg[4] = 4;
    handle(MAIN_FDPL_AUDIO_INPUT, msg, (int)sizeof msg);
    EXPECT_EQ(twaEID, -1);
    msg[4] = TWO_WAY_AUDIO_CODEC;
    handle(MAIN_FDPL_AUDIO_INPUT, msg, 8);  // the head alone: no audio bytes, but audio keeps arriving
    EXPECT_EQ(twaEID, 8);
    EXPECT_EQ(twa_Last_audio_data, now());
}

TEST_F(MsgTest, AliveQueryWithPayloadIsRefused)
{
    int32_t junk = 5;
    handle(MAIN_FDPL_ALIVE_QUERY, &junk, 4);
    EXPECT_EQ(countCapturedLogs("MAIN_FDPL_ALIVE_QUERY with 4 payload bytes refused"), 1);
    handle(MAIN_FDPL_ALIVE_QUERY, NULL, 0);
    EXPECT_EQ(countCapturedLogs("ALive Query\n"), 1);
}

TEST_F(MsgTest, OtherIdsAreIgnored)
{
    stSET_VIDEO_INPUT cam = camera(10);
    for (int id : {MAIN_FDPL_SET_DVR_VIDEO_INPUT_CONFIG, MAIN_FDPL_GET_CONNECT_STATUS, 0x12101, 0x2100}) {
        handle(id, &cam, (int)sizeof cam);
        EXPECT_EQ(input(10), nullptr) << id;
    }
}

}  // namespace
