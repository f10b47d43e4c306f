// Device service wrappers (tds). The service lookup ONVIF_Devmgmt_GetCapabilities
// is the first request of every camera conversation.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "soapH.h"

namespace {

// Stores a reported service address, rewritten to the configured address
// and port; a service without an address leaves its field as it was.
void storeXAddr(char *field, const char *xaddr, const char *ip, int port)
{
    if (xaddr && *xaddr)
        copy_http_url(field, xaddr, ip, port);
}

}  // namespace

int ONVIF_Devmgmt_GetCapabilities(CAMERA_INFO *pCamInfo, int CapabilityCategoryNum,
                                  ONVIF_SERVICE_URL_INFO *pOnvifUrlInfo)
{
    if (!pCamInfo || !pOnvifUrlInfo || CapabilityCategoryNum < tt__CapabilityCategory__All ||
        CapabilityCategoryNum > tt__CapabilityCategory__PTZ)
        return -1;
    char ip[sizeof pCamInfo->ip + 1];
    nvc_field_text(ip, sizeof ip, pCamInfo->ip, sizeof pCamInfo->ip);
    char host[sizeof ip + 2];
    char deviceAddr[Addr_Size];
    nvc_url_host(host, sizeof host, ip);
    snprintf(deviceAddr, sizeof deviceAddr, "http://%s:%d/onvif/device_service", host, (int)pCamInfo->HttpPort);

    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetCapabilities req;
    struct _tds__GetCapabilitiesResponse resp;
    enum tt__CapabilityCategory category = (enum tt__CapabilityCategory)CapabilityCategoryNum;
    if (call.soap) {
        soap_default__tds__GetCapabilities(call.soap, &req);
        soap_default__tds__GetCapabilitiesResponse(call.soap, &resp);
        req.__sizeCategory = 1;
        req.Category = &category;
    }
    if (call.prepare(pCamInfo, deviceAddr) ||
        soap_call___tds__GetCapabilities(call.soap, call.endpoint(), NULL, &req, &resp)) {
        dbgmsg("%s", call.fault());
        return -1;
    }

    struct tt__Capabilities *c = resp.Capabilities;
    if (!c)
        return 0;
    int port = pCamInfo->HttpPort;
    if (c->Analytics)
        storeXAddr(pOnvifUrlInfo->AnalyticsXAddr, c->Analytics->XAddr, ip, port);
    if (c->Device)
        storeXAddr(pOnvifUrlInfo->DeviceXAddr, c->Device->XAddr, ip, port);
    if (c->Events)
        storeXAddr(pOnvifUrlInfo->EventsXAddr, c->Events->XAddr, ip, port);
    if (c->Imaging)
        storeXAddr(pOnvifUrlInfo->ImagingXAddr, c->Imaging->XAddr, ip, port);
    if (c->Media)
        storeXAddr(pOnvifUrlInfo->MediaXAddr, c->Media->XAddr, ip, port);
    if (c->PTZ)
        storeXAddr(pOnvifUrlInfo->PTZXAddr, c->PTZ->XAddr, ip, port);
    // Exactly one event mode: a pull point only when the camera offers one
    // and no subscription policies; base notification otherwise.
    if (c->Events) {
        bool pull = c->Events->WSPullPointSupport && *c->Events->WSPullPointSupport;
        bool policy = c->Events->WSSubscriptionPolicySupport && *c->Events->WSSubscriptionPolicySupport;
        if (pull && !policy)
            pOnvifUrlInfo->WSPullPointSupport = 1;
        else
            pOnvifUrlInfo->WSBaseNotification = 1;
    }
    return 0;
}
