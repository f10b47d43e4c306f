// What the ONVIF wrapper sources share beyond the call helper
// (onvif_call.h): one exchange in a call context with its failure logged
// under the wrapper's name, a request of the call record's tokens, and the
// codec names of the encoder records.
#pragma once

#include "brevantis.h"
#include "onvif_call.h"

struct soap;

// A generated client call: soap_call___<prefix>__<Operation>.
template <typename Req, typename Resp>
using NvcSoapCall = int (*)(struct soap *, const char *, const char *, Req *, Resp *);

// Sends req in call's context to endpoint (prepare() first: the address
// check and a fresh UsernameToken) and decodes the reply into resp. A
// failure logs the fault text at level 4 under func, the wrapper's name,
// and returns -1; success 0.
template <typename Req, typename Resp>
int nvc_onvif_exchange(NvcOnvifCall &call, const char *func, const CAMERA_INFO *cam, const char *endpoint,
                       NvcSoapCall<Req, Resp> send, Req *req, Resp *resp)
{
    if (call.prepare(cam, endpoint) == 0 && send(call.soap, call.endpoint(), NULL, req, resp) == 0)
        return 0;
    __sendDbgLog(LOG_LEVEL_DBG, __FILE__, func, __LINE__, "%s", call.fault());
    return -1;
}

// A template argument that takes no part in deduction.
template <typename T>
struct NvcPlain {
    typedef T type;
};

// One request that names the call record's profile and/or configuration
// token (a null member: not in this request), sent to cServicePath; resp
// holds the reply. 0, -1 cam or info missing (nothing sent), -2 the
// exchange failed (logged under func).
template <typename Req, typename Resp>
int nvc_onvif_token_request(NvcOnvifCall &call, const char *func, const CAMERA_INFO *cam,
                            const qzv_ONVIF_Infos *info, NvcSoapCall<Req, Resp> send,
                            typename NvcPlain<char *Req::*>::type profile,
                            typename NvcPlain<char *Req::*>::type config, Resp *resp)
{
    if (!cam || !info)
        return -1;
    Req req;
    if (profile)
        req.*profile = call.text(info->cProfileToken, sizeof info->cProfileToken);
    if (config)
        req.*config = call.text(info->cCfgToken, sizeof info->cCfgToken);
    return nvc_onvif_exchange(call, func, cam, info->cServicePath, send, &req, resp) ? -2 : 0;
}

// ONVIF VideoEncoding text (JPEG, MPEG4, H264) -> qzv_VideoEncoding, -1 for
// another text; and back (NULL for a value outside the enumeration).
int nvc_onvif_video_encoding(const char *onvif);
const char *nvc_onvif_video_encoding_name(int encoding);

// ONVIF AudioEncoding text (G711, G726, AAC) -> qzv_AudioEncoding (the same
// numbers), -1 for another text; and back.
int nvc_onvif_audio_encoding(const char *onvif);
const char *nvc_onvif_audio_encoding_name(int encoding);
