// The device-management family of the camera-control API: one device
// wrapper per call, always at the camera's configured device service
// address (no service lookup).
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "nvc_api.h"
#include "nvc_onvif.h"

namespace {

// A zeroed call record addressed to the camera's device service.
void deviceCallRecord(const CAMERA_INFO *cam, qzv_ONVIF_Infos *info)
{
    // The record is an uninitialised local in each caller, so it is cleared before anything is
    // filled in; the other order would wipe the address again. After this, cServicePath is the
    // only field that is set on purpose, and tokens such as cCfgToken start out empty.
    memset(info, 0, sizeof *info);
    nvc_device_service_address(info->cServicePath, sizeof info->cServicePath, cam);
}

// One wrapper call: -1 when a required argument is missing (nothing sent),
// -2 when the wrapper fails, 0 otherwise. A record that is not required is
// handed to the wrapper as it is (the wrapper refuses a missing one).
template <typename Rec>
int deviceCall(CAMERA_INFO *cam, Rec *rec, bool recordRequired, int (*wrapper)(CAMERA_INFO *, qzv_ONVIF_Infos *, Rec *))
{
    // The flag decides which code a null record gives. With kBoth it ends here as -1; with kCamera
    // it goes on to the wrapper, whose negative answer comes back as -2. A null camera is -1 in
    // both cases, since its address is needed for the call record.
    if (!cam || (recordRequired && !rec))
        return -1;
    // The call record lives for one wrapper call only, so a token that a wrapper leaves in it is
    // gone on return. Operations that need a token from an earlier request have to share one
    // record themselves, as nvc_api_devmgmt_set_networkinterfaces does.
    qzv_ONVIF_Infos info;
    deviceCallRecord(cam, &info);
    // Only a negative result counts as failure, and its value is not passed on: -7 from the
    // wrapper becomes -2, while 0 or 3 becomes 0.
    return wrapper(cam, &info, rec) < 0 ? -2 : 0;
}

const bool kBoth = true;     // pCamInfo and the record are required
const bool kCamera = false;  // only pCamInfo is required

}  // namespace

int nvc_api_devmgmt_get_networkinterfaces(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    // Rec is deduced from both the record pointer and the wrapper's last parameter, so pairing a
    // wrapper with another record type does not compile.
    return deviceCall(pCamInfo, pNetworkConfigs, kBoth, ONVIF_Devmgmt_GetNetworkInterfaces);
}

// Two requests that must share one call record, which is why this does not go through deviceCall.
// Returns -1 for a missing argument, -2 when the read fails and -3 when the write fails.
int nvc_api_devmgmt_set_networkinterfaces(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pNetworkConfigs)
        return -1;
    qzv_ONVIF_Infos info;
    deviceCallRecord(pCamInfo, &info);
    // The read leaves the first interface's token in cCfgToken: the writer
    // changes that interface. A failed read writes nothing to the camera.
    qzv_NetworkConfigs scratch;
    // The read gets a record of its own because pNetworkConfigs holds the settings to be written;
    // reading into it could replace them with the camera's current ones. What lands in scratch is
    // dropped, only info is carried on.
    memset(&scratch, 0, sizeof scratch);
    if (ONVIF_Devmgmt_GetNetworkInterfaces(pCamInfo, &info, &scratch) < 0)
        return -2;
    return ONVIF_Devmgmt_SetNetworkInterfaces(pCamInfo, &info, pNetworkConfigs) < 0 ? -3 : 0;
}

int nvc_api_devmgmt_get_defaultgateway(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    return deviceCall(pCamInfo, pNetworkConfigs, kBoth, ONVIF_Devmgmt_GetDefaultGateway);
}

int nvc_api_devmgmt_set_defaultgateway(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    return deviceCall(pCamInfo, pNetworkConfigs, kBoth, ONVIF_Devmgmt_SetDefaultGateway);
}

int nvc_api_devmgmt_get_dns(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    return deviceCall(pCamInfo, pNetworkConfigs, kBoth, ONVIF_Devmgmt_GetDNS);
}

int nvc_api_devmgmt_set_dns(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    return deviceCall(pCamInfo, pNetworkConfigs, kBoth, ONVIF_Devmgmt_SetDNS);
}

