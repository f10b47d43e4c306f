// The course every ONVIF call of the camera-control API starts with: a
// zeroed call record, the camera's services looked up, and the endpoint set
// to the address of the service the operation belongs to.
#pragma once

#include "nvc_api_type.h"

typedef char NvcServiceAddr[Addr_Size];

// Zeroes info and urls, looks the services up with category (0 all, 1
// analytics, 5 media) and copies urls->*service into cServicePath. 0, or
// -1 when the lookup fails.
int nvc_api_begin(CAMERA_INFO *cam, int category, NvcServiceAddr ONVIF_SERVICE_URL_INFO::*service,
                  ONVIF_SERVICE_URL_INFO *urls, qzv_ONVIF_Infos *info);

// cServicePath = address (a service address of the lookup).
void nvc_api_use_service(qzv_ONVIF_Infos *info, const char *address);

// cProfileToken = a profile's token.
void nvc_api_use_profile(qzv_ONVIF_Infos *info, const MEDIA_PROFILE_INFO *profile);
