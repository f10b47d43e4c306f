// The PTZ and motion pass-throughs hand on exactly their arguments and
// return the back end's result unchanged: a recording double stands in for
// every back-end function the pass-throughs call and keeps what each call
// got.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client_afreey_ptz.h"
#include "client_jvt_ptz.h"
#include "client_psia_ptz.h"
#include "nvc_api.h"

namespace {

// One call as a double saw it. The name is the macro argument turned into text, so tests compare
// it with the exact spelling of the C function. Arguments are widened to intptr_t to let pointers
// and ints share one vector, in parameter order. A pointer is kept as an address alone: the record
// proves that the same object was handed on, and says nothing about its contents.
struct BackendCall {
    std::string function;
    std::vector<intptr_t> args;
};

// Shared by the doubles and never emptied by them. A test clears it before each case, as otherwise
// the check for exactly one call would also count the calls of earlier cases.
std::vector<BackendCall> g_calls;
// What the doubles return, whichever of them is called. It has to be set before the call under
// test, and it can tell one result from another only while a case leads to a single back-end call.
int g_result = 0;

// Stores the call first and returns the prepared result afterwards, so a case that simulates a
// failure with a negative result still leaves its record.
int record(const char *function, std::vector<intptr_t> args)
{
    g_calls.push_back({function, args});
    return g_result;
}

}  // namespace

