// The back ends of the PTZ and motion pass-throughs (nvc_api_ptz_psia_,
// nvc_api_PTZ_afreey_, nvc_api_PTZ_JVT_): the maker's PSIA cameras, AFREEY
// and JVT cameras. Each takes the camera record first (the encoder setting
// carries it inside) and returns 0 or -1; the API hands its arguments on
// unchanged and returns the result as it is.
#pragma once

#include "client_psia_ptz.h"  // moves, lens, iris, stop, the QMO and 10x-zoom lens operations
#include "nvc_api_type.h"

// The operations below are declared here until their clients are built.

// PSIA presets, patterns, tours, auto-pan and auto-tracking
// (client_psia_ptz); number arguments travel in pCamInfo->iPreset.
int PSIA_PTZ_Preset_Run(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Preset_Set(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Preset_Clear(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Pattern_Set(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Pattern_Copmlete(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Pattern_Clear(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Pattern_Run(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoPan_Left_Pos(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoPan_Right_Pos(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Get_AutoPan_Param(const CAMERA_INFO *pCamInfo, PTZ_AutoPan_Param *pPTZAutoPanParam);
int PSIA_PTZ_Set_AutoPan_Param(const CAMERA_INFO *pCamInfo, PTZ_AutoPan_Param *pPTZAutoPanParam);
int PSIA_PTZ_AutoPan_Run(const CAMERA_INFO *pCamInfo, int m_speed);
int PSIA_PTZ_AutoPan_Run_T(const CAMERA_INFO *pCamInfo, int m_speed);
int PSIA_PTZ_Get_Tour(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_Tour(const CAMERA_INFO *pCamInfo, PTZ_Tour_Info *pTourInfo);
int PSIA_PTZ_Tour_Run(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Tour_Run_T(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Get_AutoTrack(const CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Param *pAutoTrackParam);
int PSIA_PTZ_Set_AutoTrack(const CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Param *pAutoTrackParam);
int PSIA_PTZ_AutoTrack_StartPoint_Set(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_StartPoint_Clear(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_StartPoint_Run(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Up(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Down(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Left(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Right(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Clear(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_On(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_Off(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_ObjSelect(const CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Select *pSelect);

// PSIA motion detection and encoder rate control.
int PSIA_PTZ_Set_MotionDetect_Param(const CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int PSIA_Video_Encoder_Set(PSIA_VIDEO_ENCODER_SET *pVEncSet);

// AFREEY CGI client (client_afreey_ptz).
int AFREEY_PTZ_Move_Up(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Down(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Right(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Left(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Right_Up(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Left_Up(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Right_Down(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Left_Down(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Set_MotionDetect_Param(const CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int AFREEY_PTZ_Set_MotionDetect_Param_Ev(const CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);

// JVT JSON client (client_jvt_ptz).
int JVT_PTZ_Set_MotionDetect_Param_QIR932M(const CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int JVT_PTZ_Set_MotionDetect_Param_QOT5936(const CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
