// The media and profile API: stream addresses, encoder options and
// settings, the audio encoder, configurations attached to and detached from
// new profiles, and the profile-1 operations. Every call looks the services
// up, reads what it needs and calls the media wrappers in order; the first
// failing step gives the call's code.
#include <cstring>

#include "brevantis.h"
#include "cred_mask.h"
#include "nvc_api.h"
#include "nvc_api_call.h"
#include "nvc_onvif.h"
#include "nvc_text.h"

namespace {

// Profile 2 is given this encoder configuration when it has none.
const char kProfile2Encoder[] = "VideoEncoder2";

typedef int (*Wrapper)(CAMERA_INFO *, qzv_ONVIF_Infos *);

// The records of one media API call: the call record, the service
// addresses and, where the call reads it, the profile table.
struct MediaCall {
    qzv_ONVIF_Infos info;
    ONVIF_SERVICE_URL_INFO urls;
    MEDIA_PROFILES_INFO profiles;
};

// The lookup with all services, on the media service: 0 or -1.
int beginMedia(CAMERA_INFO *cam, MediaCall *c)
{
    return nvc_api_begin(cam, 0, &ONVIF_SERVICE_URL_INFO::MediaXAddr, &c->urls, &c->info);
}

// The lookup and the profile table: 0, -1 lookup, -2 profiles.
int beginWithProfiles(CAMERA_INFO *cam, MediaCall *c)
{
    memset(&c->profiles, 0, sizeof c->profiles);
    if (beginMedia(cam, c))
        return -1;
    return ONVIF_Media_GetProfiles(cam, &c->info, &c->profiles) ? -2 : 0;
}

int cappedCount(const MEDIA_PROFILES_INFO &p, int cap)
{
    return p.SizeNum < cap ? p.SizeNum : cap;
}

// The start of the readers that leave the record as it was for a camera
// without profiles: the profile table, *n = the profiles read (at most cap,
// 0 for none), stored in *size when there are any. 0, -1 lookup, -2 profiles.
int beginReader(CAMERA_INFO *cam, MediaCall *c, int cap, int32_t *size, int *n)
{
    int ret = beginWithProfiles(cam, c);
    *n = ret ? 0 : cappedCount(c->profiles, cap);
    if (*n > 0)
        *size = *n;
    return ret;
}

// A stream address for a log line: any user:password in it masked.
const char *shownAddress(const char *uri, char (&shown)[Addr_Size])
{
    zur_mask_url(uri, shown, sizeof shown);
    return shown;
}

// The stream address of profile into out (256 bytes). A reply without an
// address counts as a failed request: an empty address would go out as
// the camera's stream.
int streamAddress(CAMERA_INFO *cam, qzv_ONVIF_Infos *info, const MEDIA_PROFILE_INFO *profile, char *out)
{
    nvc_api_use_profile(info, profile);
    out[0] = 0;
    return ONVIF_Media_GetStreamUri(cam, info, out) == 0 && out[0] ? 0 : -1;
}

// The options readers: the options of each of the first cap profiles that
// has a video (audio) encoder configuration into entries[i], the profile's
// token into names[i] when names is given; *size = the profiles examined.
// 0, -1 lookup, -2 profiles, -3 no profile has one or a read failed. The
// log lines go out under func, the API function.
template <typename Entry>
int readOptions(const char *func, CAMERA_INFO *cam, bool audio, int cap, int32_t *size, Entry *entries,
                char (*names)[MAX_TOKEN_LEN], int (*read)(CAMERA_INFO *, qzv_ONVIF_Infos *, Entry *))
{
    if (!cam)
        return -1;
    MediaCall c;
    int ret = beginWithProfiles(cam, &c);
    if (ret)
        return ret;
    int n = cappedCount(c.profiles, cap);
    if (size)
        *size = n;
    int done = 0;
    for (int i = 0; i < n; i++) {
        const MEDIA_PROFILE_INFO *p = &c.profiles.Profile[i];
        if (!(audio ? p->AEncConfigFlg : p->VEncConfigFlg))
            continue;
        __sendDbgLog(LOG_LEVEL_DBG, __FILE__, func, __LINE__, "TokenStr: %s\n", p->TokenStr);
        if (!audio)
            __sendDbgLog(LOG_LEVEL_DBG, __FILE__, func, __LINE__, "VEncConfigName: %s\n", p->VEncConfigName);
        nvc_api_use_profile(&c.info, p);
        // The profile table holds the configurations' tokens.
        nvc_copy_text(c.info.cCfgToken, sizeof c.info.cCfgToken, audio ? p->AEncConfigName : p->VEncConfigName);
        if (read(cam, &c.info, &entries[i]))
            return -3;
        if (names)
            nvc_copy_text(names[i], sizeof names[i], p->TokenStr);
        done++;
    }
    return done ? 0 : -3;
}

// Creates profile name with the camera's first configuration of a kind
// (first() puts its token into cCfgToken) attached.
int addConfiguration(CAMERA_INFO *cam, char *name, char *profileOut, Wrapper first, Wrapper attach)
{
    if (!cam || !name || !profileOut)
        return -1;
    MediaCall c;
    if (beginMedia(cam, &c))
        return -1;
    if (first(cam, &c.info))
        return -2;
    if (ONVIF_Media_CreateProfile(cam, &c.info, name, profileOut))
        return -3;
    nvc_copy_text(c.info.cProfileToken, sizeof c.info.cProfileToken, profileOut);
    return attach(cam, &c.info) ? -4 : 0;
}

// Detaches a kind from profile and deletes the profile.
int removeConfiguration(CAMERA_INFO *cam, char *profile, Wrapper detach)
{
    if (!cam || !profile)
        return -1;
    MediaCall c;
    if (beginMedia(cam, &c))
        return -1;
    nvc_copy_text(c.info.cProfileToken, sizeof c.info.cProfileToken, profile);
    if (detach(cam, &c.info))
        return -2;
    return ONVIF_Media_DeleteProfile(cam, &c.info) ? -3 : 0;
}

// An operation on profile 1: -1 lookup, -2 profiles, -3 the operation (or
// a camera without profiles, to which nothing is sent).
int onProfileOne(CAMERA_INFO *cam, Wrapper op)
{
    if (!cam)
        return -1;
    MediaCall c;
    int ret = beginWithProfiles(cam, &c);
    if (ret)
        return ret;
    if (c.profiles.SizeNum < 1)
        return -3;
    nvc_api_use_profile(&c.info, &c.profiles.Profile[0]);
    return op(cam, &c.info) ? -3 : 0;
}

}  // namespace

