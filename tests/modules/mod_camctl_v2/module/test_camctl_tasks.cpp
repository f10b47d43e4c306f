// The handler and the background dispatcher in one process, with the camera
// API replaced by the harness's fake: what each task asks of the API, what
// it answers, its silences, the pool blocks, the log lines.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "camctl_harness.h"
#include "log_capture.h"
#include "onvif_fixture.h"
#include "psia_test_util.h"

namespace {

const char kIp[] = "127.0.0.2";

// Builds a request in which only the address is set. It serves any plain record with a character
// array named ip; zeroing the whole record also clears its padding.
template <typename T>
T zeroWithIp(const char *ip = kIp)
{
    T r;
    memset(&r, 0, sizeof r);
    camctl_fill(r.ip, sizeof r.ip, ip);
    return r;
}

// Reduces the replies to their message numbers, so that one comparison catches a missing, an extra
// and a misplaced reply.
std::vector<int> ids(const std::vector<BusMsg> &msgs)
{
    std::vector<int> out;
    for (auto &m : msgs)
        out.push_back(m.msgID);
    return out;
}

// Reads a payload as a record whatever its length: a short one leaves the rest zero, a long one is
// cut. A test that cares about the length must check it separately.
template <typename T>
T payloadAs(const BusMsg &m)
{
    T r;
    memset(&r, 0, sizeof r);
    memcpy(&r, m.payload.data(), std::min(sizeof r, m.payload.size()));
    return r;
}

// Runs the handler and the dispatcher one after the other on the test's thread: handle() queues,
// drain() works the queue off, sent() hands over the replies.
class Tasks : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearCapturedLogs();
        mark_ = CamctlHarness::poolMark();
    }
    void TearDown() override
    {
        // Commands still waiting hold their pool blocks, so the queue must be emptied before the
        // mark is compared.
        h_.drain();
        EXPECT_EQ(CamctlHarness::poolMark(), mark_) << "a command's block was not released";
    }
    // Registers a camera the way MODULE_MAIN does, then throws away the replies and API calls this
    // caused, so the counts in a test begin with its own request.
    void configure(const stSET_VIDEO_INPUT &cam)
    {
        h_.handleRecord(MAIN_NVC_SET_VIDEO_INPUT_CONFIG, cam);
        h_.sent();
        gFake.calls.clear();
    }
    // Runs the queue and returns what the module sent.
    std::vector<BusMsg> run()
    {
        h_.drain();
        return h_.sent();
    }
    CamctlHarness h_;
    int mark_ = 0;
};

TEST_F(Tasks, StreamUriTakesPort2000ForTheListedModelsOnTask0Only)
{
    // This request brings its own address, credentials and camera number, so no configuration
    // comes first.
    stSET_VIDEO_INPUT cam = CamctlHarness::camera(kIp, "admin", "secret", "QOT5936_R57", 80, 7);
    h_.handleRecord(MAIN_NVC_MEDIA_GET_STREAM_URI, cam);
    auto out = run();
    ASSERT_EQ(ids(out), std::vector<int>{NVC_MAIN_GET_STREAM_URI_ACK});
    ASSERT_EQ(out[0].payload.size(), 776u);
    CAMERA_URI_INFO u = payloadAs<CAMERA_URI_INFO>(out[0]);
    EXPECT_EQ(u.iCamID, 7);
    EXPECT_STREQ(u.CamURI[0].RTSP_URI, "rtsp://127.0.0.2/main");
    // The probe counts as well: each call for this model must go to port 2000 although the request
    // says 80.
    for (auto &c : gFake.calls)
        EXPECT_EQ(c.cam.HttpPort, 2000) << c.fn;
    EXPECT_STREQ(gFake.calls.at(0).cam.password, "secret");
    EXPECT_EQ(gFake.calls.at(0).cam.iCamID, 7);

    gFake.calls.clear();
    h_.handleRecord(MAIN_NVC_MEDIA_GET_STREAM_URI_EXT, cam);
    out = run();
    ASSERT_EQ(ids(out), std::vector<int>{NVC_MAIN_GET_STREAM_URI_EXT_ACK});
    ASSERT_EQ(out[0].payload.size(), 776u) << "the EXT acknowledgement carries 776 of the record's 1288 bytes";
    // Only the first 776 bytes arrive. The rest of the larger record stays zero, and the fields
    // checked below lie within the part that was sent.
    CAMERA_URI_INFO_EXT e;
    memset(&e, 0, sizeof e);
    memcpy(&e, out[0].payload.data(), 776);
    EXPECT_EQ(e.iSize, 4);
    EXPECT_STREQ(e.ProfileNames[3], "profile_4");
    EXPECT_STREQ(e.CamURI[1].RTSP_URI, "rtsp://127.0.0.2/p2");
    EXPECT_EQ(e.CamURI[2].RTSP_URI[0], 0);
    // The same camera, but the EXT task does not replace the port.
    for (auto &c : gFake.calls)
        EXPECT_EQ(c.cam.HttpPort, 80) << c.fn;

    // "QOT5936_R57X" is not the model: its own port.
    gFake.calls.clear();
    h_.handleRecord(MAIN_NVC_MEDIA_GET_STREAM_URI, CamctlHarness::camera(kIp, "a", "b", "QOT5936_R57X", 80));
    run();
    EXPECT_EQ(gFake.calls.at(0).cam.HttpPort, 80);
}

