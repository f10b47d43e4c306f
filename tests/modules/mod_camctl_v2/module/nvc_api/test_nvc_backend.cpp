// The PTZ and motion pass-throughs hand on exactly their arguments and
// return the back end's result unchanged: a recording double stands in for
// every back-end function (nvc_backend.h) and keeps what each call got.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nvc_api.h"
#include "nvc_backend.h"

namespace {

struct BackendCall {
    std::string function;
    std::vector<intptr_t> args;
};

std::vector<BackendCall> g_calls;
int g_result = 0;

int record(const char *function, std::vector<intptr_t> args)
{
    g_calls.push_back({function, args});
    return g_result;
}

}  // namespace

#define RECORD0(f) \
    int f(const CAMERA_INFO *c) { return record(#f, {(intptr_t)c}); }
#define RECORD1(f, A) \
    int f(const CAMERA_INFO *c, A a) { return record(#f, {(intptr_t)c, (intptr_t)a}); }
#define RECORD2(f, A, B) \
    int f(const CAMERA_INFO *c, A a, B b) { return record(#f, {(intptr_t)c, (intptr_t)a, (intptr_t)b}); }
#define RECORD_ENCODER(f) \
    int f(PSIA_VIDEO_ENCODER_SET *s) { return record(#f, {(intptr_t)s}); }

RECORD1(AFREEY_PTZ_Move_Up, int)
RECORD1(AFREEY_PTZ_Move_Down, int)
RECORD1(AFREEY_PTZ_Move_Right, int)
RECORD1(AFREEY_PTZ_Move_Left, int)
RECORD1(AFREEY_PTZ_Move_Right_Up, int)
RECORD1(AFREEY_PTZ_Move_Left_Up, int)
RECORD1(AFREEY_PTZ_Move_Right_Down, int)
RECORD1(AFREEY_PTZ_Move_Left_Down, int)
RECORD1(AFREEY_PTZ_Set_MotionDetect_Param, CAM_MotionDetect_Param *)
RECORD1(AFREEY_PTZ_Set_MotionDetect_Param_Ev, CAM_MotionDetect_Param *)
RECORD1(JVT_PTZ_Set_MotionDetect_Param_QIR932M, CAM_MotionDetect_Param *)
RECORD1(JVT_PTZ_Set_MotionDetect_Param_QOT5936, CAM_MotionDetect_Param *)
RECORD1(PSIA_PTZ_Move_Up, int)
RECORD1(PSIA_PTZ_Move_Down, int)
RECORD1(PSIA_PTZ_Move_Right, int)
RECORD1(PSIA_PTZ_Move_Left, int)
RECORD1(PSIA_PTZ_Move_Right_Up, int)
RECORD1(PSIA_PTZ_Move_Left_Up, int)
RECORD1(PSIA_PTZ_Move_Right_Down, int)
RECORD1(PSIA_PTZ_Move_Left_Down, int)
RECORD0(PSIA_PTZ_Zoom_In)
RECORD0(PSIA_PTZ_Zoom_Out)
RECORD0(PSIA_PTZ_Focus_Near)
RECORD0(PSIA_PTZ_Focus_Far)
RECORD0(PSIA_PTZ_Comd_Stop)
RECORD0(PSIA_PTZ_IRIS_Open)
RECORD0(PSIA_PTZ_IRIS_Close)
RECORD0(PSIA_PTZ_Preset_Run)
RECORD0(PSIA_PTZ_Preset_Set)
RECORD0(PSIA_PTZ_Preset_Clear)
RECORD0(PSIA_PTZ_Pattern_Set)
RECORD0(PSIA_PTZ_Pattern_Copmlete)
RECORD0(PSIA_PTZ_Pattern_Clear)
RECORD0(PSIA_PTZ_Pattern_Run)
RECORD0(PSIA_PTZ_Set_AutoPan_Left_Pos)
RECORD0(PSIA_PTZ_Set_AutoPan_Right_Pos)
RECORD1(PSIA_PTZ_Get_AutoPan_Param, PTZ_AutoPan_Param *)
RECORD1(PSIA_PTZ_Set_AutoPan_Param, PTZ_AutoPan_Param *)
RECORD1(PSIA_PTZ_AutoPan_Run, int)
RECORD1(PSIA_PTZ_AutoPan_Run_T, int)
RECORD0(PSIA_PTZ_Get_Tour)
RECORD1(PSIA_PTZ_Set_Tour, PTZ_Tour_Info *)
RECORD0(PSIA_PTZ_Tour_Run)
RECORD0(PSIA_PTZ_Tour_Run_T)
RECORD1(PSIA_PTZ_Get_AutoTrack, PTZ_AutoTrack_Param *)
RECORD1(PSIA_PTZ_Set_AutoTrack, PTZ_AutoTrack_Param *)
RECORD1(PSIA_PTZ_Set_MotionDetect_Param, CAM_MotionDetect_Param *)
RECORD0(PSIA_PTZ_AutoTrack_StartPoint_Set)
RECORD0(PSIA_PTZ_AutoTrack_StartPoint_Clear)
RECORD0(PSIA_PTZ_AutoTrack_StartPoint_Run)
RECORD0(PSIA_PTZ_Set_AutoTrack_Limit_Up)
RECORD0(PSIA_PTZ_Set_AutoTrack_Limit_Down)
RECORD0(PSIA_PTZ_Set_AutoTrack_Limit_Left)
RECORD0(PSIA_PTZ_Set_AutoTrack_Limit_Right)
RECORD0(PSIA_PTZ_Set_AutoTrack_Limit_Clear)
RECORD0(PSIA_PTZ_AutoTrack_On)
RECORD0(PSIA_PTZ_AutoTrack_Off)
RECORD1(PSIA_PTZ_AutoTrack_ObjSelect, PTZ_AutoTrack_Select *)
RECORD_ENCODER(PSIA_Video_Encoder_Set)
RECORD1(PSIA_QMO_Zoom, int)
RECORD1(PSIA_QMO_Focus, int)
RECORD2(PSIA_QMO_10x_Zoom, int, int)

namespace {

TEST(NvcBackend, TenfoldZoomHandsOnSpeedAndType)
{
    CAMERA_INFO cam = CAMERA_INFO();
    const struct {
        int speed, type, result;
    } cases[] = {{1, 1, 0}, {-1, 7, -1}, {5, -3, 42}};
    for (const auto &c : cases) {
        g_calls.clear();
        g_result = c.result;
        EXPECT_EQ(nvc_api_ptz_psia_qmo_10x_zoom(&cam, c.speed, c.type), c.result);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].function, "PSIA_QMO_10x_Zoom");
        EXPECT_EQ(g_calls[0].args, (std::vector<intptr_t>{(intptr_t)&cam, c.speed, c.type}));
    }
}

TEST(NvcBackend, Qot5936MotionHandsOnBothArguments)
{
    CAMERA_INFO cam = CAMERA_INFO();
    CAM_MotionDetect_Param motion = CAM_MotionDetect_Param();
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
