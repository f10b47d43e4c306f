// PTZ service wrappers (tptz, version 2.0): the continuous-move limits, the
// configurations, continuous moves and stop, presets and the auxiliary
// commands of a node.
#include <cstring>

#include "brevantis.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "onvif_wrapper.h"
#include "soapH.h"

namespace {

// Sends PTZ requests to the camera's cServicePath, one per call, and copies the wanted parts of
// each reply into the caller's records. Tokens and limits link the calls: the configuration lookup
// fills cCfgToken, the options request sends it, and the limits stored from that reply bound the
// speeds of a continuous move. A move needs a later stop or another move to end it. Operations
// that send something return -1 for a missing argument and another negative value for a failed
// exchange. Optional parts that a reply leaves out keep the values the caller's record already
// had.
void storeRange(FloatRange *out, const struct tt__FloatRange *r)
{
    if (r) {
        out->Min = r->Min;
        out->Max = r->Max;
    }
}

// A requested speed bounded by the camera's range: Min first, then Max, so
// a range with Min above Max gives Max.
float clampSpeed(float v, const FloatRange &r)
{
    // With a range of -0.5 to 0.5, a request of 0.8 becomes 0.5 and -2 becomes -0.5. A range of 0
    // to 0 turns every such speed into 0, so the limits must be filled in before a move.
    if (r.Min > v)
        v = r.Min;
    if (v > r.Max)
        v = r.Max;
    return v;
}

// A space URI as the space attribute: none when the limits gave none.
char *spaceOf(NvcOnvifCall &call, const char *uri, size_t width)
{
    // gSOAP leaves a NULL attribute out of the message, whereas an empty string would be sent as
    // an empty space attribute.
    return uri[0] ? call.text(uri, width) : NULL;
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
    // The defaults clear the members, so a part missing from the reply reads as NULL further down.
    // They are set only when a context exists, and the request goes out only after prepare() has
    // succeeded.
    if (call.soap) {
        soap_default__tptz__GetConfigurationOptions(call.soap, &req);
        soap_default__tptz__GetConfigurationOptionsResponse(call.soap, &resp);
        req.ConfigurationToken = call.text(pOnvifInfo->cCfgToken, sizeof pOnvifInfo->cCfgToken);
    }
    // The order of the two tests matters: prepare() runs first, and a failure there skips the
    // send. Either failure returns -2 before the caller's limits are touched.
    if (call.prepare(pCamInfo, pOnvifInfo->cServicePath) ||
        soap_call___tptz__GetConfigurationOptions(call.soap, call.endpoint(), NULL, &req, &resp)) {
        dbgmsg("%s", call.fault());
        return -2;
    }
    ONVIF_PTZ_CFG_OPTS *o = ConfigurationOptions;
    const struct tt__PTZConfigurationOptions *opts = resp.PTZConfigurationOptions;
    const struct tt__PTZSpaces *spaces = opts ? opts->Spaces : NULL;
    // Count and pointer are both tested before element 0 is read. Further spaces in the list are
    // ignored, so the URI and the ranges stored here belong to the same space.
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
    // This prints the caller's record, not the reply, so limits the camera left out appear with
    // their earlier values.
    errmsg("Continuous [Min:Max] PanTilt X[%f:%f] Y[%f:%f], Zoom X[%f:%f], TimeOut[%lld:%lld]\n",
           o->ContinuousPT.XRange.Min, o->ContinuousPT.XRange.Max, o->ContinuousPT.YRange.Min,
           o->ContinuousPT.YRange.Max, o->ContinuousZoom.XRange.Min, o->ContinuousZoom.XRange.Max,
           (long long)o->PTZTimeout.Min, (long long)o->PTZTimeout.Max);
    return 0;
}

// Keeps the token of the first configuration in cCfgToken, which ONVIF_PTZ_GetConfigurationOptions
// sends. An empty list also returns 0 and leaves the old token in place, so success does not prove
// that a token was found.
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

// Bounds the requested parts by the limits from ONVIF_PTZ_GetConfigurationOptions and sends them
// as one velocity; pan/tilt or zoom alone is enough. A failed exchange gives -4 here, not the -2
// of the other operations.
int ONVIF_PTZ_Continuous_Move_Control(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                      ONVIF_PTZ_CFG_OPTS *ConfigurationOptions, qzv_PTZ_Speed *pPtzSpeed)
{
    if (!pCamInfo || !pOnvifInfo || !ConfigurationOptions || !pPtzSpeed)
        return -1;
    // Without a pan/tilt or zoom part there is no velocity to send.
    if (!pPtzSpeed->PanTiltCfg && !pPtzSpeed->ZoomCfg)
        return -1;
    NvcOnvifCall call(ONVIF_PTZ_TIMEOUT);
    const ONVIF_PTZ_CFG_OPTS *o = ConfigurationOptions;
    // velocity points to panTilt and zoom, and req points to velocity, so these locals must stay
    // in scope until the exchange has written the request.
    struct tt__Vector2D panTilt;
    struct tt__Vector1D zoom;
    struct tt__PTZSpeed velocity;
    if (const qzv_PanTilt_Speed *pt = pPtzSpeed->PanTiltCfg) {
        // X and Y are bounded separately. With X limited to 1 and Y to 0.5, a request of (0.9,
        // 0.9) goes out as (0.9, 0.5), which changes the direction of the move as well as its
        // speed.
        panTilt.x = clampSpeed(pt->XValue, o->ContinuousPT.XRange);
        panTilt.y = clampSpeed(pt->YValue, o->ContinuousPT.YRange);
        panTilt.space = spaceOf(call, o->ContinuousPT.URI, sizeof o->ContinuousPT.URI);
        velocity.PanTilt = &panTilt;
    }
    if (const qzv_Zoom_Speed *z = pPtzSpeed->ZoomCfg) {
        zoom.x = clampSpeed(z->XValue, o->ContinuousZoom.XRange);
        zoom.space = spaceOf(call, o->ContinuousZoom.URI, sizeof o->ContinuousZoom.URI);
        velocity.Zoom = &zoom;
    }
    // No Timeout: the camera moves until the next Stop or move.
    struct _tptz__ContinuousMove req;
    struct _tptz__ContinuousMoveResponse resp;
    req.ProfileToken = call.text(pOnvifInfo->cProfileToken, sizeof pOnvifInfo->cProfileToken);
    req.Velocity = &velocity;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tptz__ContinuousMove, &req, &resp))
        return -4;
    return 0;
}