TEST_F(Tasks, StreamUriFailureAnswersEmptyAndUnreachableNothing)
{
    // The fake looks up results by API name, and a negative value makes that call fail.
    gFake.results["media_get_streamuri"] = -5;
    h_.handleRecord(MAIN_NVC_MEDIA_GET_STREAM_URI, CamctlHarness::camera(kIp));
    auto out = run();
    ASSERT_EQ(ids(out), std::vector<int>{NVC_MAIN_GET_STREAM_URI_ACK});
    // A camera that answers the probe but fails the query still gets an acknowledgement, without
    // data. The unreachable one below gets none at all.
    EXPECT_TRUE(out[0].payload.empty());
    EXPECT_EQ(countCapturedLogs("nvc_api_media_get_streamuri failed, ip=127.0.0.2\n"), 1);

    gFake.reachable = 0;
    h_.handleRecord(MAIN_NVC_MEDIA_GET_STREAM_URI_EXT, CamctlHarness::camera(kIp));
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(countCapturedLogs("BGTASK_GET_STEAM_URI 127.0.0.2 ->camera not connected\n"), 1);
    EXPECT_TRUE(gFake.callsOf("media_get_streamuri_ext").empty());
}

// Per query of an unreachable camera: the answer (0: none) and its length.
TEST_F(Tasks, UnreachableCameraAnswersOnlyTheVideoConfigQueries)
{
    // The camera must be in the registry, or the silence below could come from the failed look-up
    // and not from the probe.
    configure(CamctlHarness::camera(kIp));
    gFake.reachable = 0;
    // Request number and length, then the expected reply. An answer of 0 means that nothing may be
    // sent.
    struct {
        int request;
        int len;
        int answer;
        size_t answerLen;
    } rows[] = {
        {MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS, 112, NVC_MAIN_GET_VIDEO_CONFIGS_ACK, 112},
        {MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS_EXT, 1956, NVC_MAIN_GET_VIDEO_CONFIGS_EXT_ACK, 1956},
        {MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS, 2644, 0, 0},
        {MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS_EXT, 3764, 0, 0},
        {MAIN_NVC_MEDIA_GET_COLOR_CONFIGS, 84, 0, 0},
        {MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS, 76, 0, 0},
    };
    for (auto &r : rows) {
        std::vector<uint8_t> req((size_t)r.len, 0);
        // sizeof counts the NUL too. Writing at offset 0 works for all rows because each of these
        // records begins with the address.
        memcpy(req.data(), kIp, sizeof kIp);
        h_.handle(r.request, req.data(), r.len);
        auto out = run();
        if (!r.answer) {
            EXPECT_TRUE(out.empty()) << std::hex << r.request;
            continue;
        }
        ASSERT_EQ(ids(out), std::vector<int>{r.answer}) << std::hex << r.request;
        ASSERT_EQ(out[0].payload.size(), r.answerLen);
        std::vector<uint8_t> want(r.answerLen, 0);
        memcpy(want.data(), kIp, sizeof kIp);
        EXPECT_EQ(out[0].payload, want) << "only the address is filled";
    }
    // Only probes went out.
    for (auto &c : gFake.calls)
        EXPECT_EQ(c.fn, "isCamConnect");
}