int nvc_api_begin(CAMERA_INFO *cam, int category, NvcServiceAddr ONVIF_SERVICE_URL_INFO::*service,
                  ONVIF_SERVICE_URL_INFO *urls, qzv_ONVIF_Infos *info)
{
    memset(info, 0, sizeof *info);
    memset(urls, 0, sizeof *urls);
    if (ONVIF_Devmgmt_GetCapabilities(cam, category, urls) != 0)
        return -1;
    nvc_api_use_service(info, urls->*service);
    return 0;
}

void nvc_api_use_service(qzv_ONVIF_Infos *info, const char *address)
{
    nvc_field_text(info->cServicePath, sizeof info->cServicePath, address, Addr_Size);
}

void nvc_api_use_profile(qzv_ONVIF_Infos *info, const MEDIA_PROFILE_INFO *profile)
{
    nvc_field_text(info->cProfileToken, sizeof info->cProfileToken, profile->TokenStr, sizeof profile->TokenStr);
}

// ---- Stream addresses and profiles ----

int nvc_api_media_get_streamuri(CAMERA_INFO *pCamInfo, CAMERA_URI_INFO *pCamURI)
{
    if (!pCamInfo || !pCamURI)
        return -1;
    MediaCall c;
    int n;
    int32_t size = pCamURI->iSize;  // the record is packed: no pointer into it
    int ret = beginReader(pCamInfo, &c, VIDEO_STREAM_NUM, &size, &n);
    pCamURI->iSize = size;
    if (ret || n == 0)
        return ret;

    if (c.profiles.SizeNum >= 2) {
        // A camera whose second profile has no encoder gets one, so that the
        // sub stream has an address.
        nvc_api_use_profile(&c.info, &c.profiles.Profile[1]);
        dbgmsg("m_onvifInfo.cProfileToken: %s\n", c.info.cProfileToken);
        MEDIA_PROFILE_INFO second;
        memset(&second, 0, sizeof second);
        if (ONVIF_Media_GetProfile(pCamInfo, &c.info, &second))
            return -4;
        dbgmsg("m_ProfileInfo.VEncConfigFlg: %d\n", second.VEncConfigFlg);
        if (!second.VEncConfigFlg) {
            nvc_copy_text(c.info.cCfgToken, sizeof c.info.cCfgToken, kProfile2Encoder);
            if (ONVIF_Media_AddVideoEncoderConfiguration(pCamInfo, &c.info))
                return -3;
        }
    }

    char ip[sizeof pCamInfo->ip + 1];
    nvc_field_text(ip, sizeof ip, pCamInfo->ip, sizeof pCamInfo->ip);
    for (int i = 0; i < n; i++) {
        char uri[Addr_Size], shown[Addr_Size];
        char *entry = pCamURI->CamURI[i].RTSP_URI;
        dbgmsg("TokenStr: %s\n", c.profiles.Profile[i].TokenStr);
        if (streamAddress(pCamInfo, &c.info, &c.profiles.Profile[i], uri) == 0) {
            copy_rtsp_url(entry, uri, ip);
            dbgmsg("RTSP_URI: %s\n", shownAddress(entry, shown));
        } else if (i == 0) {
            return -5;
        } else {
            pCamURI->CamURI[i] = pCamURI->CamURI[0];
        }
    }
    if (n == 1) {
        // A single-profile camera still gets a main and a sub address.
        pCamURI->iSize = 2;
        pCamURI->CamURI[1] = pCamURI->CamURI[0];
    }
    return 0;
}

