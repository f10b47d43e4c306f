// The events API: push subscription with renewal and cancellation, the pull
// point with its pull loop, and the camera's event properties. Each call
// looks the camera's services up first (GetCapabilities, category All) and
// talks to its events service.
#include <cstring>

#include "brevantis.h"
#include "cred_mask.h"
#include "nvc_api.h"
#include "nvc_onvif.h"
#include "nvc_text.h"

namespace {

// The camera's events service into a zeroed call record. 0, or -1 when the
// lookup failed.
int eventsService(CAMERA_INFO *cam, qzv_ONVIF_Infos *info)
{
    ONVIF_SERVICE_URL_INFO urls;
    memset(&urls, 0, sizeof urls);
    memset(info, 0, sizeof *info);
    if (ONVIF_Devmgmt_GetCapabilities(cam, 0, &urls) != 0)
        return -1;
    memcpy(info->cServicePath, urls.EventsXAddr, sizeof info->cServicePath);
    return 0;
}

// The same for a subscription, with the camera's address text for its log
// lines (ip holds CAMERA_INFO's ip and a NUL). -1 logged when the lookup fails.
int subscriptionService(CAMERA_INFO *cam, char (&ip)[sizeof(CAMERA_INFO::ip) + 1], qzv_ONVIF_Infos *info)
{
    nvc_field_text(ip, sizeof ip, cam->ip, sizeof cam->ip);
    if (eventsService(cam, info) != 0) {
        infomsg("%s->Subscribe failed, ret=-1\n", ip);
        return -1;
    }
    return 0;
}

}  // namespace

int nvc_api_events_subscribe(CAMERA_INFO *pCamInfo, qzv_Ovf_Notify_Server_Info *pOvfNotifySerInfo,
                             char *pSubscrRefAddr)
{
    char ip[sizeof(CAMERA_INFO::ip) + 1];
    qzv_ONVIF_Infos info;
    if (!pCamInfo || subscriptionService(pCamInfo, ip, &info) != 0)
        return -1;
    // Service addresses may carry user:password: logged masked.
    char shown[Addr_Size];
    zur_mask_url(info.cServicePath, shown, sizeof shown);
    errmsg("Start send subscribe, event addr = %s\n", shown);
    if (ONVIF_Events_Subscribe(pCamInfo, pOvfNotifySerInfo, &info, pSubscrRefAddr) != 0) {
        errmsg("%s->Subscribe failed, ret=-4\n", ip);
        return -4;
    }
    return 0;
}

int nvc_api_events_create_pullpoint_subscription(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr)
{
    char ip[sizeof(CAMERA_INFO::ip) + 1];
    qzv_ONVIF_Infos info;
    if (!pCamInfo || subscriptionService(pCamInfo, ip, &info) != 0)
        return -1;
    if (ONVIF_Events_CreatePullPointSubscription(pCamInfo, &info, pSubscrRefAddr) != 0) {
        infomsg("%s->Subscribe failed, ret=-3\n", ip);
        return -3;
    }
    return 0;
}

int nvc_api_events_pull_messages(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr,
                                 qzv_PullMessagesResponse *pMsgResponsens, xdevice_t *xdev)
{
    // Each pull waits up to its time-out at the camera: no pause of our own.
    while (ONVIF_Events_PullMessages(pCamInfo, pSubscrRefAddr, pMsgResponsens, xdev) == 0) {
    }
    char ip[sizeof pCamInfo->ip + 1] = "";
    if (pCamInfo)
        nvc_field_text(ip, sizeof ip, pCamInfo->ip, sizeof pCamInfo->ip);
    infomsg("%s->PullMessages failed, ret=-3\n", ip);
    return -3;
}

int nvc_api_events_get_eventProperties(CAMERA_INFO *pCamInfo)
{
    qzv_ONVIF_Infos info;
    if (!pCamInfo || eventsService(pCamInfo, &info) != 0)
        return -1;
    return ONVIF_Events_GetEventProperties(pCamInfo, &info) == 0 ? 0 : -2;
}

int nvc_api_events_set_synchronizationpoint(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr)
{
    return ONVIF_Events_SetSynchronizationPoint(pCamInfo, pSubscrRefAddr);
}

int nvc_api_events_unsubscribe(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr)
{
    return ONVIF_Events_Unsubscribe(pCamInfo, pSubscrRefAddr);
}

int nvc_api_events_renew(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr)
{
    return ONVIF_Events_Renew(pCamInfo, pSubscrRefAddr);
}

int nvc_api_events_get_listen_result(void)
{
    return 0;
}