TEST_F(Tasks, LookedUpQueriesTakeTheRegistrysCredentials)
{
    // User, password and port differ from the usual test values, so the checks below can only pass
    // if the task took them from the registry.
    configure(CamctlHarness::camera(kIp, "viewer", "pw1", "Onvif", 8080));
    auto q = zeroWithIp<qzv_VideoCollorConfigs>();
    h_.handleRecord(MAIN_NVC_MEDIA_GET_COLOR_CONFIGS, q);
    auto out = run();
    ASSERT_EQ(ids(out), std::vector<int>{NVC_MAIN_GET_COLOR_CONFIGS_ACK});
    EXPECT_EQ(payloadAs<qzv_VideoCollorConfigs>(out[0]).iBrightness, 42);
    auto calls = gFake.callsOf("imaging_get_colorConfigs");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].cam.username, "viewer");
    EXPECT_STREQ(calls[0].cam.password, "pw1");
    EXPECT_STREQ(calls[0].cam.ip, kIp);
    EXPECT_EQ(calls[0].cam.HttpPort, 8080);
    // The camera number is not filled in on this path, unlike the stream address task, which
    // passes the request's 7 on.
    EXPECT_EQ(calls[0].cam.iCamID, 0);

    // A camera MODULE_MAIN never configured: nothing queued, nothing said.
    for (int id : {MAIN_NVC_MEDIA_GET_COLOR_CONFIGS, MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS}) {
        // Uses the full record length of each request, 84 or 76 bytes, so a wrong length cannot be
        // the reason for the silence.
        std::vector<uint8_t> req(id == MAIN_NVC_MEDIA_GET_COLOR_CONFIGS ? 84 : 76, 0);
        memcpy(req.data(), "127.0.0.9", 10);
        h_.handle(id, req.data(), (int)req.size());
    }
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(countCapturedLogs("MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS->find device failed IP=127.0.0.9\n"), 1);

    // The video configs read streams 0 and 1; a failing stream is left empty.
    gFake.results["media_get_videoencoderconfigs.1"] = -5;
    h_.handleRecord(MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS, zeroWithIp<VIDEO_STREAM_MSG_ENC>());
    out = run();
    ASSERT_EQ(ids(out), std::vector<int>{NVC_MAIN_GET_VIDEO_CONFIGS_ACK});
    VIDEO_STREAM_MSG_ENC e = payloadAs<VIDEO_STREAM_MSG_ENC>(out[0]);
    EXPECT_EQ(e.CodeEnc[0].fps, 25);
    EXPECT_EQ(e.CodeEnc[0].resWidth, 1920u);
    EXPECT_EQ(e.CodeEnc[0].qlt, 3);
    EXPECT_EQ(e.CodeEnc[1].fps, 0);
    EXPECT_EQ(e.CodeEnc[2].fps, 0);
    // Exactly two reads: the failure of stream 1 does not suppress the acknowledgement, and the
    // third slot stays empty because it is not asked for.
    EXPECT_EQ(gFake.callsOf("media_get_videoencoderconfigs").size(), 2u);
}

// One set-video request per row: streams 0 and 1 as (fps, type), whether
// the API refuses, and what must follow.
TEST_F(Tasks, SetVideoStopsAtTheFirstBadStream)
{
    configure(CamctlHarness::camera(kIp));
    // sets counts the calls that reached the API, including one the camera refused. The last row
    // therefore expects 1 and no acknowledgement.
    struct {
        int fps0, type0, fps1, type1, apiResult;
        size_t sets;
        bool ack;
    } rows[] = {
        {25, 0, 15, 1, 0, 2, true},   // both set, acknowledged
        {25, 0, 0, 0, 0, 1, false},   // stream 1 fps 0: stream 0 stays set, no acknowledgement
        {25, 3, 15, 0, 0, 0, false},  // unknown codec type on stream 0
        {25, 2, 15, 7, 0, 1, false},  // ... on stream 1
        {25, 0, 15, 0, -2, 1, false}, // the camera refuses stream 0
    };
    for (auto &r : rows) {
        gFake.calls.clear();
        // Set again for each row, or the refusal of one row would stay in force for the next.
        // Without a suffix the result applies to both streams.
        gFake.results["media_set_videoencoderconfigs"] = r.apiResult;
        auto req = zeroWithIp<VIDEO_STREAM_MSG_ENC>();
        req.CodeEnc[0].fps = (uint8_t)r.fps0, req.CodeEnc[0].type = (uint8_t)r.type0;
        req.CodeEnc[1].fps = (uint8_t)r.fps1, req.CodeEnc[1].type = (uint8_t)r.type1;
        req.CodeEnc[0].resWidth = 1920, req.CodeEnc[0].resHeight = 1080, req.CodeEnc[0].qlt = 4;
        h_.handleRecord(MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS, req);
        auto out = run();
        auto sets = gFake.callsOf("media_set_videoencoderconfigs");
        EXPECT_EQ(sets.size(), r.sets) << r.fps1 << "/" << r.type0 << "/" << r.type1;
        EXPECT_EQ(ids(out), r.ack ? std::vector<int>{NVC_MAIN_SET_VIDEO_CONFIGS_ACK} : std::vector<int>{});
        // The first call is stream 0, whose values are the same in all rows, so one set of
        // expected numbers serves the whole table.
        if (!sets.empty()) {
            qzv_VideoEncoderConfigs c;
            memcpy(&c, sets[0].arg.data(), sizeof c);
            EXPECT_EQ(c.FrameRate, 25);
            EXPECT_EQ(c.Resolutions.iWidth, 1920);
            EXPECT_EQ(c.Quality, 4);
            // This request sets no group length, so 0 goes out; the EXT request below does carry
            // one.
            EXPECT_EQ(c.GovLength, 0);
        }
    }
    EXPECT_EQ(countCapturedLogs("BGTASK_SET_VIDEO_CONFIGS failed! ip:127.0.0.2 Invalid frame rate=0\n"), 1);
    // Counts the row with type 7 on stream 1. The row with type 3 names its own number and does
    // not match.
    EXPECT_EQ(countCapturedLogs("BGTASK_SET_VIDEO_CONFIGS ip=127.0.0.2, invalid codec type:7\n"), 1);
}

