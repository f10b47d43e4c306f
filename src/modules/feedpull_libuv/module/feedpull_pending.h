// Entry points of the stream ingest module's components that are not built
// yet: the RTSP bridge and the mobile-recorder streams. Until each component
// arrives its entry points here return their failure value (nothing started,
// every status STOP); the component then replaces its block in
// feedpull_pending.cpp with its own definitions and header, and
// feedpull_clients.cpp binds them as it binds these.
#pragma once

#include "feedpull_device.h"
#include "librtspc.h"

// The RTSP bridge.
int liblumbra_init(void);
int lumbra_stopClient(DEVICE_SETTING_T *input, int stream);
int lumbra_getStatus(DEVICE_SETTING_T *input, int stream, CONNECT_INFO *info);

// The mobile recorders' live and playback streams.
int libtravik_init(void);
int travik_getStatus(void *session, int channel, int stream, CONNECT_INFO *info);
