// The ONVIF part of the PTZ family of the camera-control API: continuous
// moves and stop on a camera prepared by nvc_api_onvif_init (no lookup),
// and the presets, each after a service lookup and a profile read.
#include <cstring>

#include "brevantis.h"
#include "nvc_api.h"
#include "nvc_onvif.h"
#include "nvc_text.h"

namespace {

// A zeroed call record for profile 1 on the PTZ address the record holds.
void ptzCallRecord(const ONVIF_SERVICE_URL_INFO *urls, const MEDIA_PROFILES_INFO *profiles, qzv_ONVIF_Infos *info)
{
    memset(info, 0, sizeof *info);
    nvc_field_text(info->cServicePath, sizeof info->cServicePath, urls->PTZXAddr, sizeof urls->PTZXAddr);
    const MEDIA_PROFILE_INFO *first = &profiles->Profile[0];
    nvc_field_text(info->cProfileToken, sizeof info->cProfileToken, first->TokenStr, sizeof first->TokenStr);
}

int move(CAMERA_SETTING_INFO *s)
{
    if (!s)
        return -4;
    return nvc_api_ptz_move_control(&s->CamInfo, &s->GetCapabilities, &s->GetProfiles, &s->PTZCfgOpts, &s->PtzCfg);
}

// Service lookup (-1) and profile read (-2), both into zeroed records.
int readProfiles(CAMERA_INFO *cam, ONVIF_SERVICE_URL_INFO *urls, MEDIA_PROFILES_INFO *profiles)
{
    memset(urls, 0, sizeof *urls);
    memset(profiles, 0, sizeof *profiles);
    if (ONVIF_Devmgmt_GetCapabilities(cam, 0, urls) != 0)
        return -1;
    qzv_ONVIF_Infos info;
    memset(&info, 0, sizeof info);
    nvc_field_text(info.cServicePath, sizeof info.cServicePath, urls->MediaXAddr, sizeof urls->MediaXAddr);
    return ONVIF_Media_GetProfiles(cam, &info, profiles) != 0 ? -2 : 0;
}

enum PresetOp { kGoto, kGet, kSet, kRemove };

// Service lookup, profile read, profile 1's PTZ configuration, then the
// preset request. -1 lookup, -2 profiles, -3 no PTZ configuration, -4 get
// or set failed, -5 go-to or remove failed.
int presetCall(CAMERA_INFO *cam, PresetOp op, qzv_PTZConfigs *cfg, qzv_Preset_Info *presets)
{
    ONVIF_SERVICE_URL_INFO urls;
    MEDIA_PROFILES_INFO profiles;
    if (int ret = readProfiles(cam, &urls, &profiles))
        return ret;
    if (!profiles.Profile[0].PTZConfigFlg)
        return -3;
    qzv_ONVIF_Infos info;
    ptzCallRecord(&urls, &profiles, &info);
    switch (op) {
    case kGoto:
        nvc_field_text(info.cPresetToken, sizeof info.cPresetToken, cfg->cPresetToken, sizeof cfg->cPresetToken);
        return ONVIF_PTZ_GotoPreset(cam, &info) != 0 ? -5 : 0;
    case kRemove:
        nvc_field_text(info.cPresetToken, sizeof info.cPresetToken, cfg->cPresetToken, sizeof cfg->cPresetToken);
        return ONVIF_PTZ_RemovePreset(cam, &info) != 0 ? -5 : 0;
    case kSet:
        nvc_field_text(info.cPresetName, sizeof info.cPresetName, cfg->cPresetName, sizeof cfg->cPresetName);
        return ONVIF_PTZ_SetPreset(cam, &info, cfg) != 0 ? -4 : 0;
    case kGet:
        return ONVIF_PTZ_GetPresets(cam, &info, presets) != 0 ? -4 : 0;
    }
    return -4;
}

}  // namespace

int nvc_api_ptz_move_control(CAMERA_INFO *pCamInfo, ONVIF_SERVICE_URL_INFO *pGetCapabilities,
                             MEDIA_PROFILES_INFO *pGetProfiles, ONVIF_PTZ_CFG_OPTS *PTZCfgOpts,
                             qzv_PTZConfigs *pPtzCfg)
{
    if (!pCamInfo || !pGetCapabilities || !pGetProfiles || !PTZCfgOpts || !pPtzCfg)
        return -4;
    qzv_ONVIF_Infos info;
    ptzCallRecord(pGetCapabilities, pGetProfiles, &info);
    return ONVIF_PTZ_Continuous_Move_Control(pCamInfo, &info, PTZCfgOpts, &pPtzCfg->ptzSpeed) != 0 ? -4 : 0;
}