TEST_F(Tasks, SetVideoExtProfileCounts)
{
    configure(CamctlHarness::camera(kIp));
    // probes separates the refusals by place: a size of 5 is turned down before the camera is
    // contacted, while 0 and -1 are probed and then acknowledged with nothing set.
    struct {
        int size;
        size_t probes, sets;
        bool ack;
    } rows[] = {
        {0, 1, 0, true},   // acknowledged without SOAP, after the probe
        {-1, 1, 0, true},
        {2, 1, 2, true},
        {4, 1, 4, true},
        {5, 0, 0, false},  // more than the record holds: refused
    };
    for (auto &r : rows) {
        gFake.calls.clear();
        auto req = zeroWithIp<VIDEO_STREAM_MSG_ENC_EXT>();
        req.iSize = r.size;
        // Fills each slot alike, so the number of calls depends on iSize alone and not on an empty
        // slot being rejected.
        for (auto &c : req.CodeEnc)
            c.fps = 30, c.type = 0, c.govlength = 60, c.bitrate = 4096;
        h_.handleRecord(MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS_EXT, req);
        auto out = run();
        EXPECT_EQ(gFake.callsOf("isCamConnect").size(), r.probes) << r.size;
        auto sets = gFake.callsOf("media_set_videoencoderconfigs");
        EXPECT_EQ(sets.size(), r.sets) << r.size;
        EXPECT_EQ(ids(out), r.ack ? std::vector<int>{NVC_MAIN_SET_VIDEO_CONFIGS_EXT_ACK} : std::vector<int>{});
        if (!sets.empty()) {
            qzv_VideoEncoderConfigs c;
            memcpy(&c, sets.back().arg.data(), sizeof c);
            EXPECT_EQ(c.GovLength, 60);
            EXPECT_EQ(c.Bitrate, 4096);
            // Streams are numbered from 0, so with iSize 4 the last call is for stream 3.
            EXPECT_EQ(sets.back().stream, r.size - 1);
        }
    }
    EXPECT_EQ(countCapturedLogs("BGTASK_SET_VIDEO_CONFIGS_EXT ip=127.0.0.2, invalid profile size:5"), 1);

    // A camera that is not configured: the shared text, no probe.
    gFake.calls.clear();
    h_.handleRecord(MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS_EXT, zeroWithIp<VIDEO_STREAM_MSG_ENC_EXT>("127.0.0.9"));
    EXPECT_TRUE(run().empty());
    // The look-up comes before the probe, so an unknown camera causes no API call at all.
    EXPECT_TRUE(gFake.calls.empty());
    EXPECT_EQ(countCapturedLogs("BGTASK_SET_COLOR_CONFIGS->find device failed IP=127.0.0.9\n"), 1);
}

TEST_F(Tasks, ColourSettingUpdatesTheRegistryUntilTheNextConfiguration)
{
    configure(CamctlHarness::camera(kIp));
    auto req = zeroWithIp<qzv_VideoCollorConfigs>();
    // Five different values, so two settings stored in each other's field would be noticed.
    req.iBrightness = 61, req.iColorSaturation = 62, req.iContrastenum = 63, req.iSharpness = 64, req.iHue = 65;
    h_.handleRecord(MAIN_NVC_MEDIA_SET_COLOR_CONFIGS, req);
    EXPECT_EQ(ids(run()), std::vector<int>{NVC_MAIN_SET_COLOR_CONFIGS_ACK});
    ipaddr_t k;
    zur_ipaddr_from_text(&k, kIp, sizeof kIp);
    // A reference into the live entry. It stays good across the configuration below because a
    // replacement reuses the entry in place.
    const SYS_VIDEO_INPUT_SETTING_T &v = g_zur->find_dev(g_zur, &k)->u.ipcam.vin_conf;
    EXPECT_EQ(v.brightnessLevel, 61);
    EXPECT_EQ(v.saturationLevel, 62);
    EXPECT_EQ(v.contrastLevel, 63);
    EXPECT_EQ(v.sharpnessLevel, 64);
    EXPECT_EQ(v.hue, 65);
    configure(CamctlHarness::camera(kIp));
    // A new configuration starts the picture values from 0 again; the 61 set by the task is not
    // carried over.
    EXPECT_EQ(v.brightnessLevel, 0);

    // When the camera refuses, the reply is a timeout message without data, and the registry keeps
    // its 0 instead of taking the 61 that was asked for.
    gFake.results["imaging_set_colorConfigs"] = -3;
    h_.handleRecord(MAIN_NVC_MEDIA_SET_COLOR_CONFIGS, req);
    auto out = run();
    ASSERT_EQ(ids(out), std::vector<int>{NVC_MAIN_TIMEOUT});
    EXPECT_TRUE(out[0].payload.empty());
    EXPECT_EQ(v.brightnessLevel, 0);
}

