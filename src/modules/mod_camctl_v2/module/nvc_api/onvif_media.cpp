// Media service wrappers (trt): profiles, the stream address, video
// sources, the first configuration of a kind, queries, attaching and
// detaching configurations, multicast and the two write-backs. The encoder
// wrappers are in onvif_encoder.cpp.
#include <cstring>

#include "brevantis.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "onvif_wrapper.h"
#include "soapH.h"

namespace {

// ONVIF AudioEncoding -> the profile's AudioEncoding text; another value
// leaves the field as it was.
void storeAudioEncoding(char *field, size_t size, const char *encoding)
{
    // The text is first mapped to a code and then to the name used in the profile, so different
    // steps decide what is recognised and how it is written.
    const char *name = nvc_onvif_audio_encoding_name(nvc_onvif_audio_encoding(encoding));
    if (name)
        nvc_copy_text(field, size, name);
}

// Fills one row of the profile table. The flags are rewritten for each profile that has a token,
// but the texts behind a cleared flag keep what they held before, so a reader must test the flag
// first.
void storeProfile(MEDIA_PROFILE_INFO *out, const struct tt__Profile *p)
{
    // A profile without a token just empties TokenStr. The flags and other texts of the row stay
    // as they were, so TokenStr has to be checked before anything else in it.
    if (!p->token) {
        out->TokenStr[0] = 0;
        return;
    }
    nvc_copy_text(out->TokenStr, sizeof out->TokenStr, p->token);

    const struct tt__VideoEncoderConfiguration *venc = p->VideoEncoderConfiguration;
    // Despite the field's name, VEncConfigName receives the token here, and a configuration
    // without a token counts as absent.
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
    // All or nothing: a PTZ configuration that has a token and a Name but no NodeToken sets both
    // flags to 0 and copies none of the three texts.
    int ptzWhole = ptz && ptz->token && ptz->Name && ptz->NodeToken;
    out->PTZConfigFlg = out->PTZNodeTokenStrFlg = ptzWhole;
    if (ptzWhole) {
        nvc_copy_text(out->PTZTokenStr, sizeof out->PTZTokenStr, ptz->token);
        nvc_copy_text(out->PTZConfigName, sizeof out->PTZConfigName, ptz->Name);
        nvc_copy_text(out->PTZNodeTokenStr, sizeof out->PTZNodeTokenStr, ptz->NodeToken);
    }

    const struct tt__VideoAnalyticsConfiguration *va = p->VideoAnalyticsConfiguration;
    // The Name alone decides the flag, so the flag can be 1 while the configuration has no token.
    out->VAnalyticsConfigFlg = va && va->Name ? 1 : 0;
    if (out->VAnalyticsConfigFlg) {
        nvc_copy_text(out->VAnalyticsConfigName, sizeof out->VAnalyticsConfigName, va->Name);
        nvc_copy_text(out->VAnalyticsConfigToken, sizeof out->VAnalyticsConfigToken, va->token);
    }

    const struct tt__MetadataConfiguration *md = p->MetadataConfiguration;
    // No flag goes with this text; without a named metadata configuration the field keeps its
    // earlier content.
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
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath, soap_call___trt__GetProfiles, &req,
                           &resp))
        return -2;
    // The count is used only when the array is there, and a negative one is treated as no
    // profiles.
    int n = resp.Profiles ? resp.__sizeProfiles : 0;
    if (n < 0)
        n = 0;
    // The table has a fixed number of rows; profiles beyond it are dropped without a message.
    if (n > MAX_MEDIA_PROFILES)
        n = MAX_MEDIA_PROFILES;
    // SizeNum counts the rows written, including a row whose profile had no token and whose
    // TokenStr is therefore empty. Rows after it are not cleared.
    pProfilesInfo->SizeNum = n;
    for (int i = 0; i < n; i++)
        storeProfile(&pProfilesInfo->Profile[i], &resp.Profiles[i]);
    return 0;
}

