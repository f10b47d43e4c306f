// Placeholders of the components that are not built yet (feedpull_pending.h).
#include "feedpull_pending.h"

#include <cstdio>
#include <cstring>

namespace {

// Marks a status record as stopped with zero rates and leaves its other fields alone; a NULL
// record is ignored.
void reportStop(CONNECT_INFO *info)
{
    if (!info)
        return;
    info->status = CONNECT_STATUS_STOP;
    info->bitrate = 0;
    info->framerate = 0;
}

}  // namespace

// ---- HTTP live-stream client ---------------------------------------------------

int http_createClient(DEVICE_SETTING_T *input, int stream)
{
    printf("http client not available for eid:%u:%d\n", input ? input->dwEID : 0, stream);
    return -1;
}

int http_stopClient(DEVICE_SETTING_T *input, int stream)
{
    printf("http client eid:%u:%d is NULL\n", input ? input->dwEID : 0, stream);
    return -1;
}

// Succeeds even though no client exists: the caller learns of it from the STOP status in info, not
// from the result.
int http_getStatus(DEVICE_SETTING_T *, int, CONNECT_INFO *info)
{
    reportStop(info);
    return 0;
}

// ---- two-way-audio uploader -------------------------------------------------------

void *twa_createClient(DEVICE_SETTING_T *)
{
    // NULL tells the caller that no session started. The other twa_ functions here ignore their
    // session argument, so passing this NULL on to them is harmless.
    return NULL;
}

int twa_stopClient(void *)
{
    return 0;
}

int twa_getStatus(void *)
{
    return CONNECT_STATUS_STOP;
}

int twa_audioInputFunc(void *, const char *, int)
{
    return -1;
}

// ---- back-channel audio ---------------------------------------------------------------

int rtspc_audioInputFunc(LIBRTSPC_INFO_STRU *, const char *, int)
{
    return -1;
}
