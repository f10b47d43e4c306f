// Recorded playback sessions arranged with MODULE_MAIN: the playback table,
// its session numbers and states, the commands forwarded to the playback
// module, the viewer count and the release timer.
#include "lvsv_playback.h"

#include <cstdio>
#include <cstring>

#include "lvsv_media.h"
#include "lvsv_module.h"

PLAYBACK_MANAGE playbackTable[MAX_PLAYBACK];
// The entry prepared last; the search for an idle entry starts behind it.
int last_playback_index = MAX_PLAYBACK - 1;

static int32_t uptimeSeconds(void)
{
    LVSV_TIME now;
    getTimeOfLiveserve(&now);
    return now.tv_sec;
}

void cleanPlaybackTable(void)
{
    memset(playbackTable, 0, sizeof(playbackTable));
    last_playback_index = MAX_PLAYBACK - 1;
}

// The entry of a session number: the first in index order. Idle entries
// carry no valid number and never match.
static PLAYBACK_MANAGE *entryOfSession(uint32_t session)
{
    if (!isPlaybackSessionNumber(session))
        return nullptr;
    for (PLAYBACK_MANAGE &e : playbackTable) {
        if (e.status != PLAYBACK_IDLE && e.session == session)
            return &e;
    }
    return nullptr;
}

// An idle entry behind the one prepared last, wrapping round; the one
// prepared last is tried at the very end, so a table with only that entry
// idle still takes a preparation.
static int findIdleEntry(void)
{
    int last = last_playback_index;
    if (last < 0 || last >= MAX_PLAYBACK)
        last = MAX_PLAYBACK - 1;
    for (int n = 1; n <= MAX_PLAYBACK; n++) {
        int i = (last + n) % MAX_PLAYBACK;
        if (playbackTable[i].status == PLAYBACK_IDLE)
            return i;
    }
    return -1;
}

void preparePlayback(uint32_t eid, int stream, uint32_t startTime)
{
    if (stream != 0 && stream != 1)
        return;
    int index = findIdleEntry();
    if (index < 0)
        return;  // table full: MODULE_MAIN gets no LVSV_MAIN_GET_PLAYBACK_ID
    PLAYBACK_MANAGE *e = &playbackTable[index];
    memset(e, 0, sizeof(*e));
    e->param.eid = eid;
    e->param.stream = stream;
    e->param.startTime = startTime;
    e->session = PLAYBACK_SESSION_MASK;
    e->status = PLAYBACK_PREPARE;
    getTimeOfLiveserve(&e->timeout);
    e->timeout.tv_sec += PLAYBACK_SESSION_WAIT_CONNECT;
    int32_t msgIndex = index;
    rtspSendMessage(LVSV_MAIN_GET_PLAYBACK_ID, 4, &msgIndex);
    last_playback_index = index;
}

int setPlaybackId(int index, int id)
{
    uint8_t playbackId = (uint8_t)(id & 0xFF);
    if (index < 0 || index >= MAX_PLAYBACK || playbackTable[index].status != PLAYBACK_PREPARE) {
        rtspSendMessage(LVSV_MAIN_PLAYBACK_STOP, 1, &playbackId);
        return -1;
    }
    PLAYBACK_MANAGE *e = &playbackTable[index];
    e->status = PLAYBACK_WAITING;
    e->playbackId = playbackId;
    e->session = PLAYBACK_SESSION_MASK + (uint32_t)index;
    e->ref = 0;
    NODEJS_PLAYBACK_SESSION msg;
    msg.session = e->session;
    msg.param = e->param;
    rtspSendMessage(LVSV_MAIN_PLAYBACK_SESSION, (int)sizeof(msg), &msg);
    return 0;
}

// Frees one entry: the playback module is told to stop (an entry released
// before it got its id reports id 0, as MODULE_MAIN expects), the media
// buffer waits for a new first intra frame, the entry goes idle.
static void releaseEntry(PLAYBACK_MANAGE *e)
{
    uint8_t playbackId = e->playbackId;
    int hadId = e->status != PLAYBACK_PREPARE;
    rtspSendMessage(LVSV_MAIN_PLAYBACK_STOP, 1, &playbackId);
    // An entry still preparing owns no media buffer: the one filed under id 0
    // belongs to whichever playback got id 0.
    if (hadId)
        setMediaStatus(RTSP_URL_TYPE_PLAYBACK, 0, playbackId, 0);
    memset(e, 0, sizeof(*e));
}

