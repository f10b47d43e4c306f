// The ONVIF service wrappers: one function per ONVIF operation, named
// ONVIF_ + service + _ + operation, each returning 0 on success, -1 when a
// record it needs is missing (nothing sent) and -2 when the SOAP exchange
// fails (further codes where a wrapper says so). Every call has a call
// context of its own (onvif_call.h), so wrappers run on several threads at
// once without a lock; the fault text is kept per thread.
#pragma once

#include "nvc_api_type.h"
#include "nvc_registry.h"

struct soap;

// ---- Call conventions ----

// The service lookup: GetCapabilities on "http://%s:%d/onvif/device_service"
// of the camera, with one Category (0 All, 1 Analytics, 5 Media, ...; the
// ONVIF CapabilityCategory numbering). Stores each reported service address
// after copy_http_url and one event-mode flag. 0, or -1 when a record is
// missing, the category is unknown or the exchange fails.
int ONVIF_Devmgmt_GetCapabilities(CAMERA_INFO *pCamInfo, int CapabilityCategoryNum,
                                  ONVIF_SERVICE_URL_INFO *pOnvifUrlInfo);

// Makes a service address reachable through the camera's configured address
// and HTTP port: an address whose host is ip is copied unchanged; any other
// gets ip and port in place of its host and port, scheme and path kept.
// destination holds 256 bytes; the result is cut to 255 characters.
char *copy_http_url(char *destination, const char *source, const char *ip, int port);

// The fault text of a call context: empty when it holds no error,
// "Error: soap struct state not initialized" for a missing or unready one.
// At most 511 characters, valid until the same thread asks again.
const char *soap_dbgmsg(struct soap *soap);

// ---- Media ----

// GetProfiles into the profile table (at most MAX_MEDIA_PROFILES), endpoint
// cServicePath. 0, -1, -2.
int ONVIF_Media_GetProfiles(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, MEDIA_PROFILES_INFO *pProfilesInfo);

// ---- PTZ ----

// GetConfigurationOptions of cCfgToken on cServicePath: the continuous-move
// limits and the PTZ time-out range into ConfigurationOptions. 1-s
// time-outs. 0, -1, -2.
int ONVIF_PTZ_GetConfigurationOptions(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                      ONVIF_PTZ_CFG_OPTS *ConfigurationOptions);

// ---- Events ----
// Subscriptions are kept by the camera; the wrappers that act on one post to
// its address (pSubscrRefAddr, 256 bytes). Failed exchanges print the fault
// to standard error as well.

// Subscribe on cServicePath with the consumer address
// "http://%s:%d/onvif_notify_server/" of pOvfNotifySerInfo and a
// termination time of EV_TERMINATION_TIME s (PT120S); the subscription's
// address into pSubscrRefAddr. 0; -1 a record missing, or a reply without a
// usable address (pSubscrRefAddr emptied; an address of 256 characters or
// more is refused, never cut); -2 exchange failed.
int ONVIF_Events_Subscribe(CAMERA_INFO *pCamInfo, qzv_Ovf_Notify_Server_Info *pOvfNotifySerInfo,
                           qzv_ONVIF_Infos *pOnvifInfo, char *pSubscrRefAddr);

// Renew of the subscription at pSubscrRefAddr (PT120S), with the
// WS-Addressing 1.0 To and Action headers. 0, -1, -2.
int ONVIF_Events_Renew(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);

// Unsubscribe of the subscription at pSubscrRefAddr. 0, -1, -2.
int ONVIF_Events_Unsubscribe(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);

// CreatePullPointSubscription on cServicePath (termination PT1M, no
// filter); the pull point's address into pSubscrRefAddr (a reply without one
// leaves it as it was). 0; -1 a record missing or an address of 256
// characters or more (emptied); -2 exchange failed.
int ONVIF_Events_CreatePullPointSubscription(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                             char *pSubscrRefAddr);

// One pull at pSubscrRefAddr (Timeout PT5S, MessageLimit 2): the reply's
// messages (at most Event_Msg_Size, topic and message text cut to their
// fields) into pMsgResponsens, and each motion or digital-input message into
// xdev's trigger records; a changed state (and every message after the first
// sent one) goes to MODULE_MAIN as NVC_MAIN_MOTION_EVENT or
// NVC_MAIN_INPUT_EVENT through common_vorxSendMessage. 0, -1, -2.
int ONVIF_Events_PullMessages(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr, qzv_PullMessagesResponse *pMsgResponsens,
                              xdevice_t *xdev);

// SetSynchronizationPoint at pSubscrRefAddr. 0, -1, -2.
int ONVIF_Events_SetSynchronizationPoint(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);

// GetEventProperties on cServicePath; the topic set is logged at level 4,
// nothing kept. 0, -1, -2.
int ONVIF_Events_GetEventProperties(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
