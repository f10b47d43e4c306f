// Module 11's PTZ routing through its recording seam (nvc_ptz_exec): which
// back-end call each (model, command, parameter, speed) becomes, with the
// access record's iPreset and the speed or ONVIF vector, the lens flags,
// the pool blocks of the ONVIF vectors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camctl_harness.h"
#include "log_capture.h"
#include "nvc_ptz.h"

namespace {

// Text of each back-end call since the last run(), in call order. These are file globals because
// recordCall is a plain function with no other way to reach the test. gLastCam is overwritten by
// each call and is not cleared by run().
std::vector<std::string> gCalls;
CAMERA_INFO gLastCam;
// Result recordCall gives for the ONVIF set-up, while its other operations give 0. SetUp puts it
// back to 0, so a failure chosen by one test does not reach the next.
int gInitResult = 0;
// Speed the faked camera reports for auto-pan. It explains the 6 in the expected
// "nvc_api_ptz_psia_autopan_run(p4,6)", where the command itself carried speed 5.
int gAutoPanSpeed = 6;

// One call as text: name(p<iPreset>[,values]).
int recordCall(const NVC_PTZ_CALL *c)
{
    char buf[256];
    std::string s = nvc_ptz_op_name(c->op);
    snprintf(buf, sizeof buf, "(p%d", c->cam->iPreset);
    s += buf;
    // Copied by value, because the tests read it after nvc_ptz_action has returned and the record
    // passed in is only borrowed here.
    gLastCam = *c->cam;
    std::string kind = nvc_ptz_op_kind(c->op);
    if (c->op == NVC_PTZ_OP_ONVIF_INIT) {
        // The ONVIF set holds its own camera record, which must match the access record byte for
        // byte, padding included, when the set-up runs.
        EXPECT_EQ(0, memcmp(&c->set->CamInfo, c->cam, sizeof *c->cam));
    }
    // Plays the camera's answer by writing through the caller's pointer. The run call that follows
    // must hand this value back as its speed.
    if (c->op == NVC_PTZ_OP_PSIA_GET_AUTOPAN_PARAM)
        c->autopan->iSpeed = gAutoPanSpeed;
    // The operation's kind decides which fields of the call are read. The last branch empties buf,
    // since it still holds "(p0" and the append below would otherwise add that a second time.
    if (kind == "SELECT")
        snprintf(buf, sizeof buf, ",sel=%d/%d/%d", c->select->iCamID, c->select->iPositionX, c->select->iPositionY);
    else if (kind == "TWO")
        snprintf(buf, sizeof buf, ",%d,%d", c->a, c->b);
    else if (kind == "SPEED")
        snprintf(buf, sizeof buf, ",%d", c->a);
    else
        buf[0] = 0;
    s += buf;
    // Pan/tilt and zoom are printed only when their pointer is set, so the expected text also
    // proves which of the two vectors a move supplied. A zoom shows "z=" and no "pt=".
    if (kind == "SET") {
        const qzv_PTZ_Speed &v = c->set->PtzCfg.ptzSpeed;
        if (v.PanTiltCfg) {
            // Two decimals are enough for speed/100. A negated zero keeps its sign when printed,
            // hence "-0.00" for PAN_LEFT at speed 0.
            snprintf(buf, sizeof buf, ",pt=%.2f/%.2f", v.PanTiltCfg->XValue, v.PanTiltCfg->YValue);
            s += buf;
        }
        if (v.ZoomCfg) {
            snprintf(buf, sizeof buf, ",z=%.2f", v.ZoomCfg->XValue);
            s += buf;
        }
    }
    gCalls.push_back(s + ")");
    return c->op == NVC_PTZ_OP_ONVIF_INIT ? gInitResult : 0;
}

// Builds a complete command from zeroed memory, with values that can be told apart in the output:
// channel 3 and position 11, 7 come back as "sel=3/11/7" in the autotrack row.
PTZ_CMD command(const char *model, int cmd, int param = 0, int speed = 5)
{
    PTZ_CMD c;
    memset(&c, 0, sizeof c);
    c.channel = 3;
    c.cmdID = cmd;
    c.param = param;
    c.httpPort = 8080;
    c.iPositionX = 11;
    c.iPositionY = 7;
    camctl_fill(c.username, sizeof c.username, "admin");
    camctl_fill(c.password, sizeof c.password, "secret");
    camctl_fill(c.ip, sizeof c.ip, "10.0.0.5");
    camctl_fill(c.cModel, sizeof c.cModel, model);
    // The speed travels as one byte, so a case must stay within 0..255; 256 would arrive as 0.
    c.speed = (uint8_t)speed;
    return c;
}

// Runs one command and joins its calls with "; ". Clearing gCalls first makes the returned text
// cover this command alone, and an empty string means that no back-end call was made.
std::string run(PTZ_CMD c, int *result = NULL)
{
    gCalls.clear();
    int r = nvc_ptz_action(&c);
    if (result)
        *result = r;
    std::string out;
    for (auto &s : gCalls)
        out += (out.empty() ? "" : "; ") + s;
    return out;
}

// Installs the recorder around each test and checks the pool balance. The harness member is
// constructed before SetUp, so whatever it takes from the pool is already part of mark_.
class Ptz : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearCapturedLogs();
        // The lens flags outlive a command and a test. Without this reset a zoom in an earlier
        // test could add a step 0 to the first lens-series stop here.
        nvc_ptz_reset_flags();
        gInitResult = 0;
        nvc_ptz_exec = recordCall;
        mark_ = CamctlHarness::poolMark();
    }
    void TearDown() override
    {
        // Takes the recorder out again, so that a later test in the same process does not end up
        // in recordCall.
        nvc_ptz_exec = nvc_ptz_exec_api;
        nvc_ptz_reset_flags();
        EXPECT_EQ(mark_, CamctlHarness::poolMark()) << "a speed block was not freed";
    }
    CamctlHarness h_;
    int mark_ = 0;
};