int nvc_api_media_get_streamuri_ext(CAMERA_INFO *pCamInfo, CAMERA_URI_INFO_EXT *pCamURI)
{
    if (!pCamInfo || !pCamURI)
        return -1;
    MediaCall c;
    int n;
    int32_t size = pCamURI->iSize;  // the record is packed: no pointer into it
    int ret = beginReader(pCamInfo, &c, VIDEO_STREAM_NUM_EXT, &size, &n);
    pCamURI->iSize = size;
    if (ret || n == 0)
        return ret;
    for (int i = 0; i < n; i++) {
        char shown[Addr_Size];
        char *entry = pCamURI->CamURI[i].RTSP_URI;
        dbgmsg("TokenStr: %s\n", c.profiles.Profile[i].TokenStr);
        // The address as the camera reports it: no host rewrite.
        if (streamAddress(pCamInfo, &c.info, &c.profiles.Profile[i], entry) == 0) {
            dbgmsg("RTSP_URI: %s\n", shownAddress(entry, shown));
            nvc_copy_text(pCamURI->ProfileNames[i], sizeof pCamURI->ProfileNames[i], c.profiles.Profile[i].TokenStr);
        } else if (i == 0) {
            return -5;
        } else {
            pCamURI->CamURI[i] = pCamURI->CamURI[0];
            memcpy(pCamURI->ProfileNames[i], pCamURI->ProfileNames[0], sizeof pCamURI->ProfileNames[i]);
        }
    }
    if (n == 1) {
        pCamURI->iSize = 2;
        pCamURI->CamURI[1] = pCamURI->CamURI[0];
        memcpy(pCamURI->ProfileNames[1], pCamURI->ProfileNames[0], sizeof pCamURI->ProfileNames[1]);
    }
    return 0;
}

