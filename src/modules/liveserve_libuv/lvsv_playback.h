// Recorded playback sessions arranged with MODULE_MAIN: the playback table,
// its session numbers and states, the commands and the release timer.
#pragma once

#include <cstdint>

#include "liveHandle/rtsp_server.h"
#include "lvsv_records.h"

#define MAX_PLAYBACK 128
#define PLAYBACK_SESSION_MASK 0x00A70000u
#define PLAYBACK_SESSION_WAIT_CONNECT 40
#define PLAYBACK_SESSION_RELEASE_DELAY 15

typedef enum {
    PLAYBACK_IDLE = 0,
    PLAYBACK_PREPARE = 1,
    PLAYBACK_WAITING = 2,
    PLAYBACK_PLAYING = 3,
    PLAYBACK_READY = 4,
} enumPlaybackStatus;

typedef struct {
    int32_t status;
    int32_t ref;
    uint32_t session;
    uint8_t playbackId;
    LVSV_TIME timeout;
    NODEJS_PREPARE_PLAYBACK param;
} PLAYBACK_MANAGE;

extern PLAYBACK_MANAGE playbackTable[MAX_PLAYBACK];
// Index of the entry prepared last (MAX_PLAYBACK - 1 at start-up).
extern int last_playback_index;

// 1 when the number lies in PLAYBACK_SESSION_MASK .. PLAYBACK_SESSION_MASK + 0xFFFF.
static inline int isPlaybackSessionNumber(uint32_t session)
{
    return (session & 0xFFFF0000u) == PLAYBACK_SESSION_MASK;
}

void preparePlayback(uint32_t eid, int stream, uint32_t startTime);
int setPlaybackId(int index, int id);
void controlPlayback(const NODEJS_PBCTRL *ctrl);
void releasePlayback(uint32_t session);
void checkPlaybackTimeout(void);
int refPlaybackSession(uint32_t session);
void unRefPlaybackSession(uint32_t session);
int findPlaybackParam(uint32_t session, PLAYBACK_MANAGE *entry);
int findSessionByPlaybackId(int playbackId, uint32_t *session);
void setPlaybackStatus(uint32_t session, int status);
void cleanPlaybackTable(void);
void stopClient(RTSP_CLIENT_INFO *session, void *entry);
int rtsp_playback_play(RTSP_CLIENT_INFO *session);
void reportPlaybackSessionStatus(void);