// One row: the command to send and the exact text run() must return. An empty text stands for a
// command that is ignored.
struct Case {
    const char *model;
    int cmd, param, speed;
    const char *calls;
};

const char kInit[] = "nvc_api_onvif_init(p0); ";

TEST_F(Ptz, RoutingTable)
{
    const std::string init = kInit;
    // The flags are not reset between rows. The 10x-zoom rows set the shared zoom flag, so a
    // lens-series stop added below them would send an extra zoom step 0.
    const Case cases[] = {
        // PSIA speeds are limited to 1..10; ONVIF takes speed/100 as it is.
        {"QNO6010", PTZ_CMD_TILT_UP, 0, 0, "nvc_api_ptz_psia_move_up(p0,1)"},
        {"QNO6010", PTZ_CMD_TILT_UP, 0, 200, "nvc_api_ptz_psia_move_up(p0,10)"},
        {"QNO6010", PTZ_CMD_PAN_LEFT_DOWN, 0, 4, "nvc_api_ptz_psia_move_left_down(p0,4)"},
        {"Onvif", PTZ_CMD_TILT_UP, 0, 200, "nvc_api_onvif_init(p0); nvc_api_ptz_moveup(p0,pt=0.00/2.00)"},
        {"Onvif", PTZ_CMD_PAN_LEFT_DOWN, 0, 50, "nvc_api_onvif_init(p0); nvc_api_ptz_moveleftdown(p0,pt=-0.50/-0.50)"},
        {"QXS8746", PTZ_CMD_PAN_RIGHT_UP, 0, 1, "nvc_api_onvif_init(p0); nvc_api_ptz_moverightup(p0,pt=0.01/0.01)"},
        {"Onvif", PTZ_CMD_PAN_LEFT, 0, 0, "nvc_api_onvif_init(p0); nvc_api_ptz_moveleft(p0,pt=-0.00/0.00)"},
        {"Onvif", PTZ_CMD_ZOOM_IN, 0, 255, "nvc_api_onvif_init(p0); nvc_api_ptz_zoomin(p0,z=2.55)"},
        {"Onvif", PTZ_CMD_ZOOM_OUT, 0, 30, "nvc_api_onvif_init(p0); nvc_api_ptz_zoomout(p0,z=-0.30)"},
        {"Onvif", PTZ_CMD_STOP, 0, 5, "nvc_api_onvif_init(p0); nvc_api_ptz_movestop(p0)"},
        // Prefix rule, case-sensitive.
        {"Onvif-X", PTZ_CMD_STOP, 0, 5, "nvc_api_onvif_init(p0); nvc_api_ptz_movestop(p0)"},
        {"onvif", PTZ_CMD_STOP, 0, 5, "nvc_api_ptz_psia_comd_stop(p0)"},
        // Focus of an ONVIF camera goes to PSIA (after the set-up).
        {"Onvif", PTZ_CMD_FOCUS_NEAR, 0, 5, "nvc_api_onvif_init(p0); nvc_api_ptz_psia_focus_near(p0)"},
        // 10x-zoom family: always speed 1.
        {"QEL9734", PTZ_CMD_ZOOM_IN, 0, 7, "nvc_api_ptz_psia_qmo_10x_zoom(p0,1,1)"},
        {"QMO9934", PTZ_CMD_ZOOM_OUT, 0, 9, "nvc_api_ptz_psia_qmo_10x_zoom(p0,-1,-1)"},
        {"QEL9934", PTZ_CMD_TILT_DOWN, 0, 9, "nvc_api_ptz_psia_move_down(p0,1)"},
        {"QEL9934", PTZ_CMD_FOCUS_FAR, 0, 9, "nvc_api_ptz_psia_focus_far(p0)"},
        // AFREEY moves with the limited speed; the rest is PSIA.
        {"QIR7436", PTZ_CMD_PAN_RIGHT, 0, 12, "nvc_api_PTZ_afreey_Move_Right(p0,10)"},
        {"QAV7836x", PTZ_CMD_PAN_LEFT_UP, 0, 2, "nvc_api_PTZ_afreey_Move_Left_Up(p0,2)"},
        {"QIR7436", PTZ_CMD_ZOOM_IN, 0, 3, "nvc_api_ptz_psia_zoom_in(p0)"},
        {"QIR7436", PTZ_CMD_STOP, 0, 3, "nvc_api_ptz_psia_comd_stop(p0)"},
        // Presets 1..192, tours 1..16; others are ignored without a call.
        {"QNO6010", PTZ_CMD_GOTO_PRESET, 0, 5, ""},
        {"QNO6010", PTZ_CMD_GOTO_PRESET, 193, 5, ""},
        {"QNO6010", PTZ_CMD_GOTO_PRESET, 1, 5, "nvc_api_ptz_preset_run(p1)"},
        {"QNO6010", PTZ_CMD_GOTO_PRESET, 192, 5, "nvc_api_ptz_preset_run(p192)"},
        {"QNO6010", PTZ_CMD_SET_PRESET, 7, 5, "nvc_api_ptz_psia_preset_set(p7)"},
        {"QNO6010", PTZ_CMD_CLR_PRESET, -1, 5, ""},
        {"QNO6010", PTZ_CMD_TOUR_RUN, 17, 5, ""},
        {"QNO6010", PTZ_CMD_TOUR_RUN_T, 16, 5, "nvc_api_ptz_psia_tour_run_T(p16)"},
        {"QNO6010", PTZ_CMD_PATTERN_RUN, 300, 5, "nvc_api_ptz_psia_pattern_run(p300)"},
        {"QNO6010", PTZ_CMD_IRIS_OPEN, 9, 5, "nvc_api_ptz_psia_iris_open(p0)"},
        {"Onvif", PTZ_CMD_GOTO_PRESET, 3, 5, "nvc_api_onvif_init(p0); nvc_api_ptz_preset_run(p3)"},
        // Auto-pan reads the camera's iSpeed first.
        {"QNO6010", PTZ_CMD_AUTO_PAN_RUN, 4, 5,
         "nvc_api_ptz_psia_get_autopan_param(p4); nvc_api_ptz_psia_autopan_run(p4,6)"},
        {"QNO6010", PTZ_CMD_AUTO_PAN_RUN_T, 2, 5,
         "nvc_api_ptz_psia_get_autopan_param(p2); nvc_api_ptz_psia_autopan_run_T(p2,6)"},
        {"QNO6010", PTZ_CMD_AUTOTRACK_SELECT, 5, 5,
         "nvc_api_ptz_psia_set_autotrack_obj_on(p0); nvc_api_ptz_psia_set_autotrack_obj_select(p0,sel=3/11/7)"},
        {"QNO6010", PTZ_CMD_AUTOTRACK_SET_LIMIT_LEFT, 5, 5, "nvc_api_ptz_psia_set_autotrack_limit_left(p0)"},
        // Commands that do nothing (the ONVIF set-up still runs).
        {"QNO6010", PTZ_CMD_PTSTOP, 0, 5, ""},
        {"QNO6010", PTZ_CMD_ZOOM_STOP, 0, 5, ""},
        {"QNO6010", PTZ_CMD_SETPRESET_TITLE, 1, 5, ""},
        {"QNO6010", 49, 0, 5, ""},
        {"QNO6010", -1, 0, 5, ""},
        {"Onvif", PTZ_CMD_PAN_AB, 0, 5, "nvc_api_onvif_init(p0)"},
    };
    for (const Case &c : cases) {
        // A start value no row expects, so a result that is not written cannot pass as the 0
        // checked below.
        int r = -9;
        EXPECT_EQ(c.calls, run(command(c.model, c.cmd, c.param, c.speed), &r))
            << c.model << " cmd " << c.cmd << " param " << c.param << " speed " << c.speed;
        // Ignored presets, tours and unknown commands also count as success: the caller cannot
        // tell them from a command that was sent.
        EXPECT_EQ(0, r);
    }
    // The access record: the command's port, credentials and address.
    run(command("QNO6010", PTZ_CMD_TILT_UP));
    EXPECT_EQ(8080, gLastCam.HttpPort);
    EXPECT_STREQ("admin", gLastCam.username);
    EXPECT_STREQ("secret", gLastCam.password);
    EXPECT_STREQ("10.0.0.5", gLastCam.ip);
    // The command's channel 3 does not become the record's camera number; it shows up in the
    // autotrack selection instead.
    EXPECT_EQ(0, gLastCam.iCamID);
}

