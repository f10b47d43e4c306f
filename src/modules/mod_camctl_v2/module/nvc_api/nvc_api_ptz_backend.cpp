// The pass-through part of the PTZ family of the camera-control API: one
// function per operation of the PSIA, AFREEY and JVT back ends, which gets
// exactly the caller's arguments in the same order and whose result is
// returned unchanged. Nothing is checked or converted here; the choice of
// back end by camera model belongs to the caller.
#include "client_afreey_ptz.h"
#include "client_jvt_ptz.h"
#include "client_psia_ptz.h"
#include "nvc_api.h"

// Gives the camera-control API a uniform set of entry points over three vendor back ends, each a
// single direct call. The functions keep no state, write no log and do not depend on one another,
// so any order of calls a device needs, such as a stop after a move, is up to the caller. Result
// codes are not mapped to a common scale and have to be read by the rules of the back end that was
// called. Pointers to parameter records go straight through, so a null reaches the back end as it
// is.
int nvc_api_PTZ_afreey_Move_Up(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return AFREEY_PTZ_Move_Up(pCamInfo, mSpeed);
}

int nvc_api_PTZ_afreey_Move_Down(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return AFREEY_PTZ_Move_Down(pCamInfo, mSpeed);
}

int nvc_api_PTZ_afreey_Move_Right(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return AFREEY_PTZ_Move_Right(pCamInfo, mSpeed);
}

int nvc_api_PTZ_afreey_Move_Left(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return AFREEY_PTZ_Move_Left(pCamInfo, mSpeed);
}

int nvc_api_PTZ_afreey_Move_Right_Up(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return AFREEY_PTZ_Move_Right_Up(pCamInfo, mSpeed);
}

int nvc_api_PTZ_afreey_Move_Left_Up(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return AFREEY_PTZ_Move_Left_Up(pCamInfo, mSpeed);
}

int nvc_api_PTZ_afreey_Move_Right_Down(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return AFREEY_PTZ_Move_Right_Down(pCamInfo, mSpeed);
}

int nvc_api_PTZ_afreey_Move_Left_Down(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return AFREEY_PTZ_Move_Left_Down(pCamInfo, mSpeed);
}

// The same CAM_MotionDetect_Param type serves the AFREEY, JVT and PSIA setters, but each back end
// receives it as filled in by the caller, with no translation between them.
int nvc_api_PTZ_afreey_Set_MotionDetect_Param(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam)
{
    return AFREEY_PTZ_Set_MotionDetect_Param(pCamInfo, pMotionParam);
}

// Takes the same arguments as the setter above but reaches a separate AFREEY function, so the two
// are not interchangeable.
int nvc_api_PTZ_afreey_Set_MotionDetect_Param_Ev(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam)
{
    return AFREEY_PTZ_Set_MotionDetect_Param_Ev(pCamInfo, pMotionParam);
}

// JVT has one setter per model instead of a common one. The model is fixed by the function called,
// and pCamInfo is not examined here to confirm it.
int nvc_api_PTZ_JVT_Set_MotionDetect_Param_QIR932M(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam)
{
    return JVT_PTZ_Set_MotionDetect_Param_QIR932M(pCamInfo, pMotionParam);
}

int nvc_api_PTZ_JVT_Set_MotionDetect_Param_QOT5936(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam)
{
    return JVT_PTZ_Set_MotionDetect_Param_QOT5936(pCamInfo, pMotionParam);
}

// mSpeed is handed on without a range check or scaling: a caller passing 150 or -1 sends exactly
// that to the back end.
int nvc_api_ptz_psia_move_up(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return PSIA_PTZ_Move_Up(pCamInfo, mSpeed);
}

int nvc_api_ptz_psia_move_down(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return PSIA_PTZ_Move_Down(pCamInfo, mSpeed);
}

int nvc_api_ptz_psia_move_right(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return PSIA_PTZ_Move_Right(pCamInfo, mSpeed);
}

int nvc_api_ptz_psia_move_left(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return PSIA_PTZ_Move_Left(pCamInfo, mSpeed);
}

int nvc_api_ptz_psia_move_right_up(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return PSIA_PTZ_Move_Right_Up(pCamInfo, mSpeed);
}

