// The AFREEY camera client: continuous moves in eight directions, the motion
// application event, and the motion windows (a form of sixteen windows, or
// one window for the QIR7718) over the cameras' CGI interface. Each
// operation is one HTTP/1.1 request with Basic credentials over a
// connection of its own; any reply bytes count as success (0), a missing
// record or a failed connect, send or receive gives -1.
//
// The request texts are the cameras' own, quirks included: the motion form
// is sent behind "\n\n" (one line feed more than the empty line) while its
// Content-Length counts the form alone, under "Content-Type: text/xml", and
// every form names window 0's first field twice.
#pragma once

#include <cstddef>

#include "nvc_api_type.h"
#include "ptz_cmd.h"

// Buffer of the sixteen-window form; the clearing form is 2044 characters.
#define AFREEY_FORM_SIZE 2048

// The move request for a PTZ_CMD_* move code into request (NW_REQUEST_SIZE
// bytes): the camera's move code, pan and tilt speed both speed x 5. A code
// that is not one of the eight moves leaves request as it was. num is not
// used.
void AFREEY_PTZ_Action_Command(const CAMERA_INFO *pCamInfo, int cmd, int speed, int num, char *request);

// "GET /cgi-bin/<cgi>.cgi?<param>=<move>&speedpan=<x>&speedtilt=<y>" with its
// header lines into request (NW_REQUEST_SIZE bytes), from the move step the
// calling thread's last AFREEY_PTZ_Action_Command set.
void AFREEY_PTZ_Http_Cmd(const CAMERA_INFO *pCamInfo, const char *cgi, const char *param, char *request);

// Moves at speed 1 to 10 (sent x 5).
int AFREEY_PTZ_Move_Up(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Down(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Left(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Right(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Left_Up(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Right_Up(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Left_Down(const CAMERA_INFO *pCamInfo, int mSpeed);
int AFREEY_PTZ_Move_Right_Down(const CAMERA_INFO *pCamInfo, int mSpeed);

// Switches the camera's motion application event on.
int AFREEY_Set_Application_MotionDetectEnable(const CAMERA_INFO *pCamInfo);

// The motion event first (its result does not matter), then the sixteen
// windows of the 335 x 250 canvas that the rectangle covers (window
// indexes compared with the corners as they are), or the clearing form when
// the third corner is (0, 0). The sensitivity level is limited to 0..10
// (sent + 87), the object size to 3..7.
int AFREEY_PTZ_Set_MotionDetect_Param(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam);

// One window for the QIR7718: the corners scaled to 39 x 29, detection
// target_size x 20, sensitivity the level limited to 0..10, x 10.
int AFREEY_PTZ_Set_MotionDetect_Param_Ev(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam);

// The sixteen-window form of pMotionParam into out (size bytes,
// AFREEY_FORM_SIZE for the request). Returns its length, or -1 (out then
// empty) when it would not fit; nothing is sent then.
int afreey_motion_form(const CAM_MotionDetect_Param *pMotionParam, char *out, size_t size);