namespace {

// A request that names the profile and/or the configuration of the call
// record (a null member: not in this request); the reply is not kept.
template <typename Req, typename Resp>
int tokenRequest(const char *func, CAMERA_INFO *cam, qzv_ONVIF_Infos *info, NvcSoapCall<Req, Resp> send,
                 typename NvcPlain<char *Req::*>::type profile, typename NvcPlain<char *Req::*>::type config)
{
    // Context and reply live just for this one exchange, so the caller learns nothing but the
    // return code. cam and info are passed on untested; refusing null ones is left to
    // nvc_onvif_token_request.
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    Resp resp;
    return nvc_onvif_token_request(call, func, cam, info, send, profile, config, &resp);
}

// An empty request whose reply lists configurations: the first one's token
// into cCfgToken; without one cCfgToken becomes empty, or stays as it was
// when keepWhenNone.
template <typename Req, typename Resp>
int firstConfiguration(const char *func, CAMERA_INFO *cam, qzv_ONVIF_Infos *info, NvcSoapCall<Req, Resp> send,
                       bool keepWhenNone)
{
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    Resp resp;
    // Both member pointers are null, so the request names no token. info is used further down
    // without a test of its own, which relies on this call failing when info is null.
    int ret = nvc_onvif_token_request(call, func, cam, info, send, NULL, NULL, &resp);
    if (ret)
        return ret;
    // Only the first configuration counts, however many the camera lists, and the size is checked
    // before element 0 is read.
    const char *token = resp.Configurations && resp.__sizeConfigurations > 0 ? resp.Configurations[0].token : NULL;
    // cCfgToken is also the field that later requests naming a configuration send, so this result
    // selects what they act on. When the list is empty, keepWhenNone true leaves the previous
    // token there, and false copies a null text, which empties it.
    if (token || !keepWhenNone)
        nvc_copy_text(info->cCfgToken, sizeof info->cCfgToken, token);
    return 0;
}

// The shapes of the token requests.
template <typename Req, typename Resp>
int profileOnly(const char *func, CAMERA_INFO *cam, qzv_ONVIF_Infos *info, NvcSoapCall<Req, Resp> send)
{
    // The member pointer tells the shared request code which field takes the profile token. A
    // request type without a ProfileToken member does not compile here, so a wrong pairing shows
    // up at build time.
    return tokenRequest(func, cam, info, send, &Req::ProfileToken, NULL);
}

// For requests that name a configuration but no profile; the null profile member keeps the profile
// token out of the request.
template <typename Req, typename Resp>
int configOnly(const char *func, CAMERA_INFO *cam, qzv_ONVIF_Infos *info, NvcSoapCall<Req, Resp> send)
{
    return tokenRequest(func, cam, info, send, NULL, &Req::ConfigurationToken);
}

// For requests that tie a configuration to a profile. Both tokens in the call record must be set
// beforehand, and they must suit the operation being sent.
template <typename Req, typename Resp>
int profileAndConfig(const char *func, CAMERA_INFO *cam, qzv_ONVIF_Infos *info, NvcSoapCall<Req, Resp> send)
{
    return tokenRequest(func, cam, info, send, &Req::ProfileToken, &Req::ConfigurationToken);
}

}  // namespace

// ---- Profiles, the stream address, video sources ----

int ONVIF_Media_GetProfile(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, MEDIA_PROFILE_INFO *pProfileInfo)
{
    // Only the output record is tested here; the camera and the call record are left to the token
    // request.
    if (!pProfileInfo)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _trt__GetProfileResponse resp;
    int ret = nvc_onvif_token_request(call, __func__, pCamInfo, pOnvifInfo, soap_call___trt__GetProfile,
                                      &_trt__GetProfile::ProfileToken, NULL, &resp);
    if (ret)
        return ret;
    const struct tt__Profile *p = resp.Profile;
    MEDIA_PROFILE_INFO *out = pProfileInfo;
    // A reply without a usable profile still returns 0, so success alone does not mean that a
    // profile was found: the caller has to look at TokenStr.
    if (!p || !p->token) {
        out->TokenStr[0] = 0;
        return 0;
    }
    nvc_copy_text(out->TokenStr, sizeof out->TokenStr, p->token);
    // The single profile names its encoder configurations by Name, where the
    // profile table keeps their tokens.
    const struct tt__VideoEncoderConfiguration *venc = p->VideoEncoderConfiguration;
    // Here the Name decides the flag, so a configuration with a token but no Name counts as
    // absent, the reverse of storeProfile.
    out->VEncConfigFlg = venc && venc->Name ? 1 : 0;
    if (out->VEncConfigFlg)
        nvc_copy_text(out->VEncConfigName, sizeof out->VEncConfigName, venc->Name);
    const struct tt__AudioEncoderConfiguration *aenc = p->AudioEncoderConfiguration;
    out->AEncConfigFlg = aenc && aenc->Name ? 1 : 0;
    if (out->AEncConfigFlg)
        nvc_copy_text(out->AEncConfigName, sizeof out->AEncConfigName, aenc->Name);
    // The PTZ, analytics, metadata and AudioEncoding fields are not touched by this wrapper and
    // keep whatever the record held.
    return 0;
}

