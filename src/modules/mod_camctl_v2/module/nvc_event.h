// Camera events of module 11: the 76-byte trigger record sent as
// NVC_MAIN_MOTION_EVENT / NVC_MAIN_INPUT_EVENT, and the event service object
// that runs the notification receiver (nvc_api_event_recv_notify_thread) and
// takes its findings (ev_handler).
//
// The service's start, stop and supervision, the subscription thread and
// the intake event_in are the module core's (nvc_event.cpp); the receiver
// reads only port (in and out) and ev_handler.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nvc_msg.h"  // NVC_MAIN_MOTION_EVENT, NVC_MAIN_INPUT_EVENT carry the trigger record

// First port the receiver tries (upward when it is taken).
#define EV_DEFAULT_PORT 12000
#define EV_STOP 0
#define EV_START 1

// Bus payload, 76 bytes: a camera's last motion or digital-input state.
typedef struct __attribute__((packed)) {
    char ip[64];         // the camera's address text (dotted IPv4), NUL-terminated
    uint32_t status;     // 1 active (motion on, input active), 0 inactive
    uint32_t sec;        // always 0
    uint16_t msec;       // always 0
    uint8_t reserved[2]; // 0
} NVC_MSG_MOTION_EV_TRIGGER;
typedef NVC_MSG_MOTION_EV_TRIGGER NVC_MSG_INPUT_EV_TRIGGER;
static_assert(sizeof(NVC_MSG_MOTION_EV_TRIGGER) == 76, "the trigger record is 76 bytes");
static_assert(offsetof(NVC_MSG_MOTION_EV_TRIGGER, status) == 64 && offsetof(NVC_MSG_MOTION_EV_TRIGGER, sec) == 68 &&
                  offsetof(NVC_MSG_MOTION_EV_TRIGGER, msec) == 72,
              "trigger record layout");

// The event service object (one per module, in process). state and port
// are shared between the receiver, the supervisor and the subscription
// thread, so they are atomic words.
typedef struct ev_service_s ev_service_t;
struct ev_service_s {
    pthread_t service_id;          // the receiver thread; 0 while none runs
    // 1 from the receiver thread's start until its body returned (the thread
    // clears it as it ends): the supervisor never asks about an ended
    // thread's id, which the system may have given to another thread.
    std::atomic<int32_t> running;
    std::atomic<int32_t> state;    // EV_STOP or EV_START
    std::atomic<int32_t> port;     // EV_DEFAULT_PORT at creation, then the port the receiver bound
    int (*start)(ev_service_t *svc);
    int (*stop)(ev_service_t *svc);
    // Body of the receiver thread, called with the service object.
    int (*ev_loop)(void *svc);
    // Called by the receiver on its thread for each recognised notification:
    // the sender's dotted IPv4 address, EV_TYPE_MOTION or EV_TYPE_INPUT_ALARM,
    // status 1 active or 0 inactive.
    void (*ev_handler)(ev_service_t *svc, const char *ip, int type, int status);
    int (*ev_get_port)(ev_service_t *svc);
    void *sysobj;                  // the owning registry
};