void releasePlayback(uint32_t session)
{
    printf("release playback session %u(%08X).\n", session, session);
    PLAYBACK_MANAGE *e = entryOfSession(session);
    if (e)
        releaseEntry(e);
}

void stopClient(RTSP_CLIENT_INFO *session, void *entry)
{
    const PLAYBACK_MANAGE *e = (const PLAYBACK_MANAGE *)entry;
    if (!session || !e || !session->used || session->videoType != RTSP_URL_TYPE_PLAYBACK ||
        session->playbackId != (int)e->playbackId)
        return;
    session->playStatus = RTSP_CLIENT_STOP;
    // The entry is about to be freed: this viewer's later TEARDOWN must not
    // count down whatever playback takes the slot and its number next.
    session->sessionNumberForPlayback = 0;
}

typedef struct {
    const char *word;
    int msgID;  // 0: handled on its own
    uint8_t direction, slow;
} PLAYBACK_COMMAND;

static const PLAYBACK_COMMAND kCommands[] = {
    {"stop", 0, 0, 0},
    {"play", 0, 0, 0},
    {"pause", LVSV_MAIN_PLAYBACK_PAUSE, 0, 0},
    {"forward", LVSV_MAIN_PLAYBACK_FORWARD, 0, 0},
    {"backward", LVSV_MAIN_PLAYBACK_BACKWARD, 1, 0},
    {"fast_forward", LVSV_MAIN_PLAYBACK_FORWARD, 0, 0},
    {"fast_backward", LVSV_MAIN_PLAYBACK_BACKWARD, 1, 0},
    {"slow_forward", LVSV_MAIN_PLAYBACK_FORWARD, 0, 1},
    {"slow_backward", LVSV_MAIN_PLAYBACK_BACKWARD, 1, 1},
    {"step_forward", LVSV_MAIN_PLAYBACK_STEP_FORWARD, 0, 0},
    // Direction 0 like its forward twin: what MODULE_MAIN's side has always received.
    {"step_backward", LVSV_MAIN_PLAYBACK_STEP_BACKWARD, 0, 0},
    {"seek", LVSV_MAIN_PLAYBACK_SEEK, 0, 0},
};

static playback_data commandData(const PLAYBACK_MANAGE *e, uint8_t direction, uint8_t speed, uint8_t slow,
                                 uint32_t playtime)
{
    playback_data pd;
    memset(&pd, 0, sizeof(pd));
    pd.direction = direction;
    pd.speed = speed;
    pd.slow = slow;
    pd.dual = (uint8_t)e->param.stream;
    pd.playtime = playtime;
    pd.eid = e->param.eid;
    pd.id = e->playbackId;
    pd.status = 0;
    return pd;
}

void controlPlayback(const NODEJS_PBCTRL *ctrl)
{
    if (!ctrl)
        return;
    // The word is the whole NUL-terminated text of the field; a field that
    // fills all 32 bytes is no word at all.
    if (!memchr(ctrl->command, '\0', sizeof(ctrl->command)))
        return;
    PLAYBACK_MANAGE *e = entryOfSession(ctrl->session);
    if (!e)
        return;
    const PLAYBACK_COMMAND *cmd = nullptr;
    for (const PLAYBACK_COMMAND &c : kCommands) {
        if (strcmp(ctrl->command, c.word) == 0) {
            cmd = &c;
            break;
        }
    }
    if (!cmd)
        return;

    if (strcmp(cmd->word, "stop") == 0) {
        // Viewers are found by playback id, which a preparing entry has not got yet.
        PLAYBACK_MANAGE entry = *e;
        if (entry.status != PLAYBACK_PREPARE)
            iteratorClientInfo(stopClient, &entry);
        releasePlayback(ctrl->session);
        return;
    }
    if (strcmp(cmd->word, "play") == 0) {
        if (e->status != PLAYBACK_WAITING)
            return;
        e->status = PLAYBACK_PLAYING;
        playback_data pd = commandData(e, 0, 1, 0, e->param.startTime);
        setMediaStatus(RTSP_URL_TYPE_PLAYBACK, 1, e->playbackId, 0);
        rtspSendMessage(LVSV_MAIN_PLAYBACK_FORWARD, (int)sizeof(pd), &pd);
        printf("playback eid %d %s stream time %u playback id %d\n", (int)e->param.eid,
               e->param.stream == 1 ? "sub" : "main", e->param.startTime, e->playbackId);
        return;
    }
    playback_data pd = commandData(e, cmd->direction, (uint8_t)(ctrl->speed & 0xFF), cmd->slow, ctrl->time);
    printf("Session %u(%08X) change status %s to playback(playback id %d)\n", ctrl->session, ctrl->session,
           cmd->word, e->playbackId);
    rtspSendMessage(cmd->msgID, (int)sizeof(pd), &pd);
}

