// libFuzzer target: the bytes are a camera's whole HTTP reply (status line,
// headers, body) to one ONVIF wrapper, picked by the first byte; a buffer
// takes the socket's place, so the wrapper's request goes nowhere and its
// reply comes from the input. Every wrapper that decodes a reply has a row
// in kWrappers; the corpus (corpus/fuzz_nvc_reply, made by
// make_reply_seeds.py from the fixture's templates) has a seed per row.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nvc_onvif.h"
#include "onvif_call.h"
#include "soapH.h"

namespace {

const uint8_t *g_data;
size_t g_size, g_pos;

SOAP_SOCKET fakeOpen(struct soap *soap, const char *, const char *, int)
{
    g_pos = 0;
    soap->socket = 1 << 20;  // never used: send and receive are replaced
    return soap->socket;
}

int fakeSend(struct soap *, const char *, size_t)
{
    return SOAP_OK;
}

size_t fakeRecv(struct soap *, char *buf, size_t len)
{
    size_t n = g_size - g_pos < len ? g_size - g_pos : len;
    memcpy(buf, g_data + g_pos, n);
    g_pos += n;
    return n;
}

int fakeClose(struct soap *soap)
{
    soap->socket = SOAP_INVALID_SOCKET;
    return SOAP_OK;
}

int fakeCloseSocket(struct soap *, SOAP_SOCKET)
{
    return SOAP_OK;
}

int fakeShutdown(struct soap *, SOAP_SOCKET, int)
{
    return SOAP_OK;
}

void bufferTransport(struct soap *soap)
{
    soap->fopen = fakeOpen;
    soap->fsend = fakeSend;
    soap->frecv = fakeRecv;
    soap->fclose = fakeClose;
    soap->fclosesocket = fakeCloseSocket;
    soap->fshutdownsocket = fakeShutdown;
}

CAMERA_INFO camera()
{
    CAMERA_INFO cam = CAMERA_INFO();
    strcpy(cam.ip, "192.0.2.10");
    strcpy(cam.username, "admin");
    strcpy(cam.password, "secret");
    cam.HttpPort = 80;
    return cam;
}

qzv_ONVIF_Infos call(const char *path)
{
    qzv_ONVIF_Infos info = qzv_ONVIF_Infos();
    strcpy(info.cServicePath, path);
    strcpy(info.cCfgToken, "ptz_cfg_1");
    strcpy(info.cProfileToken, "profile_1");
    return info;
}

void capabilities(void)
{
    CAMERA_INFO cam = camera();
    ONVIF_SERVICE_URL_INFO urls = ONVIF_SERVICE_URL_INFO();
    ONVIF_Devmgmt_GetCapabilities(&cam, 0, &urls);
}

void profiles(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/media_service");
    static MEDIA_PROFILES_INFO out;
    memset(&out, 0, sizeof out);
    ONVIF_Media_GetProfiles(&cam, &info, &out);
}

void ptzOptions(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/ptz_service");
    ONVIF_PTZ_CFG_OPTS out = ONVIF_PTZ_CFG_OPTS();
    ONVIF_PTZ_GetConfigurationOptions(&cam, &info, &out);
}

template <typename Rec>
void zeroed(Rec *)
{
}

// A device or PTZ wrapper with a record of its own, zeroed (and set up for
// the writers below) before each call.
template <typename Rec, int (*Wrapper)(CAMERA_INFO *, qzv_ONVIF_Infos *, Rec *), void (*Setup)(Rec *) = zeroed<Rec>>
void recordCall(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/service");
    strcpy(info.cPresetToken, "preset_1");
    strcpy(info.cPresetName, "Door");
    strcpy(info.cNodeToken, "ptz_node_1");
    static Rec out;
    memset(&out, 0, sizeof out);
    Setup(&out);
    Wrapper(&cam, &info, &out);
}

template <int (*Wrapper)(CAMERA_INFO *, qzv_ONVIF_Infos *)>
void plainCall(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/ptz_service");
    strcpy(info.cPresetToken, "preset_1");
    Wrapper(&cam, &info);
}

void staticAddress(qzv_NetworkConfigs *c)
{
    c->eType = qzv_StaticIP;
    strcpy(c->cIPAddr, "192.0.2.10");
    strcpy(c->cSubmask, "255.255.255.0");
}

void filterEntries(qzv_IPAddressFilter_Info *f)
{
    f->IPv4AddrSize = 1;
    strcpy(f->IPv4Addr[0].Address, "192.0.2.0");
    f->IPv4Addr[0].PrefixLength = 24;
    f->IPv6AddrSize = 1;
    strcpy(f->IPv6Addr[0].Address, "2001:db8::");
    f->IPv6Addr[0].PrefixLength = 32;
}

void continuousMove(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/ptz_service");
    ONVIF_PTZ_CFG_OPTS opts = ONVIF_PTZ_CFG_OPTS();
    opts.ContinuousPT.XRange = {-1, 1};
    opts.ContinuousPT.YRange = {-1, 1};
    qzv_PanTilt_Speed pt = {0.5f, -0.5f};
    qzv_Zoom_Speed zoom = {0.5f};
    qzv_PTZ_Speed speed = {&pt, &zoom};
    ONVIF_PTZ_Continuous_Move_Control(&cam, &info, &opts, &speed);
}

void sendAuxiliary(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/ptz_service");
    ONVIF_PTZ_SendAuxiliaryComm(&cam, &info, "tt:Wiper|On");
}

// The first input byte picks the row (its index modulo the row count).
// The events wrappers: the subscription address they post to, and the
// reply records they fill.
char g_subscription[Addr_Size];

void subscribe(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/events_service");
    qzv_Ovf_Notify_Server_Info server = qzv_Ovf_Notify_Server_Info();
    server.iPort = 12000;
    strcpy(server.cServerAddr, "192.0.2.1");
    ONVIF_Events_Subscribe(&cam, &server, &info, g_subscription);
}

void renew(void)
{
    CAMERA_INFO cam = camera();
    strcpy(g_subscription, "http://192.0.2.10/onvif/subscription");
    ONVIF_Events_Renew(&cam, g_subscription);
}

void unsubscribe(void)
{
    CAMERA_INFO cam = camera();
    strcpy(g_subscription, "http://192.0.2.10/onvif/subscription");
    ONVIF_Events_Unsubscribe(&cam, g_subscription);
}

void pullPoint(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/events_service");
    ONVIF_Events_CreatePullPointSubscription(&cam, &info, g_subscription);
}

void pullMessages(void)
{
    CAMERA_INFO cam = camera();
    strcpy(g_subscription, "http://192.0.2.10/onvif/pullpoint");
    static qzv_PullMessagesResponse out;
    static xdevice_t dev;
    ONVIF_Events_PullMessages(&cam, g_subscription, &out, &dev);
}

void synchronizationPoint(void)
{
    CAMERA_INFO cam = camera();
    strcpy(g_subscription, "http://192.0.2.10/onvif/pullpoint");
    ONVIF_Events_SetSynchronizationPoint(&cam, g_subscription);
}

void eventProperties(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/events_service");
    ONVIF_Events_GetEventProperties(&cam, &info);
}

void (*const kWrappers[])(void) = {
    capabilities,  // 0 ONVIF_Devmgmt_GetCapabilities
    profiles,      // 1 ONVIF_Media_GetProfiles
    ptzOptions,    // 2 ONVIF_PTZ_GetConfigurationOptions
    subscribe,             // 3 ONVIF_Events_Subscribe
    renew,                 // 4 ONVIF_Events_Renew
    unsubscribe,           // 5 ONVIF_Events_Unsubscribe
    pullPoint,             // 6 ONVIF_Events_CreatePullPointSubscription
    pullMessages,          // 7 ONVIF_Events_PullMessages
    synchronizationPoint,  // 8 ONVIF_Events_SetSynchronizationPoint
    eventProperties,       // 9 ONVIF_Events_GetEventProperties
    recordCall<qzv_AUTO_DETECTION_INFO, ONVIF_Devmgmt_GetDeviceInformation>,                // 10
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_GetNetworkInterfaces>,                     // 11
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_SetNetworkInterfaces, staticAddress>,      // 12
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_GetDefaultGateway>,                        // 13
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_SetDefaultGateway>,                        // 14
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_SetNetworkDefaultGateway>,                 // 15
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_GetDNS>,                                   // 16
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_SetDNS, staticAddress>,                    // 17
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_GetHttpPort>,                              // 18
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_GetHttpsPort>,                             // 19
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_GetRtspPort>,                              // 20
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_SetHttpPort>,                              // 21
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_SetHttpsPort>,                             // 22
    recordCall<qzv_NetworkConfigs, ONVIF_Devmgmt_SetRtspPort>,                              // 23
    recordCall<qzv_NTP_Configs, ONVIF_Devmgmt_GetNTP>,                                      // 24
    recordCall<qzv_NTP_Configs, ONVIF_Devmgmt_SetNTP>,                                      // 25
    recordCall<qzv_Zero_Configuration, ONVIF_Devmgmt_GetZeroConfiguration>,                 // 26
    recordCall<qzv_Zero_Configuration, ONVIF_Devmgmt_SetZeroConfiguration>,                 // 27
    recordCall<qzv_IPAddressFilter_Info, ONVIF_Devmgmt_GetIPAddressFilter>,                 // 28
    recordCall<qzv_IPAddressFilter_Info, ONVIF_Devmgmt_SetIPAddressFilter, filterEntries>,  // 29
    recordCall<qzv_IPAddressFilter_Info, ONVIF_Devmgmt_AddIPAddressFilter, filterEntries>,  // 30
    recordCall<qzv_IPAddressFilter_Info, ONVIF_Devmgmt_RemoveIPAddressFilter, filterEntries>,  // 31
    recordCall<qzv_RelayOutput_Configs, ONVIF_Devmgmt_GetRelayOutputs>,                     // 32
    recordCall<qzv_RelayOutput_Config, ONVIF_Devmgmt_SetRelayOutputSettings>,               // 33
    recordCall<qzv_RelayOutput_Config, ONVIF_Devmgmt_SetRelayOutputState>,                  // 34
    recordCall<DEV_USER_INFOS, ONVIF_Devmgmt_GetUsers>,                                     // 35
    recordCall<DEV_USER_INFO, ONVIF_Devmgmt_CreateUsers>,                                   // 36
    recordCall<DEV_USER_INFO, ONVIF_Devmgmt_SetUser>,                                       // 37
    recordCall<DEV_USER_INFO, ONVIF_Devmgmt_DeleteUsers>,                                   // 38
    continuousMove,                                                                         // 39
    plainCall<ONVIF_PTZ_MoveStop>,                                                          // 40
    plainCall<ONVIF_PTZ_GotoPreset>,                                                        // 41
    recordCall<qzv_Preset_Info, ONVIF_PTZ_GetPresets>,                                      // 42
    recordCall<qzv_PTZConfigs, ONVIF_PTZ_SetPreset>,                                        // 43
    plainCall<ONVIF_PTZ_RemovePreset>,                                                      // 44
    recordCall<PTZ_AUXILIARY_COMMS, ONVIF_PTZ_GetAuxiliaryComms>,                           // 45
    sendAuxiliary,                                                                          // 46
};

}  // namespace

// The fuzz target's logging target and bus: nothing.
int __sendDbgLog(int, const char *, const char *, int, const char *, ...)
{
    return 0;
}

int common_vorxSendMessage(int, int, int dataLen, const void *)
{
    return dataLen;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static bool ready = [] {
        nvc_onvif_set_test_context_hook(bufferTransport);
        return true;
    }();
    (void)ready;
    g_data = data + 1;
    g_size = size - 1;
    kWrappers[data[0] % (sizeof kWrappers / sizeof kWrappers[0])]();
    return 0;
}