int nvc_api_ptz_moveup(CAMERA_SETTING_INFO *pCamSetInfo)
{
    return move(pCamSetInfo);
}

int nvc_api_ptz_movedown(CAMERA_SETTING_INFO *pCamSetInfo)
{
    return move(pCamSetInfo);
}

int nvc_api_ptz_moveright(CAMERA_SETTING_INFO *pCamSetInfo)
{
    return move(pCamSetInfo);
}

int nvc_api_ptz_moveleft(CAMERA_SETTING_INFO *pCamSetInfo)
{
    return move(pCamSetInfo);
}

int nvc_api_ptz_moverightup(CAMERA_SETTING_INFO *pCamSetInfo)
{
    return move(pCamSetInfo);
}

int nvc_api_ptz_moveleftup(CAMERA_SETTING_INFO *pCamSetInfo)
{
    return move(pCamSetInfo);
}

int nvc_api_ptz_moverightdown(CAMERA_SETTING_INFO *pCamSetInfo)
{
    return move(pCamSetInfo);
}

int nvc_api_ptz_moveleftdown(CAMERA_SETTING_INFO *pCamSetInfo)
{
    return move(pCamSetInfo);
}

int nvc_api_ptz_zoomin(CAMERA_SETTING_INFO *pCamSetInfo)
{
    return move(pCamSetInfo);
}

int nvc_api_ptz_zoomout(CAMERA_SETTING_INFO *pCamSetInfo)
{
    return move(pCamSetInfo);
}

int nvc_api_ptz_movestop(CAMERA_SETTING_INFO *pCamSetInfo)
{
    if (!pCamSetInfo)
        return -4;
    qzv_ONVIF_Infos info;
    ptzCallRecord(&pCamSetInfo->GetCapabilities, &pCamSetInfo->GetProfiles, &info);
    return ONVIF_PTZ_MoveStop(&pCamSetInfo->CamInfo, &info) != 0 ? -4 : 0;
}

int nvc_api_ptz_gotopreset(CAMERA_INFO *pCamInfo, qzv_PTZConfigs *pPtzCfg)
{
    if (!pCamInfo || !pPtzCfg)
        return -1;
    return presetCall(pCamInfo, kGoto, pPtzCfg, NULL);
}

int nvc_api_ptz_getpreset(CAMERA_INFO *pCamInfo, qzv_Preset_Info *presetInfo)
{
    if (!pCamInfo || !presetInfo)
        return -1;
    return presetCall(pCamInfo, kGet, NULL, presetInfo);
}

int nvc_api_ptz_setpreset(CAMERA_INFO *pCamInfo, qzv_PTZConfigs *pPtzCfg)
{
    if (!pCamInfo || !pPtzCfg)
        return -1;
    return presetCall(pCamInfo, kSet, pPtzCfg, NULL);
}

int nvc_api_ptz_removepreset(CAMERA_INFO *pCamInfo, qzv_PTZConfigs *pPtzCfg)
{
    if (!pCamInfo || !pPtzCfg)
        return -1;
    return presetCall(pCamInfo, kRemove, pPtzCfg, NULL);
}

// Looks the services up and reads the profiles, as a home request would
// need, and sends no home request: no caller drives the home position.
int nvc_api_ptz_movehome(CAMERA_INFO *pCamInfo)
{
    if (!pCamInfo)
        return -1;
    ONVIF_SERVICE_URL_INFO urls;
    MEDIA_PROFILES_INFO profiles;
    return readProfiles(pCamInfo, &urls, &profiles);
}

int nvc_api_ptz_get_configurationoptions(CAMERA_INFO *)
{
    return 0;
}

int nvc_api_ptz_autopan(CAMERA_INFO *, qzv_PTZConfigs *)
{
    return 0;
}

int nvc_api_ptz_getpresettours(CAMERA_INFO *)
{
    return 0;
}
