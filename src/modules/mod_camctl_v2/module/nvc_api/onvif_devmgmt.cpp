// Device service wrappers (tds). The service lookup ONVIF_Devmgmt_GetCapabilities
// is the first request of every camera conversation.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "onvif_wrapper.h"
#include "soapH.h"

namespace {

// Stores a reported service address, rewritten to the configured address
// and port; a service without an address leaves its field as it was.
void storeXAddr(char *field, const char *xaddr, const char *ip, int port)
{
    // Both NULL and an empty string count as no address, because a reply element can be present
    // without text. Either way the caller's field is not touched, so a caller that wants to tell a
    // missing service from a known one has to clear the record before the lookup.
    if (xaddr && *xaddr)
        copy_http_url(field, xaddr, ip, port);
}

}  // namespace

// This lookup fills in the service addresses, so it cannot use a stored service path as the other
// wrappers do; it derives the device service address from the camera record instead. It returns -1
// both for refused arguments and for a failed exchange, where the other wrappers that send a
// request use -2 for the latter.
int ONVIF_Devmgmt_GetCapabilities(CAMERA_INFO *pCamInfo, int CapabilityCategoryNum,
                                  ONVIF_SERVICE_URL_INFO *pOnvifUrlInfo)
{
    // The range check makes the cast to the enum further down valid, and relies on All being the
    // first and PTZ the last category value.
    if (!pCamInfo || !pOnvifUrlInfo || CapabilityCategoryNum < tt__CapabilityCategory__All ||
        CapabilityCategoryNum > tt__CapabilityCategory__PTZ)
        return -1;
    // The extra byte leaves room for a terminator when the address fills the record's field
    // completely.
    char ip[sizeof pCamInfo->ip + 1];
    nvc_field_text(ip, sizeof ip, pCamInfo->ip, sizeof pCamInfo->ip);
    char deviceAddr[Addr_Size];
    nvc_device_service_address(deviceAddr, sizeof deviceAddr, pCamInfo);

    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetCapabilities req;
    struct _tds__GetCapabilitiesResponse resp;
    // The request holds a pointer to an array of categories. This local serves as an array of one
    // and has to stay in scope until the request has been sent.
    enum tt__CapabilityCategory category = (enum tt__CapabilityCategory)CapabilityCategoryNum;
    // The defaults are written through the context, so they are skipped when none could be
    // created. They come before the category fields, which they would otherwise reset.
    if (call.soap) {
        soap_default__tds__GetCapabilities(call.soap, &req);
        soap_default__tds__GetCapabilitiesResponse(call.soap, &resp);
        req.__sizeCategory = 1;
        req.Category = &category;
    }
    // The order matters: endpoint() returns the address that prepare() checked, and the short
    // circuit keeps the request from being sent when prepare() fails.
    if (call.prepare(pCamInfo, deviceAddr) ||
        soap_call___tds__GetCapabilities(call.soap, call.endpoint(), NULL, &req, &resp)) {
        dbgmsg("%s", call.fault());
        return -1;
    }

    // The reply lives in the context's storage, which goes away with call on return, so what the
    // caller needs is copied out below rather than pointed to.
    struct tt__Capabilities *c = resp.Capabilities;
    // A reply without capabilities still counts as success; the caller's record is then left
    // exactly as it was.
    if (!c)
        return 0;
    // The configured port is used for all six addresses below. Each section of the reply is
    // optional, so its pointer is tested before its address is read.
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
        // Both flags are optional elements that arrive as pointers, and a missing one counts as
        // false. Pull point true with no policy flag selects the pull point; pull point true with
        // policy true, or no pull point flag at all, selects base notification.
        bool pull = c->Events->WSPullPointSupport && *c->Events->WSPullPointSupport;
        bool policy = c->Events->WSSubscriptionPolicySupport && *c->Events->WSSubscriptionPolicySupport;
        if (pull && !policy)
            pOnvifUrlInfo->WSPullPointSupport = 1;
        else
            pOnvifUrlInfo->WSBaseNotification = 1;
    }
    return 0;
}

// ---- Identification ----

