// Recorded playback sessions: the entry points the rest of the server calls.
// The playback exchange with MODULE_MAIN is not served yet: no entry is ever
// prepared, so every look-up fails and a playback id is refused the way an
// unprepared index is.
#include "lvsv_playback.h"

#include <cstdio>
#include <cstring>

#include "lvsv_media.h"
#include "lvsv_module.h"

PLAYBACK_MANAGE playbackTable[MAX_PLAYBACK];

void cleanPlaybackTable(void)
{
    memset(playbackTable, 0, sizeof(playbackTable));
}

void preparePlayback(uint32_t eid, int stream, uint32_t startTime)
{
    (void)eid;
    (void)stream;
    (void)startTime;  // no entry is taken: MODULE_MAIN sees no LVSV_MAIN_GET_PLAYBACK_ID
}

int setPlaybackId(int index, int id)
{
    (void)index;
    uint8_t stopId = (uint8_t)(id & 0xFF);
    rtspSendMessage(LVSV_MAIN_PLAYBACK_STOP, 1, &stopId);
    return -1;
}

void controlPlayback(const NODEJS_PBCTRL *ctrl)
{
    (void)ctrl;  // no entry has the session
}

void releasePlayback(uint32_t session)
{
    printf("release playback session %u(%08X).\n", session, session);
}

void checkPlaybackTimeout(void) {}

int refPlaybackSession(uint32_t session)
{
    (void)session;
    return 0;
}

void unRefPlaybackSession(uint32_t session)
{
    (void)session;
}

int findPlaybackParam(uint32_t session, PLAYBACK_MANAGE *entry)
{
    (void)session;
    (void)entry;
    return 0;
}

int findSessionByPlaybackId(int playbackId, uint32_t *session)
{
    (void)playbackId;
    (void)session;
    return 0;
}

void setPlaybackStatus(uint32_t session, int status)
{
    (void)session;
    (void)status;
}

void stopClient(RTSP_CLIENT_INFO *session, void *entry)
{
    const PLAYBACK_MANAGE *e = (const PLAYBACK_MANAGE *)entry;
    if (session && e && session->used && session->videoType == RTSP_URL_TYPE_PLAYBACK &&
        session->playbackId == e->playbackId)
        session->playStatus = RTSP_CLIENT_STOP;
}

int rtsp_playback_play(RTSP_CLIENT_INFO *session)
{
    (void)session;
    return -1;
}

void reportPlaybackSessionStatus(void)
{
    int count[5] = {0};
    for (const PLAYBACK_MANAGE &e : playbackTable) {
        if (e.status >= 0 && e.status < 5)
            count[e.status]++;
    }
    printf("Playback session status: idle:%3d, prepare:%3d, waiting:%3d, playing:%3d, ready:%3d\n", count[0],
           count[1], count[2], count[3], count[4]);
}
