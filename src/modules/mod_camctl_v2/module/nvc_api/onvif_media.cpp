// Media service wrappers (trt): the profile table.
#include <cstring>

#include "brevantis.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "soapH.h"

namespace {

// ONVIF AudioEncoding -> the profile's AudioEncoding text; another value
// leaves the field as it was.
void storeAudioEncoding(char *field, size_t size, const char *encoding)
{
    static const char *const kNames[] = {"G711", "G726", "AAC"};
    for (const char *name : kNames)
        if (encoding && strcmp(encoding, name) == 0)
            nvc_copy_text(field, size, name);
}

void storeProfile(MEDIA_PROFILE_INFO *out, const struct tt__Profile *p)
{
    if (!p->token) {
        out->TokenStr[0] = 0;
        return;
    }
    nvc_copy_text(out->TokenStr, sizeof out->TokenStr, p->token);

    const struct tt__VideoEncoderConfiguration *venc = p->VideoEncoderConfiguration;
    out->VEncConfigFlg = venc && venc->token ? 1 : 0;
    if (out->VEncConfigFlg)
        nvc_copy_text(out->VEncConfigName, sizeof out->VEncConfigName, venc->token);

    // The audio encoder configuration is addressed by its token, as the
    // media API's options reader and the extended settings reader use it.
    const struct tt__AudioEncoderConfiguration *aenc = p->AudioEncoderConfiguration;
    out->AEncConfigFlg = aenc && aenc->token ? 1 : 0;
    if (out->AEncConfigFlg) {
        nvc_copy_text(out->AEncConfigName, sizeof out->AEncConfigName, aenc->token);
        storeAudioEncoding(out->AudioEncoding, sizeof out->AudioEncoding, aenc->Encoding);
    }

    const struct tt__PTZConfiguration *ptz = p->PTZConfiguration;
    int ptzWhole = ptz && ptz->token && ptz->Name && ptz->NodeToken;
    out->PTZConfigFlg = out->PTZNodeTokenStrFlg = ptzWhole;
    if (ptzWhole) {
        nvc_copy_text(out->PTZTokenStr, sizeof out->PTZTokenStr, ptz->token);
        nvc_copy_text(out->PTZConfigName, sizeof out->PTZConfigName, ptz->Name);
        nvc_copy_text(out->PTZNodeTokenStr, sizeof out->PTZNodeTokenStr, ptz->NodeToken);
    }

    const struct tt__VideoAnalyticsConfiguration *va = p->VideoAnalyticsConfiguration;
    out->VAnalyticsConfigFlg = va && va->Name ? 1 : 0;
    if (out->VAnalyticsConfigFlg) {
        nvc_copy_text(out->VAnalyticsConfigName, sizeof out->VAnalyticsConfigName, va->Name);
        nvc_copy_text(out->VAnalyticsConfigToken, sizeof out->VAnalyticsConfigToken, va->token);
    }

    const struct tt__MetadataConfiguration *md = p->MetadataConfiguration;
    if (md && md->Name)
        nvc_copy_text(out->MetadataConfigName, sizeof out->MetadataConfigName, md->Name);
}

}  // namespace

int ONVIF_Media_GetProfiles(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, MEDIA_PROFILES_INFO *pProfilesInfo)
{
    if (!pCamInfo || !pOnvifInfo || !pProfilesInfo)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _trt__GetProfiles req;
    struct _trt__GetProfilesResponse resp;
    if (call.soap) {
        soap_default__trt__GetProfiles(call.soap, &req);
        soap_default__trt__GetProfilesResponse(call.soap, &resp);
    }
    if (call.prepare(pCamInfo, pOnvifInfo->cServicePath) ||
        soap_call___trt__GetProfiles(call.soap, call.endpoint(), NULL, &req, &resp)) {
        dbgmsg("%s", call.fault());
        return -2;
    }
    int n = resp.Profiles ? resp.__sizeProfiles : 0;
    if (n < 0)
        n = 0;
    if (n > MAX_MEDIA_PROFILES)
        n = MAX_MEDIA_PROFILES;
    pProfilesInfo->SizeNum = n;
    for (int i = 0; i < n; i++)
        storeProfile(&pProfilesInfo->Profile[i], &resp.Profiles[i]);
    return 0;
}