// Builds a motion request that carries its own credentials and port. Sensitivity 7 and target size
// 3 differ, so the test can see if they are swapped. The corners are stored unchecked, which lets
// a row send a bad one.
MOTION_SETTING motion(const char *model, int x1, int y1, int x2, int y2)
{
    MOTION_SETTING m;
    memset(&m, 0, sizeof m);
    m.HttpPort = 80;
    strcpy(m.username, "admin");
    strcpy(m.password, "secret");
    strcpy(m.ip, kIp);
    camctl_fill(m.model, sizeof m.model, model);
    m.sensitivity = 7;
    m.targetSize = 3;
    m.pointX1 = x1, m.pointY1 = y1, m.pointX2 = x2, m.pointY2 = y2;
    return m;
}

TEST_F(Tasks, MotionSettingChecksTheRectangleAndPicksTheBackEndByModel)
{
    // The first rows vary the rectangle for one model, the rest vary the model for a good
    // rectangle. An empty backEnd means refused, and port is the one the back end must be given.
    struct {
        const char *model;
        int x1, y1, x2, y2;
        const char *backEnd;  // "" none
        int port;
    } rows[] = {
        {"Onvif", 2, 3, 20, 10, "analytics_set_motion_grid", 80},  // edges 20 and 10 are in
        {"Onvif", 2, 3, 21, 10, "", 0},                            // X2 21
        {"Onvif", 2, 3, 20, 11, "", 0},                            // Y2 11
        {"Onvif", -1, 3, 20, 10, "", 0},                           // -1 as unsigned
        {"Onvif-4K", 0, 0, 1, 1, "analytics_set_motion_grid", 80},
        {"QOT5936_R57", 0, 0, 1, 1, "analytics_set_motion_grid", 2000},
        {"QMO722X", 0, 0, 1, 1, "analytics_set_motion_grid", 80},
        {"QIR7718", 0, 0, 1, 1, "afreey_set_motion_ev", 80},
        {"QMO932M", 0, 0, 1, 1, "jvt_set_motion_qir932m", 80},
        {"QJB932", 0, 0, 1, 1, "jvt_set_motion_qir932m", 80},
        {"QIR7436", 0, 0, 1, 1, "afreey_set_motion", 80},
        {"QAV7836-B", 0, 0, 1, 1, "afreey_set_motion", 80},
        {"QXS8746", 0, 0, 1, 1, "psia_set_motion", 80},
        {"onvif", 0, 0, 1, 1, "psia_set_motion", 80},
    };
    for (auto &r : rows) {
        gFake.calls.clear();
        h_.handleRecord(MAIN_NVC_SET_MOTION_DETECTION, motion(r.model, r.x1, r.y1, r.x2, r.y2));
        EXPECT_TRUE(run().empty()) << "the motion setting is never answered";
        std::vector<std::string> backEnds;
        // Leaves the probe out, so the comparison below demands exactly one back end and shows
        // which one was chosen.
        for (auto &c : gFake.calls)
            if (c.fn != "isCamConnect")
                backEnds.push_back(c.fn);
        if (!*r.backEnd) {
            // A bad rectangle is refused before the probe, so not one API call is made.
            EXPECT_TRUE(gFake.calls.empty()) << r.model << " " << r.x2 << "," << r.y2;
            continue;
        }
        ASSERT_EQ(backEnds, std::vector<std::string>{r.backEnd}) << r.model;
        const FakeCall &c = gFake.calls.back();
        EXPECT_EQ(c.cam.HttpPort, r.port) << r.model;
        EXPECT_STREQ(c.cam.password, "secret");
        CAM_MotionDetect_Param p;
        memcpy(&p, c.arg.data(), sizeof p);
        EXPECT_EQ(p.iEnable, 1);
        EXPECT_EQ(p.iSensitivityLevel, 7);
        EXPECT_EQ(p.target_size, 3);
        // The two given corners become four, going round the rectangle: 2,3 and 20,10 give (2,3),
        // (20,3), (20,10), (2,10).
        int want[4][2] = {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(p.tGridInfo[i].iPositionX, want[i][0]);
            EXPECT_EQ(p.tGridInfo[i].iPositionY, want[i][1]);
        }
    }
    gFake.calls.clear();
    gFake.reachable = 0;
    h_.handleRecord(MAIN_NVC_SET_MOTION_DETECTION, motion("Onvif", 0, 0, 1, 1));
    run();
    // The single call is the probe; no back end is tried after it fails.
    EXPECT_EQ(gFake.calls.size(), 1u);
    EXPECT_EQ(countCapturedLogs("BGTASK_MOTION_SETTING_BY_NODEJS-> camera is not connected\n"), 1);
}

