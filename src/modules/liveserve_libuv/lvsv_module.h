// The RTSP server module's own state and the services its parts share: the
// bus send, the uptime clock, frame intake from shared memory.
#pragma once

#include <cstdint>

#include "liveHandle/rtsp_server.h"
#include "lvsv_records.h"
#include "simple_bus_extern.h"

extern bool isServerStart;
extern uint8_t *gRawDataBuffer;

// Every bus send of the module: to MODULE_MAIN, with the playback banners.
int rtspSendMessage(int msgID, int len, const void *data);
// Sees every message rtspSendMessage sends, before the bus does (tests and
// stand-ins; NULL: none).
typedef void (*lvsv_send_observer)(int msgID, int len, const void *data);
void lvsvSetSendObserver(lvsv_send_observer observer);

// The module uptime clock: the monotonic time since lvsvStartClock, plus
// 1 ms ({0, 1000} until then), read on demand; both halves come from one read.
LVSV_TIME *getTimeOfLiveserve(LVSV_TIME *t);
int lvsvStartClock(void);

// Raw-buffer areas the module reads, as offsets into the raw data buffer.
typedef struct {
    uint8_t *base;        // start of the raw data buffer (NULL: not attached)
    uint32_t rtspcOffset, rtspcSize;    // stream client area
    uint32_t remoteOffset, remoteSize;  // remote-playback area
} LVSV_SHM_AREAS;
extern LVSV_SHM_AREAS gLvsvAreas;

// 1 when size bytes at offset lie wholly inside an area of areaSize bytes;
// computed in 64 bits so no offset or size can wrap past the check.
int lvsvBlockInArea(uint32_t offset, uint32_t size, uint32_t areaSize);

// Frame intake: the stream client area (live and mobile-recorder notices) and the remote-playback area.
void lvsvLiveFrameIntake(int msgID, const uint8_t *payload, int len);
void lvsvPlaybackFrameIntake(const uint8_t *payload, int len);

void reportServerStatus(void);
void reportClientStatus(void);

// Message handler and hooks (the module entry).
int modLiveserve_init(void);
int modLiveserve_routineTask(void);
int modLiveserve_backgroundTask(void);
int modLiveserve_messageHandler(SIMPLE_BUS_MESSAGE_T header, void *payload);