int nvc_api_devmgmt_get_ntp(CAMERA_INFO *pCamInfo, qzv_NTP_Configs *pNtpConfigs)
{
    return deviceCall(pCamInfo, pNtpConfigs, kBoth, ONVIF_Devmgmt_GetNTP);
}

int nvc_api_devmgmt_set_ntp(CAMERA_INFO *pCamInfo, qzv_NTP_Configs *pNtpConfigs)
{
    return deviceCall(pCamInfo, pNtpConfigs, kBoth, ONVIF_Devmgmt_SetNTP);
}

int nvc_api_devmgmt_get_http_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    return deviceCall(pCamInfo, pNetworkConfigs, kBoth, ONVIF_Devmgmt_GetHttpPort);
}

int nvc_api_devmgmt_set_http_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    return deviceCall(pCamInfo, pNetworkConfigs, kBoth, ONVIF_Devmgmt_SetHttpPort);
}

int nvc_api_devmgmt_get_https_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    return deviceCall(pCamInfo, pNetworkConfigs, kBoth, ONVIF_Devmgmt_GetHttpsPort);
}

int nvc_api_devmgmt_set_https_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    return deviceCall(pCamInfo, pNetworkConfigs, kBoth, ONVIF_Devmgmt_SetHttpsPort);
}

int nvc_api_devmgmt_get_rtsp_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    return deviceCall(pCamInfo, pNetworkConfigs, kBoth, ONVIF_Devmgmt_GetRtspPort);
}

int nvc_api_devmgmt_set_rtsp_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    return deviceCall(pCamInfo, pNetworkConfigs, kBoth, ONVIF_Devmgmt_SetRtspPort);
}

// Reading takes the list record, while the two setters below take a single qzv_RelayOutput_Config.
int nvc_api_devmgmt_get_relayOutputs(CAMERA_INFO *pCamInfo, qzv_RelayOutput_Configs *pRelayOutputConfigs)
{
    return deviceCall(pCamInfo, pRelayOutputConfigs, kBoth, ONVIF_Devmgmt_GetRelayOutputs);
}

int nvc_api_devmgmt_set_relayOutputSettings(CAMERA_INFO *pCamInfo, qzv_RelayOutput_Config *pRelayOutputConfig)
{
    return deviceCall(pCamInfo, pRelayOutputConfig, kBoth, ONVIF_Devmgmt_SetRelayOutputSettings);
}

// Settings and state go through separate wrappers although they take the same record type, so a
// caller changing both makes both calls.
int nvc_api_devmgmt_set_relayOutputState(CAMERA_INFO *pCamInfo, qzv_RelayOutput_Config *pRelayOutputConfig)
{
    return deviceCall(pCamInfo, pRelayOutputConfig, kBoth, ONVIF_Devmgmt_SetRelayOutputState);
}

// A null record is not caught before the wrapper here, so callers see -2 for it, not the -1 of the
// network calls above. The same holds for the address filter and user calls below.
int nvc_api_devmgmt_get_zeroConfiguration(CAMERA_INFO *pCamInfo, qzv_Zero_Configuration *pZeorConfig)
{
    return deviceCall(pCamInfo, pZeorConfig, kCamera, ONVIF_Devmgmt_GetZeroConfiguration);
}

int nvc_api_devmgmt_set_zeroConfiguration(CAMERA_INFO *pCamInfo, qzv_Zero_Configuration *pZeorConfig)
{
    return deviceCall(pCamInfo, pZeorConfig, kCamera, ONVIF_Devmgmt_SetZeroConfiguration);
}

int nvc_api_devmgmt_get_ipAddressFilter(CAMERA_INFO *pCamInfo, qzv_IPAddressFilter_Info *pIPAddrFilterInfo)
{
    return deviceCall(pCamInfo, pIPAddrFilterInfo, kCamera, ONVIF_Devmgmt_GetIPAddressFilter);
}

int nvc_api_devmgmt_set_ipAddressFilter(CAMERA_INFO *pCamInfo, qzv_IPAddressFilter_Info *pIPAddrFilterInfo)
{
    return deviceCall(pCamInfo, pIPAddrFilterInfo, kCamera, ONVIF_Devmgmt_SetIPAddressFilter);
}