TEST_F(Ptz, LensSeriesFlagsAreOnePairForAllCameras)
{
    // Zoom, stop, stop: the step 0 is sent once.
    EXPECT_EQ("nvc_api_ptz_psia_qmo_zoom(p0,30)", run(command("QMO9436", PTZ_CMD_ZOOM_IN, 0, 3)));
    // The zoom before this set the flag, so the stop sends step 0 and clears it. The same stop on
    // the next line therefore sends nothing.
    EXPECT_EQ("nvc_api_ptz_psia_qmo_zoom(p0,0)", run(command("QMO9436", PTZ_CMD_STOP)));
    EXPECT_EQ("", run(command("QMO9436", PTZ_CMD_STOP)));
    // The speed is first limited to 1..10 and then multiplied by 10, negative for far and out.
    // Speed 0 becomes 1 and gives -10; speed 99 on the next line becomes 10 and gives -100.
    EXPECT_EQ("nvc_api_ptz_psia_qmo_focus(p0,-10)", run(command("QMO9716", PTZ_CMD_FOCUS_FAR, 0, 0)));
    EXPECT_EQ("nvc_api_ptz_psia_qmo_zoom(p0,-100)", run(command("QMO9716", PTZ_CMD_ZOOM_OUT, 0, 99)));
    // Both flags were set through a QMO9716, yet the stop of a QMO9916 clears them: focus goes
    // first, then zoom.
    EXPECT_EQ("nvc_api_ptz_psia_qmo_focus(p0,0); nvc_api_ptz_psia_qmo_zoom(p0,0)", run(command("QMO9916", PTZ_CMD_STOP)));
    // Kept as the system has it: the 10x-zoom family sets the shared zoom
    // flag and its own stop never clears it, so the next lens-series stop
    // (of any camera) sends a zoom step 0.
    EXPECT_EQ("nvc_api_ptz_psia_qmo_10x_zoom(p0,1,1)", run(command("QEL9734", PTZ_CMD_ZOOM_IN)));
    // This family's stop takes the PSIA path and leaves the zoom flag set, which the QMO9736 stop
    // below then finds.
    EXPECT_EQ("nvc_api_ptz_psia_comd_stop(p0)", run(command("QEL9734", PTZ_CMD_STOP)));
    EXPECT_EQ("nvc_api_ptz_psia_qmo_zoom(p0,0)", run(command("QMO9736", PTZ_CMD_STOP)));
}

