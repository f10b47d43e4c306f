// The ONVIF service wrappers: one function per ONVIF operation, named
// ONVIF_ + service + _ + operation, each returning 0 on success, -1 when a
// record it needs is missing (nothing sent) and -2 when the SOAP exchange
// fails (further codes where a wrapper says so). Every call has a call
// context of its own (onvif_call.h), so wrappers run on several threads at
// once without a lock; the fault text is kept per thread.
#pragma once

#include "nvc_api_type.h"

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
