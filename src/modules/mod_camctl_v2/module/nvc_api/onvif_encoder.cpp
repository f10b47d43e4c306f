// Encoder configuration wrappers of the media service (trt): the video
// encoder configuration, its options and the setting of one stream's
// encoder; the audio encoder configuration and options. They translate
// between ONVIF's records and the API's encoder records.
#include <cstring>

#include "brevantis.h"
#include "nvc_imaging_cells.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "onvif_wrapper.h"
#include "soapH.h"

namespace {

// ONVIF's codec names, indexed by the API's numbering.
const char *const kVideoEncodings[] = {"H264", "JPEG", "MPEG4"};  // qzv_VideoEncoding_H264, _MJPEG, _MPEG4
// The position in the table is the API's number, so reordering or inserting a name changes the
// values that lookupName returns and nameOf accepts.
const char *const kAudioEncodings[] = {"G711", "G726", "AAC"};    // qzv_AudioEncoding_G711, _G726, _AAC

// N is deduced from the table, so the loop bound follows when a name is added. The match is exact
// and case-sensitive: with the video table "JPEG" gives 1, while "jpeg" or a null text gives -1.
template <size_t N>
int lookupName(const char *const (&names)[N], const char *text)
{
    for (size_t i = 0; text && i < N; i++)
        if (strcmp(text, names[i]) == 0)
            return (int)i;
    return -1;
}

// Inverse of lookupName. The sign is tested before the cast to size_t, and a number outside the
// table gives NULL, so a -1 from lookupName can be passed straight in.
template <size_t N>
const char *nameOf(const char *const (&names)[N], int value)
{
    return value >= 0 && (size_t)value < N ? names[value] : NULL;
}

// A missing range leaves the output as the caller had it, unlike storeBitrate, which writes zeros.
void storeRange(qzv_IntRange32 *out, const struct tt__IntRange *r)
{
    if (r) {
        out->iMin = r->Min;
        out->iMax = r->Max;
    }
}

// A codec's resolutions: at most Resolution_Size, iSize the number stored.
void storeResolutions(qzv_JpegOptions *out, int n, const struct tt__VideoResolution *list)
{
    // A null list or a negative count is treated as an empty list, so iSize is still written, as
    // 0, and no stale count is left behind.
    if (!list || n < 0)
        n = 0;
    // Entries past the capacity are dropped from the end of the camera's list; the ones kept stay
    // in the camera's order.
    if (n > Resolution_Size)
        n = Resolution_Size;
    out->iSize = n;
    for (int i = 0; i < n; i++) {
        out->Resolutions[i].iWidth = list[i].Width;
        out->Resolutions[i].iHeight = list[i].Height;
    }
}

// The Extension's bitrate range of a codec: 0, 0 when the Extension has no
// part (or no range) for it.
void storeBitrate(qzv_BitrateRange *out, const struct tt__IntRange *r)
{
    out->iMin = r ? r->Min : 0;
    out->iMax = r ? r->Max : 0;
}

// The highest frame rate the options allow for codec (a qzv_VideoEncoding),
// 0 when they hold no FrameRateRange for it.
int maxFrameRate(const struct tt__VideoEncoderConfigurationOptions *o, int codec)
{
    // r stays NULL when the codec has no branch, its part is absent or that part has no range, and
    // all of these end as 0. For MJPEG with a JPEG range of 1 to 25 the result is 25.
    const struct tt__IntRange *r = NULL;
    if (o && codec == qzv_VideoEncoding_MJPEG && o->JPEG)
        r = o->JPEG->FrameRateRange;
    else if (o && codec == qzv_VideoEncoding_MPEG4 && o->MPEG4)
        r = o->MPEG4->FrameRateRange;
    else if (o && codec == qzv_VideoEncoding_H264 && o->H264)
        r = o->H264->FrameRateRange;
    return r ? r->Max : 0;
}

}  // namespace

// The result is -1 for a null or unknown name, so a caller must test it before casting to
// qzv_VideoEncoding.
int nvc_onvif_video_encoding(const char *onvif)
{
    return lookupName(kVideoEncodings, onvif);
}

