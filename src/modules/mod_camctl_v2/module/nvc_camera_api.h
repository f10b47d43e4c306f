// The camera-control API calls the module core makes, through one table so
// that a test can put counting or scripted stand-ins in their place (the
// handler's fuzz target, the dispatcher tests, a module built for a test).
// Its defaults are the API itself and the module's own probe; the module
// never changes it.
#pragma once

#include "nvc_api_type.h"
#include "nvc_discovery.h"
#include "ptz_cmd.h"

typedef struct {
    // The reachability probe (nvc_isCamConnect).
    int (*isCamConnect)(CAMERA_INFO *pCamInfo);
    // Media.
    int (*media_get_streamuri)(CAMERA_INFO *pCamInfo, CAMERA_URI_INFO *pCamURI);
    int (*media_get_streamuri_ext)(CAMERA_INFO *pCamInfo, CAMERA_URI_INFO_EXT *pCamURI);
    int (*media_get_videoencoderconfigurationoptions)(CAMERA_INFO *pCamInfo, qzv_VideoInputStreamOptions *pOpts);
    int (*media_get_videoencoderconfigurationoptions_ext)(CAMERA_INFO *pCamInfo,
                                                          qzv_VideoInputStreamOptionsExt *pOpts);
    int (*media_get_videoencoderconfigs)(CAMERA_INFO *pCamInfo, int streamID, qzv_VideoEncoderConfigs *pCfg);
    int (*media_get_videoencoderconfigs_ext)(CAMERA_INFO *pCamInfo, VIDEO_STREAM_MSG_ENC_EXT *pCfgs);
    int (*media_set_videoencoderconfigs)(CAMERA_INFO *pCamInfo, int streamID, qzv_VideoEncoderConfigs *pCfg);
    int (*media_get_audioencoderconfigs)(CAMERA_INFO *pCamInfo, qzv_AudioEncoderConfigs *pCfg);
    // Imaging and motion.
    int (*imaging_get_colorConfigs)(CAMERA_INFO *pCamInfo, qzv_VideoCollorConfigs *pCfg);
    int (*imaging_set_colorConfigs)(CAMERA_INFO *pCamInfo, qzv_VideoCollorConfigs *pCfg);
    int (*analytics_set_motion_grid)(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pParam);
    int (*afreey_set_motion_ev)(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pParam);
    int (*jvt_set_motion_qir932m)(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pParam);
    int (*afreey_set_motion)(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pParam);
    int (*psia_set_motion)(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pParam);
    // Discovery: one run on an interface, the devices it found, and one
    // device's record from the table's getters.
    int (*discovery_devices)(const char *iface);
    int (*discovery_get_search_result)(void);
    void (*discovery_fill)(int index, qzv_discovery_info *out);
    // PTZ (carried out on the bus thread).
    int (*ptz_action)(PTZ_CMD *cmd);
} NVC_CAMERA_API;

extern NVC_CAMERA_API gNvcCameraApi;

// Puts the defaults back.
void nvc_camera_api_reset(void);

// The default discovery_fill: every field from the discovery table's
// getters, each text copied with at most its field's width.
void nvc_discoveryFill(int index, qzv_discovery_info *out);
