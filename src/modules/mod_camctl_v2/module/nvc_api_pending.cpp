// Link-time stand-ins for the calls of nvc_api_pending.h: each returns its
// call's failure value, so the module answers as for a camera whose API
// call failed.
#include "nvc_api_pending.h"

int nvc_api_PTZ_afreey_Set_MotionDetect_Param(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}
int nvc_api_PTZ_afreey_Set_MotionDetect_Param_Ev(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}
int nvc_api_PTZ_JVT_Set_MotionDetect_Param_QIR932M(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}
int nvc_api_ptz_psia_set_motiondetect_param(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}

#define NVC_PENDING_DEF_CAM(fn) \
    int fn(CAMERA_INFO *) { return -1; }
#define NVC_PENDING_DEF_SPEED(fn) \
    int fn(CAMERA_INFO *, int) { return -1; }
#define NVC_PENDING_DEF_TWO(fn) \
    int fn(CAMERA_INFO *, int, int) { return -1; }
#define NVC_PENDING_DEF_SET(fn) \
    int fn(CAMERA_SETTING_INFO *) { return -4; }
#define NVC_PENDING_DEF_INIT(fn)
#define NVC_PENDING_DEF_AUTOPAN(fn) \
    int fn(CAMERA_INFO *, PTZ_AutoPan_Param *) { return -1; }
#define NVC_PENDING_DEF_SELECT(fn) \
    int fn(CAMERA_INFO *, PTZ_AutoTrack_Select *) { return -1; }
#define NVC_PENDING_DEF(op, backend, kind, fn) NVC_PENDING_DEF_##kind(fn)
NVC_PTZ_OPS(NVC_PENDING_DEF)