int nvc_api_ptz_psia_move_left_up(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return PSIA_PTZ_Move_Left_Up(pCamInfo, mSpeed);
}

int nvc_api_ptz_psia_move_right_down(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return PSIA_PTZ_Move_Right_Down(pCamInfo, mSpeed);
}

int nvc_api_ptz_psia_move_left_down(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return PSIA_PTZ_Move_Left_Down(pCamInfo, mSpeed);
}

// Unlike the moves, zoom, focus and iris take no speed here; the qmo functions at the end of the
// file are the ones that accept one.
int nvc_api_ptz_psia_zoom_in(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Zoom_In(pCamInfo);
}

int nvc_api_ptz_psia_zoom_out(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Zoom_Out(pCamInfo);
}

int nvc_api_ptz_psia_focus_near(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Focus_Near(pCamInfo);
}

int nvc_api_ptz_psia_focus_far(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Focus_Far(pCamInfo);
}

// The one stop entry of this file. It takes no argument saying which motion to end, and the AFREEY
// group has no counterpart here.
int nvc_api_ptz_psia_comd_stop(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Comd_Stop(pCamInfo);
}

int nvc_api_ptz_psia_iris_open(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_IRIS_Open(pCamInfo);
}

int nvc_api_ptz_psia_iris_close(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_IRIS_Close(pCamInfo);
}

// Despite the name without psia, this reaches the same PSIA function as
// nvc_api_ptz_psia_preset_run, so a change to one normally belongs in both.
int nvc_api_ptz_preset_run(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Preset_Run(pCamInfo);
}

int nvc_api_ptz_psia_preset_run(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Preset_Run(pCamInfo);
}

// No preset number is among the arguments of run, set and clear; only the camera record is passed
// on.
int nvc_api_ptz_psia_preset_set(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Preset_Set(pCamInfo);
}

int nvc_api_ptz_psia_preset_clear(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Preset_Clear(pCamInfo);
}

int nvc_api_ptz_psia_pattern_set(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Pattern_Set(pCamInfo);
}

// The spelling in the name matches the PSIA function it calls. It is part of the interface, so
// renaming it means changing the declaration and the callers too.
int nvc_api_ptz_psia_pattern_copmlete(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Pattern_Copmlete(pCamInfo);
}

int nvc_api_ptz_psia_pattern_clear(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Pattern_Clear(pCamInfo);
}

int nvc_api_ptz_psia_pattern_run(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Pattern_Run(pCamInfo);
}

// Takes no coordinates: the left and right limits are set by two separate calls that carry only
// the camera record.
int nvc_api_ptz_psia_set_autopan_left_pos(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Set_AutoPan_Left_Pos(pCamInfo);
}

int nvc_api_ptz_psia_set_autopan_right_pos(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Set_AutoPan_Right_Pos(pCamInfo);
}

// The record belongs to the caller and must stay valid for the whole call; the same type is used
// by the setter below.
int nvc_api_ptz_psia_get_autopan_param(CAMERA_INFO *pCamInfo, PTZ_AutoPan_Param *pPTZAutoPanParam)
{
    return PSIA_PTZ_Get_AutoPan_Param(pCamInfo, pPTZAutoPanParam);
}

int nvc_api_ptz_psia_set_autopan_param(CAMERA_INFO *pCamInfo, PTZ_AutoPan_Param *pPTZAutoPanParam)
{
    return PSIA_PTZ_Set_AutoPan_Param(pCamInfo, pPTZAutoPanParam);
}

int nvc_api_ptz_psia_autopan_run(CAMERA_INFO *pCamInfo, int m_speed)
{
    return PSIA_PTZ_AutoPan_Run(pCamInfo, m_speed);
}

// Has the same signature as nvc_api_ptz_psia_autopan_run but ends in a different PSIA function;
// the tour has a similar pair.
int nvc_api_ptz_psia_autopan_run_T(CAMERA_INFO *pCamInfo, int m_speed)
{
    return PSIA_PTZ_AutoPan_Run_T(pCamInfo, m_speed);
}

// Only the int result comes back through this signature. Setting a tour takes a PTZ_Tour_Info, but
// reading one has no output record.
int nvc_api_ptz_psia_get_tour(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Get_Tour(pCamInfo);
}

