// The camera-control module (module 11, "NVC", process mod_camctl.x86) on
// the thread build of the framework (mod_common_thread.h).
//
// Threads and what runs on them:
//   - the bus thread (mod_mainTask): nvc_messageHandler. It only checks a
//     request, updates the registry and queues the work; the one request it
//     carries out itself, MAIN_NVC_PTZ_ACTION, is probed first (0.5 s) and
//     dropped when the camera does not answer, so alive queries are always
//     answered in time.
//   - the routine thread (1 s): nvc_routineTask, the discovery run.
//   - the background thread (100 ms): nvc_backgroundTask, one queued request
//     per tick, with the camera calls and their acknowledgements.
//   - the event service's supervisor (3 s) and the notification receiver it
//     keeps running; the subscription thread (5-s passes) and its monitor
//     (20 s) (nvc_event.cpp).
// The registry (nvc_registry.h) is shared by them under its lock.
#pragma once

#include <atomic>

#include "mod_common_thread.h"
#include "nvc_api_type.h"
#include "nvc_msg.h"
#include "nvc_registry.h"
#include "ptz_cmd.h"

// ---- module-wide state (mod_camctl.cpp) ----

extern zur_config_t *g_zur;
// 0 idle, 1 requested (bus thread: 0 -> 1), 2 running (routine thread: 1 -> 2 -> 0).
extern std::atomic<int> StartDiscoveryFlg;
#define DISCOVERY_IDLE 0
#define DISCOVERY_REQUESTED 1
#define DISCOVERY_RUNNING 2

// main: the module record, mod_init, the event service and the subscription
// threads, then the receive loop. -1 when start-up fails; else it does not
// return.
int mod_camctl_main(int argc, char **argv);
// The module record as main fills it (every other field zero).
void nvc_fillModuleRecord(MODULE_T *m);

// The hooks.
int nvc_init(void);
int nvc_messageHandler(SIMPLE_BUS_MESSAGE_T msg, void *data);
int nvc_routineTask(void);
int nvc_backgroundTask(void);

// The enumerator name of a MAIN_NVC_* request ID (low 16 bits of the
// header's ID) or of a handled BGTASK_* code into buf (at least 64 bytes);
// "UNKNOWN" for any other value. Debugging aids.
void parseMsg(SIMPLE_BUS_MESSAGE_T msg, char *buf);
void parsebackgroundTaskCmd(int taskCmd, char *buf);

// ---- the background dispatcher (nvc_bgtask.cpp) ----

// Copies len bytes into a pool block and appends them to the background
// ring: the entry's index, or -1 (logged) for a bad length or pointer, an
// empty pool or a full ring (the block is released again).
int nvc_addBackgroundTask(int taskCmd, int dataLen, void *data);
// 1 when a TCP connection to the camera's ip (numeric only) and HttpPort
// opens within 0.5 s per address, else 0. Sends nothing.
int nvc_isCamConnect(CAMERA_INFO *pCamInfo);
// The access record of a configured camera: the request's address text (at
// most its first 47 characters) as ip, the registry entry's user name,
// password and HTTP port. 0, or -1 when the camera is not in the registry.
int nvc_accessFromRegistry(const char *ipField, size_t width, CAMERA_INFO *cam);
// 1 when the model text (at most width bytes) is exactly one of the
// cameras reached on HTTP port 2000 whatever their configured port.
int nvc_isPort2000Model(const char *model, size_t width);
// The camera address a task's data names, for its log line: the ip field
// (at most 64 bytes) or the dotted bAddress of a stSET_VIDEO_INPUT; empty
// for anything else. out holds at least 65 bytes.
void nvc_taskAddress(int taskCmd, const void *data, int dataLen, char *out, size_t size);
// The data length a handled task code carries, or -1.
int nvc_taskDataLen(int taskCmd);

// ---- PTZ routing (nvc_ptz.cpp) ----

// Carries out one command through the back end of the camera's model: 0
// when done or ignored, -1 without a record, the ONVIF set-up's result when
// that fails. Nothing is answered.

int nvc_ptz_action(PTZ_CMD *cmd);
int nvc_isONVIF(const char *model);
int nvc_isAfreey(const char *model);
int nvc_isQMO(const char *model);
int nvc_is10xZOOM(const char *model);

// ---- events (nvc_event.cpp) ----

// The event service (port 12000, stopped, default entries): NULL without a
// registry or memory.
ev_service_t *new_ev_service(zur_config_t *reg);
// Starts the supervisor, which keeps ev_loop running on its own thread: 0,
// or -1 when already started.
int ev_service_start(ev_service_t *svc);
// Ends the supervisor at its next check; the receiver keeps running.
int ev_service_stop(ev_service_t *svc);
// The receiver's port while the service is started, else 0.
int ev_get_port(ev_service_t *svc);
// Starts the subscription thread and its monitor; ends the process when a
// thread cannot be created. 0.
int nvc_event_subscribe_main(zur_config_t *reg);
// The pull-point alternative to the push subscription (arg: the camera's
// registry entry); no module code starts it.
void *ONVIF_pullpoint_thread(void *arg);
// The event intake (the receiver's ev_handler).
void event_in(ev_service_t *svc, const char *ip, int type, int status);
