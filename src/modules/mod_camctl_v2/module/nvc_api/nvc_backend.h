// The back ends of the PTZ and motion pass-throughs (nvc_api_ptz_psia_,
// nvc_api_PTZ_afreey_, nvc_api_PTZ_JVT_): the maker's PSIA cameras, AFREEY
// and JVT cameras. Each takes the camera record first (the encoder setting
// carries it inside) and returns 0 or -1; the API hands its arguments on
// unchanged and returns the result as it is.
#pragma once

#include "nvc_api_type.h"

// PSIA serial PTZ commands and the lens series (client_psia_ptz): moves
// (speed 1 to 10), zoom, focus, iris, stop, QMO zoom and focus steps and
// the 10x-zoom family's single steps.
int PSIA_PTZ_Move_Up(CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Down(CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Right(CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Left(CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Right_Up(CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Left_Up(CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Right_Down(CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Left_Down(CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Zoom_In(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Zoom_Out(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Focus_Near(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Focus_Far(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Comd_Stop(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_IRIS_Open(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_IRIS_Close(CAMERA_INFO *pCamInfo);
int PSIA_QMO_Zoom(CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_QMO_Focus(CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_QMO_10x_Zoom(CAMERA_INFO *pCamInfo, int mSpeed, int type);

// PSIA presets, patterns, tours, auto-pan and auto-tracking
// (client_psia_ptz); number arguments travel in pCamInfo->iPreset.
int PSIA_PTZ_Preset_Run(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Preset_Set(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Preset_Clear(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Pattern_Set(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Pattern_Copmlete(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Pattern_Clear(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Pattern_Run(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoPan_Left_Pos(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoPan_Right_Pos(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Get_AutoPan_Param(CAMERA_INFO *pCamInfo, PTZ_AutoPan_Param *pPTZAutoPanParam);
int PSIA_PTZ_Set_AutoPan_Param(CAMERA_INFO *pCamInfo, PTZ_AutoPan_Param *pPTZAutoPanParam);
int PSIA_PTZ_AutoPan_Run(CAMERA_INFO *pCamInfo, int m_speed);
int PSIA_PTZ_AutoPan_Run_T(CAMERA_INFO *pCamInfo, int m_speed);
int PSIA_PTZ_Get_Tour(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_Tour(CAMERA_INFO *pCamInfo, PTZ_Tour_Info *pTourInfo);
int PSIA_PTZ_Tour_Run(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Tour_Run_T(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Get_AutoTrack(CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Param *pAutoTrackParam);
int PSIA_PTZ_Set_AutoTrack(CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Param *pAutoTrackParam);
int PSIA_PTZ_AutoTrack_StartPoint_Set(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_StartPoint_Clear(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_StartPoint_Run(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Up(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Down(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Left(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Right(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Clear(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_On(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_Off(CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_ObjSelect(CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Select *pSelect);

// PSIA motion detection and encoder rate control.
int PSIA_PTZ_Set_MotionDetect_Param(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int PSIA_Video_Encoder_Set(PSIA_VIDEO_ENCODER_SET *pVEncSet);

// AFREEY CGI client (client_afreey_ptz).
int AFREEY_PTZ_Move_Up(CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Down(CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Right(CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Left(CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Right_Up(CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Left_Up(CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Right_Down(CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Left_Down(CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Set_MotionDetect_Param(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int AFREEY_PTZ_Set_MotionDetect_Param_Ev(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);

// JVT JSON client (client_jvt_ptz).
int JVT_PTZ_Set_MotionDetect_Param_QIR932M(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int JVT_PTZ_Set_MotionDetect_Param_QOT5936(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