// The returned text is a string literal: it needs no release and stays valid after the call, which
// lets the set request point at it directly.
const char *nvc_onvif_video_encoding_name(int encoding)
{
    return nameOf(kVideoEncodings, encoding);
}

int nvc_onvif_audio_encoding(const char *onvif)
{
    return lookupName(kAudioEncodings, onvif);
}

const char *nvc_onvif_audio_encoding_name(int encoding)
{
    return nameOf(kAudioEncodings, encoding);
}

// Fields that the camera's reply leaves out keep the values the caller put in the record. A failed
// request returns the helper's code unchanged and stores nothing.
int ONVIF_Media_GetVideoEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                             qzv_VideoEncoderConfigs *pVideoEncoderConfigs)
{
    if (!pVideoEncoderConfigs)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _trt__GetVideoEncoderConfigurationResponse resp;
    // The NULL stands where the options request names its ProfileToken member; here the request is
    // given just a configuration token member to fill.
    int ret = nvc_onvif_token_request(call, __func__, pCamInfo, pOnvifInfo,
                                      soap_call___trt__GetVideoEncoderConfiguration, NULL,
                                      &_trt__GetVideoEncoderConfiguration::ConfigurationToken, &resp);
    if (ret)
        return ret;
    const struct tt__VideoEncoderConfiguration *c = resp.Configuration;
    // A reply without a Configuration counts as success with the record untouched, so a return of
    // 0 does not prove that anything was stored.
    if (!c)
        return 0;
    qzv_VideoEncoderConfigs *out = pVideoEncoderConfigs;
    // An encoding name outside the table leaves Encoding unchanged instead of casting -1 into the
    // enumeration.
    int codec = nvc_onvif_video_encoding(c->Encoding);
    if (codec >= 0)
        out->Encoding = (qzv_VideoEncoding)codec;
    if (c->Quality)
        nvc_float_to_int(*c->Quality, &out->Quality);
    if (c->RateControl) {
        out->FrameRate = c->RateControl->FrameRateLimit;
        out->Bitrate = c->RateControl->BitrateLimit;
    }
    if (c->Resolution) {
        out->Resolutions.iWidth = c->Resolution->Width;
        out->Resolutions.iHeight = c->Resolution->Height;
    }
    if (c->H264)
        out->GovLength = c->H264->GovLength;
    // The record has one GovLength for both codecs. Should a reply carry both parts, this later
    // assignment wins over the H264 one.
    if (c->MPEG4)
        out->GovLength = c->MPEG4->GovLength;
    return 0;
}

// Flattens the camera's per-codec options into one record. A codec that the reply has no part for
// keeps its previous resolutions and ranges, so the caller should initialise the record if it
// needs to tell absent from present.
int ONVIF_Media_GetVideoEncoderConfigurationOptions(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                                    qzv_VideoEncoderConfigurationOptions *pVStreamOption)
{
    if (!pVStreamOption)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _trt__GetVideoEncoderConfigurationOptionsResponse resp;
    int ret = nvc_onvif_token_request(call, __func__, pCamInfo, pOnvifInfo,
                                      soap_call___trt__GetVideoEncoderConfigurationOptions,
                                      &_trt__GetVideoEncoderConfigurationOptions::ProfileToken,
                                      &_trt__GetVideoEncoderConfigurationOptions::ConfigurationToken, &resp);
    if (ret)
        return ret;
    const struct tt__VideoEncoderConfigurationOptions *o = resp.Options;
    // QualityRange acts as the gate for the whole reply: without it no codec part is read either,
    // and the call still returns 0.
    if (!o || !o->QualityRange)
        return 0;
    qzv_VideoEncoderConfigurationOptions *out = pVStreamOption;
    storeRange(&out->QualityRange, o->QualityRange);
    if (o->JPEG) {
        storeResolutions(&out->JpegOptions, o->JPEG->__sizeResolutionsAvailable, o->JPEG->ResolutionsAvailable);
        storeRange(&out->JpegOptions.FrameRateRange, o->JPEG->FrameRateRange);
    }
    if (o->H264) {
        storeResolutions(&out->H264Options, o->H264->__sizeResolutionsAvailable, o->H264->ResolutionsAvailable);
        storeRange(&out->H264Options.FrameRateRange, o->H264->FrameRateRange);
        storeRange(&out->H264Options.GovLengthRange, o->H264->GovLengthRange);
    }
    if (o->MPEG4) {
        storeResolutions(&out->Mpeg4Options, o->MPEG4->__sizeResolutionsAvailable, o->MPEG4->ResolutionsAvailable);
        storeRange(&out->Mpeg4Options.FrameRateRange, o->MPEG4->FrameRateRange);
        storeRange(&out->Mpeg4Options.GovLengthRange, o->MPEG4->GovLengthRange);
    }
    // Without an Extension the three bitrate ranges keep the caller's values; with one, all three
    // are written, whether or not the codec's main part was present above.
    if (const struct tt__VideoEncoderOptionsExtension *x = o->Extension) {
        storeBitrate(&out->JpegOptions.BitrateRange, x->JPEG ? x->JPEG->BitrateRange : NULL);
        storeBitrate(&out->H264Options.BitrateRange, x->H264 ? x->H264->BitrateRange : NULL);
        storeBitrate(&out->Mpeg4Options.BitrateRange, x->MPEG4 ? x->MPEG4->BitrateRange : NULL);
    }
    return 0;
}

