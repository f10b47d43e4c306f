// Imaging service wrappers (timg, version 2.0): the colour settings of a
// video source as percentages of the ranges the camera announces, read
// and written back.
#include <cstddef>
#include <cstring>

#include "brevantis.h"
#include "nvc_imaging_cells.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "onvif_wrapper.h"
#include "soapH.h"

namespace {

// A colour quantity: its range in the options, its value in the settings
// and its percentage in the record (a packed bus record: by offset).
struct Quantity {
    struct tt__FloatRange *tt__ImagingOptions20::*range;
    float *tt__ImagingSettings20::*value;
    size_t percent;
};

const Quantity kQuantities[] = {
    {&tt__ImagingOptions20::Brightness, &tt__ImagingSettings20::Brightness,
     offsetof(qzv_VideoCollorConfigs, iBrightness)},
    {&tt__ImagingOptions20::ColorSaturation, &tt__ImagingSettings20::ColorSaturation,
     offsetof(qzv_VideoCollorConfigs, iColorSaturation)},
    {&tt__ImagingOptions20::Contrast, &tt__ImagingSettings20::Contrast,
     offsetof(qzv_VideoCollorConfigs, iContrastenum)},
    {&tt__ImagingOptions20::Sharpness, &tt__ImagingSettings20::Sharpness,
     offsetof(qzv_VideoCollorConfigs, iSharpness)},
};

int32_t percentOf(const qzv_VideoCollorConfigs *r, const Quantity &q)
{
    int32_t v;
    memcpy(&v, (const char *)r + q.percent, sizeof v);
    return v;
}

void setPercent(qzv_VideoCollorConfigs *r, const Quantity &q, int32_t v)
{
    memcpy((char *)r + q.percent, &v, sizeof v);
}

// The options and the current settings of the call record's video source,
// in one call context.
struct Colour {
    struct _timg__GetOptionsResponse options;
    struct _timg__GetImagingSettingsResponse settings;

    // 0, -1 a record is missing, -2 the options failed, -3 the settings.
    int read(NvcOnvifCall &call, const char *func, CAMERA_INFO *cam, qzv_ONVIF_Infos *info,
             const qzv_VideoCollorConfigs *rec)
    {
        if (!cam || !info || !rec)
            return -1;
        struct _timg__GetOptions optReq;
        struct _timg__GetImagingSettings setReq;
        optReq.VideoSourceToken = call.text(info->cVSourceToken, sizeof info->cVSourceToken);
        setReq.VideoSourceToken = optReq.VideoSourceToken;
        if (nvc_onvif_exchange(call, func, cam, info->cServicePath, soap_call___timg__GetOptions, &optReq, &options))
            return -2;
        if (nvc_onvif_exchange(call, func, cam, info->cServicePath, soap_call___timg__GetImagingSettings, &setReq,
                               &settings))
            return -3;
        return 0;
    }
    // The current value of a quantity and its range: false when the
    // settings do not hold it or the options give no range.
    bool current(const Quantity &q, float *value, float *min, float *max) const
    {
        const float *v = settings.ImagingSettings ? settings.ImagingSettings->*q.value : NULL;
        const struct tt__FloatRange *r = options.ImagingOptions ? options.ImagingOptions->*q.range : NULL;
        if (!v || !r)
            return false;
        *value = *v;
        *min = r->Min;
        *max = r->Max;
        return true;
    }
};

}  // namespace

int ONVIF_Imaging_GetColorConfigs(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                  qzv_VideoCollorConfigs *pVideoCollorConfigs)
{
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    Colour colour;
    int ret = colour.read(call, __func__, pCamInfo, pOnvifInfo, pVideoCollorConfigs);
    if (ret)
        return ret;
    for (const Quantity &q : kQuantities) {
        // Not offset by Min. A quantity the settings lack, or whose range
        // is missing or has no width, reads 0.
        int percent = 0;
        float value, min, max;
        if (colour.current(q, &value, &min, &max))
            nvc_color_percent(value, min, max, &percent);
        setPercent(pVideoCollorConfigs, q, percent);
    }
    return 0;
}

int ONVIF_Imaging_SetColorConfigs(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                  qzv_VideoCollorConfigs *pVideoCollorConfigs)
{
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    Colour colour;
    int ret = colour.read(call, __func__, pCamInfo, pOnvifInfo, pVideoCollorConfigs);
    if (ret)
        return ret;
    // Only the quantities the camera holds, each inside its range; nothing
    // else, no ForcePersistence.
    struct tt__ImagingSettings20 settings;
    float values[sizeof kQuantities / sizeof kQuantities[0]];
    for (size_t i = 0; i < sizeof kQuantities / sizeof kQuantities[0]; i++) {
        const Quantity &q = kQuantities[i];
        float value, min, max;
        if (colour.current(q, &value, &min, &max) &&
            nvc_color_value(percentOf(pVideoCollorConfigs, q), min, max, &values[i]))
            settings.*q.value = &values[i];
    }
    struct _timg__SetImagingSettings req;
    struct _timg__SetImagingSettingsResponse resp;
    req.VideoSourceToken = call.text(pOnvifInfo->cVSourceToken, sizeof pOnvifInfo->cVSourceToken);
    req.ImagingSettings = &settings;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath, soap_call___timg__SetImagingSettings,
                           &req, &resp))
        return -3;
    return 0;
}
