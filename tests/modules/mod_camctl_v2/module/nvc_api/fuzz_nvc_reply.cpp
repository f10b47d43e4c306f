// libFuzzer target: the bytes are a camera's whole HTTP reply (status line,
// headers, body) to one ONVIF wrapper, picked by the first byte; a buffer
// takes the socket's place, so the wrapper's request goes nowhere and its
// reply comes from the input. A row that makes several requests takes one
// reply per request, the replies separated by four NUL bytes (the last one
// answers any further request). Every wrapper that decodes a reply has a row
// in kWrappers; the corpus (corpus/fuzz_nvc_reply, made by
// make_reply_seeds.py from the fixture's templates) has a seed per row.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mm.h"
#include "nvc_api.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "soapH.h"

namespace {

// These three describe the reply being read: g_pos counts the bytes already handed out and stays
// at or below g_size. Between inputs they still refer to the previous input's data, so nothing may
// read through them before fakeOpen has selected a reply.
const uint8_t *g_data;  // the reply of the current request
size_t g_size, g_pos;
const uint8_t *g_next;  // the replies after it
size_t g_left;

// The next reply: up to the next separator, or the rest of the input.
void nextReply(void)
{
    static const uint8_t kSeparator[4] = {0, 0, 0, 0};
    // The first match wins, so a reply cannot itself contain four NUL bytes in a row: it would be
    // cut there. A fifth NUL after a separator belongs to the next reply.
    const uint8_t *end = (const uint8_t *)memmem(g_next, g_left, kSeparator, sizeof kSeparator);
    g_data = g_next;
    g_size = end ? (size_t)(end - g_next) : g_left;
    // Without a separator g_next and g_left stay as they are, which is how the last reply repeats.
    // For "AAAA", four NULs, "BB" g_left starts at 10: the first call gives 4 bytes and leaves 2,
    // the second gives "BB", and so does the third. An input that ends in a separator leaves
    // g_left at 0, so the requests after it get an empty reply.
    if (end) {
        g_left -= g_size + sizeof kSeparator;
        g_next = end + sizeof kSeparator;
    }
}

// Opening a connection is what advances the input: one open takes one reply, whatever host and
// port are asked for. The read position has to go back to 0 with it, or the new reply would be
// read from where the last one stopped.
SOAP_SOCKET fakeOpen(struct soap *soap, const char *, const char *, int)
{
    nextReply();
    g_pos = 0;
    // The value only has to pass the runtime's test for a valid socket. It names no descriptor of
    // this process, so each callback that could act on it has a replacement.
    soap->socket = 1 << 20;  // never used: send and receive are replaced
    return soap->socket;
}

// The request is still serialised in full by the wrapper and the runtime; its bytes are dropped
// here and reported as sent.
int fakeSend(struct soap *, const char *, size_t)
{
    return SOAP_OK;
}

size_t fakeRecv(struct soap *, char *buf, size_t len)
{
    // Hands out at most len bytes and never reads beyond the current reply. With 10 bytes left and
    // a len of 4 the calls give 4, 4, 2 and then 0, which the runtime takes as the end of the
    // stream, so a truncated reply ends the decoding instead of blocking.
    size_t n = g_size - g_pos < len ? g_size - g_pos : len;
    memcpy(buf, g_data + g_pos, n);
    g_pos += n;
    return n;
}

int fakeClose(struct soap *soap)
{
    // The context must no longer count as connected, so that its next request goes through
    // fakeOpen and gets the next reply.
    soap->socket = SOAP_INVALID_SOCKET;
    return SOAP_OK;
}

// Succeeds without closing anything, since the number fakeOpen gave out was never opened.
int fakeCloseSocket(struct soap *, SOAP_SOCKET)
{
    return SOAP_OK;
}

int fakeShutdown(struct soap *, SOAP_SOCKET, int)
{
    return SOAP_OK;
}

// Runs on a SOAP context through the hook installed at start-up. The callbacks belong together:
// leaving one of the runtime's own in place would mix real socket calls with the made-up
// descriptor.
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
    // Value-initialised, so each field not set below is zero. The host is from a range reserved
    // for documentation.
    CAMERA_INFO cam = CAMERA_INFO();
    strcpy(cam.ip, "192.0.2.10");
    strcpy(cam.username, "admin");
    strcpy(cam.password, "secret");
    cam.HttpPort = 80;
    return cam;
}

