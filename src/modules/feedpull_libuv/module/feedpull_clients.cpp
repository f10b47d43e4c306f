// The connection manager's client tables bound to the module's components.
#include "comp_http.h"
#include "comp_lumbra.h"
#include "comp_rtspc.h"
#include "comp_travik.h"
#include "comp_twoWayAudio.h"
#include "mod_so_feedpull.h"

namespace {

// Gathers the stream and audio clients into tables of function pointers, so the connection manager
// can drive each kind through the same calls. The four functions here only cast the untyped
// session to the RTSP type its back channel expects.
void *backchannelCreate(DEVICE_SETTING_T *input)
{
    return rtspc_createBackchannel(input);
}

int backchannelStop(void *session)
{
    return rtspc_stopBackchannel(static_cast<LIBRTSPC_INFO_STRU *>(session));
}

int backchannelStatus(void *session)
{
    return rtspc_backchannelStatus(static_cast<LIBRTSPC_INFO_STRU *>(session));
}

int backchannelAudio(void *session, const char *data, int len)
{
    return rtspc_audioInputFunc(static_cast<LIBRTSPC_INFO_STRU *>(session), data, len);
}

}  // namespace

FEEDPULL_CLIENT_OPS gFeedpullRtspOps = {rtspc_createClient, rtspc_stopClient, rtspc_getStatus};
FEEDPULL_CLIENT_OPS gFeedpullHttpOps = {http_createClient, http_stopClient, http_getStatus};
// The create slot is NULL, so a caller must not create a client through this table.
FEEDPULL_CLIENT_OPS gFeedpullLumbraOps = {NULL, lumbra_stopClient, lumbra_getStatus};
FEEDPULL_TWA_OPS gFeedpullBackchannelOps = {backchannelCreate, backchannelStop, backchannelStatus, backchannelAudio};
// No adapters are needed, as these functions already take an untyped session.
FEEDPULL_TWA_OPS gFeedpullTwaOps = {twa_createClient, twa_stopClient, twa_getStatus, twa_audioInputFunc};
feedpull_travik_status_func gFeedpullTravikStatus = travik_getStatus;