// Reads the configurations, the options and the profiles, then writes one configuration built from
// the camera's current values and the caller's wishes. Every check comes before the write, so a
// failure up to there changes nothing on the camera. The codes do not follow the order of the
// steps: -1 arguments, -2 configurations, -3 streamID, -4 options, -6 profiles, -7 no matching
// configuration, -5 the write itself.
int ONVIF_Media_SetVideoEncoderConfiguration(CAMERA_INFO *pCamInfo, int streamID, qzv_ONVIF_Infos *pOnvifInfo,
                                             qzv_VideoEncoderConfigs *pVideoEncoderConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pVideoEncoderConfigs)
        return -1;
    const qzv_VideoEncoderConfigs *want = pVideoEncoderConfigs;
    // Besides rejecting a useless rate, this keeps the later division by FrameRate from dividing
    // by zero or a negative number.
    if (want->FrameRate <= 0) {
        errmsg("failed! ONVIF_Media_SetVideoEncoderConfiguration-> FrameRate=0\n");
        return -1;
    }
    // The field may hold any number (the record comes from the caller), more
    // than the enumeration covers: read as an int. A codec outside the table
    // would leave the required Encoding out.
    int codec;
    // The copy takes sizeof(int) bytes, so the Encoding field has to be at least that wide.
    memcpy(&codec, &want->Encoding, sizeof codec);
    const char *encoding = nvc_onvif_video_encoding_name(codec);
    if (!encoding) {
        errmsg("failed! ONVIF_Media_SetVideoEncoderConfiguration-> Encoding=%d\n", codec);
        return -1;
    }
    // One call object serves all four exchanges. The request built at the end still points into
    // the configurations reply, and the options reply is read after the profiles have arrived, so
    // earlier replies must stay valid until the write is done.
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    const char *endpoint = pOnvifInfo->cServicePath;

    struct _trt__GetVideoEncoderConfigurations listReq;
    struct _trt__GetVideoEncoderConfigurationsResponse list;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, endpoint, soap_call___trt__GetVideoEncoderConfigurations,
                           &listReq, &list))
        return -2;
    // A null array counts as zero entries, so the range check below rejects every streamID before
    // the list is indexed.
    int n = list.Configurations ? list.__sizeConfigurations : 0;
    if (streamID < 0 || streamID >= n)
        return -3;

    // The options of the configuration at list position streamID.
    struct _trt__GetVideoEncoderConfigurationOptions optReq;
    struct _trt__GetVideoEncoderConfigurationOptionsResponse opts;
    optReq.ConfigurationToken = list.Configurations[streamID].token;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, endpoint, soap_call___trt__GetVideoEncoderConfigurationOptions,
                           &optReq, &opts))
        return -4;

    struct _trt__GetProfiles profReq;
    struct _trt__GetProfilesResponse profiles;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, endpoint, soap_call___trt__GetProfiles, &profReq, &profiles))
        return -6;

    // The configuration written is the one named by the streamID-th profile
    // that carries an encoder configuration.
    const char *target = NULL;
    // Counts just the profiles that pass the token checks, not list positions. With profiles A (no
    // encoder), B and C and a streamID of 1, A is skipped, B is number 0 and C is number 1, so C's
    // encoder token becomes the target. Two profiles sharing one encoder configuration count as
    // two.
    int counted = 0;
    for (int i = 0; profiles.Profiles && i < profiles.__sizeProfiles; i++) {
        const struct tt__Profile *p = &profiles.Profiles[i];
        if (!p->token || !p->VideoEncoderConfiguration || !p->VideoEncoderConfiguration->token)
            continue;
        if (counted++ == streamID) {
            target = p->VideoEncoderConfiguration->token;
            // The number logged is the profile's list position, which is higher than streamID when
            // profiles were skipped.
            infomsg("stream[%d]->encoder token=%s\n", i, target);
            break;
        }
    }
    infomsg("Get total config count=%d\n", n);
    const struct tt__VideoEncoderConfiguration *cur = NULL;
    int k = 0;
    // A null target, left when too few profiles qualify, skips the loop, so cur stays NULL and the
    // call ends with -7. k is declared outside the loop because the log line below reports it.
    for (; target && k < n; k++)
        if (list.Configurations[k].token && strcmp(list.Configurations[k].token, target) == 0) {
            cur = &list.Configurations[k];
            break;
        }
    if (!cur) {
        errmsg("Fail, no encoder config token match\n");
        return -7;
    }
    infomsg("Start Set token[%d] %s conf\n", k, cur->token);

    // The name, token, use count, multicast and session timeout are taken over by assignment from
    // cur. Pointers among them still refer to the reply's data, which set does not own.
    struct tt__VideoEncoderConfiguration set;
    set.Name = cur->Name;
    if (cur->Name)
        infomsg("name=%s\n", cur->Name);
    set.token = cur->token;
    infomsg("Token=%s\n", cur->token);
    set.UseCount = cur->UseCount;
    infomsg("UseCount=%d\n", cur->UseCount ? *cur->UseCount : 0);
    // The cast merely fits the field's non-const type; the text is the table's own literal and
    // must not be written to.
    set.Encoding = (char *)encoding;
    // Looked up for the codec being requested, not the one the camera is using now, since the
    // frame-rate ranges are listed per codec.
    int maxRate = maxFrameRate(opts.Options, codec);

    // Declared outside the block because set keeps its address until the exchange; inside the
    // braces it would be gone before the request is sent. The same holds for resolution and rate
    // below.
    struct tt__H264Configuration h264;
    if (codec == qzv_VideoEncoding_H264) {
        if (cur->H264) {
            // A GovLength of 0 or less (the plain set task sends 0) keeps the
            // camera's: a GOP of 0 frames is no setting.
            h264.GovLength = want->GovLength > 0 ? want->GovLength : cur->H264->GovLength;
            h264.H264Profile = cur->H264->H264Profile;
        } else {
            // With no H264 part in the camera's configuration there is no profile or GOP length to
            // carry over, so both get fixed values.
            h264.GovLength = 20;
            h264.H264Profile = (char *)"Main";
        }
        set.H264 = &h264;
    }
    struct tt__VideoResolution resolution;
    // The wanted size is applied only if the camera's configuration already has a Resolution;
    // otherwise the caller's width and height are not used.
    if (cur->Resolution) {
        resolution.Width = want->Resolutions.iWidth;
        resolution.Height = want->Resolutions.iHeight;
        set.Resolution = &resolution;
    }
    // The request holds Quality by pointer and as a float, so the caller's integer needs a local
    // that lives until the exchange.
    float quality = (float)want->Quality;
    set.Quality = &quality;
    struct tt__VideoRateControl rate;
    if (cur->RateControl) {
        // The interval uses integer division. A maximum of 30 with a wanted rate of 10 gives 3, 25
        // with 10 gives 2, and 25 with 25 gives 1. A maximum below the wanted rate, or the 0 for a
        // missing range, divides to 0 and becomes 1.
        rate.FrameRateLimit = want->FrameRate;
        // Every maxRate/FrameRate-th frame; never 0, and 1 when the options
        // give no frame-rate range for the codec.
        rate.EncodingInterval = maxRate / want->FrameRate > 1 ? maxRate / want->FrameRate : 1;
        // A bitrate of 0 or less keeps the camera's limit.
        rate.BitrateLimit = want->Bitrate > 0 ? want->Bitrate : cur->RateControl->BitrateLimit;
        set.RateControl = &rate;
    }
    set.Multicast = cur->Multicast;  // as received, further content included
    set.SessionTimeout = cur->SessionTimeout;

    struct _trt__SetVideoEncoderConfiguration setReq;
    struct _trt__SetVideoEncoderConfigurationResponse setResp;
    setReq.Configuration = &set;
    // Asks the camera to keep the new configuration across a restart.
    setReq.ForcePersistence = true;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, endpoint, soap_call___trt__SetVideoEncoderConfiguration, &setReq,
                           &setResp))
        return -5;
    return 0;
}

