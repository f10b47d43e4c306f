// The RTSP bridge's session facade.
#include "comp_lumbra.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "brevantis.h"
#include "comp_rtspc.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "module.h"
#include "rtspc_engine.h"

namespace {

// Read by every lumbra_createClient call; never NULL, because lumbra_setStarter turns NULL back
// into liblumbra_start.
lumbra_starter g_starter = liblumbra_start;

// NULL stands alike for a missing input, an index out of range and an empty slot, so callers need
// a single test.
LIBRTSPC_INFO_STRU *sessionOf(DEVICE_SETTING_T *input, int stream)
{
    if (!input || stream < 0 || stream >= DEVICE_STREAM_NUM)
        return NULL;
    return static_cast<LIBRTSPC_INFO_STRU *>(input->Stream[stream].client_info);
}

}  // namespace

void lumbra_setStarter(lumbra_starter starter)
{
    g_starter = starter ? starter : liblumbra_start;
}

int lumbra_createClient(DEVICE_SETTING_T *input, int stream, uv_socket tcp)
{
    // The index is checked here as well as in sessionOf, because st is formed from it and a bad
    // index must still end with tcp closed. After this test a NULL from sessionOf can only mean an
    // empty slot.
    if (!input || stream < 0 || stream >= DEVICE_STREAM_NUM) {
        if (tcp)
            closeSocket(tcp);
        return -1;
    }
    STREAM_SETTING_T *st = &input->Stream[stream];
    LIBRTSPC_INFO_STRU *c = sessionOf(input, stream);
    if (!c) {
        printf("lumbra_createClient malloc for eid:%d\n", (int)input->dwEID);
        c = static_cast<LIBRTSPC_INFO_STRU *>(calloc(1, sizeof(LIBRTSPC_INFO_STRU)));
        if (!c) {
            char text[64];
            int n = snprintf(text, sizeof text, FDPL_JSON_ERROR_NO_MEMORY, input->dwEID);
            feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_ERROR_REPORT, n, text);
            printf("lumbra_createClient malloc fail for %u\n", input->dwEID);
            if (tcp)
                closeSocket(tcp);
            return -1;
        }
        // The slot holds the record from here on, even if a later step fails: the next create
        // reuses it and lumbra_stopClient frees it.
        st->client_info = c;
    }
    // The running session keeps its own connection; only the newly passed one is closed.
    if (c->status == RTSPC_STATUS_START || c->status == RTSPC_STATUS_CONNECTING) {
        infomsg("Client have been create!\n");
        if (tcp)
            closeSocket(tcp);
        return -1;
    }
    // A session that ended by itself has closed its sockets; closing is
    // idempotent, so nothing of it outlives the clear.
    librtspc_close_allfd(c);
    // Zeroing also sets status to RTSPC_STATUS_STOP (0) and supplies the NUL after the URL, which
    // the memcpy below does not write.
    memset(c, 0, sizeof *c);
    size_t urlLen = strnlen(st->url, sizeof st->url);
    // 255 characters pass and leave room for the NUL; 256 are refused rather than cut. The record
    // does not hold tcp yet, so it is closed directly.
    if (urlLen > RTSP_URL_LEN - 1) {
        printf("url too long: %d.  Max 255 chars\n", (int)urlLen);
        if (tcp)
            closeSocket(tcp);
        return -1;
    }
    memcpy(c->url, st->url, urlLen);
    // Must precede the start call, which takes no socket argument and so can find the connection
    // only in the record.
    c->rtspPara.socket_fd = tcp;
    c->connectType = RTSP_CONNECT_TYPE_TCP;
    c->backchannel = 0;
    c->videoOnly = 0;
    c->port = LUMBRA_RTSP_PORT;
    c->dual = stream;
    c->dwEID = input->dwEID;
    c->latestTime = feedpull_now();
    char user[DEVICE_CRED_LEN], pass[DEVICE_CRED_LEN];
    feedpull_copyField(user, sizeof user, input->username, sizeof input->username);
    feedpull_copyField(pass, sizeof pass, input->password, sizeof input->password);
    int r = g_starter(c, c->url, user, pass);
    memset(pass, 0, sizeof pass);
    if (r == 0) {
        // A request that could not go out has ended the session already.
        if (c->rtspPara.socket_fd)
            c->status = RTSPC_STATUS_CONNECTING;
        return 0;
    }
    printf("lumbra initialize failed: err=%d\n", r);
    // The passed connection is the session's only way to the source: a
    // session that did not start ends it, so the source sees the end.
    if (c->rtspPara.socket_fd)
        librtspc_close_allfd(c);
    else if (tcp)
        closeSocket(tcp);
    c->status = RTSPC_STATUS_STOP;
    return r;
}

int lumbra_stopClient(DEVICE_SETTING_T *input, int stream)
{
    LIBRTSPC_INFO_STRU *c = sessionOf(input, stream);
    if (!c) {
        printf("rtsp client eid:%u stream:%d is NULL\n", input ? input->dwEID : 0, stream);
        return -1;
    }
    if (c->status == RTSPC_STATUS_START || c->status == RTSPC_STATUS_CONNECTING ||
        c->status == RTSPC_STATUS_NEED_AUTH) {
        librtspc_close_allfd(c);
        c->status = RTSPC_STATUS_STOP;
    }
    // Runs for every status, so a record in RTSPC_STATUS_ERROR or RTSPC_STATUS_STOP is closed too
    // before its memory goes.
    librtspc_close_allfd(c);
    printf("lumbra_stopClient free for eid:%u\n", input->dwEID);
    input->Stream[stream].client_info = NULL;
    free(c);
    return 0;
}

int lumbra_getStatus(DEVICE_SETTING_T *input, int stream, CONNECT_INFO *info)
{
    if (!info)
        return 0;
    LIBRTSPC_INFO_STRU *c = sessionOf(input, stream);
    if (!c) {
        info->status = CONNECT_STATUS_STOP;
        info->bitrate = 0;
        info->framerate = 0;
        return 0;
    }
    rtspc_sessionStatus(c, info);
    // rtspc_sessionStatus leaves info->status untouched for a status it has no case for, such as
    // RTSPC_STATUS_ERROR (4). This reports a stop then, instead of whatever the caller's struct
    // held.
    if (c->status != RTSPC_STATUS_START && c->status != RTSPC_STATUS_NEED_AUTH &&
        c->status != RTSPC_STATUS_CONNECTING)
        info->status = CONNECT_STATUS_STOP;
    snprintf(info->connectType, sizeof info->connectType, "%s", LUMBRA_CONNECT_TYPE);
    return 0;
}
