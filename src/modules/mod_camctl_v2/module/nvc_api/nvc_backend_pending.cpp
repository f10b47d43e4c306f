// Link-time stand-ins for the PSIA, AFREEY and JVT back ends that the PTZ
// and motion pass-throughs of the API call (nvc_backend.h), until those
// clients are built: each returns -1, the back ends' failure value, and
// talks to no camera. A client that lands removes its block here.
#include "nvc_backend.h"

// ---- PSIA presets, patterns, tours, auto-pan, auto-tracking ----

int PSIA_PTZ_Preset_Run(const CAMERA_INFO *)
{
    // No parameter is read, which is why they are unnamed; a null camera record therefore gives -1
    // as well, not a crash.
    return -1;
}

// The name and parameter types must match the declaration in nvc_backend.h. With C++ overloading,
// a changed type would define a second function and leave the declared one undefined at link time.
int PSIA_PTZ_Preset_Set(const CAMERA_INFO *)
{
    return -1;
}

// Linking a client object that defines the same function while this block remains ends in a
// multiple-definition error, so the two have to be swapped together.
int PSIA_PTZ_Preset_Clear(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Pattern_Set(const CAMERA_INFO *)
{
    return -1;
}

// Spelled as in nvc_backend.h; changing the spelling on one side alone would break the link.
int PSIA_PTZ_Pattern_Copmlete(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Pattern_Clear(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Pattern_Run(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoPan_Left_Pos(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoPan_Right_Pos(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Get_AutoPan_Param(const CAMERA_INFO *, PTZ_AutoPan_Param *)
{
    // The parameter record is not written. After -1 it still holds what the caller put there, so
    // its contents must not be taken as camera settings.
    return -1;
}

int PSIA_PTZ_Set_AutoPan_Param(const CAMERA_INFO *, PTZ_AutoPan_Param *)
{
    return -1;
}

int PSIA_PTZ_AutoPan_Run(const CAMERA_INFO *, int)
{
    return -1;
}

// A symbol of its own beside PSIA_PTZ_AutoPan_Run, with the same parameters; either can be
// replaced without the other.
int PSIA_PTZ_AutoPan_Run_T(const CAMERA_INFO *, int)
{
    return -1;
}

int PSIA_PTZ_Get_Tour(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_Tour(const CAMERA_INFO *, PTZ_Tour_Info *)
{
    return -1;
}

int PSIA_PTZ_Tour_Run(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Tour_Run_T(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Get_AutoTrack(const CAMERA_INFO *, PTZ_AutoTrack_Param *)
{
    // As with the auto-pan getter, the caller's record stays untouched on this failure.
    return -1;
}

int PSIA_PTZ_Set_AutoTrack(const CAMERA_INFO *, PTZ_AutoTrack_Param *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_StartPoint_Set(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_StartPoint_Clear(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_StartPoint_Run(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoTrack_Limit_Up(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoTrack_Limit_Down(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoTrack_Limit_Left(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoTrack_Limit_Right(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_Set_AutoTrack_Limit_Clear(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_On(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_Off(const CAMERA_INFO *)
{
    return -1;
}

int PSIA_PTZ_AutoTrack_ObjSelect(const CAMERA_INFO *, PTZ_AutoTrack_Select *)
{
    return -1;
}

// ---- PSIA motion detection and encoder settings ----

int PSIA_PTZ_Set_MotionDetect_Param(const CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}

// The one function here without a CAMERA_INFO parameter.
int PSIA_Video_Encoder_Set(PSIA_VIDEO_ENCODER_SET *)
{
    return -1;
}

// ---- AFREEY ----

int AFREEY_PTZ_Move_Up(const CAMERA_INFO *, int)
{
    // The speed is not range-checked: any value gives the same result.
    return -1;
}

int AFREEY_PTZ_Move_Down(const CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Right(const CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Left(const CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Right_Up(const CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Left_Up(const CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Right_Down(const CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Move_Left_Down(const CAMERA_INFO *, int)
{
    return -1;
}

int AFREEY_PTZ_Set_MotionDetect_Param(const CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}

int AFREEY_PTZ_Set_MotionDetect_Param_Ev(const CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}

// ---- JVT ----

int JVT_PTZ_Set_MotionDetect_Param_QIR932M(const CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}

// Takes the same parameters as the QIR932M function, so the compiler cannot catch a call to the
// wrong one; only the name tells them apart.
int JVT_PTZ_Set_MotionDetect_Param_QOT5936(const CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}
