// The HTTP live-stream client facade: the connection manager's way to the
// maker's "Kolva" cameras. One LIBHTTP_INFO_STRU per camera stream, held in
// the stream's client_info slot. Everything runs on the module's loop thread.
#pragma once

#include "feedpull_device.h"
#include "libhttp.h"

// Creates (or reuses) the stream's client and starts it. 0 while it
// connects, -1 when it was not started (the line says why).
int http_createClient(DEVICE_SETTING_T *input, int stream);
// Stops the stream's client and frees its record. 0; -1 without a record.
int http_stopClient(DEVICE_SETTING_T *input, int stream);
// Fills the snapshot of the stream's client (STOP without one). 0.
int http_getStatus(DEVICE_SETTING_T *input, int stream, CONNECT_INFO *info);
