// Camera start-up: nvc_api_onvif_init fills a camera's ONVIF state for the
// PTZ moves.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "cred_mask.h"
#include "nvc_api.h"
#include "nvc_onvif.h"
#include "nvc_text.h"

// Queries one camera in up to three steps and keeps the replies in the caller's
// CAMERA_SETTING_INFO, from which the move calls later build their requests. Capabilities supply
// the service addresses, and the first media profile supplies the tokens for the PTZ options
// request, so the order is fixed. A missing media or PTZ address skips that step without an error;
// a failing step returns -1, -2 or -3.
int nvc_api_onvif_init(CAMERA_INFO *pCamInfo, CAMERA_SETTING_INFO *pCamSetInfo)
{
    infomsg("22222 [nvc_api_onvif_init]:%d\n", __LINE__);
    if (!pCamInfo || !pCamSetInfo)
        return -1;
    // Cleared before the lookup, because without a media address nothing else fills the table and
    // the PTZ step below still reads Profile[0], then with empty tokens.
    memset(&pCamSetInfo->GetProfiles, 0, sizeof pCamSetInfo->GetProfiles);

    int ret = ONVIF_Devmgmt_GetCapabilities(pCamInfo, 0, &pCamSetInfo->GetCapabilities);
    if (ret != 0) {
        infomsg("22222 [nvc_api_onvif_init] GetCapabilities fail:%d\n", ret);
        return -1;
    }
    qzv_ONVIF_Infos info;
    const ONVIF_SERVICE_URL_INFO *urls = &pCamSetInfo->GetCapabilities;
    if (urls->MediaXAddr[0]) {
        memset(&info, 0, sizeof info);
        memcpy(info.cServicePath, urls->MediaXAddr, sizeof info.cServicePath);
        ret = ONVIF_Media_GetProfiles(pCamInfo, &info, &pCamSetInfo->GetProfiles);
        if (ret != 0) {
            infomsg("22222 [nvc_api_onvif_init] GetProfiles fail:%d\n", ret);
            return -2;
        }
    }
    // A camera without a PTZ service counts as initialised; PTZCfgOpts is left untouched.
    if (!urls->PTZXAddr[0])
        return 0;

    infomsg("22222 [nvc_api_onvif_init]:%d\n", __LINE__);
    // Service addresses may carry user:password: printed masked.
    char shown[Addr_Size];
    zur_mask_url(urls->PTZXAddr, shown, sizeof shown);
    const MEDIA_PROFILE_INFO *first = &pCamSetInfo->GetProfiles.Profile[0];
    printf("pCamSetInfo->GetCapabilities.PTZXAddr:%s\n", shown);
    printf("m_ProfilesInfo->Profile[0].PTZTokenStr:%s\n", first->PTZTokenStr);
    // The record is reused: this drops the media address, or gives it its first contents when the
    // media step was skipped.
    memset(&info, 0, sizeof info);
    memcpy(info.cServicePath, urls->PTZXAddr, sizeof info.cServicePath);
    nvc_field_text(info.cProfileToken, sizeof info.cProfileToken, first->TokenStr, sizeof first->TokenStr);
    nvc_field_text(info.cCfgToken, sizeof info.cCfgToken, first->PTZTokenStr, sizeof first->PTZTokenStr);
    memset(&pCamSetInfo->PTZCfgOpts, 0, sizeof pCamSetInfo->PTZCfgOpts);
    errmsg("PTZ Service:%s Profile:%s Config:%s\n", shown, info.cProfileToken, info.cCfgToken);

    ret = ONVIF_PTZ_GetConfigurationOptions(pCamInfo, &info, &pCamSetInfo->PTZCfgOpts);
    if (ret != 0) {
        infomsg("22222 [nvc_api_onvif_init]:%d\n", __LINE__);
        return -3;
    }
    return 0;
}
