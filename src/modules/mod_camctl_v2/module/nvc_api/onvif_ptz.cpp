// PTZ service wrappers (tptz, version 2.0): the continuous-move limits.
#include "brevantis.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "onvif_wrapper.h"
#include "soapH.h"

namespace {

void storeRange(FloatRange *out, const struct tt__FloatRange *r)
{
    if (r) {
        out->Min = r->Min;
        out->Max = r->Max;
    }
}

}  // namespace

int ONVIF_PTZ_GetConfigurationOptions(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                      ONVIF_PTZ_CFG_OPTS *ConfigurationOptions)
{
    if (!pCamInfo || !pOnvifInfo || !ConfigurationOptions)
        return -1;
    NvcOnvifCall call(ONVIF_PTZ_TIMEOUT);
    struct _tptz__GetConfigurationOptions req;
    struct _tptz__GetConfigurationOptionsResponse resp;
    if (call.soap) {
        soap_default__tptz__GetConfigurationOptions(call.soap, &req);
        soap_default__tptz__GetConfigurationOptionsResponse(call.soap, &resp);
        req.ConfigurationToken = call.text(pOnvifInfo->cCfgToken, sizeof pOnvifInfo->cCfgToken);
    }
    if (call.prepare(pCamInfo, pOnvifInfo->cServicePath) ||
        soap_call___tptz__GetConfigurationOptions(call.soap, call.endpoint(), NULL, &req, &resp)) {
        dbgmsg("%s", call.fault());
        return -2;
    }
    ONVIF_PTZ_CFG_OPTS *o = ConfigurationOptions;
    const struct tt__PTZConfigurationOptions *opts = resp.PTZConfigurationOptions;
    const struct tt__PTZSpaces *spaces = opts ? opts->Spaces : NULL;
    if (spaces && spaces->__sizeContinuousPanTiltVelocitySpace > 0 && spaces->ContinuousPanTiltVelocitySpace) {
        const struct tt__Space2DDescription *s = &spaces->ContinuousPanTiltVelocitySpace[0];
        if (s->URI)
            nvc_copy_text(o->ContinuousPT.URI, sizeof o->ContinuousPT.URI, s->URI);
        storeRange(&o->ContinuousPT.XRange, s->XRange);
        storeRange(&o->ContinuousPT.YRange, s->YRange);
    }
    if (spaces && spaces->__sizeContinuousZoomVelocitySpace > 0 && spaces->ContinuousZoomVelocitySpace) {
        const struct tt__Space1DDescription *s = &spaces->ContinuousZoomVelocitySpace[0];
        if (s->URI)
            nvc_copy_text(o->ContinuousZoom.URI, sizeof o->ContinuousZoom.URI, s->URI);
        storeRange(&o->ContinuousZoom.XRange, s->XRange);
    }
    if (opts && opts->PTZTimeout) {
        o->PTZTimeout.Min = opts->PTZTimeout->Min;
        o->PTZTimeout.Max = opts->PTZTimeout->Max;
    }
    errmsg("Continuous [Min:Max] PanTilt X[%f:%f] Y[%f:%f], Zoom X[%f:%f], TimeOut[%lld:%lld]\n",
           o->ContinuousPT.XRange.Min, o->ContinuousPT.XRange.Max, o->ContinuousPT.YRange.Min,
           o->ContinuousPT.YRange.Max, o->ContinuousZoom.XRange.Min, o->ContinuousZoom.XRange.Max,
           (long long)o->PTZTimeout.Min, (long long)o->PTZTimeout.Max);
    return 0;
}

int ONVIF_PTZ_GetConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    if (!pCamInfo || !pOnvifInfo)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tptz__GetConfigurations req;
    struct _tptz__GetConfigurationsResponse resp;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath, soap_call___tptz__GetConfigurations,
                           &req, &resp))
        return -2;
    // The token, not the Name: the caller attaches the configuration by it.
    const char *token =
        resp.PTZConfiguration && resp.__sizePTZConfiguration > 0 ? resp.PTZConfiguration[0].token : NULL;
    if (token)
        nvc_copy_text(pOnvifInfo->cCfgToken, sizeof pOnvifInfo->cCfgToken, token);
    return 0;
}
