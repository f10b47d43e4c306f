// PSIA PTZ programming (presets, patterns, tours, auto-pan, auto-tracking),
// motion detection and encoder settings against the PSIA camera fixture
// (tests/support/psia_camera.py): range checks before any connection, the
// exact serial commands, request lines, pages, header sets and bodies, the
// paths each reply must name, the GET readers on documents of several
// shapes, and what reaches the log.
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_psia_ptz.h"
#include "ixml_func.h"
#include "onvif_fixture.h"
#include "psia_request.h"
#include "psia_test_util.h"

namespace {

// The routes of the camera fixture are keyed by the whole path, while the request builder takes
// the target without "/PSIA". That is why the tracking tests register kTrack but compare against a
// request built from AUTOTRACK_URL.
const char kTrack[] = "/PSIA/Custom/Brevantis/PTZ/channels/0/objTrack";

// Adds to the base fixture the helpers that these tests share. A typical test sets up a reply on
// cam_, calls one client function, checks its result and then compares the bytes the camera
// received with a request built here.
class PsiaProgram : public PsiaClientTest {
  protected:
    CAMERA_INFO camWith(int preset)
    {
        // The camera record is returned by value, so a test can change iPreset or hand the record
        // to several calls without touching the fixture. iPreset carries the number of the
        // operation: a preset, pattern or tour, and for PSIA_PTZ_AutoPan_Run the mode.
        CAMERA_INFO cam = cam_->camera();
        cam.iPreset = preset;
        return cam;
    }
    // The request built for the same method, target, page, header set and
    // the body that arrived: equal bytes mean the header set and page are
    // exactly as given.
    static std::string expectedRequest(const CAMERA_INFO &cam, const char *method, const std::string &target,
                                       const char *page, PsiaHeaderSet set, const std::string &body)
    {
        char out[NW_REQUEST_SIZE];
        // The body that arrived is fed back in, so a comparison with this result says nothing
        // about whether the body is right. It checks the request line, the headers and the page,
        // and the body tests further down compare against literal text. An empty body is passed as
        // NULL, the form used for a GET.
        psia_build_request(out, sizeof out, &cam, method, target.c_str(), page, set,
                           body.empty() ? NULL : body.c_str());
        return out;
    }
    // A status document naming path, for the route of method target.
    bool answerFor(const char *method, const std::string &target, const std::string &path)
    {
        // Gives false when the route could not be set, so callers wrap it in ASSERT_TRUE.
        // Otherwise the camera would answer in its default way and the test would check the wrong
        // reply.
        return cam_->route(method, target, "\"status\": {\"requestURL\": " + jsonText(path) + "}");
    }
};

// Builds the expected bytes with the library's own command builder. Comparing against it proves
// that an operation chose the right command and number, but not that the builder encodes them
// correctly. The preset 0 test pins one encoded command as a literal for that reason.
std::string serialRequest(const CAMERA_INFO &cam, int cmd, int num)
{
    char out[NW_REQUEST_SIZE];
    PSIA_PTZ_Action_Command(&cam, cmd, 0, num, out);
    return out;
}

// The serial request of one command text from the control page.
std::string controlRequest(const CAMERA_INFO &cam, const char *text)
{
    // The command text is given by the test as a literal, so unlike serialRequest this leaves the
    // encoding of mode and speed to be checked. A wrong text from the auto-pan functions shows up
    // as a difference in the request.
    char out[NW_REQUEST_SIZE];
    PSIA_PTZ_Http_Cmd(&cam, 0, text, PTZ_CRL, out);
    return out;
}

// ---- Ranges and missing records: -1 before any connection ----

TEST_F(PsiaProgram, OutOfRangeNumbersAndMissingRecordsOpenNoConnection)
{
    // Zeroed records are enough here, since the calls must fail on the missing camera and not on
    // what the records hold. They are captured by reference and have to outlive both tables.
    PTZ_AutoPan_Param pan{};
    PTZ_Tour_Info tour{};
    PTZ_AutoTrack_Param track{};
    PTZ_AutoTrack_Select sel{};
    qzv_PTZConfigs cfg{};
    CAM_MotionDetect_Param motion{};
    // Rows sit just outside an accepted range, whose inner ends are used by the later tests:
    // patterns take 0 to 5, tours 1 to 16 and auto-pan speeds 1 to 255. The rows without a record
    // use a number that is no reason for refusal, so the NULL alone has to cause the -1.
    struct {
        const char *name;
        int preset;
        // A std::function holds both the plain functions, which need no more than the camera, and
        // the lambdas that supply a second argument such as a speed or a NULL record.
        std::function<int(const CAMERA_INFO *)> run;
    } cases[] = {
        {"preset set 0", 0, PSIA_PTZ_Preset_Set},
        {"preset clear 0", 0, PSIA_PTZ_Preset_Clear},
        {"preset run -1", -1, PSIA_PTZ_Preset_Run},
        {"preset title -1", -1, [&](const CAMERA_INFO *c) { return PSIA_PTZ_Preset_Title_Set(c, &cfg); }},
        {"pattern set 6", 6, PSIA_PTZ_Pattern_Set},
        {"pattern set -1", -1, PSIA_PTZ_Pattern_Set},
        {"pattern clear 6", 6, PSIA_PTZ_Pattern_Clear},
        {"pattern run 6", 6, PSIA_PTZ_Pattern_Run},
        {"pattern run -1", -1, PSIA_PTZ_Pattern_Run},
        {"tour run 0", 0, PSIA_PTZ_Tour_Run},
        {"tour run 17", 17, PSIA_PTZ_Tour_Run},
        {"tour run T 0", 0, PSIA_PTZ_Tour_Run_T},
        {"tour run T 17", 17, PSIA_PTZ_Tour_Run_T},
        {"get tour 0", 0, PSIA_PTZ_Get_Tour},
        {"get tour 17", 17, PSIA_PTZ_Get_Tour},
        {"auto-pan speed 0", 0, [](const CAMERA_INFO *c) { return PSIA_PTZ_AutoPan_Run(c, 0); }},
        {"auto-pan speed 256", 2, [](const CAMERA_INFO *c) { return PSIA_PTZ_AutoPan_Run(c, 256); }},
        {"auto-pan T speed 0", 0, [](const CAMERA_INFO *c) { return PSIA_PTZ_AutoPan_Run_T(c, 0); }},
        {"auto-pan T speed 256", 0, [](const CAMERA_INFO *c) { return PSIA_PTZ_AutoPan_Run_T(c, 256); }},
        {"title without record", 1, [](const CAMERA_INFO *c) { return PSIA_PTZ_Preset_Title_Set(c, NULL); }},
        {"get auto-pan without record", 0, [](const CAMERA_INFO *c) { return PSIA_PTZ_Get_AutoPan_Param(c, NULL); }},
        {"set auto-pan without record", 0, [](const CAMERA_INFO *c) { return PSIA_PTZ_Set_AutoPan_Param(c, NULL); }},
        {"set tour without record", 0, [](const CAMERA_INFO *c) { return PSIA_PTZ_Set_Tour(c, NULL); }},
        {"get tracking without record", 0, [](const CAMERA_INFO *c) { return PSIA_PTZ_Get_AutoTrack(c, NULL); }},
        {"set tracking without record", 0, [](const CAMERA_INFO *c) { return PSIA_PTZ_Set_AutoTrack(c, NULL); }},
        {"select without record", 0, [](const CAMERA_INFO *c) { return PSIA_PTZ_AutoTrack_ObjSelect(c, NULL); }},
        {"motion without record", 0, [](const CAMERA_INFO *c) { return PSIA_PTZ_Set_MotionDetect_Param(c, NULL); }},
    };
    for (auto &c : cases) {
        CAMERA_INFO cam = camWith(c.preset);
        // The return value is all that is checked at this point. That no connection was opened is
        // shown at the end of the test, where a single connection has to be on record.
        EXPECT_EQ(c.run(&cam), -1) << c.name;
    }
    // No camera record at all.
    std::vector<std::function<int()>> noCamera = {
        [] { return PSIA_PTZ_Preset_Run(NULL); },
        [] { return PSIA_PTZ_Pattern_Copmlete(NULL); },
        [] { return PSIA_PTZ_Set_AutoPan_Left_Pos(NULL); },
        [] { return PSIA_PTZ_Set_AutoPan_Right_Pos(NULL); },
        [] { return PSIA_PTZ_AutoPan_Run(NULL, 5); },
        [] { return PSIA_PTZ_AutoPan_Run_T(NULL, 5); },
        [&] { return PSIA_PTZ_Preset_Title_Set(NULL, &cfg); },
        [&] { return PSIA_PTZ_Get_AutoPan_Param(NULL, &pan); },
        [&] { return PSIA_PTZ_Set_AutoPan_Param(NULL, &pan); },
        [] { return PSIA_PTZ_Get_Tour(NULL); },
        [&] { return PSIA_PTZ_Set_Tour(NULL, &tour); },
        [&] { return PSIA_PTZ_Get_AutoTrack(NULL, &track); },
        [&] { return PSIA_PTZ_Set_AutoTrack(NULL, &track); },
        [] { return PSIA_PTZ_AutoTrack_StartPoint_Set(NULL); },
        [] { return PSIA_PTZ_AutoTrack_StartPoint_Clear(NULL); },
        [] { return PSIA_PTZ_AutoTrack_StartPoint_Run(NULL); },
        [] { return PSIA_PTZ_Set_AutoTrack_Limit_Up(NULL); },
        [] { return PSIA_PTZ_Set_AutoTrack_Limit_Clear(NULL); },
        [] { return PSIA_PTZ_AutoTrack_On(NULL); },
        [] { return PSIA_PTZ_AutoTrack_Off(NULL); },
        [&] { return PSIA_PTZ_AutoTrack_ObjSelect(NULL, &sel); },
        [&] { return PSIA_PTZ_Set_MotionDetect_Param(NULL, &motion); },
        [] { return PSIA_Video_Encoder_Set(NULL); },
    };
    // These lambdas have no names, so the index in the list is printed to tell which call failed.
    // The last entry takes no separate camera: PSIA_Video_Encoder_Set finds it inside its settings
    // record, so NULL there stands for the whole record.
    for (size_t i = 0; i < noCamera.size(); i++)
        EXPECT_EQ(noCamera[i](), -1) << i;

    // Preset 0 is a valid go-to: this is the one connection.
    CAMERA_INFO cam = camWith(0);
    // Set and clear refuse preset 0 in the table above, but a go-to accepts it. The lower limit
    // therefore differs between the preset operations and can't be moved into one shared check.
    EXPECT_EQ(PSIA_PTZ_Preset_Run(&cam), 0);
    // cam_->clear() is not called anywhere in this test. A connection opened by one of the refused
    // calls would still be on record and would break the expectation of exactly one.
    PsiaConnection c = only();
    EXPECT_EQ(c.data, serialRequest(cam, PTZ_CMD_GOTO_PRESET, 0));
    // The line above compares two results of the same builder, which would agree even if both were
    // wrong. This literal ties the encoding of the command to fixed text.
    EXPECT_NE(c.data.find("<command>fa762000000010</command>"), std::string::npos) << c.data;
}

// ---- Serial commands ----

TEST_F(PsiaProgram, SerialOperationsSendTheirCommandsAndNeedTheCommandPath)
{
    // Each row pairs an operation with the request it must produce. Pattern numbers are shifted by
    // 16 on the way out: pattern 0 goes as 16, pattern 1 as 17 and pattern 5 as 21. Completing a
    // pattern carries no number and sends 0.
    struct {
        const char *name;
        int preset;
        std::function<int(const CAMERA_INFO *)> run;
        std::function<std::string(const CAMERA_INFO &)> expected;
    } cases[] = {
        {"preset set 5", 5, PSIA_PTZ_Preset_Set,
         [](const CAMERA_INFO &c) { return serialRequest(c, PTZ_CMD_SET_PRESET, 5); }},
        {"preset clear 192", 192, PSIA_PTZ_Preset_Clear,
         [](const CAMERA_INFO &c) { return serialRequest(c, PTZ_CMD_CLR_PRESET, 192); }},
        {"preset run 5", 5, PSIA_PTZ_Preset_Run,
         [](const CAMERA_INFO &c) { return serialRequest(c, PTZ_CMD_GOTO_PRESET, 5); }},
        {"pattern set 0", 0, PSIA_PTZ_Pattern_Set,
         [](const CAMERA_INFO &c) { return serialRequest(c, PTZ_CMD_PATTERN_SET_START, 16); }},
        {"pattern complete", 0, PSIA_PTZ_Pattern_Copmlete,
         [](const CAMERA_INFO &c) { return serialRequest(c, PTZ_CMD_PATTERN_SET_STOP, 0); }},
        {"pattern clear 1", 1, PSIA_PTZ_Pattern_Clear,
         [](const CAMERA_INFO &c) { return serialRequest(c, PTZ_CMD_PATTERN_CLEAR, 17); }},
        {"pattern run 5", 5, PSIA_PTZ_Pattern_Run,
         [](const CAMERA_INFO &c) { return serialRequest(c, PTZ_CMD_PATTERN_RUN, 21); }},
        {"auto-pan left", 0, PSIA_PTZ_Set_AutoPan_Left_Pos,
         [](const CAMERA_INFO &c) { return serialRequest(c, PTZ_CMD_AUTO_PAN_SET_LEFT_POS, 0); }},
        {"auto-pan right", 0, PSIA_PTZ_Set_AutoPan_Right_Pos,
         [](const CAMERA_INFO &c) { return serialRequest(c, PTZ_CMD_AUTO_PAN_SET_RIGHT_POS, 0); }},
        {"auto-pan mode 2", 2, [](const CAMERA_INFO *c) { return PSIA_PTZ_AutoPan_Run(c, 40); },
         [](const CAMERA_INFO &c) { return controlRequest(c, "fa112000280053"); }},
        {"auto-pan mode 1", 1, [](const CAMERA_INFO *c) { return PSIA_PTZ_AutoPan_Run(c, 255); },
         [](const CAMERA_INFO &c) { return controlRequest(c, "fa102000ff0029"); }},
        {"auto-pan mode 0", 0, [](const CAMERA_INFO *c) { return PSIA_PTZ_AutoPan_Run(c, 1); },
         [](const CAMERA_INFO &c) { return controlRequest(c, "fa10200001002b"); }},
        {"auto-pan T", 7, [](const CAMERA_INFO *c) { return PSIA_PTZ_AutoPan_Run_T(c, 9); },
         [](const CAMERA_INFO &c) { return controlRequest(c, "fa97200009003a"); }},
    };
    for (auto &c : cases) {
        // Drops both the recorded connections and the routes. Without it the "Device Busy" route
        // left by the previous row would make the first call of this row fail, and only() would
        // find more than one connection.
        ASSERT_TRUE(cam_->clear());
        CAMERA_INFO cam = camWith(c.preset);
        EXPECT_EQ(c.run(&cam), 0) << c.name;
        // The connection has to be fetched before the two refused runs below, because each of
        // those reaches the camera as well and adds a record of its own.
        PsiaConnection conn = only();
        EXPECT_EQ(conn.data, c.expected(cam)) << c.name;
        EXPECT_TRUE(conn.authOk) << c.name;
        // The same command is refused when the camera names another path
        // or another status.
        ASSERT_TRUE(cam_->route("PUT", "/PSIA" COMM_URL, "\"status\": {\"requestURL\": \"/PSIA" COMM_URL "\"}"));
        // The reply names the path with "/PSIA" in front. Although that is the full path of the
        // request line, the client compares with the path without the prefix, so this counts as
        // another path and the call fails.
        EXPECT_EQ(c.run(&cam), -1) << c.name;
        ASSERT_TRUE(cam_->route("PUT", "/PSIA" COMM_URL, "\"status\": {\"statusString\": \"Device Busy\"}"));
        EXPECT_EQ(c.run(&cam), -1) << c.name;
    }
}

// Tour runs differ from the serial operations above: the text of the reply has no influence on the
// result, and it is enough that something came back. An error status that gives -1 for a preset
// gives 0 here.
TEST_F(PsiaProgram, TourRunsTakeAnyReply)
{
    ASSERT_TRUE(cam_->route("PUT", "/PSIA" COMM_URL, "\"status\": {\"statusString\": \"Invalid Operation\"}"));
    // 16 is the highest tour that is accepted and 1, set below, the lowest. The two calls cover
    // both ends of the range.
    CAMERA_INFO cam = camWith(16);
    EXPECT_EQ(PSIA_PTZ_Tour_Run(&cam), 0);
    cam.iPreset = 1;
    EXPECT_EQ(PSIA_PTZ_Tour_Run_T(&cam), 0);
    std::vector<PsiaConnection> conns = cam_->connections(2);
    ASSERT_EQ(conns.size(), 2u);
    // The expected request is built from a fresh camera record, since cam.iPreset was changed to 1
    // after the first call. The connections are kept in the order of the calls, so index 0 belongs
    // to PSIA_PTZ_Tour_Run.
    EXPECT_EQ(conns[0].data, serialRequest(camWith(16), PTZ_CMD_TOUR_RUN, 16));
    EXPECT_EQ(conns[1].data, serialRequest(camWith(1), PTZ_CMD_TOUR_RUN_T, 1));
    ASSERT_TRUE(cam_->route("PUT", "/PSIA" COMM_URL, "\"mode\": \"close\""));
    EXPECT_EQ(PSIA_PTZ_Tour_Run(&cam), -1);  // no reply byte at all
}

// Pins the exact log lines of three pattern operations. They show the number after the shift, so
// pattern 5 is logged as 21, which is 5 plus 16.
TEST_F(PsiaProgram, PatternOperationsLogTheirNumbersAndTheReply)
{
    CAMERA_INFO cam = camWith(5);
    EXPECT_EQ(PSIA_PTZ_Pattern_Clear(&cam), 0);
    EXPECT_EQ(PSIA_PTZ_Pattern_Run(&cam), 0);
    EXPECT_EQ(PSIA_PTZ_Pattern_Copmlete(&cam), 0);
    std::vector<std::string> level4;
    // Other messages are captured too, so the lines are picked by level and by the function name
    // in brackets. Clear and run contribute one line each and completing contributes two, which
    // gives the four expected below.
    for (const CapturedLog &l : capturedLogs())
        if (l.level == 4 && l.text.find("[PSIA_PTZ_Pattern_") != std::string::npos)
            level4.push_back(l.text);
    // An ASSERT rather than an EXPECT, because the lines below index up to level4[3] and would
    // read past the end if fewer were captured.
    ASSERT_EQ(level4.size(), 4u);
    EXPECT_EQ(level4[0], "\t[PSIA_PTZ_Pattern_Clear]-2 pCamInfo->iPreset: 21\n");
    EXPECT_EQ(level4[1], "\t[PSIA_PTZ_Pattern_Run]-2 pCamInfo->iPreset: 21\n");
    // rfind with position 0 finds the text at the very start or not at all, so it works as a
    // "starts with" check. The size and the rest of the reply are left open, since they depend on
    // what the fixture sends.
    EXPECT_EQ(level4[2].rfind("\t[PSIA_PTZ_Pattern_Copmlete]RecvSize= ", 0), 0u) << level4[2];
    EXPECT_EQ(level4[3].rfind("\t[PSIA_PTZ_Pattern_Copmlete]RecvBuf: HTTP/1.1 200 OK", 0), 0u) << level4[3];
    EXPECT_EQ(cam.iPreset, 5);  // the caller's record is not changed
}

// ---- Custom and patrol requests ----

struct CustomCase {
    // One request and the answer it accepts. target and expectedPath are kept apart because they
    // differ in two rows: the preset title has a query that the camera leaves out, and the start
    // point go-to is confirmed under the start point's own path.
    const char *name;
    std::function<int(const CAMERA_INFO *)> run;
    const char *method;
    std::string target;  // after "/PSIA"
    const char *page;
    PsiaHeaderSet set;
    std::string expectedPath;  // what the camera must name
};

TEST_F(PsiaProgram, CustomRequestsHaveTheirLinesPagesHeaderSetsAndPaths)
{
    qzv_PTZConfigs cfg{};
    snprintf(cfg.cPresetName, sizeof cfg.cPresetName, "Gate");
    PTZ_AutoPan_Param pan{};
    PTZ_Tour_Info tour{};
    // The tour index counts from zero while patrols on the camera count from one. Index 4 is
    // therefore expected at ".../patrols/5" in the table.
    tour.iTourID = 4;
    PTZ_AutoTrack_Param track{};
    PTZ_AutoTrack_Select sel{};
    CAM_MotionDetect_Param motion{};
    PSIA_VIDEO_ENCODER_SET enc{};
    const std::string t = "/Custom/Brevantis/PTZ/channels/0/objTrack";
    // The lambdas hold references to the local records above, so the table must not outlive this
    // function. The rows check the envelope of each request, and zeroed records will do for most
    // of them.
    const CustomCase cases[] = {
        {"preset title", [&](const CAMERA_INFO *c) { return PSIA_PTZ_Preset_Title_Set(c, &cfg); }, "PUT",
         "/Custom/Brevantis/PTZ/channels/0/presets?start=7&end=7&rnd=3287", "videoPTZPreset.htm", PSIA_HDR_PRESET_TITLE,
         "/Custom/Brevantis/PTZ/channels/0/presets"},
        {"auto-pan write", [&](const CAMERA_INFO *c) { return PSIA_PTZ_Set_AutoPan_Param(c, &pan); }, "PUT",
         AUTOMODE_URL, "videoPTZAutoPan.htm", PSIA_HDR_DOCUMENT, AUTOMODE_URL},
        {"patrol write", [&](const CAMERA_INFO *c) { return PSIA_PTZ_Set_Tour(c, &tour); }, "PUT",
         "/PTZ/channels/0/patrols/5", "videoPTZTour.htm", PSIA_HDR_DOCUMENT, "/PTZ/channels/0/patrols/5"},
        {"tracking write", [&](const CAMERA_INFO *c) { return PSIA_PTZ_Set_AutoTrack(c, &track); }, "PUT", t,
         "ptzTracking.htm", PSIA_HDR_DOCUMENT, t},
        {"start point set", PSIA_PTZ_AutoTrack_StartPoint_Set, "PUT", t + "/startPoint", "ptzTracking.htm",
         PSIA_HDR_TRACK_ACTION, t + "/startPoint"},
        {"start point clear", PSIA_PTZ_AutoTrack_StartPoint_Clear, "DELETE", t + "/startPoint", "ptzTracking.htm",
         PSIA_HDR_TRACK_ACTION, t + "/startPoint"},
        {"start point go-to", PSIA_PTZ_AutoTrack_StartPoint_Run, "PUT", t + "/startPoint/goto", "ptzTracking.htm",
         PSIA_HDR_TRACK_ACTION, t + "/startPoint"},
        {"limit up", PSIA_PTZ_Set_AutoTrack_Limit_Up, "PUT", t + "/limits/setTiltUpperLimit", "ptzTracking.htm",
         PSIA_HDR_TRACK_ACTION, t + "/limits/setTiltUpperLimit"},
        {"limit down", PSIA_PTZ_Set_AutoTrack_Limit_Down, "PUT", t + "/limits/setTiltLowerLimit", "ptzTracking.htm",
         PSIA_HDR_TRACK_ACTION, t + "/limits/setTiltLowerLimit"},
        {"limit left", PSIA_PTZ_Set_AutoTrack_Limit_Left, "PUT", t + "/limits/setPanLeftLimit", "ptzTracking.htm",
         PSIA_HDR_TRACK_ACTION, t + "/limits/setPanLeftLimit"},
        {"limit right", PSIA_PTZ_Set_AutoTrack_Limit_Right, "PUT", t + "/limits/setPanRightLimit", "ptzTracking.htm",
         PSIA_HDR_TRACK_ACTION, t + "/limits/setPanRightLimit"},
        {"limit clear", PSIA_PTZ_Set_AutoTrack_Limit_Clear, "PUT", t + "/limits/clear", "ptzTracking.htm",
         PSIA_HDR_TRACK_ACTION, t + "/limits/clear"},
        {"tracking on", PSIA_PTZ_AutoTrack_On, "PUT", t + "/mode", "mainMenu.htm", PSIA_HDR_TRACK_MODE, t + "/mode"},
        {"tracking off", PSIA_PTZ_AutoTrack_Off, "PUT", t + "/mode", "mainMenu.htm", PSIA_HDR_TRACK_MODE, t + "/mode"},
        {"object selection", [&](const CAMERA_INFO *c) { return PSIA_PTZ_AutoTrack_ObjSelect(c, &sel); }, "PUT",
         t + "/trigger", "liveSimple.htm", PSIA_HDR_COMMAND, t + "/trigger"},
        {"motion", [&](const CAMERA_INFO *c) { return PSIA_PTZ_Set_MotionDetect_Param(c, &motion); }, "PUT",
         "/Custom/motionDetection/0", "eventMotionQXS.htm", PSIA_HDR_DOCUMENT, "/Custom/motionDetection/0"},
        {"encoder",
         [&](const CAMERA_INFO *c) {
             // The encoder call takes its camera from inside the settings record. It is copied in
             // when the row runs, because the camera with preset 7 is made in the loop and does
             // not exist yet when the table is built.
             enc.CamInfo = *c;
             return PSIA_Video_Encoder_Set(&enc);
         },
         "PUT", "/Streaming/channels", "videoMainQXS.htm", PSIA_HDR_COMMAND, "/Streaming/channels"},
    };
    for (const CustomCase &c : cases) {
        ASSERT_TRUE(cam_->clear());
        // 7 has to match the "start=7&end=7" in the target of the preset title row. Changing the
        // number here means changing that row as well.
        CAMERA_INFO cam = camWith(7);
        std::string full = "/PSIA" + c.target;
        // Routes are registered without the query. For a target that has no '?', find gives npos
        // and substr then returns the whole string, so one expression serves every row.
        std::string path = full.substr(0, full.find('?'));
        // Answered for the path it expects: success, with the exact text.
        ASSERT_TRUE(answerFor(c.method, path, c.expectedPath));
        // For the go-to row the route is ".../startPoint/goto" but the reply names
        // ".../startPoint". Success here shows that the client compares with a path chosen for the
        // operation and not with the one it sent.
        EXPECT_EQ(c.run(&cam), 0) << c.name;
        PsiaConnection conn = only();
        // The body is taken from the request under test, so this compares all the rest byte for
        // byte. A wrong page or header set shows up here even if the camera accepted the request.
        EXPECT_EQ(conn.data, expectedRequest(cam, c.method, c.target, c.page, c.set, bodyOf(conn.data))) << c.name;
        EXPECT_EQ(requestLine(conn.data), std::string(c.method) + " " + full + " HTTP/1.1\n") << c.name;
        EXPECT_TRUE(conn.authOk) << c.name;
        // The requests end their lines with a bare line feed. A carriage return anywhere, in the
        // headers or the body, is a change of format and fails the row.
        EXPECT_EQ(conn.data.find('\r'), std::string::npos) << c.name;
        // The path with "/PSIA" in front, or with its query, is another path.
        ASSERT_TRUE(answerFor(c.method, path, "/PSIA" + c.expectedPath));
        // The prefixed path contains the expected one as its tail. The match must therefore be on
        // the whole text, since a plain search for the path within the reply would wrongly
        // succeed.
        EXPECT_EQ(c.run(&cam), -1) << c.name;
        // Just the preset title row has a query. Its reply ".../presets?start=7&end=7&rnd=3287"
        // begins with the expected path, so this catches a comparison that stops at the end of the
        // expected text.
        if (c.target.find('?') != std::string::npos) {
            ASSERT_TRUE(answerFor(c.method, path, c.target));
            EXPECT_EQ(c.run(&cam), -1) << c.name;
        }
        ASSERT_TRUE(cam_->route(c.method, path, "\"status\": {\"statusString\": \"Invalid XML Content\"}"));
        // The request did get an answer, but one that reports an error and does not confirm the
        // path. A completed exchange alone must not count as success.
        EXPECT_EQ(c.run(&cam), -1) << c.name;
    }
    // The go-to is confirmed with the start point's path, not its own.
    ASSERT_TRUE(cam_->clear());
    CAMERA_INFO cam = camWith(0);
    // After clear() the fixture answers in its default way and names the path it was asked for.
    // That suits the start point set below, whose own path is also the expected one, but not the
    // go-to.
    EXPECT_EQ(PSIA_PTZ_AutoTrack_StartPoint_Run(&cam), -1);  // the fixture names .../startPoint/goto
    EXPECT_EQ(PSIA_PTZ_AutoTrack_StartPoint_Set(&cam), 0);
}

// ---- Bodies ----

TEST_F(PsiaProgram, PresetTitleBodyEscapesTheName)
{
    qzv_PTZConfigs cfg{};
    // The name holds the three characters that would break the XML if written as they are. The
    // escaped form is expected in the body, while the record keeps the plain text.
    snprintf(cfg.cPresetName, sizeof cfg.cPresetName, "A&B <gate>");
    CAMERA_INFO cam = camWith(3);
    EXPECT_EQ(PSIA_PTZ_Preset_Title_Set(&cam, &cfg), 0);
    PsiaConnection c = only();
    // The preset number 3 appears three times: as start and end in the query and as the id in the
    // body. All of them must come from iPreset, or the title would go to another preset.
    EXPECT_EQ(requestLine(c.data),
              "PUT /PSIA/Custom/Brevantis/PTZ/channels/0/presets?start=3&end=3&rnd=3287 HTTP/1.1\n");
    EXPECT_EQ(bodyOf(c.data),
              "<?xml version=\"1.0\"?>\n\n<BrevantisPTZPreset xmlns=\"urn:psialliance-org\" version=\"1.0\">\n"
              "<PTZPresetList><PTZPreset><id>3</id><status>set</status><presetName>A&amp;B &lt;gate&gt;</presetName>"
              "<focusMode>manual</focusMode><whiteBalance>auto</whiteBalance></PTZPreset></PTZPresetList>"
              "<freeze>off</freeze></BrevantisPTZPreset>\n");
    // The length has to be that of the escaped body. "A&B <gate>" has 10 characters and "A&amp;B
    // &lt;gate&gt;" has 20, so a length worked out before escaping would be 10 too small and the
    // camera would cut the document short.
    EXPECT_NE(c.data.find("Content-Length: " + std::to_string(bodyOf(c.data).size()) + "\n"), std::string::npos);

    // A name that fills its field without a NUL is read to its width.
    memset(cfg.cPresetName, 'n', sizeof cfg.cPresetName);
    ASSERT_TRUE(cam_->clear());
    EXPECT_EQ(PSIA_PTZ_Preset_Title_Set(&cam, &cfg), 0);
    // The field is 128 characters wide and is filled completely here. With the tags directly
    // around the name in the search text, one character too few or too many makes the test fail,
    // including stray bytes read from behind the field.
    EXPECT_NE(only().data.find("<presetName>" + std::string(128, 'n') + "</presetName>"), std::string::npos);
}

// Five requests are sent without clearing in between, so the index of each connection is the
// position of its call. Adding a call in the middle shifts every index after it.
TEST_F(PsiaProgram, AutoPanTrackingModeAndSelectionBodies)
{
    PTZ_AutoPan_Param pan{};
    pan.iEnable = 1;
    pan.iSpeed = 7;
    pan.iDwellTimeL = 2;
    pan.iDwellTimeR = 9;
    snprintf(pan.cAutoResume, sizeof pan.cAutoResume, "on");
    snprintf(pan.cResumeTo, sizeof pan.cResumeTo, "home");
    snprintf(pan.cPowerUpFunc, sizeof pan.cPowerUpFunc, "autoPan");
    memset(pan.cAutoFlip, 'f', sizeof pan.cAutoFlip);  // no NUL: 16 characters
    PTZ_AutoTrack_Select sel{};
    sel.iPositionX = 120;
    // A negative coordinate is sent as it is, without being clamped or refused. The body of the
    // last connection shows it as "-4".
    sel.iPositionY = -4;
    CAMERA_INFO cam = camWith(0);
    EXPECT_EQ(PSIA_PTZ_Set_AutoPan_Param(&cam, &pan), 0);
    // The same record is sent again with one field changed, so the second request shows how
    // iEnable maps: 1 gives "on" and 0 gives "off" in endlessMode.
    pan.iEnable = 0;
    EXPECT_EQ(PSIA_PTZ_Set_AutoPan_Param(&cam, &pan), 0);
    EXPECT_EQ(PSIA_PTZ_AutoTrack_On(&cam), 0);
    EXPECT_EQ(PSIA_PTZ_AutoTrack_Off(&cam), 0);
    EXPECT_EQ(PSIA_PTZ_AutoTrack_ObjSelect(&cam, &sel), 0);
    std::vector<PsiaConnection> conns = cam_->connections(5);
    ASSERT_EQ(conns.size(), 5u);
    EXPECT_EQ(bodyOf(conns[0].data),
              "<?xml version=\"1.0\"?>\n<PTZAutoMode><AutoPan><endlessMode>on</endlessMode><speed>7</speed>"
              "<dwellTimeL>2</dwellTimeL><dwellTimeR>9</dwellTimeR></AutoPan><autoResume>on</autoResume>"
              "<resumeTo>home</resumeTo><powerUpFunc>autoPan</powerUpFunc><autoFlip>ffffffffffffffff</autoFlip>"
              "</PTZAutoMode>\n");
    EXPECT_NE(bodyOf(conns[1].data).find("<endlessMode>off</endlessMode>"), std::string::npos);
    // The mode bodies have two line breaks after the declaration and none at the end, whereas the
    // auto-pan body has one of each. The selection body further down has no declaration at all.
    // The full comparison holds each of these forms in place.
    EXPECT_EQ(bodyOf(conns[2].data), "<?xml version=\"1.0\"?>\n\n<PTZObjTrackMode><AutoTrackMode><enabled>true"
                                     "</enabled></AutoTrackMode></PTZObjTrackMode>");
    EXPECT_EQ(bodyOf(conns[3].data), "<?xml version=\"1.0\"?>\n\n<PTZObjTrackMode><AutoTrackMode><enabled>false"
                                     "</enabled></AutoTrackMode></PTZObjTrackMode>");
    EXPECT_EQ(bodyOf(conns[4].data), "<PTZSelectObj><RegionCoordinates><positionX>120</positionX><positionY>-4"
                                     "</positionY></RegionCoordinates></PTZSelectObj>");
}

// Checks the complete tracking document for one filled record and then the mapping of the two mode
// indexes for further values. Fields that are not set keep the zero from p{} and appear as
// "false", for example limit and schedule.
TEST_F(PsiaProgram, TrackingSettingsBody)
{
    PTZ_AutoTrack_Param p{};
    p.iEnAutoTrackFlg = 1;
    snprintf(p.cStartDirection, sizeof p.cStartDirection, "right");
    p.iPositionMaskFlg = 5;  // any non-zero is true
    // One status for each mask. The empty text must still give an element, so that all masks stay
    // in the list, and "a<b" shows that this text is escaped as well.
    const char *status[] = {"on", "off", "", "a<b"};
    for (int i = 0; i < PTZ_AUTOTRACK_MASKS; i++) {
        p.tMaskInfoList[i].iID = i + 1;
        snprintf(p.tMaskInfoList[i].cStatus, sizeof p.tMaskInfoList[i].cStatus, "%s", status[i]);
    }
    // Index 1 is the sole zoom value that gives "off" in this test. The values 2, 7 and 0 tried
    // further down all give "auto", so a number outside the known choices is not an error.
    p.iZoomCtlIndex = 1;
    p.iTrackDuration = 30;
    // Index 3 gives "stop", and so does 0 in the table below, while 1 gives "keep" and 2
    // "zoomout". The reader test relies on the same numbers when it writes back what it has read.
    p.iObjLostIndex = 3;
    p.iObjLostResume = 5;
    p.iResume = 10;
    snprintf(p.cSensitivity, sizeof p.cSensitivity, "mid");
    snprintf(p.cPanLimit, sizeof p.cPanLimit, "90");  // read only: never written
    p.iObjMaxWidth = 200;
    p.iObjMaxHeight = 150;
    p.iObjMinWidth = 20;
    p.iObjMinHeight = 10;
    p.iFrameFlg = 1;
    CAMERA_INFO cam = camWith(0);
    EXPECT_EQ(PSIA_PTZ_Set_AutoTrack(&cam, &p), 0);
    EXPECT_EQ(bodyOf(only().data),
              "<?xml version=\"1.0\"?>\n<PTZObjTrack><AutoTrack><start>true</start><startDirection>right"
              "</startDirection><limit>false</limit><positionMask>true</positionMask><MaskInfoList><MaskInfo><id>1"
              "</id><status>on</status></MaskInfo><MaskInfo><id>2</id><status>off</status></MaskInfo><MaskInfo>"
              "<id>3</id><status></status></MaskInfo><MaskInfo><id>4</id><status>a&lt;b</status></MaskInfo>"
              "</MaskInfoList><schedule>false</schedule><zoomMode>off</zoomMode><duration>30</duration><lostMode>"
              "stop</lostMode><lostResume>5</lostResume><cmdResume>10</cmdResume><sensitivity>mid</sensitivity>"
              "<objMaxWidth>200</objMaxWidth><objMaxHeight>150</objMaxHeight><objMinWidth>20</objMinWidth>"
              "<objMinHeight>10</objMinHeight><frame>true</frame></AutoTrack></PTZObjTrack>\n");
    // Covers the mode values that the full document above does not. A search for the two elements
    // is enough here because the rest of the record stays as it was.
    struct {
        int zoom, lost;
        const char *zoomText, *lostText;
    } modes[] = {{2, 1, "auto", "keep"}, {7, 2, "auto", "zoomout"}, {0, 0, "auto", "stop"}};
    for (auto &m : modes) {
        ASSERT_TRUE(cam_->clear());
        p.iZoomCtlIndex = m.zoom;
        p.iObjLostIndex = m.lost;
        EXPECT_EQ(PSIA_PTZ_Set_AutoTrack(&cam, &p), 0);
        std::string body = bodyOf(only().data);
        EXPECT_NE(body.find(std::string("<zoomMode>") + m.zoomText + "</zoomMode>"), std::string::npos) << body;
        EXPECT_NE(body.find(std::string("<lostMode>") + m.lostText + "</lostMode>"), std::string::npos) << body;
    }
}

// ---- Patrols ----

TEST_F(PsiaProgram, PatrolIndexZeroIsTourOneAndMustBeAnsweredForIt)
{
    PTZ_Tour_Info tour{};
    // Index 0 becomes patrol 1 in the request line and in the id, and "Tour01" in the name, where
    // the number is padded to two digits.
    tour.iTourID = 0;
    // The four values are the kind of step, its number, the speed and the delay. {1, 5, 3, 10}
    // becomes presetID 5 with speed 3 and delay 10. In the document the delay comes before the
    // speed, so the order in the record is not the order sent.
    tour.tTourData[0] = {1, 5, 3, 10};
    tour.tTourData[1] = {2, 7, 1, 20};   // a pattern: 192 + min(7, 4)
    tour.tTourData[2] = {0, 9, 9, 9};    // off: left out
    tour.tTourData[3] = {3, 9, 9, 9};    // unknown: left out
    // Entries 4 to 14 are zero and so are off. The document must close the gaps: it lists the
    // steps from slots 0, 1 and 15 directly after one another, and the first empty slot does not
    // end the list.
    tour.tTourData[15] = {2, 2, 4, 30};  // pattern 2: 194
    CAMERA_INFO cam = camWith(0);
    EXPECT_EQ(PSIA_PTZ_Set_Tour(&cam, &tour), 0);
    PsiaConnection c = only();
    EXPECT_EQ(requestLine(c.data), "PUT /PSIA/PTZ/channels/0/patrols/1 HTTP/1.1\n");
    EXPECT_EQ(bodyOf(c.data),
              "<PTZPatrol xmlns=\"urn:psialliance-org\" version=\"1.0\">\n<id>1</id><patrolName>Tour01</patrolName>"
              "<resumeType>relative</resumeType><PatrolSequenceList><PatrolSequence><presetID>5</presetID><delay>10"
              "</delay><speed>3</speed></PatrolSequence><PatrolSequence><presetID>196</presetID><delay>20</delay>"
              "<speed>1</speed></PatrolSequence><PatrolSequence><presetID>194</presetID><delay>30</delay><speed>4"
              "</speed></PatrolSequence></PatrolSequenceList></PTZPatrol>\n");
    // Answered for another patrol: refused.
    ASSERT_TRUE(answerFor("PUT", "/PSIA/PTZ/channels/0/patrols/1", "/PTZ/channels/0/patrols/2"));
    // The request is the same as the one that succeeded. What changes is the patrol number in the
    // reply, so the comparison has to include the number and not just the start of the path.
    EXPECT_EQ(PSIA_PTZ_Set_Tour(&cam, &tour), -1);

    ASSERT_TRUE(cam_->clear());
    PTZ_Tour_Info empty{};
    empty.iTourID = 15;
    EXPECT_EQ(PSIA_PTZ_Set_Tour(&cam, &empty), 0);
    c = only();
    EXPECT_EQ(requestLine(c.data), "PUT /PSIA/PTZ/channels/0/patrols/16 HTTP/1.1\n");
    // A tour without a single active step is still sent, with an empty list. The search text runs
    // from the id to the end of the document, so nothing can slip in between.
    EXPECT_NE(bodyOf(c.data).find("<id>16</id><patrolName>Tour16</patrolName><resumeType>relative</resumeType>"
                                  "<PatrolSequenceList></PatrolSequenceList></PTZPatrol>\n"),
              std::string::npos);

    // A tour index at the end of the int range does not overflow.
    ASSERT_TRUE(cam_->clear());
    empty.iTourID = INT_MAX;
    EXPECT_EQ(PSIA_PTZ_Set_Tour(&cam, &empty), 0);
    // The patrol number is the index plus one, and 2147483647 + 1 does not fit in an int. The sum
    // has to be made in a wider type, or the path would not show 2147483648.
    EXPECT_EQ(requestLine(only().data), "PUT /PSIA/PTZ/channels/0/patrols/2147483648 HTTP/1.1\n");
}

// A tour read reports whether the request could be sent and leaves the answer out of the result.
// An error status, a 404 and a connection closed without a reply all give 0, unlike
// PSIA_PTZ_Tour_Run, which needs at least one byte back.
TEST_F(PsiaProgram, TourReadGivesTheSendsResult)
{
    CAMERA_INFO cam = camWith(3);
    const char *answers[] = {
        "\"status\": {\"statusString\": \"Invalid Operation\", \"statusCode\": 4}",
        "\"code\": 404, \"document\": \"<html/>\"",
        "\"mode\": \"close\"",
    };
    for (const char *a : answers) {
        ASSERT_TRUE(cam_->clear());
        ASSERT_TRUE(cam_->route("GET", "/PSIA/PTZ/channels/0/patrols/3", a));
        EXPECT_EQ(PSIA_PTZ_Get_Tour(&cam), 0) << a;
        PsiaConnection c = only();
        // Here iPreset 3 is used directly as the patrol number, without the plus one that
        // PSIA_PTZ_Set_Tour applies to its index. The empty body makes expectedRequest pass NULL.
        EXPECT_EQ(c.data,
                  expectedRequest(cam, "GET", "/PTZ/channels/0/patrols/3", "videoPTZTour.htm", PSIA_HDR_READ, ""));
    }
    CAMERA_INFO wrong = cam_->camera("admin", "wrong");
    wrong.iPreset = 3;
    // With a wrong password the request still goes out, so the result stays 0. A caller can't
    // learn from this function that the login was refused.
    EXPECT_EQ(PSIA_PTZ_Get_Tour(&wrong), 0);
    // Nothing listens on this port, so the connection itself fails and the request is never sent.
    // This is the one case in the test that gives -1.
    wrong.HttpPort = refusedPort();
    EXPECT_EQ(PSIA_PTZ_Get_Tour(&wrong), -1);
}

// ---- GET readers ----

TEST_F(PsiaProgram, AutoPanReaderFillsWhatTheDocumentHolds)
{
    const std::string path = "/PSIA" AUTOMODE_URL;
    CAMERA_INFO cam = camWith(0);
    PTZ_AutoPan_Param p;
    // Filling the record with a pattern ensures that a field the reader skips can't look right by
    // chance. A text that is left alone would also have no terminating NUL where one is expected.
    memset(&p, 0x55, sizeof p);
    ASSERT_TRUE(cam_->route("GET", path, "\"automode\": {}"));
    EXPECT_EQ(PSIA_PTZ_Get_AutoPan_Param(&cam, &p), 0);
    EXPECT_EQ(p.iEnable, 1);
    EXPECT_EQ(p.iSpeed, 5);
    EXPECT_EQ(p.iDwellTimeL, 3);
    EXPECT_EQ(p.iDwellTimeR, 4);
    EXPECT_STREQ(p.cAutoResume, "off");
    EXPECT_STREQ(p.cResumeTo, "preset");
    EXPECT_STREQ(p.cPowerUpFunc, "none");
    EXPECT_STREQ(p.cAutoFlip, "on");
    // The request is checked while it is the single one on record. The later reads in this test
    // add more connections without a clear(), so only() can't be used after them.
    EXPECT_EQ(only().data, expectedRequest(cam, "GET", AUTOMODE_URL, "videoPTZAutoPan.htm", PSIA_HDR_READ, ""));

    // Missing fields: numbers -1, texts empty; another mode text is off;
    // long texts are cut to 15 characters.
    ASSERT_TRUE(cam_->route("GET", path,
                            "\"automode\": {\"values\": {\"endlessMode\": \"ON\", \"autoFlip\": "
                            "\"abcdefghijklmnopqrstuvwxyz\"}, \"omit\": [\"speed\", \"dwellTimeR\", \"resumeTo\"]}"));
    EXPECT_EQ(PSIA_PTZ_Get_AutoPan_Param(&cam, &p), 0);
    // The document says "ON", while "on" is the text that turns the flag on. The comparison takes
    // account of case, and other texts read as 0 rather than as an error.
    EXPECT_EQ(p.iEnable, 0);
    EXPECT_EQ(p.iSpeed, -1);
    // This element was neither changed nor left out, so it keeps the fixture's usual value. It
    // shows that one missing element does not disturb those around it.
    EXPECT_EQ(p.iDwellTimeL, 3);
    EXPECT_EQ(p.iDwellTimeR, -1);
    EXPECT_STREQ(p.cResumeTo, "");
    // The field holds 16 characters, so 15 letters and the closing NUL fit. From the alphabet that
    // leaves "a" to "o".
    EXPECT_STREQ(p.cAutoFlip, "abcdefghijklmno");

    // Without AutoPan the four numbers stay as they were.
    p.iEnable = 7;
    p.iSpeed = 8;
    ASSERT_TRUE(cam_->route("GET", path, "\"automode\": {\"autopan\": false}"));
    EXPECT_EQ(PSIA_PTZ_Get_AutoPan_Param(&cam, &p), 0);
    // The values 7 and 8 can't come from the document, so finding them again proves that the
    // reader did not write. This differs from a missing single element, which sets its field to
    // -1.
    EXPECT_EQ(p.iEnable, 7);
    EXPECT_EQ(p.iSpeed, 8);
    // The read before this one left cResumeTo empty. Finding "preset" again shows that the texts
    // outside the AutoPan element are still read when that element is absent.
    EXPECT_STREQ(p.cResumeTo, "preset");

    // No document: -1. A refused login answers with a page that is none.
    ASSERT_TRUE(cam_->route("GET", path, "\"document\": \"not xml\""));
    EXPECT_EQ(PSIA_PTZ_Get_AutoPan_Param(&cam, &p), -1);
    ASSERT_TRUE(cam_->route("GET", path, "\"automode\": {}"));
    CAMERA_INFO wrong = cam_->camera("admin", "wrong");
    EXPECT_EQ(PSIA_PTZ_Get_AutoPan_Param(&wrong, &p), -1);
    ASSERT_TRUE(cam_->route("GET", path, "\"mode\": \"close\""));
    EXPECT_EQ(PSIA_PTZ_Get_AutoPan_Param(&cam, &p), -1);
    // Counts the XML documents that have not been released. Checking at the end covers all the
    // reads in the test, including those that failed, where a document or a partial result could
    // easily be left behind.
    EXPECT_EQ(xml_docs_in_use(), 0);
}

// Follows one record through several reads without resetting it, so each step also depends on what
// the previous one left. The values that must survive a read are as much part of the test as those
// that must change.
TEST_F(PsiaProgram, TrackingReaderTakesMasksInOrderAndDefaultsWhatIsMissing)
{
    CAMERA_INFO cam = camWith(0);
    PTZ_AutoTrack_Param p;
    memset(&p, 0, sizeof p);
    for (int i = 0; i < PTZ_AUTOTRACK_MASKS; i++) {
        // Each mask gets an id and a status that the document does not use. A slot the reader
        // leaves alone can then be told from one it cleared or filled.
        p.tMaskInfoList[i].iID = 90 + i;
        snprintf(p.tMaskInfoList[i].cStatus, sizeof p.tMaskInfoList[i].cStatus, "old%d", i);
    }
    // Two masks, lostMode "stop", line breaks between the elements.
    ASSERT_TRUE(
        cam_->route("GET", kTrack,
                    "\"objtrack\": {\"values\": {\"lostMode\": \"stop\", \"zoomMode\": \"off\"}, \"pretty\": true}"));
    EXPECT_EQ(PSIA_PTZ_Get_AutoTrack(&cam, &p), 0);
    EXPECT_EQ(only().data, expectedRequest(cam, "GET", AUTOTRACK_URL, "ptzTracking.htm", PSIA_HDR_READ, ""));
    EXPECT_EQ(p.iEnAutoTrackFlg, 1);
    EXPECT_STREQ(p.cStartDirection, "left");
    EXPECT_EQ(p.iEnPanTiltLimitsFlg, 1);
    EXPECT_STREQ(p.cPanLimit, "90");
    EXPECT_STREQ(p.cTiltLimit, "45");
    EXPECT_EQ(p.iPositionMaskFlg, 1);
    EXPECT_EQ(p.tMaskInfoList[0].iID, 1);
    EXPECT_STREQ(p.tMaskInfoList[0].cStatus, "on");
    // The second mask in the document goes to the second slot. Masks are placed by their position
    // in the list, and the id is simply stored with them.
    EXPECT_EQ(p.tMaskInfoList[1].iID, 2);
    EXPECT_STREQ(p.tMaskInfoList[1].cStatus, "off");
    // The document has two masks, so slots 2 and 3 keep 92 and 93 and their old texts. A caller
    // who reuses a record can't take those slots as part of the answer.
    EXPECT_EQ(p.tMaskInfoList[2].iID, 92);
    EXPECT_STREQ(p.tMaskInfoList[2].cStatus, "old2");
    EXPECT_EQ(p.tMaskInfoList[3].iID, 93);
    EXPECT_EQ(p.iScheduleFlg, 0);
    EXPECT_EQ(p.iZoomCtlIndex, 1);
    EXPECT_EQ(p.iTrackDuration, 30);
    // "stop" reads as 3, although the writer turns 0 into "stop" too. Reading back a record
    // written with 0 therefore gives 3, which has the same meaning when it is sent again.
    EXPECT_EQ(p.iObjLostIndex, 3);
    EXPECT_EQ(p.iObjLostResume, 5);
    EXPECT_EQ(p.iResume, 10);
    EXPECT_STREQ(p.cSensitivity, "high");
    EXPECT_EQ(p.iObjMaxWidth, 200);
    EXPECT_EQ(p.iObjMinHeight, 10);
    EXPECT_EQ(p.iFrameFlg, 1);

    // Written back, lostMode 3 is "stop" again.
    ASSERT_TRUE(cam_->clear());
    EXPECT_EQ(PSIA_PTZ_Set_AutoTrack(&cam, &p), 0);
    std::string body = bodyOf(only().data);
    EXPECT_NE(body.find("<lostMode>stop</lostMode>"), std::string::npos) << body;
    // cPanLimit was filled with "90" by the read above, so it had a value that could have been
    // written. Its absence from the body shows that the limits travel in one direction.
    EXPECT_EQ(body.find("panLimit"), std::string::npos) << body;

    // Missing numbers -1, missing texts empty, no LimitRange keeps the
    // limits; five masks fill four, a mask without id reads -1.
    ASSERT_TRUE(cam_->route("GET", kTrack,
                            "\"objtrack\": {\"values\": {\"lostMode\": \"keep\", \"startDirection\": "
                            "\"a-very-long-direction\"}, "
                            "\"omit\": [\"duration\", \"lostResume\", \"objMaxWidth\", \"sensitivity\", \"start\"], "
                            "\"limit_range\": false, "
                            "\"masks\": [[null, \"x\"], [12, null], [13, \"c\"], [14, \"d\"], [15, \"e\"]]}"));
    EXPECT_EQ(PSIA_PTZ_Get_AutoTrack(&cam, &p), 0);
    EXPECT_EQ(p.iTrackDuration, -1);
    EXPECT_EQ(p.iObjLostResume, -1);
    EXPECT_EQ(p.iObjMaxWidth, -1);
    EXPECT_STREQ(p.cSensitivity, "");
    // A missing flag reads as 0 and not as -1 like the missing numbers above. The flags stand for
    // true or false, so -1 would count as true when the record is written back.
    EXPECT_EQ(p.iEnAutoTrackFlg, 0);
    EXPECT_EQ(p.iObjLostIndex, 1);
    // The text is cut to 15 characters to leave room for the NUL: "a-very-long-direction" becomes
    // "a-very-long-dir".
    EXPECT_STREQ(p.cStartDirection, "a-very-long-dir");
    // This is still the value from the first read of the test, since the second document has no
    // limits at all. A missing group keeps its fields, whereas a missing single text becomes
    // empty.
    EXPECT_STREQ(p.cPanLimit, "90");
    EXPECT_EQ(p.tMaskInfoList[0].iID, -1);
    EXPECT_STREQ(p.tMaskInfoList[0].cStatus, "x");
    EXPECT_EQ(p.tMaskInfoList[1].iID, 12);
    EXPECT_STREQ(p.tMaskInfoList[1].cStatus, "");
    // The document holds five masks for four slots. The fourth, with id 14, is in the last slot
    // and the fifth is dropped, so the reader must stop at PTZ_AUTOTRACK_MASKS to avoid writing
    // past the array.
    EXPECT_EQ(p.tMaskInfoList[3].iID, 14);
    EXPECT_STREQ(p.tMaskInfoList[3].cStatus, "d");

    // Without AutoTrack nothing is read, and that is a success.
    PTZ_AutoTrack_Param before = p;
    ASSERT_TRUE(cam_->route("GET", kTrack, "\"objtrack\": {\"autotrack\": false}"));
    EXPECT_EQ(PSIA_PTZ_Get_AutoTrack(&cam, &p), 0);
    // Compares the whole record at once, so a default written to any field would be noticed,
    // including fields this test does not name.
    EXPECT_EQ(memcmp(&before, &p, sizeof p), 0);

    ASSERT_TRUE(cam_->route("GET", kTrack, "\"document\": \"<PTZObjTrack><AutoTrack>\""));
    // The elements are not closed, so there is no document to read and the result is -1. The case
    // above is different: there the XML was complete and just lacked the tracking element.
    EXPECT_EQ(PSIA_PTZ_Get_AutoTrack(&cam, &p), -1);
    EXPECT_EQ(xml_docs_in_use(), 0);
}

// Calls the readers directly with complete reply texts, which gives control over details that the
// fixture's documents do not offer. No fixture is needed because the functions take the reply and
// the record and make no connection.
TEST(PsiaReaders, ReadWholeRepliesWithoutACamera)
{
    PTZ_AutoTrack_Param p;
    memset(&p, 0, sizeof p);
    // Other elements between the masks are read as masks too, in order;
    // text between them is skipped.
    const char reply[] = "HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\"?>\n<PTZObjTrack><AutoTrack><MaskInfoList>"
                         "<MaskInfo><id>1</id></MaskInfo> text <Other><id>2</id></Other><MaskInfo><id>3</id>"
                         "</MaskInfo></MaskInfoList></AutoTrack></PTZObjTrack>";
    EXPECT_EQ(psia_read_autotrack(reply, &p), 0);
    EXPECT_EQ(p.tMaskInfoList[0].iID, 1);
    EXPECT_EQ(p.tMaskInfoList[1].iID, 2);
    EXPECT_EQ(p.tMaskInfoList[2].iID, 3);
    // Three elements were found, so the fourth slot keeps the zero from memset. The loose text
    // between the elements must not take up a slot, or id 2 would have landed here or been lost.
    EXPECT_EQ(p.tMaskInfoList[3].iID, 0);
    EXPECT_EQ(psia_read_autotrack(NULL, &p), -1);
    EXPECT_EQ(psia_read_autotrack(reply, NULL), -1);
    PTZ_AutoPan_Param a;
    memset(&a, 0, sizeof a);
    EXPECT_EQ(psia_read_autopan("<PTZAutoMode/>", &a), -1);  // no declaration: the root goes with it
    EXPECT_EQ(psia_read_autopan("<?xml version=\"1.0\"?><PTZAutoMode><AutoPan><speed>99999999999</speed>"
                                "</AutoPan></PTZAutoMode>",
                                &a),
              0);
    // 99999999999 is larger than an int can hold. The reader gives the largest int instead of a
    // wrapped value, which could have come out negative or looked like a plausible speed.
    EXPECT_EQ(a.iSpeed, INT_MAX);
    EXPECT_EQ(xml_docs_in_use(), 0);
}

// ---- Motion and encoder ----

const char kOtherRegions[] =
    "<MotionDetectionRegion><id>1</id><enabled>false</enabled><maskEnabled>0</maskEnabled><sensitivityLevel>50"
    "</sensitivityLevel><detectionThreshold>0</detectionThreshold><RegionCoordinatesList/></MotionDetectionRegion>"
    "<MotionDetectionRegion><id>2</id><enabled>false</enabled><maskEnabled>0</maskEnabled><sensitivityLevel>50"
    "</sensitivityLevel><detectionThreshold>0</detectionThreshold><RegionCoordinatesList/></MotionDetectionRegion>"
    "<MotionDetectionRegion><id>3</id><enabled>false</enabled><maskEnabled>0</maskEnabled><sensitivityLevel>50"
    "</sensitivityLevel><detectionThreshold>0</detectionThreshold><RegionCoordinatesList/></MotionDetectionRegion>"
    "</MotionDetectionRegionList></MotionDetection>";

// Region 0 is the one that is programmed. Regions 1 to 3 are sent along each time with fixed
// values and switched off, which is the text held in kOtherRegions.
TEST_F(PsiaProgram, MotionRegionAndSensitivity)
{
    CAMERA_INFO cam = camWith(0);
    // The arguments are the left, top, right and bottom edges and the level. They become the
    // corners (2,1), (18,1), (18,9) and (2,9), in that order around the rectangle, on a grid of 10
    // rows and 20 columns.
    CAM_MotionDetect_Param m = motionRectangle(2, 1, 18, 9, 7);
    EXPECT_EQ(PSIA_PTZ_Set_MotionDetect_Param(&cam, &m), 0);
    EXPECT_EQ(bodyOf(only().data),
              std::string("<MotionDetection xmlns=\"urn:psialliance-org\" version=\"1.0\">\n<id>0</id><enabled>1"
                          "</enabled><samplingInterval>0</samplingInterval><startTriggerTime>0</startTriggerTime>"
                          "<endTriggerTime>0</endTriggerTime><directionSensitivity>left-right</directionSensitivity>"
                          "<regionType>grid</regionType><minObjectSize>0</minObjectSize><maxObjectSize>0"
                          "</maxObjectSize><Grid><rowGranularity>10</rowGranularity><columnGranularity>20"
                          "</columnGranularity></Grid><ROI><minHorizontalResolution>0</minHorizontalResolution>"
                          "<minVerticalResolution>0</minVerticalResolution></ROI><MotionDetectionRegionList>"
                          "<MotionDetectionRegion><id>0</id><enabled>true</enabled><maskEnabled>0</maskEnabled>"
                          "<sensitivityLevel>70</sensitivityLevel><detectionThreshold>0</detectionThreshold>"
                          "<RegionCoordinatesList><RegionCoordinates xmlns=\"\"><positionX>2</positionX><positionY>1"
                          "</positionY></RegionCoordinates><RegionCoordinates xmlns=\"\"><positionX>18</positionX>"
                          "<positionY>1</positionY></RegionCoordinates><RegionCoordinates xmlns=\"\"><positionX>18"
                          "</positionX><positionY>9</positionY></RegionCoordinates><RegionCoordinates xmlns=\"\">"
                          "<positionX>2</positionX><positionY>9</positionY></RegionCoordinates>"
                          "</RegionCoordinatesList></MotionDetectionRegion>") +
                  kOtherRegions);

    // The level is limited to 0 to 10 and then multiplied by ten: 12 becomes 10 and is sent as
    // 100, -3 becomes 0 and 7 is sent as 70. The limit has to come first, since INT_MAX times ten
    // would overflow an int.
    struct {
        int level;
        const char *sent;
    } levels[] = {{12, "100"}, {-3, "0"}, {7, "70"}, {INT_MAX, "100"}, {INT_MIN, "0"}, {0, "0"}, {10, "100"}};
    for (auto &l : levels) {
        ASSERT_TRUE(cam_->clear());
        m = motionRectangle(2, 1, 18, 9, l.level);
        EXPECT_EQ(PSIA_PTZ_Set_MotionDetect_Param(&cam, &m), 0);
        // The fixed regions all carry a sensitivity of 50, so a search for that value would
        // succeed whatever was sent for region 0. None of the levels in this table gives 50.
        EXPECT_NE(bodyOf(only().data).find(std::string("<sensitivityLevel>") + l.sent + "</sensitivityLevel>"),
                  std::string::npos)
            << l.level;
    }

    // A (0, 0) third corner: an empty coordinate list, even with the
    // others set; detection off is "false".
    ASSERT_TRUE(cam_->clear());
    m = motionRectangle(3, 3, 9, 9, 5);
    // The third corner is the mark for "no region". The other three corners still hold the
    // rectangle here, and the result shows that they are not looked at in that case.
    m.tGridInfo[2] = {0, 0};
    m.iEnable = 0;
    EXPECT_EQ(PSIA_PTZ_Set_MotionDetect_Param(&cam, &m), 0);
    std::string body = bodyOf(only().data);
    // Level 5 gives 50, the same as in the fixed regions. The search text therefore starts at id 0
    // and runs on through all the other regions, so it can't match one of them by mistake.
    EXPECT_NE(body.find("<id>0</id><enabled>false</enabled><maskEnabled>0</maskEnabled><sensitivityLevel>50"
                        "</sensitivityLevel><detectionThreshold>0</detectionThreshold><RegionCoordinatesList>"
                        "</RegionCoordinatesList></MotionDetectionRegion>" +
                        std::string(kOtherRegions)),
              std::string::npos)
        << body;
}

// The document lists all three channels every time, and the Video element goes into the one that
// iStreamNum selects. The first part compares a whole body, and the table then varies one setting
// at a time.
TEST_F(PsiaProgram, EncoderSendsTheVideoBlockOnlyForItsStream)
{
    PSIA_VIDEO_ENCODER_SET v{};
    v.CamInfo = cam_->camera();
    // The stream index counts from zero and equals the channel id, while the channel name counts
    // from one. Index 1 is therefore id 1 with the name "Stream2".
    v.iStreamNum = 1;
    v.StreamSet.CtrlType = qzv_VBR;
    v.StreamSet.FixedQuality = qzv_EncLow;
    // With VBR the given rate is not used: 777 goes in and the body shows 2048. The odd number
    // makes it easy to see whether the field got through. With CBR the rate is sent, as the first
    // row of the table shows.
    v.StreamSet.iConstantBitRat = 777;
    EXPECT_EQ(PSIA_Video_Encoder_Set(&v), 0);
    const std::string ch = "<StreamingChannel xmlns=\"urn:psialliance-org\" version=\"1.0\">\n";
    EXPECT_EQ(bodyOf(only().data),
              "<?xml version=\"1.0\"?>\n\n<StreamingChannelList xmlns=\"urn:psialliance-org\" version=\"1.0\">\n" + ch +
                  "<id>0</id><channelName>Stream1</channelName><enabled>1</enabled></StreamingChannel>\n" + ch +
                  "<id>1</id><channelName>Stream2</channelName><enabled>1</enabled><Video>\n<enabled>1</enabled>"
                  "<videoInputChannelID>0</videoInputChannelID><videoQualityControlType>VBR"
                  "</videoQualityControlType><constantBitRate>2048</constantBitRate><fixedQuality>25"
                  "</fixedQuality></Video>\n</StreamingChannel>\n" +
                  ch +
                  "<id>2</id><channelName>Stream3</channelName><enabled>1</enabled></StreamingChannel>\n"
                  "</StreamingChannelList>\n\n");

    // The rows with stream 3 and -1 match no channel, and the request is still sent, just without
    // a Video element. For the quality the steps run from 0 to 100 by 25, and a value outside the
    // list is treated as normal, 50.
    struct {
        const char *name;
        int stream;
        int ctrl;
        int quality;
        int rate;
        const char *want;    // a text the body holds
        const char *absent;  // and one it does not
    } cases[] = {
        {"CBR 4096", 0, qzv_CBR, qzv_EncHigh, 4096,
         "<videoQualityControlType>CBR</videoQualityControlType><constantBitRate>4096</constantBitRate></Video>",
         "fixedQuality"},
        {"index 3", 3, qzv_VBR, qzv_EncLow, 0, "</StreamingChannelList>", "<Video>"},
        {"index -1", -1, qzv_VBR, qzv_EncLow, 0, "<id>2</id>", "<Video>"},
        {"highest", 2, qzv_VBR, qzv_EncHighest, 0, "<fixedQuality>100</fixedQuality>", "CBR"},
        {"high", 2, qzv_VBR, qzv_EncHigh, 0, "<fixedQuality>75</fixedQuality>", "CBR"},
        {"normal", 2, qzv_VBR, qzv_EncNormal, 0, "<fixedQuality>50</fixedQuality>", "CBR"},
        {"lowest", 2, qzv_VBR, qzv_EncLowest, 0, "<fixedQuality>0</fixedQuality>", "CBR"},
        {"unknown quality", 2, qzv_VBR, 9, 0, "<fixedQuality>50</fixedQuality>", "CBR"},
        {"any non-zero control is VBR", 2, 5, qzv_EncLow, 0, ">VBR<", "CBR"},
    };
    for (auto &c : cases) {
        ASSERT_TRUE(cam_->clear());
        v.iStreamNum = c.stream;
        // The casts let the table use numbers that have no enumerator, such as control 5 and
        // quality 9. They show what happens when a caller passes a value from outside the list.
        v.StreamSet.CtrlType = (qzv_VideoQualityControlType)c.ctrl;
        v.StreamSet.FixedQuality = (qzv_VideoEncoderQuality)c.quality;
        v.StreamSet.iConstantBitRat = c.rate;
        EXPECT_EQ(PSIA_Video_Encoder_Set(&v), 0) << c.name;
        std::string body = bodyOf(only().data);
        EXPECT_NE(body.find(c.want), std::string::npos) << c.name << body;
        // The second text makes the row stricter. Under CBR there must be no fixedQuality element,
        // and under VBR the word "CBR" must not appear, so a body that held both forms would fail.
        EXPECT_EQ(body.find(c.absent), std::string::npos) << c.name << body;
    }
    // The request goes to the log as "CommData: ", its credentials masked.
    int logged = 0;
    // The captured log covers the whole test, because cam_->clear() resets the camera fixture and
    // not the log.
    for (const CapturedLog &l : capturedLogs()) {
        if (l.text.rfind("CommData: PUT /PSIA/Streaming/channels HTTP/1.1\n", 0) == 0) {
            logged++;
            EXPECT_EQ(l.level, 4);
            // The whole value of the header is replaced, including the part that names the scheme.
            // The line break right after the stars shows that no remainder is left behind them.
            EXPECT_NE(l.text.find("Authorization: ***\n"), std::string::npos) << l.text;
        }
    }
    // One request from the start of the test and one for each of the nine rows in the table. A
    // request that is logged twice or not at all changes the count.
    EXPECT_EQ(logged, 10);
}

// Runs a range of operations once and then searches all their output for the credential. The
// results of the calls are not checked here, since a failed call must keep it out of the output
// too.
TEST_F(PsiaProgram, NoCredentialReachesTheLogOrTheConsole)
{
    // 2 is accepted by every call below that looks at iPreset, such as the preset title and the
    // tour read. A number out of range would end the call before it had anything to print.
    CAMERA_INFO cam = camWith(2);
    qzv_PTZConfigs cfg{};
    PTZ_AutoPan_Param pan{};
    PTZ_Tour_Info tour{};
    PTZ_AutoTrack_Param track{};
    PTZ_AutoTrack_Select sel{};
    CAM_MotionDetect_Param m = motionRectangle(1, 1, 5, 5, 3);
    PSIA_VIDEO_ENCODER_SET v{};
    v.CamInfo = cam;
    // Standard output is captured around the calls, because the functions could print directly as
    // well as log. The log is collected separately and is searched further down.
    std::string out = stdoutOf([&] {
        PSIA_PTZ_Preset_Title_Set(&cam, &cfg);
        PSIA_PTZ_Pattern_Copmlete(&cam);
        PSIA_PTZ_Set_AutoPan_Param(&cam, &pan);
        PSIA_PTZ_Get_AutoPan_Param(&cam, &pan);
        PSIA_PTZ_Set_Tour(&cam, &tour);
        PSIA_PTZ_Get_Tour(&cam);
        PSIA_PTZ_Get_AutoTrack(&cam, &track);
        PSIA_PTZ_Set_AutoTrack(&cam, &track);
        PSIA_PTZ_AutoTrack_StartPoint_Set(&cam);
        PSIA_PTZ_AutoTrack_On(&cam);
        PSIA_PTZ_AutoTrack_ObjSelect(&cam, &sel);
        PSIA_PTZ_Set_MotionDetect_Param(&cam, &m);
        PSIA_Video_Encoder_Set(&v);
    });
    // Each of the 13 calls has to reach the camera. A call that was refused early would leave no
    // output, and the searches below would then pass without having tested it.
    EXPECT_EQ(cam_->connections(13).size(), 13u);
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;
    // The credential is searched for in two spellings, in the console output here and in each log
    // line below. Hiding one spelling says nothing about the other.
    EXPECT_EQ(out.find("YWRtaW46c2VjcmV0"), std::string::npos) << out;
    int requests = 0;
    for (const CapturedLog &l : capturedLogs()) {
        EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("YWRtaW46c2VjcmV0"), std::string::npos) << l.text;
        // A line counts as a request when it holds both a path under "/PSIA/" and the end of a
        // request line. This leaves out messages that mention just one of them.
        if (l.text.find("/PSIA/") != std::string::npos && l.text.find("HTTP/1.1\n") != std::string::npos)
            requests++;
    }
    // Without this count the test would also pass if nothing were logged at all. It is a lower
    // limit, so logging further requests does not break it as long as they are masked.
    EXPECT_GE(requests, 9);  // the document requests are logged, masked
}

}  // namespace