int nvc_api_media_get_profile(CAMERA_INFO *pCamInfo, char *pProfileToken)
{
    if (!pCamInfo || !pProfileToken)
        return -1;
    MediaCall c;
    if (beginMedia(pCamInfo, &c))
        return -1;
    nvc_copy_text(c.info.cProfileToken, sizeof c.info.cProfileToken, pProfileToken);
    MEDIA_PROFILE_INFO profile;
    memset(&profile, 0, sizeof profile);
    if (ONVIF_Media_GetProfile(pCamInfo, &c.info, &profile))
        return -1;
    nvc_copy_text(pProfileToken, MAX_TOKEN_LEN, profile.TokenStr);
    return 0;
}

int nvc_api_media_get_profiles(CAMERA_INFO *pCamInfo)
{
    MediaCall c;
    return pCamInfo && beginWithProfiles(pCamInfo, &c) == 0 ? 0 : -1;
}

// ---- Encoder options and settings ----

int nvc_api_media_get_videoencoderconfigurationoptions(CAMERA_INFO *pCamInfo,
                                                       qzv_VideoInputStreamOptions *pVStreamOption)
{
    if (!pVStreamOption)
        return -1;
    return readOptions(__func__, pCamInfo, false, VIDEO_STREAM_NUM, NULL, pVStreamOption->StreamOption, NULL,
                       ONVIF_Media_GetVideoEncoderConfigurationOptions);
}

int nvc_api_media_get_videoencoderconfigurationoptions_ext(CAMERA_INFO *pCamInfo,
                                                           qzv_VideoInputStreamOptionsExt *pVStreamOption)
{
    if (!pVStreamOption)
        return -1;
    int32_t size = pVStreamOption->iSize;  // the record is packed: no pointer into it
    int ret = readOptions(__func__, pCamInfo, false, VIDEO_STREAM_NUM_EXT, &size, pVStreamOption->StreamOption,
                          pVStreamOption->ProfileNames, ONVIF_Media_GetVideoEncoderConfigurationOptions);
    pVStreamOption->iSize = size;
    return ret;
}

int nvc_api_media_get_videoencoderconfigs(CAMERA_INFO *pCamInfo, int streamID,
                                          qzv_VideoEncoderConfigs *pVideoEncoderConfigs)
{
    if (!pCamInfo || !pVideoEncoderConfigs)
        return -1;
    MediaCall c;
    int ret = beginWithProfiles(pCamInfo, &c);
    if (ret)
        return ret;
    // streamID comes from the bus: a negative one is no profile either.
    if (streamID < 0 || streamID >= c.profiles.SizeNum)
        return -3;
    const MEDIA_PROFILE_INFO *p = &c.profiles.Profile[streamID];
    if (!p->VEncConfigFlg)
        return -4;
    nvc_copy_text(c.info.cCfgToken, sizeof c.info.cCfgToken, p->VEncConfigName);
    return ONVIF_Media_GetVideoEncoderConfiguration(pCamInfo, &c.info, pVideoEncoderConfigs) ? -5 : 0;
}

