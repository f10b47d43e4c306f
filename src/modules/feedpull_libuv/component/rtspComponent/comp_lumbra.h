// The RTSP bridge's sessions: an RTSP client session run over a TCP
// connection the web server handed over (the module is the RTSP client of
// the source that connected to the recorder). One LIBRTSPC_INFO_STRU in the
// bridge input's main-stream client_info slot. Loop thread only.
#pragma once

#include "feedpull_device.h"
#include "libuv_socket.h"
#include "librtspc.h"

#define LUMBRA_CONNECT_TYPE "LUMBRA"
#define LUMBRA_RTSP_PORT 554

// Starts the session of stream `stream` of the input over tcp, with the
// input's stream URL and credentials. tcp always passes to this function:
// a session holds it, or it is closed here, so a source is never left
// connected to nothing. 0 while connecting, else negative (-1: no memory or
// a session still running, or the engine's start result).
int lumbra_createClient(DEVICE_SETTING_T *input, int stream, uv_socket tcp);
// Ends the stream's session and frees its record. 0; -1 without a session.
int lumbra_stopClient(DEVICE_SETTING_T *input, int stream);
// The snapshot of the stream's session (connect type "LUMBRA"). 0.
int lumbra_getStatus(DEVICE_SETTING_T *input, int stream, CONNECT_INFO *info);

// The engine's start over a connected socket (liblumbra_start unless a test
// puts another in; NULL restores it).
typedef int (*lumbra_starter)(LIBRTSPC_INFO_STRU *client, const char *url, const char *username,
                              const char *password);
void lumbra_setStarter(lumbra_starter starter);