int ONVIF_Media_CreateProfile(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, const char *pSettingName,
                              char *pSettingProfileName)
{
    if (!pCamInfo || !pOnvifInfo || !pSettingName || !pSettingProfileName)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _trt__CreateProfile req;
    struct _trt__CreateProfileResponse resp;
    // The copy gives the request a writable string in context memory. Without a context the name
    // stays null, and the exchange below is relied on to fail.
    req.Name = call.soap ? soap_strdup(call.soap, pSettingName) : NULL;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath, soap_call___trt__CreateProfile, &req,
                           &resp))
        return -2;
    // The buffer receives the new profile's token, not its name, and must hold MAX_TOKEN_LEN
    // bytes. A reply without a profile empties it and still returns 0.
    nvc_copy_text(pSettingProfileName, MAX_TOKEN_LEN, resp.Profile ? resp.Profile->token : NULL);
    return 0;
}

int ONVIF_Media_DeleteProfile(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // The profile removed is the one whose token is in the call record at this moment.
    return profileOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__DeleteProfile);
}

int ONVIF_Media_GetStreamUri(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, char *pURL)
{
    if (!pCamInfo || !pOnvifInfo || !pURL)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _trt__GetStreamUri req;
    struct _trt__GetStreamUriResponse resp;
    struct tt__StreamSetup setup;
    struct tt__Transport transport;
    // The casts are there because the generated members are plain char pointers; the literals are
    // only read while the request is written.
    transport.Protocol = (char *)"RTSP";
    setup.Stream = (char *)"RTP-Unicast";
    setup.Transport = &transport;
    // setup and transport are locals that the request points to, so they have to stay in scope
    // until the exchange has finished.
    req.StreamSetup = &setup;
    req.ProfileToken = call.text(pOnvifInfo->cProfileToken, sizeof pOnvifInfo->cProfileToken);
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath, soap_call___trt__GetStreamUri, &req,
                           &resp))
        return -2;
    // pURL must have room for Addr_Size bytes. A reply without a media address empties it and
    // returns 0, so the caller should test the text as well as the result.
    nvc_copy_text(pURL, Addr_Size, resp.MediaUri ? resp.MediaUri->Uri : NULL);
    return 0;
}

int ONVIF_Media_GetVideoSources(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, char *pVideoSourcesToken)
{
    if (!pVideoSourcesToken)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _trt__GetVideoSourcesResponse resp;
    int ret = nvc_onvif_token_request(call, __func__, pCamInfo, pOnvifInfo, soap_call___trt__GetVideoSources, NULL,
                                      NULL, &resp);
    if (ret)
        return ret;
    // Only the first video source is reported; further sources of a multi-channel device are
    // ignored.
    const char *token = resp.VideoSources && resp.__sizeVideoSources > 0 ? resp.VideoSources[0].token : NULL;
    // The caller's buffer must hold ONVIF_INFO_TEXT_SIZE bytes. A camera that lists no source
    // leaves it empty, with a result of 0.
    nvc_copy_text(pVideoSourcesToken, ONVIF_INFO_TEXT_SIZE, token);
    return 0;
}

// ---- The first configuration of a kind ----

int ONVIF_Media_GetVideoSourceConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // The token goes into cCfgToken, the one field shared by all configuration kinds, so reading
    // another kind afterwards replaces it.
    return firstConfiguration(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetVideoSourceConfigurations, false);
}

int ONVIF_Media_GetVideoEncoderConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return firstConfiguration(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetVideoEncoderConfigurations, false);
}

int ONVIF_Media_GetAudioSourceConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // The one kind that keeps the old token when the list is empty. After a 0 from here cCfgToken
    // may still hold a token of another kind read before.
    return firstConfiguration(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetAudioSourceConfigurations, true);
}

int ONVIF_Media_GetAudioEncoderConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return firstConfiguration(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetAudioEncoderConfigurations, false);
}

int ONVIF_Media_GetVideoAnalyticsConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return firstConfiguration(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetVideoAnalyticsConfigurations,
                              false);
}