int nvc_api_media_get_videoencoderconfigs_ext(CAMERA_INFO *pCamInfo, VIDEO_STREAM_MSG_ENC_EXT *pConfigs)
{
    if (!pCamInfo || !pConfigs)
        return -1;
    MediaCall c;
    int n;
    int32_t size = pConfigs->iSize;  // the record is packed: no pointer into it
    int ret = beginReader(pCamInfo, &c, VIDEO_STREAM_NUM_EXT, &size, &n);
    pConfigs->iSize = size;
    if (ret || n == 0)
        return ret;
    for (int i = 0; i < n; i++) {
        const MEDIA_PROFILE_INFO *p = &c.profiles.Profile[i];
        if (!p->VEncConfigFlg)
            return -4;
        qzv_VideoEncoderConfigs cfg;
        memset(&cfg, 0, sizeof cfg);
        nvc_copy_text(c.info.cCfgToken, sizeof c.info.cCfgToken, p->VEncConfigName);
        if (ONVIF_Media_GetVideoEncoderConfiguration(pCamInfo, &c.info, &cfg))
            return -5;
        CODEC_MSG_ENC_EXT *e = &pConfigs->CodeEnc[i];
        // The 8-bit fields take the low byte.
        e->type = (uint8_t)cfg.Encoding;
        e->fps = (uint8_t)cfg.FrameRate;
        e->qlt = (uint8_t)cfg.Quality;
        e->resWidth = (uint32_t)cfg.Resolutions.iWidth;
        e->resHeight = (uint32_t)cfg.Resolutions.iHeight;
        e->bitrate = (uint32_t)cfg.Bitrate;
        e->govlength = (uint32_t)cfg.GovLength;
        nvc_copy_text(e->profilename, sizeof e->profilename, p->TokenStr);
        nvc_copy_text(e->VEncConfigName, sizeof e->VEncConfigName, p->VEncConfigName);
        nvc_copy_text(e->AEncConfigName, sizeof e->AEncConfigName, p->AEncConfigName);
        nvc_copy_text(e->PTZConfigName, sizeof e->PTZConfigName, p->PTZConfigName);
        nvc_copy_text(e->VAnalyticsConfigName, sizeof e->VAnalyticsConfigName, p->VAnalyticsConfigName);
        nvc_copy_text(e->AudioEncoding, sizeof e->AudioEncoding, p->AudioEncoding);
    }
    return 0;
}

int nvc_api_media_set_videoencoderconfigs(CAMERA_INFO *pCamInfo, int streamID,
                                          qzv_VideoEncoderConfigs *pVideoEncoderConfigs)
{
    MediaCall c;
    if (!pCamInfo || beginMedia(pCamInfo, &c))
        return -1;
    return ONVIF_Media_SetVideoEncoderConfiguration(pCamInfo, streamID, &c.info, pVideoEncoderConfigs) ? -2 : 0;
}

int nvc_api_media_get_audioencoderconfigurationoptions(CAMERA_INFO *pCamInfo,
                                                       qzv_AudioInputStreamOptions *pAStreamOption)
{
    if (!pAStreamOption)
        return -1;
    return readOptions(__func__, pCamInfo, true, VIDEO_STREAM_NUM, &pAStreamOption->iSize,
                       pAStreamOption->StreamOption, NULL, ONVIF_Media_GetAudioEncoderConfigurationOptions);
}

int nvc_api_media_get_audioencoderconfigs(CAMERA_INFO *pCamInfo, qzv_AudioEncoderConfigs *pAudioEncoderConfigs)
{
    if (!pCamInfo || !pAudioEncoderConfigs)
        return -1;
    MediaCall c;
    if (beginMedia(pCamInfo, &c))
        return -1;
    if (ONVIF_Media_GetAudioEncoderConfigurations(pCamInfo, &c.info))
        return -2;
    return ONVIF_Media_GetAudioEncoderConfiguration(pCamInfo, &c.info, pAudioEncoderConfigs) ? -3 : 0;
}

// ---- Configurations on new profiles ----

int nvc_api_media_add_videoSourceConfiguration(CAMERA_INFO *pCamInfo, char *pSettingName, char *pSettingProfileName)
{
    return addConfiguration(pCamInfo, pSettingName, pSettingProfileName, ONVIF_Media_GetVideoSourceConfigurations,
                            ONVIF_Media_AddVideoSourceConfiguration);
}

int nvc_api_media_add_videoEncoderConfiguration(CAMERA_INFO *pCamInfo, char *pSettingName, char *pSettingProfileName)
{
    return addConfiguration(pCamInfo, pSettingName, pSettingProfileName, ONVIF_Media_GetVideoEncoderConfigurations,
                            ONVIF_Media_AddVideoEncoderConfiguration);
}

