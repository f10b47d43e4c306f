// The imaging and analytics API: the colour settings as percentages, and
// the motion area of an ONVIF cell-motion detector (the recorder's
// rectangle on its 20 x 10 grid, sent as the camera's cell bitmask) with
// its sensitivity.
#include <cstring>

#include "brevantis.h"
#include "nvc_api.h"
#include "nvc_api_call.h"
#include "nvc_imaging_cells.h"
#include "nvc_onvif.h"
#include "nvc_text.h"

namespace {

// The imaging requests' start: the lookup, the first video source's token
// on the media service, then the imaging service. 0, -1 lookup, -2 source.
int beginImaging(CAMERA_INFO *cam, ONVIF_SERVICE_URL_INFO *urls, qzv_ONVIF_Infos *info)
{
    if (nvc_api_begin(cam, 0, &ONVIF_SERVICE_URL_INFO::MediaXAddr, urls, info))
        return -1;
    if (ONVIF_Media_GetVideoSources(cam, info, info->cVSourceToken))
        return -2;
    nvc_api_use_service(info, urls->ImagingXAddr);
    return 0;
}

// A colour call: the imaging start, then the wrapper; its failure is
// failCode.
int colourCall(CAMERA_INFO *cam, qzv_VideoCollorConfigs *colour,
               int (*wrapper)(CAMERA_INFO *, qzv_ONVIF_Infos *, qzv_VideoCollorConfigs *), int failCode)
{
    qzv_ONVIF_Infos info;
    ONVIF_SERVICE_URL_INFO urls;
    if (!cam || !colour)
        return -1;
    int ret = beginImaging(cam, &urls, &info);
    if (ret)
        return ret;
    return wrapper(cam, &info, colour) ? failCode : 0;
}

// The sensitivity reader's first steps: the media lookup (category 5), the
// first analytics configuration's token, the analytics lookup (category
// 1). 0, -1, -2, -3.
int beginAnalytics(CAMERA_INFO *cam, ONVIF_SERVICE_URL_INFO *urls, qzv_ONVIF_Infos *info)
{
    if (nvc_api_begin(cam, 5, &ONVIF_SERVICE_URL_INFO::MediaXAddr, urls, info))
        return -1;
    if (ONVIF_Media_GetVideoAnalyticsConfigurations(cam, info))
        return -2;
    if (ONVIF_Devmgmt_GetCapabilities(cam, 1, urls))
        return -3;
    nvc_api_use_service(info, urls->AnalyticsXAddr);
    return 0;
}

// The module's Sensitivity of a level: ten per level, 0 to 100 (a level
// from the bus may be any number).
int sensitivityOf(int level)
{
    long long s = (long long)level * 10;
    return s > 100 ? 100 : s < 0 ? 0 : (int)s;
}

}  // namespace

// ---- Colour settings ----

int nvc_api_imaging_get_colorConfigs(CAMERA_INFO *pCamInfo, qzv_VideoCollorConfigs *pVideoCollorConfigs)
{
    return colourCall(pCamInfo, pVideoCollorConfigs, ONVIF_Imaging_GetColorConfigs, -5);
}

int nvc_api_imaging_set_colorConfigs(CAMERA_INFO *pCamInfo, qzv_VideoCollorConfigs *pVideoCollorConfigs)
{
    return colourCall(pCamInfo, pVideoCollorConfigs, ONVIF_Imaging_SetColorConfigs, -3);
}

// ---- Cell motion ----

int nvc_api_analytics_set_motion_grid(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam)
{
    if (!pCamInfo || !pMotionParam)
        return -1;
    qzv_ONVIF_Infos info;
    ONVIF_SERVICE_URL_INFO urls;
    if (nvc_api_begin(pCamInfo, 0, &ONVIF_SERVICE_URL_INFO::MediaXAddr, &urls, &info))
        return -1;
    MEDIA_PROFILES_INFO profiles;
    memset(&profiles, 0, sizeof profiles);
    if (ONVIF_Media_GetProfiles(pCamInfo, &info, &profiles))
        return -2;
    const MEDIA_PROFILE_INFO *first = &profiles.Profile[0];
    if (profiles.SizeNum < 1 || !first->VAnalyticsConfigFlg)
        return -3;
    nvc_api_use_service(&info, urls.AnalyticsXAddr);
    nvc_field_text(info.cCfgToken, sizeof info.cCfgToken, first->VAnalyticsConfigToken,
                   sizeof first->VAnalyticsConfigToken);

    qzv_MotionSetting setting;
    memset(&setting, 0, sizeof setting);
    if (ONVIF_Analytics_GetRules(pCamInfo, &info, &setting))
        return -4;
    if (ONVIF_Analytics_GetAnalyticsModules(pCamInfo, &info, &setting))
        return -6;
    // The camera's layout bounds the grid: checked before anything is sent.
    qzv_MotionGrid *grid = &setting.tMotionGrid;
    if (nvc_motion_active_cells(grid->iColumns, grid->iRows, pMotionParam, (char *)grid->cActiveCells,
                                sizeof grid->cActiveCells))
        return -7;
    if (ONVIF_Analytics_ModifyRules(pCamInfo, &info, &setting))
        return -5;
    setting.iSensitivity = sensitivityOf(pMotionParam->iSensitivityLevel);
    // A failure here leaves the new rule in place.
    if (ONVIF_Analytics_ModifyAnalyticsModules(pCamInfo, &info, &setting))
        return -8;
    return 0;
}

int nvc_api_analytics_get_motion_sensitivity(CAMERA_INFO *pCamInfo, qzv_MotionProfile *out_motionProfile)
{
    qzv_ONVIF_Infos info;
    ONVIF_SERVICE_URL_INFO urls;
    if (!pCamInfo || !out_motionProfile)
        return -1;
    int ret = beginAnalytics(pCamInfo, &urls, &info);
    if (ret)
        return ret;
    // The first entry only; iProfileSize is not written.
    return ONVIF_Analytics_GetAnalyticsModules(pCamInfo, &info, &out_motionProfile->tMotionSetting[0]) ? -4 : 0;
}

int nvc_api_analytics_get_motion_grid(CAMERA_INFO *pCamInfo, qzv_MotionProfile *out_motionProfile)
{
    // A stub: it finds the camera's analytics service as the sensitivity
    // reader does and reads nothing more; no caller needs the grid back.
    qzv_ONVIF_Infos info;
    ONVIF_SERVICE_URL_INFO urls;
    if (!pCamInfo || !out_motionProfile)
        return -1;
    return beginAnalytics(pCamInfo, &urls, &info);
}

int nvc_api_analytics_set_motion_Sensitivity(CAMERA_INFO *pCamInfo, qzv_MotionProfile *in_motionProfile)
{
    // A stub: the sensitivity is written with the motion area
    // (nvc_api_analytics_set_motion_grid); nothing is sent here.
    (void)pCamInfo;
    (void)in_motionProfile;
    return 0;
}
