// The stream ingest module's bus input on any bytes: a run of messages
// (camera and stream settings, audio, alive queries, any other ID) mixed with
// routine and background ticks, against fake clients that keep a heap record
// per stream, so a record that is lost, freed twice or met by the wrong kind
// shows under ASan.
//
// Input: repeated [u8 op][u8 len_hi][u8 len_lo][len bytes]; op % 8 picks the
// message (0 camera, 1 stream, 2 audio, 3 alive, 4 other ID) or a tick
// (5 routine, 6 background, 7 one second of the clock).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device_info.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "mod_feedpull.h"
#include "mod_so_feedpull.h"
#include "zur_clock.h"

namespace {

struct Rec {
    int kind;
    int status;
};

int64_t g_us = 1700000000LL * 1000000;
int g_next = 0;

int64_t clockNow(int)
{
    return g_us;
}

template <int K>
int create(DEVICE_SETTING_T *in, int s)
{
    Rec *r = static_cast<Rec *>(in->Stream[s].client_info);
    if (!r) {
        r = static_cast<Rec *>(malloc(sizeof(Rec)));
        r->kind = K;
        in->Stream[s].client_info = r;
    }
    if (r->kind != K)
        abort();
    r->status = g_next++ % 5;
    return 0;
}

template <int K>
int stop(DEVICE_SETTING_T *in, int s)
{
    Rec *r = static_cast<Rec *>(in->Stream[s].client_info);
    if (!r)
        return -1;
    if (r->kind != K)
        abort();
    free(r);
    in->Stream[s].client_info = NULL;
    return 0;
}

template <int K>
int status(DEVICE_SETTING_T *in, int s, CONNECT_INFO *info)
{
    Rec *r = static_cast<Rec *>(in->Stream[s].client_info);
    if (r && r->kind != K)
        abort();
    info->status = r ? r->status : 0;
    info->latestTime.tv_sec = (time_t)(g_us / 1000000 - 30);
    return 0;
}

void *twaCreate(DEVICE_SETTING_T *)
{
    return (g_next++ % 3) ? malloc(8) : NULL;
}

int twaStop(void *s)
{
    free(s);
    return 0;
}

int twaStatus(void *)
{
    return g_next++ % 5;
}

int twaAudio(void *, const char *, int)
{
    return 0;
}

void quiet(int, int, int, const char *) {}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    gDeviceInfo.num_stream = 2;
    gFeedpullRtspOps = {create<0>, stop<0>, status<0>};
    gFeedpullHttpOps = {create<1>, stop<1>, status<1>};
    gFeedpullLumbraOps = {NULL, stop<2>, status<2>};
    gFeedpullBackchannelOps = {twaCreate, twaStop, twaStatus, twaAudio};
    gFeedpullTwaOps = {twaCreate, twaStop, twaStatus, twaAudio};
    zur_clock_set_source(clockNow);
    feedpull_setSendObserver(quiet);
    // The module prints a lot; the fuzzer's own output is what matters.
    if (!freopen("/dev/null", "w", stdout))
        return;
}

}  // namespace

// Quiet logging for this target.
int __sendDbgLog(int, const char *, const char *, int, const char *, ...)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    size_t i = 0;
    while (i + 3 <= size) {
        int op = data[i] % 8;
        size_t len = ((size_t)data[i + 1] << 8) | data[i + 2];
        i += 3;
        if (len > size - i)
            len = size - i;
        const uint8_t *p = data + i;
        i += len;
        SIMPLE_BUS_MESSAGE_T h;
        memset(&h, 0, sizeof h);
        h.srcModuleID = 1;
        h.dstModuleID = MODULE_FDPL;
        h.dataLen = (int)len;
        // The ID's own field: a copy, so the handler never reads past the input.
        uint8_t *copy = static_cast<uint8_t *>(malloc(len ? len : 1));
        memcpy(copy, p, len);
        switch (op) {
        case 0:
            h.msgID = MAIN_FDPL_SET_VIDEO_INPUT_CONFIG;
            // Mostly the exact length, so the record is taken and its fields reach the table.
            if (len > sizeof(stSET_VIDEO_INPUT) && (p[0] & 1))
                h.dataLen = sizeof(stSET_VIDEO_INPUT);
            break;
        case 1:
            h.msgID = MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG;
            if (len > sizeof(stSET_VIDEO_INPUT_STREAM) && (p[0] & 1))
                h.dataLen = sizeof(stSET_VIDEO_INPUT_STREAM);
            break;
        case 2:
            h.msgID = MAIN_FDPL_AUDIO_INPUT;
            break;
        case 3:
            h.msgID = MAIN_FDPL_ALIVE_QUERY;
            break;
        case 4:
            h.msgID = len >= 4 ? (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24) : 0;
            break;
        case 5:
            feedpull_so_expandRoutineTask();
            break;
        case 6:
            feedpull_so_expandBackgroundTask();
            break;
        default:
            g_us += 1000000LL * (1 + (len % 70));
            break;
        }
        if (op <= 4)
            feedpull_messageHandler(h, len ? copy : NULL);
        free(copy);
    }
    feedpull_so_reset();
    return 0;
}