int nvc_api_media_add_audioSourceConfiguration(CAMERA_INFO *pCamInfo, char *pSettingName, char *pSettingProfileName)
{
    return addConfiguration(pCamInfo, pSettingName, pSettingProfileName, ONVIF_Media_GetAudioSourceConfigurations,
                            ONVIF_Media_AddAudioSourceConfiguration);
}

int nvc_api_media_add_audioEncoderConfiguration(CAMERA_INFO *pCamInfo, char *pSettingName, char *pSettingProfileName)
{
    return addConfiguration(pCamInfo, pSettingName, pSettingProfileName, ONVIF_Media_GetAudioEncoderConfigurations,
                            ONVIF_Media_AddAudioEncoderConfiguration);
}

int nvc_api_media_add_ptz_config(CAMERA_INFO *pCamInfo, char *pSettingName, char *pSettingProfileName)
{
    if (!pCamInfo || !pSettingName || !pSettingProfileName)
        return -1;
    MediaCall c;
    if (beginMedia(pCamInfo, &c))
        return -1;
    if (ONVIF_Media_CreateProfile(pCamInfo, &c.info, pSettingName, pSettingProfileName))
        return -2;
    nvc_api_use_service(&c.info, c.urls.PTZXAddr);
    if (ONVIF_PTZ_GetConfigurations(pCamInfo, &c.info))
        return -3;
    nvc_api_use_service(&c.info, c.urls.MediaXAddr);
    nvc_copy_text(c.info.cProfileToken, sizeof c.info.cProfileToken, pSettingProfileName);
    return ONVIF_Media_AddPTZConfig(pCamInfo, &c.info) ? -4 : 0;
}

int nvc_api_media_remove_videoSourceConfiguration(CAMERA_INFO *pCamInfo, char *pSettingProfileName)
{
    return removeConfiguration(pCamInfo, pSettingProfileName, ONVIF_Media_RemoveVideoSourceConfiguration);
}

int nvc_api_media_remove_videoEncoderConfiguration(CAMERA_INFO *pCamInfo, char *pSettingProfileName)
{
    return removeConfiguration(pCamInfo, pSettingProfileName, ONVIF_Media_RemoveVideoEncoderConfiguration);
}

int nvc_api_media_remove_audioSourceConfiguration(CAMERA_INFO *pCamInfo, char *pSettingProfileName)
{
    return removeConfiguration(pCamInfo, pSettingProfileName, ONVIF_Media_RemoveAudioSourceConfiguration);
}

int nvc_api_media_remove_audioEncoderConfiguration(CAMERA_INFO *pCamInfo, char *pSettingProfileName)
{
    return removeConfiguration(pCamInfo, pSettingProfileName, ONVIF_Media_RemoveAudioEncoderConfiguration);
}

int nvc_api_media_remove_ptz_config(CAMERA_INFO *pCamInfo, char *pSettingProfileName)
{
    return removeConfiguration(pCamInfo, pSettingProfileName, ONVIF_Media_RemovePTZConfig);
}

// ---- Profile-1 operations (the replies are not kept) ----

int nvc_api_media_get_compatibleaudiosourceconfigurations(CAMERA_INFO *pCamInfo)
{
    return onProfileOne(pCamInfo, ONVIF_Media_GetCompatibleAudioSourceConfigurations);
}

int nvc_api_media_get_compatibleaudioencoderconfigurations(CAMERA_INFO *pCamInfo)
{
    return onProfileOne(pCamInfo, ONVIF_Media_GetCompatibleAudioEncoderConfigurations);
}

int nvc_api_media_startMulticastStreaming(CAMERA_INFO *pCamInfo)
{
    return onProfileOne(pCamInfo, ONVIF_Media_StartMulticastStreaming);
}

int nvc_api_media_stopMulticastStreaming(CAMERA_INFO *pCamInfo)
{
    return onProfileOne(pCamInfo, ONVIF_Media_StopMulticastStreaming);
}