int nvc_api_devmgmt_add_ipAddressFilter(CAMERA_INFO *pCamInfo, qzv_IPAddressFilter_Info *pIPAddrFilterInfo)
{
    return deviceCall(pCamInfo, pIPAddrFilterInfo, kCamera, ONVIF_Devmgmt_AddIPAddressFilter);
}

int nvc_api_devmgmt_remove_ipAddressFilter(CAMERA_INFO *pCamInfo, qzv_IPAddressFilter_Info *pIPAddrFilterInfo)
{
    return deviceCall(pCamInfo, pIPAddrFilterInfo, kCamera, ONVIF_Devmgmt_RemoveIPAddressFilter);
}

int nvc_api_devmgmt_get_users(CAMERA_INFO *pCamInfo, DEV_USER_INFOS *pUserInfos)
{
    return deviceCall(pCamInfo, pUserInfos, kCamera, ONVIF_Devmgmt_GetUsers);
}

int nvc_api_devmgmt_createUsers(CAMERA_INFO *pCamInfo, DEV_USER_INFO *pUserInfo)
{
    return deviceCall(pCamInfo, pUserInfo, kCamera, ONVIF_Devmgmt_CreateUsers);
}

int nvc_api_devmgmt_deleteUsers(CAMERA_INFO *pCamInfo, DEV_USER_INFO *pUserInfo)
{
    return deviceCall(pCamInfo, pUserInfo, kCamera, ONVIF_Devmgmt_DeleteUsers);
}

int nvc_api_devmgmt_setUser(CAMERA_INFO *pCamInfo, DEV_USER_INFO *pUserInfo)
{
    return deviceCall(pCamInfo, pUserInfo, kCamera, ONVIF_Devmgmt_SetUser);
}

// Each reader builds its own call record and adds its part to the caller's record. That record is
// not cleared here, and after a failure it keeps what the earlier readers stored, so its contents
// count as complete only on 0.
int nvc_api_devmgmt_get_networkconfigs(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pNetworkConfigs)
        return -1;
    // Six reads into the one record; the first failure ends the call with
    // its step's code and the readers after it are not called.
    int (*const readers[])(CAMERA_INFO *, qzv_NetworkConfigs *) = {
        nvc_api_devmgmt_get_networkinterfaces,  // -2
        nvc_api_devmgmt_get_dns,                // -3
        nvc_api_devmgmt_get_http_port,          // -4
        nvc_api_devmgmt_get_https_port,         // -5
        nvc_api_devmgmt_get_rtsp_port,          // -6
        nvc_api_devmgmt_get_defaultgateway,     // -7
    };
    // The position in the table makes the return code, so inserting or reordering readers changes
    // what callers see. If the HTTPS port read fails, i is 3 and the result is -2 - 3 = -5; the
    // reader's own -2 is replaced.
    for (size_t i = 0; i < sizeof readers / sizeof readers[0]; i++)
        if (readers[i](pCamInfo, pNetworkConfigs) != 0)
            return -2 - (int)i;
    return 0;
}

int nvc_api_camera_auto_detection(CAMERA_INFO *pCamInfo, qzv_AUTO_DETECTION_INFO *pAutoDetInfo)
{
    if (!pCamInfo || !pAutoDetInfo)
        return -1;
    qzv_ONVIF_Infos info;
    deviceCallRecord(pCamInfo, &info);
    if (ONVIF_Devmgmt_GetDeviceInformation(pCamInfo, &info, pAutoDetInfo) < 0)
        return -2;
    // Set after the read, so the caller's camera number stands whatever the wrapper did to the
    // record. When the read fails, this line is not reached and the number is not filled in.
    pAutoDetInfo->iCamID = pCamInfo->iCamID;
    // The three text fields are printed with %s and so must be NUL-terminated by the time the
    // wrapper returns success.
    printf("[nvc_api_camera_auto_detection]%d %s %s %s\n", pAutoDetInfo->iCamID, pAutoDetInfo->cBrand,
           pAutoDetInfo->cModel, pAutoDetInfo->cProtocol);
    return 0;
}