TEST_F(Tasks, PtzIsProbedOnTheBusThreadAndDroppedWhenUnreachable)
{
    PTZ_CMD cmd;
    memset(&cmd, 0, sizeof cmd);
    cmd.cmdID = PTZ_CMD_TILT_UP;
    cmd.httpPort = 8081;
    strcpy(cmd.ip, kIp);
    h_.handleRecord(MAIN_NVC_PTZ_ACTION, cmd);
    // The call is already there without run(), which shows that the command was carried out inside
    // the handler and not queued.
    ASSERT_EQ(gFake.callsOf("ptz_action").size(), 1u);
    EXPECT_EQ(gFake.callsOf("isCamConnect").at(0).cam.HttpPort, 8081);
    EXPECT_EQ(countCapturedLogs("[MAIN_NVC_PTZ_ACTION] ok\n"), 1);
    gFake.reachable = 0;
    h_.handleRecord(MAIN_NVC_PTZ_ACTION, cmd);
    // Still one: the second command was dropped after its probe.
    EXPECT_EQ(gFake.callsOf("ptz_action").size(), 1u);
    EXPECT_EQ(countCapturedLogs("[MAIN_NVC_PTZ_ACTION] camera 127.0.0.2:8081 is not connected, command 2 dropped\n"),
              1);
    EXPECT_TRUE(run().empty()) << "PTZ has no reply";
}

TEST_F(Tasks, ConnectionStatusOnlyOneMeansConnected)
{
    configure(CamctlHarness::camera(kIp));
    ipaddr_t k;
    zur_ipaddr_from_text(&k, kIp, sizeof kIp);
    xdevice_t *d = g_zur->find_dev(g_zur, &k);
    // The second 1 brings the state back to connected, so the 0 after it has to cause a real
    // change. Neither 2 nor -1 may count as connected.
    for (int v : {1, 2, 1, 0, -1}) {
        CONNECTION_STATUS st = {v, {127, 0, 0, 2}};
        h_.handleRecord(MAIN_NVC_UPDATE_CAM_CONNECT_STATUS, st);
        EXPECT_EQ(d->conn_state, v == 1 ? DEV_CONNECTED : DEV_DISCONNECTED) << v;
    }
    CONNECTION_STATUS other = {1, {127, 0, 0, 9}};
    h_.handleRecord(MAIN_NVC_UPDATE_CAM_CONNECT_STATUS, other);
    EXPECT_EQ(countCapturedLogs("[MAIN_NVC_UPDATE_CAM_CONNECT_STATUS] cannot find IP=127.0.0.9\n"), 1);
    EXPECT_TRUE(h_.sent().empty());
}

// Wall time in microseconds, set by the test. fakeClock serves it for ZUR_CLOCK_WALL and a
// constant 1 for any other clock, so only the wall time moves.
int64_t g_fakeWallUs;
int64_t fakeClock(int which)
{
    return which == ZUR_CLOCK_WALL ? g_fakeWallUs : 1;
}

TEST_F(Tasks, NoTaskLineAtMostOnceInSixSecondsAndAClockSetBack)
{
    const char *line = "NO TASK: taskIdx: -1, taskCmd: 0, dataLen = 0, data = \n";
    zur_clock_set_source(fakeClock);
    int64_t t = 1700000000LL * 1000000;
    // Seconds from t and the total number of lines logged so far. The line at 0 blocks those at 3
    // and 5, and 6 is due. After the clock goes back, -3600 is the new reference: -3595 is 5 s
    // later and silent, -3594 is 6 s later and logs.
    struct {
        int64_t atS;
        int lines;
    } steps[] = {
        {0, 1},     // the first empty tick after the start
        {3, 1},  {5, 1},  {6, 2},
        {-3600, 2},  // set back an hour: no line, a new reference
        {-3595, 2}, {-3594, 3},
    };
    clearCapturedLogs();
    for (auto &s : steps) {
        g_fakeWallUs = t + s.atS * 1000000;
        // Called directly on an empty queue, once per step, because each call may add a line.
        nvc_backgroundTask();
        EXPECT_EQ(countCapturedLogs(line), s.lines) << s.atS;
    }
    // Takes the fake clock out, since the source is shared by the whole process and would keep
    // time frozen for later tests.
    zur_clock_set_source(NULL);
}

