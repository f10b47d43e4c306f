// Link-time stand-ins for the calls of nvc_api_pending.h: each returns its
// call's failure value (NULL, 0 devices, an empty interface list), so the
// module answers as for a camera whose API call failed.
#include "nvc_api_pending.h"

#include <new>

int nvc_api_PTZ_afreey_Set_MotionDetect_Param(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}
int nvc_api_PTZ_afreey_Set_MotionDetect_Param_Ev(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}
int nvc_api_PTZ_JVT_Set_MotionDetect_Param_QIR932M(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}
int nvc_api_ptz_psia_set_motiondetect_param(CAMERA_INFO *, CAM_MotionDetect_Param *)
{
    return -1;
}

int nvc_api_discovery_devices(const char *)
{
    return -1;
}
int nvc_api_discovery_get_search_result(void)
{
    return 0;
}
const char *nvc_api_discovery_get_device_id(int)
{
    return NULL;
}
int nvc_api_discovery_get_device_videoTransmitter_enable(int)
{
    return 0;
}
int nvc_api_discovery_get_device_videoStorage_enable(int)
{
    return 0;
}
int nvc_api_discovery_get_device_videoencoder_enable(int)
{
    return 0;
}
int nvc_api_discovery_get_device_audioencoder_enable(int)
{
    return 0;
}
const char *nvc_api_discovery_get_device_hardwarename(int)
{
    return NULL;
}
const char *nvc_api_discovery_get_device_location(int)
{
    return NULL;
}
const char *nvc_api_discovery_get_device_modelname(int)
{
    return NULL;
}
const char *nvc_api_discovery_get_device_compnyname(int)
{
    return NULL;
}
const char *nvc_api_discovery_get_device_brand(int)
{
    return NULL;
}
const char *nvc_api_discovery_get_device_ip(int)
{
    return NULL;
}
int nvc_api_discovery_get_device_http(int)
{
    return 0;
}
const char *nvc_api_discovery_get_device_macaddress(int)
{
    return NULL;
}
const char *nvc_api_discovery_get_device_category(int)
{
    return NULL;
}

namespace {
int noNics(zur_host_net *)
{
    return 0;
}
nic_info *noIface(zur_host_net *, const char *)
{
    return NULL;
}
}  // namespace

zur_host_net *new_zur_host_net(void)
{
    zur_host_net *h = new (std::nothrow) zur_host_net();
    if (h) {
        h->get_nics = noNics;
        h->show_nics_info = noNics;
        h->find_iface = noIface;
    }
    return h;
}

void free_zur_host_net(zur_host_net *hnet)
{
    delete hnet;
}
