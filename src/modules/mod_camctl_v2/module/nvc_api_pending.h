// Declarations of camera-control API functions and of the host-interface
// object that module 11 calls but that are still being built elsewhere;
// nvc_api_pending.cpp holds link-time stand-ins returning each call's
// failure value. Each entry goes once the real one is in nvc_api.h (or
// zur_host_net.h).
#pragma once

#include <cstdint>

#include "nvc_api_type.h"

// ---- motion back ends (pass-throughs) ----
int nvc_api_PTZ_afreey_Set_MotionDetect_Param(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int nvc_api_PTZ_afreey_Set_MotionDetect_Param_Ev(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int nvc_api_PTZ_JVT_Set_MotionDetect_Param_QIR932M(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int nvc_api_ptz_psia_set_motiondetect_param(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);

// ---- discovery ----
int nvc_api_discovery_devices(const char *iface);
int nvc_api_discovery_get_search_result(void);
const char *nvc_api_discovery_get_device_id(int devnum);
int nvc_api_discovery_get_device_videoTransmitter_enable(int devnum);
int nvc_api_discovery_get_device_videoStorage_enable(int devnum);
int nvc_api_discovery_get_device_videoencoder_enable(int devnum);
int nvc_api_discovery_get_device_audioencoder_enable(int devnum);
const char *nvc_api_discovery_get_device_hardwarename(int devnum);
const char *nvc_api_discovery_get_device_location(int devnum);
const char *nvc_api_discovery_get_device_modelname(int devnum);
const char *nvc_api_discovery_get_device_compnyname(int devnum);
const char *nvc_api_discovery_get_device_brand(int devnum);
const char *nvc_api_discovery_get_device_ip(int devnum);
int nvc_api_discovery_get_device_http(int devnum);
const char *nvc_api_discovery_get_device_macaddress(int devnum);
const char *nvc_api_discovery_get_device_category(int devnum);

// ---- the host's interfaces ----
typedef struct nic_info {
    uint8_t name[32];
    int32_t ip_version;
    uint8_t ip4[4];
    uint8_t mask4[4];
    uint8_t network4[4];
    uint8_t ip6[16];
    uint8_t mask6[16];
    uint8_t network6[16];
    struct nic_info *node;
} nic_info;

typedef struct zur_host_net {
    nic_info info;
    int (*get_nics)(struct zur_host_net *hnet);
    int (*show_nics_info)(struct zur_host_net *hnet);
    void *find_network;
    nic_info *(*find_iface)(struct zur_host_net *hnet, const char *addr);
    nic_info *nic_list;
    uint8_t gw4[4];
    uint8_t gw6[16];
} zur_host_net;

zur_host_net *new_zur_host_net(void);
void free_zur_host_net(zur_host_net *hnet);