TEST_F(Tasks, TaskLinesNameTheAddressAndNoSecret)
{
    // A user name that fills its 32 bytes is followed by the password.
    char user[33];
    memset(user, 'u', 32);
    user[32] = 0;
    stSET_VIDEO_INPUT cam = CamctlHarness::camera(kIp, user, "TopSecret#1");
    // Standard output is captured as well as the log, so a password printed directly would also be
    // found.
    testing::internal::CaptureStdout();
    h_.handleRecord(MAIN_NVC_MEDIA_GET_STREAM_URI, cam);
    h_.handleRecord(MAIN_NVC_MEDIA_GET_COLOR_CONFIGS, zeroWithIp<qzv_VideoCollorConfigs>());
    MOTION_SETTING m = motion("Onvif", 0, 0, 1, 1);
    // Fills the whole field and leaves no NUL, so printing the name as a plain string would run on
    // into what follows it.
    memset(m.username, 'u', sizeof m.username);
    strcpy(m.password, "TopSecret#1");
    h_.handleRecord(MAIN_NVC_SET_MOTION_DETECTION, m);
    h_.handleRecord(MAIN_NVC_MEDIA_SET_COLOR_CONFIGS, zeroWithIp<qzv_VideoCollorConfigs>());
    run();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("TopSecret"), std::string::npos) << out;
    for (auto &l : capturedLogs())
        EXPECT_EQ(l.text.find("TopSecret"), std::string::npos) << l.text;
    // One line for each of the four requests, each with the address, and none with a dump of the
    // command's data.
    EXPECT_EQ(countCapturedLogs("taskIdx: "), 4);
    EXPECT_EQ(countCapturedLogs(", ip = 127.0.0.2\n"), 4);
    EXPECT_EQ(countCapturedLogs("data = "), 0);
}

// The return codes and log lines are checked here; that the blocks came back is proved by the pool
// comparison in TearDown.
TEST_F(Tasks, QueueRefusalsReleaseTheirBlock)
{
    int32_t v = 1;
    // A length of 0 and a null pointer are both refused before anything is queued.
    EXPECT_EQ(nvc_addBackgroundTask(BGTASK_GET_STEAM_URI, 0, &v), -1);
    EXPECT_EQ(nvc_addBackgroundTask(BGTASK_GET_STEAM_URI, 4, NULL), -1);
    EXPECT_EQ(countCapturedLogs("fail! Invalid data length or data pointer, dataLen=0"), 1);
    // The ring holds TASK_CMD_NUM - 1 commands; the next is dropped and its
    // block released.
    for (int i = 0; i < TASK_CMD_NUM - 1; i++)
        ASSERT_GE(nvc_addBackgroundTask(BGTASK_DISCOVERY, 4, &v), 0) << i;
    EXPECT_EQ(nvc_addBackgroundTask(BGTASK_DISCOVERY, 4, &v), -1);
    // 49 is the number of BGTASK_DISCOVERY, the command that no longer fitted.
    EXPECT_EQ(countCapturedLogs("fail! background queue full, taskCmd=49 dropped\n"), 1);
    h_.drain(TASK_CMD_NUM);
    // A code that carries no work, and a handled code with a wrong length,
    // are released too.
    nvc_addBackgroundTask(BGTASK_GET_AUDIO_OPTIONS, 4, &v);
    nvc_addBackgroundTask(BGTASK_GET_VIDEO_CONFIGS, 4, &v);
    EXPECT_TRUE(run().empty());
    // The length is compared with the record the task expects, so 4 bytes are dropped and not read
    // as a 204-byte record.
    EXPECT_EQ(countCapturedLogs("taskCmd 1: 4 data bytes, 204 expected; dropped\n"), 1);
}

TEST_F(Tasks, DiscoveryRunsOnceForRequestsWhileOneIsPending)
{
    gFake.discoveryDevices = 2;
    h_.handle(MAIN_NVC_DISCOVERY, NULL, 0);
    // This second request arrives before the first has run, so it must not start another search.
    // Its payload has no effect.
    h_.handle(MAIN_NVC_DISCOVERY, "xyz", 3);
    auto out = h_.sent();
    // The one message with 100 answers the second request: a lone request, as at the end of this
    // test, is not answered at once.
    ASSERT_EQ(ids(out), std::vector<int>{NVC_MAIN_DISCOVERY_PROCESS_ACK});
    EXPECT_EQ(payloadAs<int32_t>(out[0]), 100);
    nvc_routineTask();
    nvc_routineTask();  // nothing requested any more
    out = h_.sent();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().msgID, NVC_MAIN_DISCOVERY_PROCESS_ACK);
    EXPECT_EQ(payloadAs<int32_t>(out.back()), 100);
    // The number of runs depends on the machine's network interfaces, so the expected count is
    // worked out from it. The loopback interface must not be searched.
    size_t runs = gFake.discoveryRuns.size();
    for (auto &r : gFake.discoveryRuns)
        EXPECT_NE(r, "lo");
    // Each run sends two messages for each of two devices, and one closing message with 100
    // follows: with one interface 1 * 4 + 1 = 5.
    ASSERT_EQ(out.size(), runs * 4 + 1) << "per run: two devices, each with a progress 1";
    // Goes through the messages in pairs, device then progress, and stops before the closing one.
    // For i = 2 the index (i / 2) % 2 is 1: model "bbb...", port 8001.
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        ASSERT_EQ(out[i].msgID, NVC_MAIN_DISCOVERY_ACK);
        ASSERT_EQ(out[i].payload.size(), 328u);
        qzv_discovery_info d = payloadAs<qzv_discovery_info>(out[i]);
        EXPECT_EQ(std::string(d.ModelName, 32), std::string(32, "ab"[(i / 2) % 2])) << "full width, no NUL";
        EXPECT_EQ(d.HttpPort, 8000 + (int)(i / 2) % 2);
        EXPECT_EQ(payloadAs<int32_t>(out[i + 1]), 1);
    }
    EXPECT_EQ(StartDiscoveryFlg.load(), DISCOVERY_IDLE);
    h_.handle(MAIN_NVC_DISCOVERY, NULL, 0);
    EXPECT_TRUE(h_.sent().empty()) << "a request after the run starts a new one";
    // The flag was idle after the run, so this request is taken as a new one and waits for the
    // next routine task.
    EXPECT_EQ(StartDiscoveryFlg.load(), DISCOVERY_REQUESTED);
}

