// The call helper every ONVIF wrapper is built on: one SOAP call context
// per wrapper call, destroyed on every path when the helper goes out of
// scope.
//
// A wrapper reads:
//
//     if (!pCamInfo || !pOnvifInfo || !pOut)
//         return -1;                                 // nothing sent
//     NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
//     struct _trt__GetProfiles req;
//     struct _trt__GetProfilesResponse resp;
//     soap_default__trt__GetProfiles(call.soap, &req);
//     soap_default__trt__GetProfilesResponse(call.soap, &resp);
//     if (call.prepare(pCamInfo, pOnvifInfo->cServicePath) ||
//         soap_call___trt__GetProfiles(call.soap, call.endpoint(), NULL, &req, &resp)) {
//         dbgmsg("%s", call.fault());                // under the wrapper's name
//         return -2;
//     }
//     ... copy the reply into the caller's record ...
//     return 0;
//
// A wrapper with several requests calls prepare() again before each, which
// adds a fresh UsernameToken.
#pragma once

#include <cstddef>

#include "gsoap_qzv_conf.h"
#include "nvc_api_type.h"
#include "nvc_text.h"

struct soap;

class NvcOnvifCall {
public:
    // timeoutSec: ONVIF_CMD_TIMEOUT, or ONVIF_PTZ_TIMEOUT for the PTZ options,
    // moves and stop. The test override (nvc_onvif_set_test_timeout_ms)
    // replaces both when set.
    explicit NvcOnvifCall(int timeoutSec);
    ~NvcOnvifCall();
    NvcOnvifCall(const NvcOnvifCall &) = delete;
    NvcOnvifCall &operator=(const NvcOnvifCall &) = delete;

    // Readies the context for one request to endpoint: checks the address
    // (http or https, at most 255 characters), sets up TLS for https, and
    // adds a fresh WS-Security UsernameToken with the camera's credentials.
    // 0, or -1 with the context's fault set.
    int prepare(const CAMERA_INFO *cam, const char *endpoint);
    // The endpoint prepare() checked (copied into the context).
    const char *endpoint() const { return endpoint_; }
    // The context's fault text with any credentials in it masked.
    const char *fault();
    // fault() with every copy of secret (a record's field of at most width
    // characters, such as the password of an account being set) masked too:
    // a camera may echo what it was sent.
    const char *fault(const char *secret, size_t width);
    // A copy in the context's storage of a record's text field that may fill
    // its width without a NUL (a token or name sent whole, at most width
    // characters); NULL without a context.
    char *text(const char *field, size_t width);

    struct soap *soap;  // NULL when no context could be created

private:
    const char *endpoint_;
    bool tls_;
    char fault_[512];
};

// The number of entries of a reply list copied into a table of max entries.
inline int nvc_list_size(int n, int max)
{
    return n < 0 ? 0 : n > max ? max : n;
}

// An xs:duration (milliseconds) in an int field of milliseconds, bounded.
inline int nvc_duration_ms(long long ms)
{
    return ms > 0x7fffffffLL ? 0x7fffffff : ms < -0x7fffffffLL - 1 ? -0x7fffffff - 1 : (int)ms;
}

// Caps the time-outs of every call context this thread makes while the
// object lives (0: no cap): a caller that must stay responsive (the PTZ
// commands on the bus thread) runs the service lookup and profile read it
// needs with the PTZ time-outs, while other threads keep their own values.
class NvcOnvifTimeoutCap {
public:
    explicit NvcOnvifTimeoutCap(int maxSec);
    ~NvcOnvifTimeoutCap();
    NvcOnvifTimeoutCap(const NvcOnvifTimeoutCap &) = delete;
    NvcOnvifTimeoutCap &operator=(const NvcOnvifTimeoutCap &) = delete;

private:
    int previous_;
};

// Once per process, before the first call context and before threads: the
// TLS library. NvcOnvifCall also calls it (once) on first use.
void nvc_onvif_global_init(void);

// Test only: when ms > 0, every call context uses ms milliseconds for its
// connect, send and receive time-outs instead of the wrapper's; 0 restores
// the wrappers' own values.
void nvc_onvif_set_test_timeout_ms(int ms);

// Test only: a function called on every new call context before its first
// request (a fuzz target puts a buffer in place of the socket); NULL removes it.
void nvc_onvif_set_test_context_hook(void (*hook)(struct soap *soap));
