// Presentation times of the RTSP client: RTP timestamps placed on the wall
// clock, each medium pinned to the time of its first packet.
#include <cstdio>

#include "feedpull_shm.h"
#include "rtspc_engine.h"

namespace {

struct timeval addMicroseconds(struct timeval base, int64_t us)
{
    int64_t total = (int64_t)base.tv_sec * 1000000 + base.tv_usec + us;
    int64_t sec = total / 1000000;
    int64_t rest = total % 1000000;
    if (rest < 0) {
        rest += 1000000;
        sec -= 1;
    }
    struct timeval tv;
    tv.tv_sec = (time_t)sec;
    tv.tv_usec = (suseconds_t)rest;
    return tv;
}

}  // namespace

struct timeval rtspc_mediumTime(RTSP_SUBSESSION_PARA *m, int64_t *ticks, struct timeval *base, UINT32 timestamp,
                                struct timeval now)
{
    if (m->fSyncTime.tv_sec == 0 && m->fSyncTime.tv_usec == 0) {
        m->fSyncTimestamp = timestamp;
        m->fSyncTime = now;
        *base = now;
        *ticks = 0;
        return now;
    }
    // Signed 32-bit distance: a wrap of the RTP timestamp is a small step.
    int32_t d = (int32_t)(timestamp - m->fSyncTimestamp);
    m->fSyncTimestamp = timestamp;
    *ticks += d;
    if (m->clock_rate <= 0) {
        // A medium without a clock rate (a static payload type the SDP did
        // not describe) cannot be placed; it gets the arrival time.
        m->fSyncTime = now;
        return now;
    }
    // Every time is computed from the medium's first packet, so the
    // sub-microsecond rest of each step is carried instead of being lost at
    // every frame (which drifts by about a second a day at 30 fps).
    struct timeval t = addMicroseconds(*base, *ticks * 1000000 / m->clock_rate);
    m->fSyncTime = t;
    return t;
}

int librtspc_GetVideoTimeFromTimestamp(LIBRTSPC_INFO_STRU *client, UINT32 timestamp, struct timeval *out)
{
    RTSPC_ENGINE_STATE *e = &client->engine;
    struct timeval t = rtspc_mediumTime(&client->rtspPara.sdp_para.video_para, &e->videoTicks, &e->videoBase,
                                        timestamp, feedpull_now());
    if (out)
        *out = t;
    return 0;
}

int librtspc_GetAudioTimeFromTimestamp(LIBRTSPC_INFO_STRU *client, UINT32 timestamp, struct timeval *out)
{
    RTSPC_ENGINE_STATE *e = &client->engine;
    struct timeval t = rtspc_mediumTime(&client->rtspPara.sdp_para.audio_para, &e->audioTicks, &e->audioBase,
                                        timestamp, feedpull_now());
    if (out)
        *out = t;
    return 0;
}

int gettime(struct timeval *tv)
{
    if (!tv) {
        printf("gettime gettimeofday fail! errno=%x\n", 22);
        return -1;
    }
    *tv = feedpull_now();
    return 0;
}

int timediff(const struct timeval *old, const struct timeval *now)
{
    int64_t us = ((int64_t)now->tv_sec - old->tv_sec) * 1000000 + (now->tv_usec - old->tv_usec);
    return (int)(us / 1000);
}
