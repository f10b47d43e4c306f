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

// The first input byte picks the row (its index modulo the row count).
void (*const kWrappers[])(void) = {
    capabilities,  // 0 ONVIF_Devmgmt_GetCapabilities
    profiles,      // 1 ONVIF_Media_GetProfiles
    ptzOptions,    // 2 ONVIF_PTZ_GetConfigurationOptions
};

}  // namespace

// The fuzz target's logging target: nothing.
int __sendDbgLog(int, const char *, const char *, int, const char *, ...)
{
    return 0;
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