// ---- Queries whose reply is not kept ----

int ONVIF_Media_GetVideoSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // Sends the token currently in cCfgToken. As the reply is dropped, a 0 says no more than that
    // the exchange succeeded.
    return configOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetVideoSourceConfiguration);
}

int ONVIF_Media_GetVideoSourceConfigurationOptions(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // Needs both tokens, so a profile must have been chosen and a video source configuration read
    // first.
    return profileAndConfig(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetVideoSourceConfigurationOptions);
}

int ONVIF_Media_GetCompatibleVideoSourceConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return profileOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetCompatibleVideoSourceConfigurations);
}

int ONVIF_Media_GetCompatibleAudioSourceConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return profileOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetCompatibleAudioSourceConfigurations);
}

int ONVIF_Media_GetCompatibleAudioEncoderConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return profileOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetCompatibleAudioEncoderConfigurations);
}

int ONVIF_Media_GetMetadataConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return configOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetMetadataConfiguration);
}

int ONVIF_Media_GetMetadataConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // Goes to tokenRequest directly because the request names neither token. Unlike the
    // first-configuration readers it leaves cCfgToken alone, so it cannot prepare a later request
    // for a metadata configuration.
    return tokenRequest(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetMetadataConfigurations, NULL, NULL);
}

int ONVIF_Media_GetMetadataConfigurationOptions(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return profileAndConfig(__func__, pCamInfo, pOnvifInfo, soap_call___trt__GetMetadataConfigurationOptions);
}

// ---- Attaching, detaching, multicast ----

int ONVIF_Media_AddVideoSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // cCfgToken must hold a video source configuration's token at this point, for instance from
    // ONVIF_Media_GetVideoSourceConfigurations with no other kind read in between.
    return profileAndConfig(__func__, pCamInfo, pOnvifInfo, soap_call___trt__AddVideoSourceConfiguration);
}

int ONVIF_Media_RemoveVideoSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // The profile token is enough, because an ONVIF profile holds at most one configuration of
    // each kind; cCfgToken plays no part in the removals.
    return profileOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__RemoveVideoSourceConfiguration);
}

int ONVIF_Media_AddVideoEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // The same field now has to carry a video encoder token, so the encoder list is read between
    // adding the source and adding the encoder.
    return profileAndConfig(__func__, pCamInfo, pOnvifInfo, soap_call___trt__AddVideoEncoderConfiguration);
}

int ONVIF_Media_RemoveVideoEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return profileOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__RemoveVideoEncoderConfiguration);
}

int ONVIF_Media_AddAudioSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // The test protects the two log lines, which read the record before the shared request code
    // sees it; a null record is still passed on.
    if (pOnvifInfo) {
        dbgmsg("pOnvifInfo->cProfileToken: %s\n", pOnvifInfo->cProfileToken);
        dbgmsg("pOnvifInfo->cCfgToken: %s\n", pOnvifInfo->cCfgToken);
    }
    return profileAndConfig(__func__, pCamInfo, pOnvifInfo, soap_call___trt__AddAudioSourceConfiguration);
}

int ONVIF_Media_RemoveAudioSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return profileOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__RemoveAudioSourceConfiguration);
}

int ONVIF_Media_AddAudioEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // Both tokens are logged before the request, which shows whether cCfgToken was replaced since
    // the audio source was added.
    if (pOnvifInfo) {
        dbgmsg("pOnvifInfo->cProfileToken: %s\n", pOnvifInfo->cProfileToken);
        dbgmsg("pOnvifInfo->cCfgToken: %s\n", pOnvifInfo->cCfgToken);
    }
    return profileAndConfig(__func__, pCamInfo, pOnvifInfo, soap_call___trt__AddAudioEncoderConfiguration);
}

int ONVIF_Media_RemoveAudioEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return profileOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__RemoveAudioEncoderConfiguration);
}

int ONVIF_Media_AddPTZConfig(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // None of the first-configuration readers covers PTZ, so cCfgToken has to be filled another
    // way; the profile table keeps a PTZ configuration's token in PTZTokenStr.
    return profileAndConfig(__func__, pCamInfo, pOnvifInfo, soap_call___trt__AddPTZConfiguration);
}

int ONVIF_Media_RemovePTZConfig(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return profileOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__RemovePTZConfiguration);
}

