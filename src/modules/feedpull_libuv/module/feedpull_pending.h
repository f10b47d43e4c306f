// Entry points of the stream ingest module's components that are not built
// yet: the maker's HTTP live-stream client, the two-way-audio uploader and
// the audio input of the ONVIF back channel. Until each component arrives
// its entry points here return their failure value (nothing started, every
// status STOP); the component then replaces its block in feedpull_pending.cpp
// with its own definitions and header, and feedpull_clients.cpp binds them as
// it binds these.
#pragma once

#include "feedpull_device.h"
#include "librtspc.h"

// The maker's HTTP live stream (connect type "Kolva").
int http_createClient(DEVICE_SETTING_T *input, int stream);
int http_stopClient(DEVICE_SETTING_T *input, int stream);
int http_getStatus(DEVICE_SETTING_T *input, int stream, CONNECT_INFO *info);

// The two-way-audio uploader: session or NULL.
void *twa_createClient(DEVICE_SETTING_T *input);
int twa_stopClient(void *session);
int twa_getStatus(void *session);
int twa_audioInputFunc(void *session, const char *data, int len);

// The ONVIF back channel's audio input.
int rtspc_audioInputFunc(LIBRTSPC_INFO_STRU *client, const char *data, int size);
