// The JVT camera client: the motion-detection setting as one JSON document
// posted to "/goform/frmMotionDetParaV2", the camera's credentials inside
// the document (as JSON strings) instead of an Authorization line. The
// request holds the password, so it is never printed or logged; the reply
// is logged.
#pragma once

#include <cstddef>

#include "nvc_api_type.h"

#define JVT_GRID_ROWS 18
#define JVT_GRID_COLUMNS 22

// Models QIR932M, QJB932, QMO932 and QMO932M: the rectangle of the first
// and third corners (20 x 10 grid) scaled to the camera's 18 x 22 cells,
// both bounds included; detection always on with sensitivity 3. 0 when the
// camera sent any reply bytes, -1 for a missing record or a failed
// connect, send or receive.
int JVT_PTZ_Set_MotionDetect_Param_QIR932M(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam);

// The QOT5936 takes no motion setting: always -1, nothing is sent.
int JVT_PTZ_Set_MotionDetect_Param_QOT5936(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam);

// The JSON document of the QIR932M request into out (size bytes). Returns
// its length, or -1 (out then empty) when it would not fit.
int jvt_motion_body(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam, char *out, size_t size);
