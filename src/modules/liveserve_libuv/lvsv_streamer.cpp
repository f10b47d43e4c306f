// Viewer bookkeeping: the streamer table, attaching and releasing sessions,
// and the JSON texts about sessions sent to MODULE_MAIN.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "liveMedia/media_fanout.h"
#include "lvsv_media.h"
#include "lvsv_module.h"
#include "lvsv_playback.h"
#include "zur_clock.h"

// Keeps one slot of a fixed table for each attached viewer and tells MODULE_MAIN in JSON about
// viewers coming, failing and leaving. Attaching claims a slot and stores its index in the
// session; releasing uses that index to free it, after the session has left its media buffer and
// playback entry. Event and client reports are built in the session's own reportString, so each
// new text replaces the last.
LVSV_STREAMER_INFO gptShareMemory[MEIDA_DATA_INFO_BUF];

// Mobile-recorder streams are also reported as "playback"; only live has a name of its own.
static const char *videoTypeName(int type)
{
    return type == RTSP_URL_TYPE_LIVE ? "live" : "playback";
}

static const char *streamTypeName(int stream)
{
    return stream == 1 ? "sub" : "main";
}

// Takes the first free slot, so a freed low index is reused first. With all 512 taken it returns
// -1 and leaves clientIdx as it was.
int getIpcamClientIdxFunc(RTSP_CLIENT_INFO *session, uv_socket sock)
{
    if (!session)
        return -1;
    memset(&session->addr, 0, sizeof(session->addr));
    rtspConnPeerIpv4(sock, &session->addr);
    for (int i = 0; i < MEIDA_DATA_INFO_BUF; i++) {
        LVSV_STREAMER_INFO *e = &gptShareMemory[i];
        if (e->status)
            continue;
        memset(e, 0, sizeof(*e));
        e->status = 1;
        e->requestAp = 1;
        e->ipAddrType = 0;
        memcpy(e->clientIpv4Addr, &session->addr.sin_addr.s_addr, 4);
        e->startDateTime = (uint32_t)zur_time();
        session->clientIdx = i;
        // Playback ids run from 0 to 255, so -1 keeps stopClient from matching this viewer before
        // it is given an id.
        session->playbackId = -1;
        return 0;
    }
    return -1;
}

int getipcamReleaseClientFunc(RTSP_CLIENT_INFO *session)
{
    if (!session)
        return 0;
    LVSV_MEDIA_BUF *buf = session->media;
    if (buf) {
        // The viewer must leave the buffer's list first: lvsvReleaseIdleTravikpb may free the
        // buffer once no viewer is left, so buf must not be used after that call.
        media_client_remove(buf, session->streamId, session);
        session->media = nullptr;
        lvsvReleaseIdleTravikpb(buf);
    }
    notifyServerEvent(session, session->errorString[0] ? RTSP_EVENT_ERROR : RTSP_EVENT_CLOSE);
    // Dropping the last reference starts the 15-second release delay. Zeroing the number keeps a
    // repeated release from counting down twice; stopClient zeroes it too when the entry is
    // already going.
    if (session->sessionNumberForPlayback) {
        unRefPlaybackSession(session->sessionNumberForPlayback);
        session->sessionNumberForPlayback = 0;
    }
    if (session->clientIdx >= 0 && session->clientIdx < MEIDA_DATA_INFO_BUF)
        memset(&gptShareMemory[session->clientIdx], 0, sizeof(gptShareMemory[0]));
    return 0;
}

void notifyServerEvent(RTSP_CLIENT_INFO *session, int event)
{
    static const char *names[] = {"connect", "error", "close"};
    if (!session || event < RTSP_EVENT_CONNECT || event > RTSP_EVENT_CLOSE)
        return;
    memset(session->reportString, 0, sizeof(session->reportString));
    char addr[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &session->addr.sin_addr, addr, sizeof(addr));
    int n = snprintf(session->reportString, sizeof(session->reportString), LVSV_JSON_SERVER_EVENT,
                     rtspSessionNumber(session), names[event], videoTypeName(session->videoType),
                     (unsigned)session->channelEid, streamTypeName(session->streamId), addr,
                     (unsigned)ntohs(session->addr.sin_port), session->errorString, (long)zur_time());
    if (n < 0)
        return;
    // On truncation snprintf returns the length the full text would have had, so the clamp keeps
    // the send inside the buffer.
    if (n >= (int)sizeof(session->reportString))
        n = (int)sizeof(session->reportString) - 1;
    rtspSendMessage(LVSV_MAIN_NOTIFY_SERVER_EVENT, n, session->reportString);
}

void reportServerStatus(void)
{
    char text[LVSV_JSON_MAX];
    // No clamp is needed: 22 fixed characters plus at most 11 for the number fit easily.
    int n = snprintf(text, sizeof(text), LVSV_JSON_SERVER_STATUS, getAmountOfClient());
    rtspSendMessage(LVSV_MAIN_REPORT_SERVER_STATUS, n, text);
}

void reportClientStatus(void)
{
    for (int i = 0; i < MAX_CLIENT_NUM; i++) {
        RTSP_CLIENT_INFO *s = &gRtspHandle.clientInfo[i];
        if (!s->used || (s->playStatus != RTSP_CLIENT_START && s->playStatus != RTSP_CLIENT_PLAY))
            continue;
        int slot = s->refreshIndex == 0 ? 1 : 0;  // the last complete second
        char addr[INET_ADDRSTRLEN] = "0.0.0.0";
        inet_ntop(AF_INET, &s->addr.sin_addr, addr, sizeof(addr));
        memset(s->reportString, 0, sizeof(s->reportString));
        // The shift by 13 divides by 8192 and drops the remainder: 1048576 is reported as 128,
        // anything from 0 to 8191 as 0.
        int n = snprintf(s->reportString, sizeof(s->reportString), LVSV_JSON_CLIENT_STATUS, rtspSessionNumber(s),
                         videoTypeName(s->videoType), (unsigned)s->channelEid, streamTypeName(s->streamId), addr,
                         (unsigned)ntohs(s->addr.sin_port), s->videoFps[slot], s->videoBps[slot] >> 13,
                         s->audioBps[slot] >> 13, (long)s->timestampForVideo.tv_sec);
        if (n < 0)
            continue;
        if (n >= (int)sizeof(s->reportString))
            n = (int)sizeof(s->reportString) - 1;
        rtspSendMessage(LVSV_MAIN_REPORT_CLIENT_STATUS, n, s->reportString);
    }
}