// The call record the wrappers share: the service address to post to and fixed tokens, the rest
// zero. The path is copied without a length check, so it has to fit cServicePath.
qzv_ONVIF_Infos call(const char *path)
{
    qzv_ONVIF_Infos info = qzv_ONVIF_Infos();
    strcpy(info.cServicePath, path);
    strcpy(info.cCfgToken, "ptz_cfg_1");
    strcpy(info.cProfileToken, "profile_1");
    return info;
}

// As in the other rows, the wrapper's result is ignored: an arbitrary reply may decode or fail,
// and both are valid outcomes. What counts is that the wrapper gets through the reply.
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
    // Static keeps the record off the stack; the memset then has to clear it on each run, or one
    // input would start from what the previous one decoded.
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

const char kMediaPath[] = "http://192.0.2.10/onvif/media_service";

// A media wrapper with the camera and the call record only.
template <int (*W)(CAMERA_INFO *, qzv_ONVIF_Infos *)>
void plain(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call(kMediaPath);
    W(&cam, &info);
}

// A wrapper or API call that fills a record of type R.
template <typename R, int (*W)(CAMERA_INFO *, qzv_ONVIF_Infos *, R *)>
void filling(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call(kMediaPath);
    // Each instantiation has its own record, so two rows with the same R do not share one. Setter
    // rows use this template too and then send an all-zero record as the wanted settings.
    static R out;
    memset(&out, 0, sizeof out);
    W(&cam, &info, &out);
}

// For API calls one level above the wrappers: they get the camera alone, with no service address
// or tokens, and may make several requests, each of which takes its own reply from the input.
template <typename R, int (*A)(CAMERA_INFO *, R *)>
void api(void)
{
    CAMERA_INFO cam = camera();
    static R out;
    memset(&out, 0, sizeof out);
    A(&cam, &out);
}

// For wrappers that write a text. They are given no length, so Addr_Size is the room they have to
// keep to. The function is an argument here, which is why the table calls this through small
// lambdas.
void mediaText(int (*w)(CAMERA_INFO *, qzv_ONVIF_Infos *, char *))
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call(kMediaPath);
    char out[Addr_Size];
    w(&cam, &info, out);
}

void setEncoder(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call(kMediaPath);
    // Initialised by position, so the values follow the field order of qzv_VideoEncoderConfigs; a
    // field added or moved there changes what this row asks for.
    qzv_VideoEncoderConfigs want = {qzv_VideoEncoding_H264, {1280, 720}, 4, 15, 0, 0};
    ONVIF_Media_SetVideoEncoderConfiguration(&cam, 0, &info, &want);
}

void createProfile(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call(kMediaPath);
    // The token from the reply goes into this buffer, and the wrapper gets no length for it:
    // MAX_TOKEN_LEN is the limit it has to respect.
    char token[MAX_TOKEN_LEN];
    ONVIF_Media_CreateProfile(&cam, &info, "new", token);
}

// The imaging and analytics wrappers on a filled motion record.
template <int (*W)(CAMERA_INFO *, qzv_ONVIF_Infos *, qzv_MotionSetting *)>
void motion(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/analytics_service");
    static qzv_MotionSetting setting;
    memset(&setting, 0, sizeof setting);
    // Names and layout are set after the memset so that the Modify rows have something to send.
    // The layout describes 22 by 18, that is 396 cells, as quoted Columns and Rows attributes.
    strcpy(setting.cRuleName, "rule");
    strcpy(setting.cModuleName, "module");
    strcpy(setting.cLayout__any, "<tt:CellLayout Columns=\"22\" Rows=\"18\"/>");
    W(&cam, &info, &setting);
}

void motionGrid(void)
{
    CAMERA_INFO cam = camera();
    CAM_MotionDetect_Param param = CAM_MotionDetect_Param();
    // Entries 0 and 2 are opposite corners of the rectangle. Entry 0 stays at (0, 0), so the
    // request covers the grid from there to (20, 10); entries 1 and 3 stay zero.
    param.tGridInfo[2].iPositionX = 20;
    param.tGridInfo[2].iPositionY = 10;
    param.iSensitivityLevel = 5;
    nvc_api_analytics_set_motion_grid(&cam, &param);
}