TEST(CamctlNames, RequestAndTaskNames)
{
    char buf[64];
    SIMPLE_BUS_MESSAGE_T h;
    memset(&h, 0, sizeof h);
    struct {
        int id;
        const char *name;
    } requests[] = {{0x0101, "MAIN_NVC_DISCOVERY"}, {0x10213, "MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS_EXT"},
                    {0x0B03, "MAIN_NVC_SET_MOTION_DETECTION"}, {0x0208, "MAIN_NVC_MEDIA_SET_AUDIO_CONFIGS"},
                    {0x0206, "UNKNOWN"}};
    for (auto &r : requests) {
        h.msgID = r.id;
        parseMsg(h, buf);
        EXPECT_STREQ(buf, r.name);
    }
    parsebackgroundTaskCmd(55, buf);
    EXPECT_STREQ(buf, "BGTASK_MOTION_SETTING_BY_NODEJS");
    // 7 and 60 have no task name either, and each call must overwrite the buffer that the one
    // before it filled.
    parsebackgroundTaskCmd(7, buf);
    EXPECT_STREQ(buf, "UNKNOWN");
    parsebackgroundTaskCmd(60, buf);
    EXPECT_STREQ(buf, "UNKNOWN");
}

// The probe against real listeners: accepted, refused, and a listener whose
// accept queue is full (the handshake never completes: 0.5 s, then 0).
TEST(CamctlProbe, ListeningRefusedAndBacklogFull)
{
    int lport = 0;
    // Nothing here accepts connections. The system completes the handshake for a listening socket
    // by itself, and that is enough for the probe.
    int lfd = sockt::rawListen(16, &lport);
    ASSERT_GE(lfd, 0);
    // Sockets that keep the other listener's queue full. They must stay open until the last probe,
    // or a slot could come free and the handshake would complete.
    std::vector<int> held;
    int fullPort = fullBacklogListener(&held);
    ASSERT_GT(fullPort, 0);
    // Expected result and time limits in seconds. The full queue must use up the 0.5 s wait, with
    // 0.45 leaving room for timer error; the other rows must return well before that.
    struct {
        const char *ip;
        int port;
        int want;
        double atLeast, atMost;
    } rows[] = {
        {"127.0.0.1", lport, 1, 0, 0.4},
        {"127.0.0.1", refusedPort(), 0, 0, 0.4},
        {"127.0.0.1", fullPort, 0, 0.45, 1.5},
        {"localhost", lport, 0, 0, 0.4},  // numeric only: no name look-up
        {"127.0.0.1 ", lport, 0, 0, 0.4},
    };
    for (auto &r : rows) {
        CAMERA_INFO cam;
        memset(&cam, 0, sizeof cam);
        strcpy(cam.ip, r.ip);
        cam.HttpPort = r.port;
        // The steady clock is used because a change of the system time during the probe would
        // spoil the measured duration.
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(nvc_isCamConnect(&cam), r.want) << r.ip << ":" << r.port;
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(s, r.atLeast) << r.ip << ":" << r.port;
        EXPECT_LE(s, r.atMost) << r.ip << ":" << r.port;
    }
    // A 64-byte address without a NUL is read with its width.
    CAMERA_INFO cam;
    memset(&cam, 0, sizeof cam);
    // The port is that of the working listener, so the 0 below must come from the address, which
    // is 64 digits with no end mark.
    memset(cam.ip, '1', sizeof cam.ip);
    cam.HttpPort = lport;
    EXPECT_EQ(nvc_isCamConnect(&cam), 0);
    // A null camera counts as not connected.
    EXPECT_EQ(nvc_isCamConnect(NULL), 0);
    for (int d : held)
        close(d);
    close(lfd);
}

}  // namespace
