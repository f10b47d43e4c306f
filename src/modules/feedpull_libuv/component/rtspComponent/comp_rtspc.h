// The RTSP client facade: the stream ingest module's only way into the
// client engine. One LIBRTSPC_INFO_STRU per camera stream (held in the
// stream's client_info slot), per back-channel session and per bridged
// session. The frame sink rtspc_saveVideo / rtspc_saveAudio is declared with
// the records (librtspc.h). Everything runs on the module's loop thread.
#pragma once

#include "feedpull_device.h"
#include "librtspc.h"

// Starts stream `stream` of the input. 0 while the session connects; -1 (bad
// stream index, no memory, a session already running, bad connect type or
// URL) or an LIBRTSPC_ERR_* code of the engine.
int rtspc_createClient(DEVICE_SETTING_T *input, int stream);
// Ends the stream's session and frees its record. 0; -1 without a record.
int rtspc_stopClient(DEVICE_SETTING_T *input, int stream);
// Fills the snapshot of the stream's client. 0.
int rtspc_getStatus(DEVICE_SETTING_T *input, int stream, CONNECT_INFO *info);
// The snapshot of one session record (camera stream or bridged session):
// rates rolled over, START with its rates, NEED_AUTH, CONNECTING and STOP as
// they are (rates 0; any other status leaves info->status alone); port,
// address, URL, credentials, last frame time, picture size. The connect
// type text is the caller's.
void rtspc_sessionStatus(LIBRTSPC_INFO_STRU *client, CONNECT_INFO *info);

// An ONVIF audio back-channel session to the input's backchannel_url: the
// new record (also when its start failed; the caller owns it and ends it with
// rtspc_stopBackchannel), NULL when none could be made.
LIBRTSPC_INFO_STRU *rtspc_createBackchannel(DEVICE_SETTING_T *input);
int rtspc_stopBackchannel(LIBRTSPC_INFO_STRU *client);
int rtspc_backchannelStatus(LIBRTSPC_INFO_STRU *client);
// Audio for a back-channel session: -1 unless the session is START; else the
// bytes (G.711 u-law at 8000 Hz, sent as they are) go to the camera stamped
// with the current wall-clock time, and 0.
int rtspc_audioInputFunc(LIBRTSPC_INFO_STRU *client, const char *data, int size);
