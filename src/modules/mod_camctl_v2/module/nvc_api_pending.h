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

// ---- PTZ: the ONVIF moves and the PSIA, lens and AFREEY pass-throughs ----
#include "nvc_ptz.h"
#define NVC_PENDING_DECL_CAM(fn) int fn(CAMERA_INFO *pCamInfo);
#define NVC_PENDING_DECL_SPEED(fn) int fn(CAMERA_INFO *pCamInfo, int mSpeed);
#define NVC_PENDING_DECL_TWO(fn) int fn(CAMERA_INFO *pCamInfo, int mSpeed, int type);
#define NVC_PENDING_DECL_SET(fn) int fn(CAMERA_SETTING_INFO *pCamSetInfo);
#define NVC_PENDING_DECL_INIT(fn)
#define NVC_PENDING_DECL_AUTOPAN(fn) int fn(CAMERA_INFO *pCamInfo, PTZ_AutoPan_Param *pPTZAutoPanParam);
#define NVC_PENDING_DECL_SELECT(fn) int fn(CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Select *pSelect);
#define NVC_PENDING_DECL(op, backend, kind, fn) NVC_PENDING_DECL_##kind(fn)
NVC_PTZ_OPS(NVC_PENDING_DECL)