int ONVIF_Media_StartMulticastStreaming(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    // Starting and stopping name just the profile; the multicast address and port come from the
    // configurations held by the camera.
    return profileOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__StartMulticastStreaming);
}

int ONVIF_Media_StopMulticastStreaming(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return profileOnly(__func__, pCamInfo, pOnvifInfo, soap_call___trt__StopMulticastStreaming);
}

// ---- Write-backs ----

int ONVIF_Media_SetVideoSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    if (!pCamInfo || !pOnvifInfo)
        return -1;
    // One context serves both exchanges, because the configuration sent back points into the list
    // read first, and that list lives in the context's memory.
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    const char *endpoint = pOnvifInfo->cServicePath;
    struct _trt__GetVideoSourceConfigurations getReq;
    struct _trt__GetVideoSourceConfigurationsResponse list;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, endpoint, soap_call___trt__GetVideoSourceConfigurations, &getReq,
                           &list))
        return -2;
    // An empty list gives the same -2 as a failed exchange; the debug line tells the two apart.
    if (!list.Configurations || list.__sizeConfigurations < 1) {
        dbgmsg("no video source configuration to write back\n");
        return -2;
    }
    // The bindings hold exactly token, Name, UseCount, SourceToken and
    // Bounds: the configuration goes back as read, nothing else.
    struct _trt__SetVideoSourceConfiguration setReq;
    struct _trt__SetVideoSourceConfigurationResponse setResp;
    // Always the first configuration listed; cCfgToken does not influence the choice.
    setReq.Configuration = &list.Configurations[0];
    // False means the camera is not asked to keep the setting across a restart.
    setReq.ForcePersistence = false;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, endpoint, soap_call___trt__SetVideoSourceConfiguration, &setReq,
                           &setResp))
        return -2;
    return 0;
}

int ONVIF_Media_SetMetadataConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    if (!pCamInfo || !pOnvifInfo)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    const char *endpoint = pOnvifInfo->cServicePath;
    struct _trt__GetMetadataConfigurations getReq;
    struct _trt__GetMetadataConfigurationsResponse list;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, endpoint, soap_call___trt__GetMetadataConfigurations, &getReq,
                           &list))
        return -2;
    // Checked before the copy below, which reads element 0. The result is -2, as for a failed
    // read.
    if (!list.Configurations || list.__sizeConfigurations < 1) {
        dbgmsg("no metadata configuration to write back\n");
        return -2;
    }
    // token, Name, UseCount and the multicast settings; the address by its
    // type, and no further multicast content.
    struct tt__MetadataConfiguration cfg = list.Configurations[0];
    // Local replacements for the nested structures. Copying the configuration copied just its
    // pointers, so filling these leaves the list that was read unchanged, while the strings are
    // still shared with it.
    struct tt__MulticastConfiguration multicast;
    struct tt__IPAddress address;
    // Without multicast settings the copied pointer stays null and the element is left out of the
    // request.
    if (cfg.Multicast) {
        const struct tt__MulticastConfiguration *read = cfg.Multicast;
        multicast.Port = read->Port;
        multicast.TTL = read->TTL;
        multicast.AutoStart = read->AutoStart;
        if (read->Address) {
            address.Type = read->Address->Type;
            // Just one of the two addresses goes back. Type "IPv4" selects IPv4Address, and a
            // reply that held both loses the IPv6 one; another type, or none at all, selects
            // IPv6Address.
            if (address.Type && strcmp(address.Type, "IPv4") == 0)
                address.IPv4Address = read->Address->IPv4Address;
            else
                address.IPv6Address = read->Address->IPv6Address;
            multicast.Address = &address;
        }
        // From here cfg points to locals of this function, so they must remain in scope until the
        // exchange below returns.
        cfg.Multicast = &multicast;
    }
    struct _trt__SetMetadataConfiguration setReq;
    struct _trt__SetMetadataConfigurationResponse setResp;
    setReq.Configuration = &cfg;
    setReq.ForcePersistence = false;
    // A failed write returns -4 and a failed or empty read -2, so the caller can tell which half
    // went wrong; ONVIF_Media_SetVideoSourceConfiguration gives -2 for both.
    if (nvc_onvif_exchange(call, __func__, pCamInfo, endpoint, soap_call___trt__SetMetadataConfiguration, &setReq,
                           &setResp))
        return -4;
    return 0;
}
