// Fuzz target: the RTSP server module's bus intake. A stream client area is
// filled from the input, then the input's messages go through the module's
// handler as MODULE_MAIN's would (stream status, frame notices pointing into
// the area, accounts and the account list, mobile-recorder status, playback
// messages), and every stream they enabled is resolved as a DESCRIBE would.
// Server start and restart are left out: they open listening sockets.
// The playback table is live across one input: between the messages, viewers
// DESCRIBE and leave playbacks and the uptime clock moves on, so preparation,
// ids, commands, viewer counts, stops and time-outs meet in any order.
//
// Input: a 16-bit little-endian area length and that many area bytes, then
// messages of [ID selector][16-bit little-endian payload length][payload].
// Selectors from 0xF0 up are the viewers' and the clock's steps (kSteps).
#include <sched.h>
#include <uv.h>

#include <atomic>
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
#include "lvsv_playback.h"
#include "mm.h"
#include "module.h"
#include "zur_clock.h"

namespace {

const int kMessages[] = {
    MAIN_LVSV_VIDEO_DATA,         MAIN_LVSV_AUDIO_DATA,       MAIN_LVSV_TRAVIKPB_VIDEO_DATA,
    MAIN_LVSV_TRAVIKPB_AUDIO_DATA, MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS, MAIN_LVSV_SET_STREAM_STATUS,
    MAIN_LVSV_SET_USER_STATUS,    MAIN_LVSV_SET_USERS_STATUS, MAIN_LVSV_PLAYBACK_ID,
    MAIN_LVSV_PLAYBACK_MEDIA,     MAIN_LVSV_PLAYBACK_CONTROL, MAIN_LVSV_PREPARE_PLAYBACK,
    MAIN_LVSV_ALIVE_QUERY,        MAIN_LVSV_META_DATA,
};

uint8_t g_area[65536];

// Steps between messages (selector 0xF0 + index): payload byte 0 and 1 as arguments.
enum { STEP_CLOCK, STEP_DESCRIBE, STEP_TEARDOWN, STEP_PLAY, STEP_COUNT };
const int kViewers = 8;  // client slots 0..7 act as viewers

// The monotonic clock moves only when a step says so; the module's clock
// thread publishes it within a millisecond.
std::atomic<int64_t> g_mono{0};
int64_t fuzzClock(int which)
{
    return which == ZUR_CLOCK_MONO ? g_mono.load() : 1700000000LL * 1000000;
}

void moveClock(int seconds)
{
    g_mono += (int64_t)seconds * 1000000;
    LVSV_TIME t;
    int64_t target = g_mono.load() + 1000;
    for (int i = 0; i < 1000000; i++) {
        getTimeOfLiveserve(&t);
        if ((int64_t)t.tv_sec * 1000000 + t.tv_usec >= target)
            break;
        sched_yield();
    }
}

void releaseViewer(RTSP_CLIENT_INFO *s)
{
    if (s->used)
        getipcamReleaseClientFunc(s);
    memset(s, 0, sizeof *s);
}

void step(int which, const std::vector<uint8_t> &arg)
{
    uint8_t a = arg.size() > 0 ? arg[0] : 0, b = arg.size() > 1 ? arg[1] : 0;
    RTSP_CLIENT_INFO *s = &gRtspHandle.clientInfo[a % kViewers];
    switch (which) {
    case STEP_CLOCK:
        moveClock(b % 64);
        checkPlaybackTimeout();
        break;
    case STEP_DESCRIBE: {
        // A new viewer, or a second DESCRIBE on the same connection.
        if (!s->used) {
            s->used = 1;
            s->clientIdx = -1;
            s->playbackId = -1;  // as a new session starts
        }
        char url[64];
        snprintf(url, sizeof url, "rtsp://h/playback/%u", PLAYBACK_SESSION_MASK + (b & 0x7F));
        if (getIpcamSdpFunc(url, s) >= 0) {
            static char sdp[RTSP_SDP_MAX];
            rtspBuildSdp(s, sdp, (int)sizeof sdp);
        } else {
            releaseViewer(s);  // what the engine does after the 404
        }
        break;
    }
    case STEP_TEARDOWN:
        releaseViewer(s);
        break;
    case STEP_PLAY:
        if (s->used && s->callback_play && s->callback_play(s) == 0)
            s->playStatus = RTSP_CLIENT_PLAY;
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    mm_init("FUZZLVSV");
    isServerStart = true;
    zur_clock_set_source(fuzzClock);
    lvsvStartClock();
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

    cleanPlaybackTable();
    memset(&gRtspHandle, 0, sizeof gRtspHandle);
    std::set<uint32_t> enabled;
    while (size - pos >= 3) {
        uint8_t selector = data[pos];
        int id = kMessages[selector % (sizeof kMessages / sizeof kMessages[0])];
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
        if (selector >= 0xF0) {
            step((selector - 0xF0) % STEP_COUNT, payload);
            continue;
        }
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
    // Every entry's number resolved as a viewer would, then the viewers leave.
    for (int i = 0; i < kViewers; i++)
        releaseViewer(&gRtspHandle.clientInfo[i]);
    for (int i = 0; i < MAX_PLAYBACK; i++) {
        if (playbackTable[i].status == PLAYBACK_IDLE)
            continue;
        step(STEP_DESCRIBE, {0, (uint8_t)i});
        step(STEP_PLAY, {0});
        releaseViewer(&gRtspHandle.clientInfo[0]);
    }
    reportPlaybackSessionStatus();
    getipcamAuthFunc(nullptr, nullptr);
    char password[RTSP_USER_PASS_LEN];
    getipcamAuthFunc("admin", password);

    cleanAccount();
    lvsvCleanMediaBuffers();
    uv_run(uv_default_loop(), UV_RUN_NOWAIT);  // the closed timers are freed
    return 0;
}
