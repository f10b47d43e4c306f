// Placeholders of the components that are not built yet (feedpull_pending.h).
#include "feedpull_pending.h"

#include <cstdio>
#include <cstring>

namespace {

void reportStop(CONNECT_INFO *info)
{
    if (!info)
        return;
    info->status = CONNECT_STATUS_STOP;
    info->bitrate = 0;
    info->framerate = 0;
}

}  // namespace

// ---- RTSP bridge ------------------------------------------------------------------------

int liblumbra_init(void)
{
    return -1;
}

int lumbra_stopClient(DEVICE_SETTING_T *input, int stream)
{
    printf("rtsp client eid:%u stream:%d is NULL\n", input ? input->dwEID : 0, stream);
    return -1;
}

int lumbra_getStatus(DEVICE_SETTING_T *, int, CONNECT_INFO *info)
{
    reportStop(info);
    return 0;
}

// ---- mobile recorders ----------------------------------------------------------------------

int libtravik_init(void)
{
    return -1;
}

int travik_getStatus(void *, int, int, CONNECT_INFO *info)
{
    reportStop(info);
    return 0;
}
