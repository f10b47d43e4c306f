// Fuzz target: the RTSP server module's bus intake. A stream client area is
// filled from the input, then the input's messages go through the module's
// handler as MODULE_MAIN's would (stream status, frame notices pointing into
// the area, accounts and the account list, mobile-recorder status, playback
// messages), and every stream they enabled is resolved as a DESCRIBE would.
// Server start and restart are left out: they open listening sockets.
//
// Input: a 16-bit little-endian area length and that many area bytes, then
// messages of [ID selector][16-bit little-endian payload length][payload].
#include <uv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "brevantis.h"
#include "liveHandle/rtsp_request.h"
#include "lvsv_media.h"
#include "lvsv_module.h"
#include "mm.h"
#include "module.h"

namespace {

const int kMessages[] = {
    MAIN_LVSV_VIDEO_DATA,         MAIN_LVSV_AUDIO_DATA,       MAIN_LVSV_TRAVIKPB_VIDEO_DATA,
    MAIN_LVSV_TRAVIKPB_AUDIO_DATA, MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS, MAIN_LVSV_SET_STREAM_STATUS,
    MAIN_LVSV_SET_USER_STATUS,    MAIN_LVSV_SET_USERS_STATUS, MAIN_LVSV_PLAYBACK_ID,
    MAIN_LVSV_PLAYBACK_MEDIA,     MAIN_LVSV_PLAYBACK_CONTROL, MAIN_LVSV_PREPARE_PLAYBACK,
    MAIN_LVSV_ALIVE_QUERY,        MAIN_LVSV_META_DATA,
};

uint8_t g_area[65536];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    mm_init("FUZZLVSV");
    isServerStart = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 200000)
        return 0;
    size_t areaLen = (size_t)data[0] | ((size_t)data[1] << 8);
    size_t pos = 2;
    if (areaLen > size - pos)
        areaLen = size - pos;
    memset(g_area, 0, sizeof g_area);
    memcpy(g_area, data + pos, areaLen);
    pos += areaLen;
    memset(&gLvsvAreas, 0, sizeof gLvsvAreas);
    gLvsvAreas.base = g_area;
    gLvsvAreas.rtspcOffset = 0;
    gLvsvAreas.rtspcSize = 32768;
    gLvsvAreas.remoteOffset = 32768;
    gLvsvAreas.remoteSize = 32768;

    std::set<uint32_t> enabled;
    while (size - pos >= 3) {
        int id = kMessages[data[pos] % (sizeof kMessages / sizeof kMessages[0])];
        size_t len = (size_t)data[pos + 1] | ((size_t)data[pos + 2] << 8);
        pos += 3;
        if (len > size - pos)
            len = size - pos;
        if (len > VORX_MAX_DATA_LEN)
            len = VORX_MAX_DATA_LEN;  // what the bus lets through
        // The framework hands the payload in the receive buffer, behind which
        // more bytes follow: a copy of its own shows a read past its end.
        std::vector<uint8_t> payload(data + pos, data + pos + len);
        pos += len;
        if (id == MAIN_LVSV_SET_STREAM_STATUS && len == LVSV_STREAM_STATUS_SIZE) {
            uint32_t eid;
            memcpy(&eid, payload.data() + 4, 4);
            enabled.insert(eid);
        }
        SIMPLE_BUS_MESSAGE_T h;
        memset(&h, 0, sizeof h);
        h.srcModuleID = MODULE_MAIN;
        h.dstModuleID = MODULE_LVSV;
        h.msgID = id;
        h.dataLen = (int32_t)len;
        modLiveserve_messageHandler(h, payload.empty() ? nullptr : payload.data());
    }

    char url[64];
    for (uint32_t eid : enabled) {
        for (int stream = 0; stream < 2; stream++) {
            static RTSP_CLIENT_INFO session;
            memset(&session, 0, sizeof session);
            snprintf(url, sizeof url, "rtsp://h/live/%u/%d", eid, stream);
            if (getIpcamSdpFunc(url, &session) >= 0) {
                static char sdp[RTSP_SDP_MAX];
                rtspBuildSdp(&session, sdp, (int)sizeof sdp);
            }
            getipcamReleaseClientFunc(&session);
        }
    }
    getipcamAuthFunc(nullptr, nullptr);
    char password[RTSP_USER_PASS_LEN];
    getipcamAuthFunc("admin", password);

    cleanAccount();
    lvsvCleanMediaBuffers();
    uv_run(uv_default_loop(), UV_RUN_NOWAIT);  // the closed timers are freed
    return 0;
}