// A device writer with a record set up by setup first.
template <typename R, int (*W)(CAMERA_INFO *, qzv_ONVIF_Infos *, R *), void (*Setup)(R *)>
void prepared(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/device_service");
    static R out;
    memset(&out, 0, sizeof out);
    // Setup has to come after the memset, which would erase its values, and before the call that
    // sends them.
    Setup(&out);
    W(&cam, &info, &out);
}

// Switches the record to a fixed address; the fields not set here stay zero from prepared.
void staticAddress(qzv_NetworkConfigs *c)
{
    c->eType = qzv_StaticIP;
    strcpy(c->cIPAddr, "192.0.2.10");
    strcpy(c->cSubmask, "255.255.255.0");
}

// One entry of each address family, so both lists are walked when the request is built. Each size
// has to match the number of entries filled in.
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
    // Both axes get the range -1 to 1, so the speeds 0.5 and -0.5 below lie inside it, one in each
    // direction.
    opts.ContinuousPT.XRange = {-1, 1};
    opts.ContinuousPT.YRange = {-1, 1};
    qzv_PanTilt_Speed pt = {0.5f, -0.5f};
    qzv_Zoom_Speed zoom = {0.5f};
    // The speed record only points at pt and zoom, so both have to live until the call returns.
    qzv_PTZ_Speed speed = {&pt, &zoom};
    ONVIF_PTZ_Continuous_Move_Control(&cam, &info, &opts, &speed);
}

void sendAuxiliary(void)
{
    CAMERA_INFO cam = camera();
    qzv_ONVIF_Infos info = call("http://192.0.2.10/onvif/ptz_service");
    // The command has the ONVIF form of a prefixed name, a bar and the wanted state.
    ONVIF_PTZ_SendAuxiliaryComm(&cam, &info, "tt:Wiper|On");
}

// The first input byte picks the row (its index modulo the row count).
// The events wrappers: the subscription address they post to, and the
// reply records they fill.
char g_subscription[Addr_Size];

// Passes g_subscription as the place for the address of the new subscription. The buffer is shared
// with the rows below and keeps its content between inputs.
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
    // Writes a fixed address first, so this row does not depend on what an earlier input left in
    // the shared buffer. The other rows that post to a subscription do the same.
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

