// The camera-control API: nvc_api_ + family + operation. Every function
// that talks to one camera takes its CAMERA_INFO first and returns 0 or a
// small negative code per failing step (the first failure wins, nothing is
// retried). The ONVIF calls look the camera's services up (GetCapabilities)
// on every call; nothing is cached between calls.
#pragma once

#include "nvc_api_type.h"

// ---- Camera start-up ----

// Fills the ONVIF state of one camera for the PTZ moves: the service
// addresses (GetCapabilities), the profiles (when the camera has a media
// service) and the PTZ options of profile 1's PTZ configuration (when it has
// a PTZ service). 0, -1 service lookup failed, -2 profiles failed, -3 PTZ
// options failed. The CamInfo field of pCamSetInfo is not read.
int nvc_api_onvif_init(CAMERA_INFO *pCamInfo, CAMERA_SETTING_INFO *pCamSetInfo);

// ---- Helpers ----

// Host rewrite of a stream address: an address whose host is ip is copied
// unchanged; any other gets ip in place of its host, with its scheme,
// user:password@, port and path kept. destination holds 256 bytes; the
// result is cut to 255 characters. Returns destination.
char *copy_rtsp_url(char *destination, const char *source, const char *ip);