int ONVIF_PTZ_MoveStop(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    if (!pCamInfo || !pOnvifInfo)
        return -1;
    NvcOnvifCall call(ONVIF_PTZ_TIMEOUT);
    // Stop ends every movement of the camera: pan/tilt and zoom.
    bool all = true;
    struct _tptz__Stop req;
    struct _tptz__StopResponse resp;
    req.ProfileToken = call.text(pOnvifInfo->cProfileToken, sizeof pOnvifInfo->cProfileToken);
    // Both members are pointers to the same flag, which must live until the exchange returns.
    req.PanTilt = &all;
    req.Zoom = &all;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tptz__Stop, &req, &resp))
        return -2;
    return 0;
}

// The home position is not driven over ONVIF: nothing is sent.
int ONVIF_PTZ_MoveHome(CAMERA_INFO *, qzv_ONVIF_Infos *)
{
    return 0;
}

namespace {

// GotoPreset and RemovePreset: profile cProfileToken, preset cPresetToken,
// nothing read back (GotoPreset sends no Speed).
template <typename Req, typename Resp>
int presetRequest(CAMERA_INFO *cam, qzv_ONVIF_Infos *info, NvcSoapCall<Req, Resp> send, const char *wrapper)
{
    // Req and Resp are deduced from send, so the generated call passed in selects the operation
    // and its message types.
    if (!cam || !info)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    Req req;
    Resp resp;
    req.ProfileToken = call.text(info->cProfileToken, sizeof info->cProfileToken);
    req.PresetToken = call.text(info->cPresetToken, sizeof info->cPresetToken);
    return nvc_onvif_exchange(call, wrapper, cam, info->cServicePath, send, &req, &resp) ? -2 : 0;
}

}  // namespace

// cPresetToken must already hold the token of a stored preset. ONVIF_PTZ_GetPresets lists such
// tokens in its own record, not in pOnvifInfo, so the caller copies the chosen one over first.
int ONVIF_PTZ_GotoPreset(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return presetRequest(pCamInfo, pOnvifInfo, soap_call___tptz__GotoPreset, __func__);
}

