// The camera-control API: nvc_api_ + family + operation. Every function
// that talks to one camera takes its CAMERA_INFO first and returns 0 or a
// small negative code per failing step (the first failure wins, nothing is
// retried). The ONVIF calls look the camera's services up (GetCapabilities)
// on every call; nothing is cached between calls.
#pragma once

#include "nvc_api_type.h"
#include "nvc_registry.h"

// ---- Camera start-up ----

// Fills the ONVIF state of one camera for the PTZ moves: the service
// addresses (GetCapabilities), the profiles (when the camera has a media
// service) and the PTZ options of profile 1's PTZ configuration (when it has
// a PTZ service). 0, -1 service lookup failed, -2 profiles failed, -3 PTZ
// options failed. The CamInfo field of pCamSetInfo is not read.
int nvc_api_onvif_init(CAMERA_INFO *pCamInfo, CAMERA_SETTING_INFO *pCamSetInfo);

// ---- Helpers ----

// Host rewrite of a stream address: an address whose host is ip is copied
// unchanged; any other gets ip in place of its host, with its scheme,
// user:password@, port and path kept. destination holds 256 bytes; the
// result is cut to 255 characters. Returns destination.
char *copy_rtsp_url(char *destination, const char *source, const char *ip);

// ---- Events ----
// Logged at level 3 unless said otherwise; ip is the camera's address.

// Subscribes the camera's events (lookup, then ONVIF_Events_Subscribe on its
// events service) with the receiver's address; the subscription's address
// into pSubscrRefAddr (256 bytes). 0; -1 the lookup failed
// ("%s->Subscribe failed, ret=-1"); -4 the subscription failed (level 1).
int nvc_api_events_subscribe(CAMERA_INFO *pCamInfo, qzv_Ovf_Notify_Server_Info *pOvfNotifySerInfo,
                             char *pSubscrRefAddr);

// Creates a pull point: 0; -1 lookup failed; -3 the creation failed.
int nvc_api_events_create_pullpoint_subscription(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);

// Pulls at pSubscrRefAddr back to back (ONVIF_Events_PullMessages) until a
// pull fails, then -3 ("%s->PullMessages failed, ret=-3").
int nvc_api_events_pull_messages(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr,
                                 qzv_PullMessagesResponse *pMsgResponsens, xdevice_t *xdev);

// The camera's event properties (logged at level 4): 0, -1 lookup failed,
// -2 the request failed.
int nvc_api_events_get_eventProperties(CAMERA_INFO *pCamInfo);

// The wrappers' results: ONVIF_Events_SetSynchronizationPoint,
// ONVIF_Events_Unsubscribe, ONVIF_Events_Renew.
int nvc_api_events_set_synchronizationpoint(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);
int nvc_api_events_unsubscribe(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);
int nvc_api_events_renew(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);

// Always 0.
int nvc_api_events_get_listen_result(void);

// The notification receiver, run as a thread with its event service object
// (ev_service_t) as arg: listens on all addresses from the service's port
// upward (at most EV_NOTIFY_PORT_TRIES ports, none above 65535; the bound
// port is stored in the service's port), serves one connection at a time
// and calls the service's ev_handler on this thread for every recognised
// notification (sender's "%d.%d.%d.%d", EV_TYPE_MOTION or
// EV_TYPE_INPUT_ALARM, status 1 or 0). Every request is answered before its
// connection closes (202 to a Notify). Returns -1 when started without a
// service object, when no port could be bound (one level-1 line) or when
// accepting fails; the event service starts it again.
int nvc_api_event_recv_notify_thread(void *arg);
