// The two-way-audio uploader facade: the supervision's way to a camera's
// loudspeaker when the camera has no known ONVIF back channel. One session
// (LIBTWA_INFO_STRU) at a time, owned by the supervision.
#pragma once

#include "feedpull_device.h"
#include "libtwa.h"

// A session for the input, started (PUT to the PSIA path, or POST to the CGI
// path when the main-stream URL holds "stream.sdp"); NULL only when no
// memory. A session whose start failed is returned with status STOP.
void *twa_createClient(DEVICE_SETTING_T *input);
// Stops and frees the session. 0.
int twa_stopClient(void *session);
// The session's TWA_STATUS_* (CONNECT_STATUS_* values).
int twa_getStatus(void *session);
// 0, or -1 when the upload has not started (the audio is dropped).
int twa_audioInputFunc(void *session, const char *data, int len);