TEST_F(Ptz, OnvifSetUpFailureEndsTheCommand)
{
    // The set-up fails with -2. The move must not follow it, and the caller must get this same
    // code back.
    gInitResult = -2;
    int r = 0;
    EXPECT_EQ("nvc_api_onvif_init(p0)", run(command("Onvif", PTZ_CMD_TILT_UP), &r));
    EXPECT_EQ(-2, r);
    EXPECT_EQ(-1, nvc_ptz_action(NULL));
    // Of the two failing actions above, exactly one logs this text.
    EXPECT_EQ(1, countCapturedLogs("PTZ action error !"));
}

TEST_F(Ptz, AThousandOnvifMovesLeaveThePoolAsItWas)
{
    int before = CamctlHarness::poolMark();
    // i % 256 goes through each possible speed byte, for a vector with a pan/tilt part and for one
    // with a zoom part. That is 2000 commands, so even one block lost per command would shift the
    // mark.
    for (int i = 0; i < 1000; i++) {
        run(command("Onvif", PTZ_CMD_TILT_UP, 0, i % 256));
        run(command("Onvif", PTZ_CMD_ZOOM_IN, 0, i % 256));
    }
    EXPECT_EQ(before, CamctlHarness::poolMark());
    // A move after the long run still carries its vector: 231 / 100 = 2.31.
    EXPECT_EQ("nvc_api_onvif_init(p0); nvc_api_ptz_zoomin(p0,z=2.31)", run(command("Onvif", PTZ_CMD_ZOOM_IN, 0, 231)));
}

// Needs no recorder or harness, since the predicates look at the model text alone.
TEST(PtzFamilies, Predicates)
{
    // The match is by prefix: the "-2" after QMO932M does no harm, but QMO932 lacks the M and is
    // refused. Case counts, and a null model belongs to no family.
    EXPECT_TRUE(nvc_isONVIF("QMO932M-2"));
    EXPECT_FALSE(nvc_isONVIF("QMO932"));
    EXPECT_TRUE(nvc_isAfreey("QAV7734"));
    EXPECT_FALSE(nvc_isAfreey("qav7734"));
    EXPECT_TRUE(nvc_isQMO("QMO9916"));
    EXPECT_TRUE(nvc_is10xZOOM("QMO9934"));
    EXPECT_FALSE(nvc_is10xZOOM("QMO993"));
    EXPECT_FALSE(nvc_isONVIF(NULL));
}

}  // namespace