void checkPlaybackTimeout(void)
{
    int32_t now = uptimeSeconds();
    for (PLAYBACK_MANAGE &e : playbackTable) {
        if (e.status == PLAYBACK_IDLE || !isPlaybackSessionNumber(e.session) || e.ref != 0 || e.timeout.tv_sec > now)
            continue;
        printf("Stop playback with session %u(%08X)\n", e.session, e.session);
        // This entry itself: preparing entries share one number, so a look-up
        // by number could free another one.
        printf("release playback session %u(%08X).\n", e.session, e.session);
        releaseEntry(&e);
    }
}

int refPlaybackSession(uint32_t session)
{
    PLAYBACK_MANAGE *e = entryOfSession(session);
    if (!e)
        return 0;
    e->ref++;
    return 1;
}

void unRefPlaybackSession(uint32_t session)
{
    PLAYBACK_MANAGE *e = entryOfSession(session);
    if (!e)
        return;
    if (e->ref > 0)
        e->ref--;
    if (e->ref == 0) {
        printf("unRefPlayback session %u(%08X), release %d seconds later.\n", session, session,
               PLAYBACK_SESSION_RELEASE_DELAY);
        getTimeOfLiveserve(&e->timeout);
        e->timeout.tv_sec += PLAYBACK_SESSION_RELEASE_DELAY;
    }
}

int findPlaybackParam(uint32_t session, PLAYBACK_MANAGE *entry)
{
    PLAYBACK_MANAGE *e = entryOfSession(session);
    if (!e)
        return 0;
    if (entry)
        *entry = *e;
    return 1;
}

int findSessionByPlaybackId(int playbackId, uint32_t *session)
{
    for (const PLAYBACK_MANAGE &e : playbackTable) {
        // A preparing entry has no id yet (its 0 is not MODULE_MAIN's id 0).
        if (e.status == PLAYBACK_IDLE || e.status == PLAYBACK_PREPARE || (int)e.playbackId != playbackId)
            continue;
        if (session)
            *session = e.session;
        return 1;
    }
    return 0;
}

void setPlaybackStatus(uint32_t session, int status)
{
    PLAYBACK_MANAGE *e = entryOfSession(session);
    if (e)
        e->status = status;
}

int rtsp_playback_play(RTSP_CLIENT_INFO *session)
{
    if (!session)
        return -1;
    LVSV_MEDIA_BUF *buf;
    switch (session->videoType) {
    case RTSP_URL_TYPE_PLAYBACK: buf = lvsvFindMediaBuf(RTSP_URL_TYPE_PLAYBACK, (uint32_t)session->playbackId); break;
    case RTSP_URL_TYPE_TRAVIKPB: buf = lvsvFindMediaBuf(RTSP_URL_TYPE_TRAVIKPB, (uint32_t)session->channelEid); break;
    case RTSP_URL_TYPE_LIVE: buf = lvsvFindMediaBuf(RTSP_URL_TYPE_LIVE, (uint32_t)session->channelEid); break;
    default: return -1;
    }
    return buf ? 0 : -1;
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
