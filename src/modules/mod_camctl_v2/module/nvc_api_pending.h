// Declarations of camera-control API functions that module 11 calls but
// that are still being built elsewhere; nvc_api_pending.cpp holds
// link-time stand-ins returning each call's failure value. Each entry goes
// once the real one is in nvc_api.h.
#pragma once

#include "nvc_api_type.h"

// ---- motion back ends (pass-throughs) ----
int nvc_api_PTZ_afreey_Set_MotionDetect_Param(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int nvc_api_PTZ_afreey_Set_MotionDetect_Param_Ev(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int nvc_api_PTZ_JVT_Set_MotionDetect_Param_QIR932M(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int nvc_api_ptz_psia_set_motiondetect_param(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
