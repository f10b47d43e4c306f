// The camera-control API table of the module core (nvc_camera_api.h).
#include "nvc_camera_api.h"

#include <cstring>

#include "mod_camctl.h"
#include "nvc_api.h"
#include "nvc_text.h"

namespace {

// The entries are matched by position, so their order must follow the members of NVC_CAMERA_API.
// Two neighbours with the same signature could be swapped without any compile error.
const NVC_CAMERA_API kDefaults = {
    nvc_isCamConnect,
    nvc_api_media_get_streamuri,
    nvc_api_media_get_streamuri_ext,
    nvc_api_media_get_videoencoderconfigurationoptions,
    nvc_api_media_get_videoencoderconfigurationoptions_ext,
    nvc_api_media_get_videoencoderconfigs,
    nvc_api_media_get_videoencoderconfigs_ext,
    nvc_api_media_set_videoencoderconfigs,
    nvc_api_media_get_audioencoderconfigs,
    nvc_api_imaging_get_colorConfigs,
    nvc_api_imaging_set_colorConfigs,
    nvc_api_analytics_set_motion_grid,
    nvc_api_PTZ_afreey_Set_MotionDetect_Param_Ev,
    nvc_api_PTZ_JVT_Set_MotionDetect_Param_QIR932M,
    nvc_api_PTZ_afreey_Set_MotionDetect_Param,
    nvc_api_ptz_psia_set_motiondetect_param,
    nvc_api_discovery_devices,
    nvc_api_discovery_get_search_result,
    nvc_discoveryFill,
    nvc_ptz_action,
};

void text(char *field, size_t width, const char *src)
{
    // At most the field's width: a text that fills it has no NUL.
    size_t n = src ? strnlen(src, width) : 0;
    // Only n bytes are written and the rest of the field keeps its content, so a shorter text ends
    // properly only if the caller cleared the record beforehand.
    memcpy(field, src, n);
}

}  // namespace

// A writable copy of the defaults. The background tasks call the camera through it, so changing an
// entry redirects them without touching their code.
NVC_CAMERA_API gNvcCameraApi = kDefaults;

void nvc_camera_api_reset(void)
{
    // Assigns the whole table, which undoes every replaced entry at once.
    gNvcCameraApi = kDefaults;
}

void nvc_discoveryFill(int i, qzv_discovery_info *out)
{
    // The index goes unchanged to each getter, so all fields describe the same search result. The
    // numbers are assigned directly, while the texts go through text(), which bounds them to their
    // field.
    out->VideoTransmitter = nvc_api_discovery_get_device_videoTransmitter_enable(i);
    out->VideoStorage = nvc_api_discovery_get_device_videoStorage_enable(i);
    out->VideoEncoder = nvc_api_discovery_get_device_videoencoder_enable(i);
    out->AudioEncoder = nvc_api_discovery_get_device_audioencoder_enable(i);
    out->HttpPort = nvc_api_discovery_get_device_http(i);
    text(out->ID, sizeof out->ID, nvc_api_discovery_get_device_id(i));
    text(out->HardwareName, sizeof out->HardwareName, nvc_api_discovery_get_device_hardwarename(i));
    text(out->Location, sizeof out->Location, nvc_api_discovery_get_device_location(i));
    text(out->ModelName, sizeof out->ModelName, nvc_api_discovery_get_device_modelname(i));
    text(out->CompnyName, sizeof out->CompnyName, nvc_api_discovery_get_device_compnyname(i));
    text(out->Brand, sizeof out->Brand, nvc_api_discovery_get_device_brand(i));
    text(out->IP, sizeof out->IP, nvc_api_discovery_get_device_ip(i));
    text(out->MacAddress, sizeof out->MacAddress, nvc_api_discovery_get_device_macaddress(i));
    text(out->Category, sizeof out->Category, nvc_api_discovery_get_device_category(i));
}