int ONVIF_Devmgmt_GetDeviceInformation(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                       qzv_AUTO_DETECTION_INFO *pAutoDetInfo)
{
    if (!pCamInfo || !pOnvifInfo || !pAutoDetInfo)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetDeviceInformation req;
    struct _tds__GetDeviceInformationResponse resp;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__GetDeviceInformation, &req, &resp))
        return -2;
    // Only a reply that names both is classified.
    if (!resp.Model || !resp.Manufacturer)
        return 0;
    // The model is stored for both kinds of camera, while brand and protocol depend on the maker
    // below. After an incomplete reply none of the three fields has been changed, although the
    // result is 0.
    nvc_copy_text(pAutoDetInfo->cModel, sizeof pAutoDetInfo->cModel, resp.Model);
    // The maker's own cameras speak its HTTP stream ("Kolva"); every other
    // brand is an ONVIF camera streamed over RTSP.
    if (strcmp(resp.Manufacturer, "Brevantis") == 0) {
        // The comparison above is exact and case-sensitive, so a name with other capitals or an
        // added suffix takes the ONVIF branch.
        nvc_copy_text(pAutoDetInfo->cBrand, sizeof pAutoDetInfo->cBrand, resp.Manufacturer);
        nvc_copy_text(pAutoDetInfo->cProtocol, sizeof pAutoDetInfo->cProtocol, "Kolva");
    } else {
        // The reported maker's name is not kept here: the brand field holds the fixed text that
        // stands for a generic camera.
        nvc_copy_text(pAutoDetInfo->cBrand, sizeof pAutoDetInfo->cBrand, "ONVIF");
        nvc_copy_text(pAutoDetInfo->cProtocol, sizeof pAutoDetInfo->cProtocol, "TCP");
    }
    return 0;
}

// ---- Relay outputs ----

int ONVIF_Devmgmt_GetRelayOutputs(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                  qzv_RelayOutput_Configs *pRelayOutputConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pRelayOutputConfigs)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetRelayOutputs req;
    struct _tds__GetRelayOutputsResponse resp;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__GetRelayOutputs, &req, &resp))
        return -2;
    // A missing array counts as 0 entries, and the reported size is bounded to the table: -1 gives
    // 0, and a size above DEV_RELAY_OUTPUTS gives DEV_RELAY_OUTPUTS. Entries past iOutputSize keep
    // their old contents, so readers have to stop at that count.
    int n = nvc_list_size(resp.RelayOutputs ? resp.__sizeRelayOutputs : 0, DEV_RELAY_OUTPUTS);
    pRelayOutputConfigs->iOutputSize = n;
    for (int i = 0; i < n; i++) {
        const struct tt__RelayOutput *r = &resp.RelayOutputs[i];
        qzv_RelayOutput_Config *out = &pRelayOutputConfigs->tRelayOutputs[i];
        nvc_copy_text(out->cTokenName, sizeof out->cTokenName, r->token);
        // A relay without properties still gets its token stored, but its delay, mode and idle
        // state keep the values the record had before.
        if (r->Properties) {
            // The reply's delay may not fit an int. A delay of 5000 ms is stored as is, while
            // 3000000000 ms is stored as 2147483647.
            out->iDelayTime = nvc_duration_ms(r->Properties->DelayTime);
            // The mode and idle state are cast and not mapped, here and in the writer below, so
            // the record's enums must keep the same numeric values as the ONVIF ones.
            out->tMode = (qzv_RelayMode)r->Properties->Mode;
            out->tIdle = (qzv_RelayIdleState)r->Properties->IdleState;
        }
    }
    return 0;
}

int ONVIF_Devmgmt_SetRelayOutputSettings(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                         qzv_RelayOutput_Config *pRelayOutputConfig)
{
    if (!pCamInfo || !pOnvifInfo || !pRelayOutputConfig)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    // The request points at props, which therefore has to outlive the exchange. The record's
    // tLogical is not part of these settings; ONVIF_Devmgmt_SetRelayOutputState sends it.
    struct tt__RelayOutputSettings props;
    props.Mode = (enum tt__RelayMode)pRelayOutputConfig->tMode;
    props.DelayTime = pRelayOutputConfig->iDelayTime;
    props.IdleState = (enum tt__RelayIdleState)pRelayOutputConfig->tIdle;
    struct _tds__SetRelayOutputSettings req;
    struct _tds__SetRelayOutputSettingsResponse resp;
    // The token is the one ONVIF_Devmgmt_GetRelayOutputs stored. It is copied through the context
    // because the field may be full and lack a terminator.
    req.RelayOutputToken = call.text(pRelayOutputConfig->cTokenName, sizeof pRelayOutputConfig->cTokenName);
    req.Properties = &props;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__SetRelayOutputSettings, &req, &resp))
        return -2;
    return 0;
}