int ONVIF_PTZ_GetPresets(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_Preset_Info *presetInfo)
{
    if (!pCamInfo || !pOnvifInfo || !presetInfo)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tptz__GetPresets req;
    struct _tptz__GetPresetsResponse resp;
    req.ProfileToken = call.text(pOnvifInfo->cProfileToken, sizeof pOnvifInfo->cProfileToken);
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tptz__GetPresets, &req, &resp))
        return -2;
    // A missing array counts as zero entries whatever size the reply states. PTZ_PRESETS is passed
    // along as the limit for the PresetName table.
    int n = nvc_list_size(resp.Preset ? resp.__sizePreset : 0, PTZ_PRESETS);
    presetInfo->iSize = n;
    for (int i = 0; i < n; i++) {
        // An entry without a name or token still takes its slot, so index i stays the same as in
        // the reply. The missing field keeps what the caller had there.
        qzv_Preset_Name *out = &presetInfo->PresetName[i];
        if (resp.Preset[i].Name)
            nvc_copy_text(out->cPresetName, sizeof out->cPresetName, resp.Preset[i].Name);
        if (resp.Preset[i].token)
            nvc_copy_text(out->cPresetToken, sizeof out->cPresetToken, resp.Preset[i].token);
    }
    return 0;
}

// The new token goes to pPtzCfg->cPresetToken, while the goto and remove requests read
// pOnvifInfo->cPresetToken. The caller has to carry it over before using the preset.
int ONVIF_PTZ_SetPreset(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_PTZConfigs *pPtzCfg)
{
    if (!pCamInfo || !pOnvifInfo || !pPtzCfg)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    // No PresetToken: the camera stores a new preset and names its token.
    struct _tptz__SetPreset req;
    struct _tptz__SetPresetResponse resp;
    req.ProfileToken = call.text(pOnvifInfo->cProfileToken, sizeof pOnvifInfo->cProfileToken);
    req.PresetName = call.text(pOnvifInfo->cPresetName, sizeof pOnvifInfo->cPresetName);
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tptz__SetPreset, &req, &resp))
        return -2;
    if (resp.PresetToken)
        nvc_copy_text(pPtzCfg->cPresetToken, sizeof pPtzCfg->cPresetToken, resp.PresetToken);
    return 0;
}

int ONVIF_PTZ_RemovePreset(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    return presetRequest(pCamInfo, pOnvifInfo, soap_call___tptz__RemovePreset, __func__);
}

int ONVIF_PTZ_GetAuxiliaryComms(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, PTZ_AUXILIARY_COMMS *pAuxComms)
{
    if (!pCamInfo || !pOnvifInfo || !pAuxComms)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tptz__GetNode req;
    struct _tptz__GetNodeResponse resp;
    req.NodeToken = call.text(pOnvifInfo->cNodeToken, sizeof pOnvifInfo->cNodeToken);
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tptz__GetNode, &req, &resp))
        return -2;
    const struct tt__PTZNode *node = resp.PTZNode;
    // A reply without a node counts as success and leaves pAuxComms untouched, SizeNum included.
    if (!node)
        return 0;
    int n = nvc_list_size(node->AuxiliaryCommands ? node->__sizeAuxiliaryCommands : 0, PTZ_AUX_COMMANDS);
    pAuxComms->SizeNum = n;
    for (int i = 0; i < n; i++)
        nvc_copy_text(pAuxComms->AUXILIARY[i].Command, sizeof pAuxComms->AUXILIARY[i].Command,
                      node->AuxiliaryCommands[i]);
    return 0;
}

int ONVIF_PTZ_SendAuxiliaryComm(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, const char *pComm)
{
    if (!pCamInfo || !pOnvifInfo || !pComm)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tptz__SendAuxiliaryCommand req;
    struct _tptz__SendAuxiliaryCommandResponse resp;
    req.ProfileToken = call.text(pOnvifInfo->cProfileToken, sizeof pOnvifInfo->cProfileToken);
    // pComm comes without a field width, so the whole terminated string is duplicated into the
    // gSOAP context, which owns the copy. Without a context there is nowhere to allocate it.
    req.AuxiliaryData = call.soap ? soap_strdup(call.soap, pComm) : NULL;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tptz__SendAuxiliaryCommand, &req, &resp))
        return -2;
    // The camera's answer in resp is not passed on; 0 says only that the exchange succeeded.
    return 0;
}