// The position in this table is the row number that corpus seeds carry in their first byte, so new
// rows go at the end: one inserted earlier would send the later seeds to other wrappers. With 97
// rows, byte 96 picks the last one, 97 wraps to row 0 and 200 gives row 6. A reply count in a
// row's comment is the number of separated replies its requests can take.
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
    filling<MEDIA_PROFILE_INFO, ONVIF_Media_GetProfile>,  // 10
    createProfile,                                        // 11 ONVIF_Media_CreateProfile
    [] { mediaText(ONVIF_Media_GetStreamUri); },          // 12
    [] { mediaText(ONVIF_Media_GetVideoSources); },       // 13
    plain<ONVIF_Media_GetVideoSourceConfigurations>,      // 14
    plain<ONVIF_Media_GetVideoEncoderConfigurations>,     // 15
    plain<ONVIF_Media_GetAudioSourceConfigurations>,      // 16
    plain<ONVIF_Media_GetAudioEncoderConfigurations>,     // 17
    plain<ONVIF_Media_GetVideoAnalyticsConfigurations>,   // 18
    plain<ONVIF_Media_GetVideoSourceConfiguration>,       // 19
    plain<ONVIF_Media_GetVideoSourceConfigurationOptions>,      // 20
    plain<ONVIF_Media_GetCompatibleVideoSourceConfigurations>,  // 21
    plain<ONVIF_Media_GetCompatibleAudioSourceConfigurations>,  // 22
    plain<ONVIF_Media_GetCompatibleAudioEncoderConfigurations>, // 23
    plain<ONVIF_Media_GetMetadataConfiguration>,         // 24
    plain<ONVIF_Media_GetMetadataConfigurations>,        // 25
    plain<ONVIF_Media_GetMetadataConfigurationOptions>,  // 26
    plain<ONVIF_Media_DeleteProfile>,                    // 27
    plain<ONVIF_Media_AddVideoSourceConfiguration>,      // 28
    plain<ONVIF_Media_RemoveVideoSourceConfiguration>,   // 29
    plain<ONVIF_Media_AddVideoEncoderConfiguration>,     // 30
    plain<ONVIF_Media_RemoveVideoEncoderConfiguration>,  // 31
    plain<ONVIF_Media_AddAudioSourceConfiguration>,      // 32
    plain<ONVIF_Media_RemoveAudioSourceConfiguration>,   // 33
    plain<ONVIF_Media_AddAudioEncoderConfiguration>,     // 34
    plain<ONVIF_Media_RemoveAudioEncoderConfiguration>,  // 35
    plain<ONVIF_Media_AddPTZConfig>,                     // 36
    plain<ONVIF_Media_RemovePTZConfig>,                  // 37
    plain<ONVIF_Media_StartMulticastStreaming>,          // 38
    plain<ONVIF_Media_StopMulticastStreaming>,           // 39
    plain<ONVIF_Media_SetVideoSourceConfiguration>,      // 40 (two replies)
    plain<ONVIF_Media_SetMetadataConfiguration>,         // 41 (two replies)
    filling<qzv_VideoEncoderConfigs, ONVIF_Media_GetVideoEncoderConfiguration>,                         // 42
    filling<qzv_VideoEncoderConfigurationOptions, ONVIF_Media_GetVideoEncoderConfigurationOptions>,     // 43
    setEncoder,  // 44 ONVIF_Media_SetVideoEncoderConfiguration (four replies)
    filling<qzv_AudioEncoderConfigs, ONVIF_Media_GetAudioEncoderConfiguration>,                         // 45
    filling<qzv_AudioEncoderConfigurationOptions, ONVIF_Media_GetAudioEncoderConfigurationOptions>,     // 46
    plain<ONVIF_PTZ_GetConfigurations>,                                                                 // 47
    api<CAMERA_URI_INFO, nvc_api_media_get_streamuri>,                                        // 48 (six replies)
    api<CAMERA_URI_INFO_EXT, nvc_api_media_get_streamuri_ext>,                                // 49
    api<qzv_VideoInputStreamOptionsExt, nvc_api_media_get_videoencoderconfigurationoptions_ext>,  // 50
    api<VIDEO_STREAM_MSG_ENC_EXT, nvc_api_media_get_videoencoderconfigs_ext>,                 // 51
    filling<qzv_VideoCollorConfigs, ONVIF_Imaging_GetColorConfigs>,  // 52 (two replies)
    filling<qzv_VideoCollorConfigs, ONVIF_Imaging_SetColorConfigs>,  // 53 (three replies)
    motion<ONVIF_Analytics_GetRules>,                                // 54
    motion<ONVIF_Analytics_GetAnalyticsModules>,                     // 55
    motion<ONVIF_Analytics_ModifyRules>,                             // 56
    motion<ONVIF_Analytics_ModifyAnalyticsModules>,                  // 57
    motionGrid,  // 58 nvc_api_analytics_set_motion_grid (six replies)
    api<qzv_VideoCollorConfigs, nvc_api_imaging_get_colorConfigs>,  // 59 (four replies)
    filling<qzv_AUTO_DETECTION_INFO, ONVIF_Devmgmt_GetDeviceInformation>,  // 60
    filling<qzv_NetworkConfigs, ONVIF_Devmgmt_GetNetworkInterfaces>,  // 61
    prepared<qzv_NetworkConfigs, ONVIF_Devmgmt_SetNetworkInterfaces, staticAddress>,  // 62
    filling<qzv_NetworkConfigs, ONVIF_Devmgmt_GetDefaultGateway>,  // 63
    filling<qzv_NetworkConfigs, ONVIF_Devmgmt_SetDefaultGateway>,  // 64
    filling<qzv_NetworkConfigs, ONVIF_Devmgmt_SetNetworkDefaultGateway>,  // 65
    filling<qzv_NetworkConfigs, ONVIF_Devmgmt_GetDNS>,  // 66
    prepared<qzv_NetworkConfigs, ONVIF_Devmgmt_SetDNS, staticAddress>,  // 67
    filling<qzv_NetworkConfigs, ONVIF_Devmgmt_GetHttpPort>,  // 68
    filling<qzv_NetworkConfigs, ONVIF_Devmgmt_GetHttpsPort>,  // 69
    filling<qzv_NetworkConfigs, ONVIF_Devmgmt_GetRtspPort>,  // 70
    filling<qzv_NetworkConfigs, ONVIF_Devmgmt_SetHttpPort>,  // 71
    filling<qzv_NetworkConfigs, ONVIF_Devmgmt_SetHttpsPort>,  // 72
    filling<qzv_NetworkConfigs, ONVIF_Devmgmt_SetRtspPort>,  // 73
    filling<qzv_NTP_Configs, ONVIF_Devmgmt_GetNTP>,  // 74
    filling<qzv_NTP_Configs, ONVIF_Devmgmt_SetNTP>,  // 75
    filling<qzv_Zero_Configuration, ONVIF_Devmgmt_GetZeroConfiguration>,  // 76
    filling<qzv_Zero_Configuration, ONVIF_Devmgmt_SetZeroConfiguration>,  // 77
    filling<qzv_IPAddressFilter_Info, ONVIF_Devmgmt_GetIPAddressFilter>,  // 78
    prepared<qzv_IPAddressFilter_Info, ONVIF_Devmgmt_SetIPAddressFilter, filterEntries>,  // 79
    prepared<qzv_IPAddressFilter_Info, ONVIF_Devmgmt_AddIPAddressFilter, filterEntries>,  // 80
    prepared<qzv_IPAddressFilter_Info, ONVIF_Devmgmt_RemoveIPAddressFilter, filterEntries>,  // 81
    filling<qzv_RelayOutput_Configs, ONVIF_Devmgmt_GetRelayOutputs>,  // 82
    filling<qzv_RelayOutput_Config, ONVIF_Devmgmt_SetRelayOutputSettings>,  // 83
    filling<qzv_RelayOutput_Config, ONVIF_Devmgmt_SetRelayOutputState>,  // 84
    filling<DEV_USER_INFOS, ONVIF_Devmgmt_GetUsers>,  // 85
    filling<DEV_USER_INFO, ONVIF_Devmgmt_CreateUsers>,  // 86
    filling<DEV_USER_INFO, ONVIF_Devmgmt_SetUser>,  // 87
    filling<DEV_USER_INFO, ONVIF_Devmgmt_DeleteUsers>,  // 88
    continuousMove,  // 89
    plain<ONVIF_PTZ_MoveStop>,  // 90
    plain<ONVIF_PTZ_GotoPreset>,  // 91
    filling<qzv_Preset_Info, ONVIF_PTZ_GetPresets>,  // 92
    filling<qzv_PTZConfigs, ONVIF_PTZ_SetPreset>,  // 93
    plain<ONVIF_PTZ_RemovePreset>,  // 94
    filling<PTZ_AUXILIARY_COMMS, ONVIF_PTZ_GetAuxiliaryComms>,  // 95
    sendAuxiliary,  // 96
};

}  // namespace

// The fuzz target's logging target and bus: nothing.
int __sendDbgLog(int, const char *, const char *, int, const char *, ...)
{
    return 0;
}

int common_vorxSendMessage(int, int, int dataLen, const void *)
{
    // Reports the whole length, as if the message had been sent completely.
    return dataLen;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The row byte is required, but nothing after it is: a one-byte input runs its row on empty
    // replies.
    if (size < 1)
        return 0;
    // Runs once per process, before the first row. The hook has to be in place before a wrapper
    // sets up a context, or that wrapper would try a real connection.
    static bool ready = [] {
        mm_init("fuzz_nvc_reply");  // the motion grid's cell block
        nvc_onvif_set_test_context_hook(bufferTransport);
        return true;
    }();
    (void)ready;
    // Reset for each input and before the row runs, since the row's first fakeOpen already takes a
    // reply from here.
    g_next = data + 1;
    g_left = size - 1;
    kWrappers[data[0] % (sizeof kWrappers / sizeof kWrappers[0])]();
    return 0;
}