int ONVIF_Devmgmt_SetRelayOutputState(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                      qzv_RelayOutput_Config *pRelayOutputConfig)
{
    if (!pCamInfo || !pOnvifInfo || !pRelayOutputConfig)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__SetRelayOutputState req;
    struct _tds__SetRelayOutputStateResponse resp;
    req.RelayOutputToken = call.text(pRelayOutputConfig->cTokenName, sizeof pRelayOutputConfig->cTokenName);
    // Besides the token this is the one value read from the record; mode, delay and idle state are
    // ignored here.
    req.LogicalState = (enum tt__RelayLogicalState)pRelayOutputConfig->tLogical;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__SetRelayOutputState, &req, &resp))
        return -2;
    return 0;
}

// ---- User accounts ----

int ONVIF_Devmgmt_GetUsers(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, DEV_USER_INFOS *pUserInfos)
{
    if (!pCamInfo || !pOnvifInfo || !pUserInfos)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetUsers req;
    struct _tds__GetUsersResponse resp;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__GetUsers, &req, &resp))
        return -2;
    // The count is bounded in the same way as for relay outputs, so a camera with more accounts
    // than DEV_USERS has its list cut and the result is still 0.
    int n = nvc_list_size(resp.User ? resp.__sizeUser : 0, DEV_USERS);
    pUserInfos->SizeNum = n;
    // A password a camera reports is not kept.
    for (int i = 0; i < n; i++) {
        // The cPassword field is not written, so after this call it holds whatever the caller had
        // there.
        DEV_USER_INFO *out = &pUserInfos->UserInfo[i];
        nvc_copy_text(out->cUserName, sizeof out->cUserName, resp.User[i].Username);
        out->UserLevel = (qzv_UserLevel)resp.User[i].UserLevel;
    }
    return 0;
}

namespace {

// CreateUsers and SetUser send one account the same way; the fault line
// carries the wrapper's name and never the account's password.
template <typename Req, typename Resp, int (*Send)(struct soap *, const char *, const char *, Req *, Resp *)>
int writeAccount(CAMERA_INFO *cam, qzv_ONVIF_Infos *info, DEV_USER_INFO *u, const char *wrapper)
{
    // The arguments are checked here for both public wrappers, which pass theirs on untested.
    if (!cam || !info || !u)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    // The request points at this one account as an array of one, so it must stay in scope until
    // Send returns.
    struct tt__User user;
    user.Username = call.text(u->cUserName, sizeof u->cUserName);
    user.Password = call.text(u->cPassword, sizeof u->cPassword);
    user.UserLevel = (enum tt__UserLevel)u->UserLevel;
    Req req;
    Resp resp;
    req.__sizeUser = 1;
    req.User = &user;
    // The steps are written out here so that a failure can pass the password field to fault(),
    // which masks it in the text before it is logged.
    if (call.prepare(cam, info->cServicePath) || Send(call.soap, call.endpoint(), NULL, &req, &resp)) {
        __sendDbgLog(LOG_LEVEL_DBG, __FILE__, wrapper, __LINE__, "%s", call.fault(u->cPassword, sizeof u->cPassword));
        return -2;
    }
    return 0;
}

}  // namespace

int ONVIF_Devmgmt_CreateUsers(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, DEV_USER_INFO *pUserInfo)
{
    // The request and response types and the send function have to belong to the same operation.
    // __func__ is taken here because inside the template it would name the helper.
    return writeAccount<_tds__CreateUsers, _tds__CreateUsersResponse, soap_call___tds__CreateUsers>(
        pCamInfo, pOnvifInfo, pUserInfo, __func__);
}

int ONVIF_Devmgmt_SetUser(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, DEV_USER_INFO *pUserInfo)
{
    return writeAccount<_tds__SetUser, _tds__SetUserResponse, soap_call___tds__SetUser>(pCamInfo, pOnvifInfo,
                                                                                           pUserInfo, __func__);
}

int ONVIF_Devmgmt_DeleteUsers(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, DEV_USER_INFO *pUserInfo)
{
    if (!pCamInfo || !pOnvifInfo || !pUserInfo)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__DeleteUsers req;
    struct _tds__DeleteUsersResponse resp;
    // The request takes an array of names, so it needs the address of a char pointer; name is that
    // array of one. The password and level in the record are not read.
    char *name = call.text(pUserInfo->cUserName, sizeof pUserInfo->cUserName);
    req.__sizeUsername = 1;
    req.Username = &name;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__DeleteUsers, &req, &resp))
        return -2;
    return 0;
}

// ---- Dynamic DNS: not offered; nothing is sent ----

int ONVIF_Devmgmt_GetDdns(CAMERA_INFO *, qzv_ONVIF_Infos *)
{
    // The arguments are not looked at, so even NULL gives 0, and the caller's records stay
    // unchanged.
    return 0;
}

int ONVIF_Devmgmt_SetDdns(CAMERA_INFO *, qzv_ONVIF_Infos *)
{
    return 0;
}
