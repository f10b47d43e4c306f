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