// Audio counterpart of the video getter, with the same rule: what the reply omits, or names with
// an unknown codec, leaves the caller's field as it was.
int ONVIF_Media_GetAudioEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                             qzv_AudioEncoderConfigs *pAudioEncoderConfigs)
{
    if (!pAudioEncoderConfigs)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _trt__GetAudioEncoderConfigurationResponse resp;
    int ret = nvc_onvif_token_request(call, __func__, pCamInfo, pOnvifInfo,
                                      soap_call___trt__GetAudioEncoderConfiguration, NULL,
                                      &_trt__GetAudioEncoderConfiguration::ConfigurationToken, &resp);
    if (ret)
        return ret;
    const struct tt__AudioEncoderConfiguration *c = resp.Configuration;
    if (!c)
        return 0;
    int encoding = nvc_onvif_audio_encoding(c->Encoding);
    if (encoding >= 0)
        pAudioEncoderConfigs->Encoding = encoding;
    // SampleRate and Bitrate arrive as pointers, so each is tested before it is read.
    if (c->SampleRate)
        pAudioEncoderConfigs->SampleRate = *c->SampleRate;
    if (c->Bitrate)
        pAudioEncoderConfigs->Bitrate = *c->Bitrate;
    return 0;
}

// Reduces the camera's list of audio options to a single entry: the first option, with the first
// bitrate and first sample rate it lists. Further options and list items are ignored.
int ONVIF_Media_GetAudioEncoderConfigurationOptions(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                                    qzv_AudioEncoderConfigurationOptions *pAStreamOptions)
{
    if (!pAStreamOptions)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _trt__GetAudioEncoderConfigurationOptionsResponse resp;
    int ret = nvc_onvif_token_request(call, __func__, pCamInfo, pOnvifInfo,
                                      soap_call___trt__GetAudioEncoderConfigurationOptions,
                                      &_trt__GetAudioEncoderConfigurationOptions::ProfileToken,
                                      &_trt__GetAudioEncoderConfigurationOptions::ConfigurationToken, &resp);
    if (ret)
        return ret;
    const struct tt__AudioEncoderConfigurationOptions *o = resp.Options;
    // The count is checked along with the pointer, because the first element is read without a
    // loop. An empty list returns 0 with the record untouched.
    if (!o || !o->Options || o->__sizeOptions < 1)
        return 0;
    const struct tt__AudioEncoderConfigurationOption *first = &o->Options[0];
    // Going from name to number and back acts as a filter: a known name comes back as the table's
    // literal, while an unknown or null one becomes -1, then NULL, and cEncodingType is left
    // alone.
    const char *name = nvc_onvif_audio_encoding_name(nvc_onvif_audio_encoding(first->Encoding));
    if (name)
        nvc_copy_text(pAStreamOptions->cEncodingType, sizeof pAStreamOptions->cEncodingType, name);
    // Pointer, array and count are all tested, since a list can be present yet empty; iBitrate
    // then keeps its old value.
    if (first->BitrateList && first->BitrateList->Items && first->BitrateList->__sizeItems > 0)
        pAStreamOptions->iBitrate = first->BitrateList->Items[0];
    if (first->SampleRateList && first->SampleRateList->Items && first->SampleRateList->__sizeItems > 0)
        pAStreamOptions->iSampleRate = first->SampleRateList->Items[0];
    return 0;
}
