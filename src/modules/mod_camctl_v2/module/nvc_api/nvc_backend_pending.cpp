// Link-time stand-ins for the PSIA, AFREEY and JVT back ends that the PTZ
// and motion pass-throughs of the API call (nvc_backend.h), until those
// clients are built: each returns -1, the back ends' failure value, and
// talks to no camera. A client that lands removes its block here.
#include "nvc_backend.h"

// ---- PSIA serial commands and lens series ----

int PSIA_PTZ_Move_Up(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_PTZ_Move_Down(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_PTZ_Move_Right(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_PTZ_Move_Left(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_PTZ_Move_Right_Up(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_PTZ_Move_Left_Up(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_PTZ_Move_Right_Down(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_PTZ_Move_Left_Down(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_PTZ_Zoom_In(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Zoom_Out(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Focus_Near(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Focus_Far(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Comd_Stop(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_IRIS_Open(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_IRIS_Close(CAMERA_INFO *)
{
    return -1;
}

int PSIA_QMO_Zoom(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_QMO_Focus(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_QMO_10x_Zoom(CAMERA_INFO *, int, int)
{
    return -1;
}

// ---- PSIA presets, patterns, tours, auto-pan, auto-tracking ----

int PSIA_PTZ_Preset_Run(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Preset_Set(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Preset_Clear(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Pattern_Set(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Pattern_Copmlete(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Pattern_Clear(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Pattern_Run(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoPan_Left_Pos(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoPan_Right_Pos(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Get_AutoPan_Param(CAMERA_INFO *, PTZ_AutoPan_Param *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoPan_Param(CAMERA_INFO *, PTZ_AutoPan_Param *)
{
    return -1;
}

int PSIA_PTZ_AutoPan_Run(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_PTZ_AutoPan_Run_T(CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_PTZ_Get_Tour(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_Tour(CAMERA_INFO *, PTZ_Tour_Info *)
{
    return -1;
}

int PSIA_PTZ_Tour_Run(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Tour_Run_T(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Get_AutoTrack(CAMERA_INFO *, PTZ_AutoTrack_Param *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoTrack(CAMERA_INFO *, PTZ_AutoTrack_Param *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_StartPoint_Set(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_StartPoint_Clear(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_StartPoint_Run(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoTrack_Limit_Up(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoTrack_Limit_Down(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoTrack_Limit_Left(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoTrack_Limit_Right(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoTrack_Limit_Clear(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_On(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_Off(CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_ObjSelect(CAMERA_INFO *, PTZ_AutoTrack_Select *)
{
    return -1;
}

// ---- PSIA motion detection and encoder settings ----

int PSIA_PTZ_Set_MotionDetect_Param(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}

int PSIA_Video_Encoder_Set(PSIA_VIDEO_ENCODER_SET *)
{
    return -1;
}

// ---- AFREEY ----

int AFREEY_PTZ_Move_Up(CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Down(CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Right(CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Left(CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Right_Up(CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Left_Up(CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Right_Down(CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Left_Down(CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Set_MotionDetect_Param(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}

int AFREEY_PTZ_Set_MotionDetect_Param_Ev(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}

// ---- JVT ----

int JVT_PTZ_Set_MotionDetect_Param_QIR932M(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}

int JVT_PTZ_Set_MotionDetect_Param_QOT5936(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}