// The back ends, each recording its arguments.
#define RECORD(f, params, ...) \
    int f params { return record(#f, {__VA_ARGS__}); }

// This line expands to int AFREEY_PTZ_Move_Up(const CAMERA_INFO *c, int a) { return
// record("AFREEY_PTZ_Move_Up", {(intptr_t)c, (intptr_t)a}); }. The parameter list sits in its own
// parentheses so that its commas do not split the macro's arguments. The doubles stand outside the
// unnamed namespace because nvc_api has to link to them by the names and signatures of the client
// headers; a changed prototype there must be followed here.
RECORD(AFREEY_PTZ_Move_Up, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(AFREEY_PTZ_Move_Down, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(AFREEY_PTZ_Move_Right, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(AFREEY_PTZ_Move_Left, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(AFREEY_PTZ_Move_Right_Up, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(AFREEY_PTZ_Move_Left_Up, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(AFREEY_PTZ_Move_Right_Down, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(AFREEY_PTZ_Move_Left_Down, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(AFREEY_PTZ_Set_MotionDetect_Param, (const CAMERA_INFO *c, const CAM_MotionDetect_Param *a),
        (intptr_t)c, (intptr_t)a)
RECORD(AFREEY_PTZ_Set_MotionDetect_Param_Ev, (const CAMERA_INFO *c, const CAM_MotionDetect_Param *a),
        (intptr_t)c, (intptr_t)a)
RECORD(JVT_PTZ_Set_MotionDetect_Param_QIR932M, (const CAMERA_INFO *c, const CAM_MotionDetect_Param *a),
        (intptr_t)c, (intptr_t)a)
RECORD(JVT_PTZ_Set_MotionDetect_Param_QOT5936, (const CAMERA_INFO *c, const CAM_MotionDetect_Param *a),
        (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Move_Up, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Move_Down, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Move_Right, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Move_Left, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Move_Right_Up, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Move_Left_Up, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Move_Right_Down, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Move_Left_Down, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Zoom_In, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Zoom_Out, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Focus_Near, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Focus_Far, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Comd_Stop, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_IRIS_Open, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_IRIS_Close, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Preset_Run, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Preset_Set, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Preset_Clear, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Pattern_Set, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Pattern_Copmlete, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Pattern_Clear, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Pattern_Run, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Set_AutoPan_Left_Pos, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Set_AutoPan_Right_Pos, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Get_AutoPan_Param, (const CAMERA_INFO *c, PTZ_AutoPan_Param *a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Set_AutoPan_Param, (const CAMERA_INFO *c, const PTZ_AutoPan_Param *a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_AutoPan_Run, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_AutoPan_Run_T, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Get_Tour, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Set_Tour, (const CAMERA_INFO *c, const PTZ_Tour_Info *a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Tour_Run, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Tour_Run_T, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Get_AutoTrack, (const CAMERA_INFO *c, PTZ_AutoTrack_Param *a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Set_AutoTrack, (const CAMERA_INFO *c, const PTZ_AutoTrack_Param *a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_Set_MotionDetect_Param, (const CAMERA_INFO *c, const CAM_MotionDetect_Param *a),
        (intptr_t)c, (intptr_t)a)
RECORD(PSIA_PTZ_AutoTrack_StartPoint_Set, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_AutoTrack_StartPoint_Clear, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_AutoTrack_StartPoint_Run, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Set_AutoTrack_Limit_Up, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Set_AutoTrack_Limit_Down, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Set_AutoTrack_Limit_Left, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Set_AutoTrack_Limit_Right, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_Set_AutoTrack_Limit_Clear, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_AutoTrack_On, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_AutoTrack_Off, (const CAMERA_INFO *c), (intptr_t)c)
RECORD(PSIA_PTZ_AutoTrack_ObjSelect, (const CAMERA_INFO *c, const PTZ_AutoTrack_Select *a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_Video_Encoder_Set, (const PSIA_VIDEO_ENCODER_SET *c), (intptr_t)c)
RECORD(PSIA_QMO_Zoom, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_QMO_Focus, (const CAMERA_INFO *c, int a), (intptr_t)c, (intptr_t)a)
RECORD(PSIA_QMO_10x_Zoom, (const CAMERA_INFO *c, int a, int b), (intptr_t)c, (intptr_t)a, (intptr_t)b)
#undef RECORD

namespace {

// Three arguments go in and must come out in the same order. The second and third cases use
// different values for speed and type, so a swap shows: {-1, 7} would arrive as {7, -1}. The first
// case, with 1 and 1, could not reveal that.
TEST(NvcBackend, TenfoldZoomHandsOnSpeedAndType)
{
    CAMERA_INFO cam = CAMERA_INFO();
    // The results 0, -1 and 42 differ, so a pass-through that returned a constant or reduced the
    // value to success and failure would miss at least one.
    const struct {
        int speed, type, result;
    } cases[] = {{1, 1, 0}, {-1, 7, -1}, {5, -3, 42}};
    for (const auto &c : cases) {
        g_calls.clear();
        g_result = c.result;
        EXPECT_EQ(nvc_api_ptz_psia_qmo_10x_zoom(&cam, c.speed, c.type), c.result);
        // Fatal, unlike the checks around it, because the next lines index g_calls[0], which does
        // not exist if no double was reached.
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].function, "PSIA_QMO_10x_Zoom");
        // The ints convert to intptr_t with their sign, as the casts in the doubles do, so -3
        // compares equal on both sides.
        EXPECT_EQ(g_calls[0].args, (std::vector<intptr_t>{(intptr_t)&cam, c.speed, c.type}));
    }
}

// Both pointers refer to different local objects, so handing on the wrong one or swapping them
// changes the recorded addresses. The records stay zeroed because the double never reads them.
TEST(NvcBackend, Qot5936MotionHandsOnBothArguments)
{
    CAMERA_INFO cam = CAMERA_INFO();
    CAM_MotionDetect_Param motion = CAM_MotionDetect_Param();
    // Failure and success are both tried, since a single value could be matched by a fixed return.
    for (int result : {-1, 0}) {
        g_calls.clear();
        g_result = result;
        EXPECT_EQ(nvc_api_PTZ_JVT_Set_MotionDetect_Param_QOT5936(&cam, &motion), result);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].function, "JVT_PTZ_Set_MotionDetect_Param_QOT5936");
        EXPECT_EQ(g_calls[0].args, (std::vector<intptr_t>{(intptr_t)&cam, (intptr_t)&motion}));
    }
}

}  // namespace