int nvc_api_ptz_psia_set_tour(CAMERA_INFO *pCamInfo, PTZ_Tour_Info *pTourInfo)
{
    return PSIA_PTZ_Set_Tour(pCamInfo, pTourInfo);
}

int nvc_api_ptz_psia_tour_run(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Tour_Run(pCamInfo);
}

int nvc_api_ptz_psia_tour_run_T(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Tour_Run_T(pCamInfo);
}

int nvc_api_ptz_psia_get_autotrack(CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Param *pAutoTrackParam)
{
    return PSIA_PTZ_Get_AutoTrack(pCamInfo, pAutoTrackParam);
}

int nvc_api_ptz_psia_set_autotrack(CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Param *pAutoTrackParam)
{
    return PSIA_PTZ_Set_AutoTrack(pCamInfo, pAutoTrackParam);
}

// Although it sits among the tracking calls, this takes the motion detection record shared with
// the AFREEY and JVT setters, not a PTZ_AutoTrack_Param.
int nvc_api_ptz_psia_set_motiondetect_param(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam)
{
    return PSIA_PTZ_Set_MotionDetect_Param(pCamInfo, pMotionParam);
}

int nvc_api_ptz_psia_autotrack_startpoint_set(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_AutoTrack_StartPoint_Set(pCamInfo);
}

int nvc_api_ptz_psia_autotrack_startpoint_clear(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_AutoTrack_StartPoint_Clear(pCamInfo);
}

int nvc_api_ptz_psia_autotrack_startpoint_run(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_AutoTrack_StartPoint_Run(pCamInfo);
}

int nvc_api_ptz_psia_set_autotrack_limit_up(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Set_AutoTrack_Limit_Up(pCamInfo);
}

int nvc_api_ptz_psia_set_autotrack_limit_down(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Set_AutoTrack_Limit_Down(pCamInfo);
}

int nvc_api_ptz_psia_set_autotrack_limit_left(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Set_AutoTrack_Limit_Left(pCamInfo);
}

int nvc_api_ptz_psia_set_autotrack_limit_right(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Set_AutoTrack_Limit_Right(pCamInfo);
}

// Takes no side, whereas the limits are set through four functions, one per direction.
int nvc_api_ptz_psia_set_autotrack_limit_clear(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_Set_AutoTrack_Limit_Clear(pCamInfo);
}

// The names differ between the layers here: obj_on and obj_off lead to the PSIA functions
// AutoTrack_On and AutoTrack_Off.
int nvc_api_ptz_psia_set_autotrack_obj_on(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_AutoTrack_On(pCamInfo);
}

int nvc_api_ptz_psia_set_autotrack_obj_off(CAMERA_INFO *pCamInfo)
{
    return PSIA_PTZ_AutoTrack_Off(pCamInfo);
}

int nvc_api_ptz_psia_set_autotrack_obj_select(CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Select *pSelect)
{
    return PSIA_PTZ_AutoTrack_ObjSelect(pCamInfo, pSelect);
}

// The only function here without a CAMERA_INFO: the encoder record is the sole argument the back
// end gets.
int nvc_api_ptz_psia_set_video_encoder(PSIA_VIDEO_ENCODER_SET *pVEncSet)
{
    return PSIA_Video_Encoder_Set(pVEncSet);
}

// One function covers the whole zoom range of motion through mSpeed, in place of separate in and
// out calls; its sign and size are passed on as given.
int nvc_api_ptz_psia_qmo_zoom(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return PSIA_QMO_Zoom(pCamInfo, mSpeed);
}

int nvc_api_ptz_psia_qmo_focus(CAMERA_INFO *pCamInfo, int mSpeed)
{
    return PSIA_QMO_Focus(pCamInfo, mSpeed);
}

// Carries a third argument, type, which is forwarded without a check, so an unsupported value is
// for the back end to handle.
int nvc_api_ptz_psia_qmo_10x_zoom(CAMERA_INFO *pCamInfo, int mSpeed, int type)
{
    return PSIA_QMO_10x_Zoom(pCamInfo, mSpeed, type);
}
