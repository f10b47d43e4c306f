// The camera-control API: nvc_api_ + family + operation. Every function
// that talks to one camera takes its CAMERA_INFO first and returns 0 or a
// small negative code per failing step (the first failure wins, nothing is
// retried). The ONVIF calls look the camera's services up (GetCapabilities)
// on every call; nothing is cached between calls.
#pragma once

#include "nvc_api_type.h"
#include "nvc_registry.h"

// ---- Camera start-up ----

// Fills the ONVIF state of one camera for the PTZ moves: the service
// addresses (GetCapabilities), the profiles (when the camera has a media
// service) and the PTZ options of profile 1's PTZ configuration (when it has
// a PTZ service). 0, -1 service lookup failed, -2 profiles failed, -3 PTZ
// options failed. The CamInfo field of pCamSetInfo is not read.
int nvc_api_onvif_init(CAMERA_INFO *pCamInfo, CAMERA_SETTING_INFO *pCamSetInfo);

// ---- Device management ----
// No service lookup: every call goes to the camera's configured device
// service, "http://%s:%d/onvif/device_service" with ip and HttpPort. Each
// returns -1 when a required argument is missing (nothing sent), -2 when
// its wrapper fails, 0 otherwise. The zero-configuration, IP-filter and user
// calls require only pCamInfo (a missing record fails in the wrapper: -2).

int nvc_api_devmgmt_get_networkinterfaces(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
// Reads the interfaces first (-2 when that fails, nothing written), then
// writes pNetworkConfigs to the first interface the read named (-3).
int nvc_api_devmgmt_set_networkinterfaces(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
int nvc_api_devmgmt_get_defaultgateway(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
int nvc_api_devmgmt_set_defaultgateway(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
int nvc_api_devmgmt_get_dns(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
int nvc_api_devmgmt_set_dns(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
int nvc_api_devmgmt_get_ntp(CAMERA_INFO *pCamInfo, qzv_NTP_Configs *pNtpConfigs);
int nvc_api_devmgmt_set_ntp(CAMERA_INFO *pCamInfo, qzv_NTP_Configs *pNtpConfigs);
int nvc_api_devmgmt_get_http_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
int nvc_api_devmgmt_set_http_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
int nvc_api_devmgmt_get_https_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
int nvc_api_devmgmt_set_https_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
int nvc_api_devmgmt_get_rtsp_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
int nvc_api_devmgmt_set_rtsp_port(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);
int nvc_api_devmgmt_get_relayOutputs(CAMERA_INFO *pCamInfo, qzv_RelayOutput_Configs *pRelayOutputConfigs);
int nvc_api_devmgmt_set_relayOutputSettings(CAMERA_INFO *pCamInfo, qzv_RelayOutput_Config *pRelayOutputConfig);
int nvc_api_devmgmt_set_relayOutputState(CAMERA_INFO *pCamInfo, qzv_RelayOutput_Config *pRelayOutputConfig);
int nvc_api_devmgmt_get_zeroConfiguration(CAMERA_INFO *pCamInfo, qzv_Zero_Configuration *pZeorConfig);
int nvc_api_devmgmt_set_zeroConfiguration(CAMERA_INFO *pCamInfo, qzv_Zero_Configuration *pZeorConfig);
int nvc_api_devmgmt_get_ipAddressFilter(CAMERA_INFO *pCamInfo, qzv_IPAddressFilter_Info *pIPAddrFilterInfo);
int nvc_api_devmgmt_set_ipAddressFilter(CAMERA_INFO *pCamInfo, qzv_IPAddressFilter_Info *pIPAddrFilterInfo);
int nvc_api_devmgmt_add_ipAddressFilter(CAMERA_INFO *pCamInfo, qzv_IPAddressFilter_Info *pIPAddrFilterInfo);
int nvc_api_devmgmt_remove_ipAddressFilter(CAMERA_INFO *pCamInfo, qzv_IPAddressFilter_Info *pIPAddrFilterInfo);
int nvc_api_devmgmt_get_users(CAMERA_INFO *pCamInfo, DEV_USER_INFOS *pUserInfos);
int nvc_api_devmgmt_createUsers(CAMERA_INFO *pCamInfo, DEV_USER_INFO *pUserInfo);
int nvc_api_devmgmt_deleteUsers(CAMERA_INFO *pCamInfo, DEV_USER_INFO *pUserInfo);
int nvc_api_devmgmt_setUser(CAMERA_INFO *pCamInfo, DEV_USER_INFO *pUserInfo);

// The interfaces, DNS, HTTP, HTTPS and RTSP ports and default gateway into
// one record, in that order: -2 to -7 for the first read that fails (the
// reads after it are not made; earlier fields stay filled), 0.
int nvc_api_devmgmt_get_networkconfigs(CAMERA_INFO *pCamInfo, qzv_NetworkConfigs *pNetworkConfigs);

// Identifies the camera (GetDeviceInformation): brand, model, protocol
// family and pCamInfo's iCamID into pAutoDetInfo. -1, -2, 0.
int nvc_api_camera_auto_detection(CAMERA_INFO *pCamInfo, qzv_AUTO_DETECTION_INFO *pAutoDetInfo);

// ---- PTZ: ONVIF ----
// The moves and the stop work on a record that nvc_api_onvif_init filled:
// the camera is its CamInfo, the PTZ address GetCapabilities.PTZXAddr, the
// profile GetProfiles' profile 1, the ranges PTZCfgOpts and the speed
// vector PtzCfg.ptzSpeed, which the caller sets before each move (its
// absent part is an axis that does not move). No lookup is made. 0, or -4
// for any failure.
int nvc_api_ptz_moveup(CAMERA_SETTING_INFO *pCamSetInfo);
int nvc_api_ptz_movedown(CAMERA_SETTING_INFO *pCamSetInfo);
int nvc_api_ptz_moveright(CAMERA_SETTING_INFO *pCamSetInfo);
int nvc_api_ptz_moveleft(CAMERA_SETTING_INFO *pCamSetInfo);
int nvc_api_ptz_moverightup(CAMERA_SETTING_INFO *pCamSetInfo);
int nvc_api_ptz_moveleftup(CAMERA_SETTING_INFO *pCamSetInfo);
int nvc_api_ptz_moverightdown(CAMERA_SETTING_INFO *pCamSetInfo);
int nvc_api_ptz_moveleftdown(CAMERA_SETTING_INFO *pCamSetInfo);
int nvc_api_ptz_zoomin(CAMERA_SETTING_INFO *pCamSetInfo);
int nvc_api_ptz_zoomout(CAMERA_SETTING_INFO *pCamSetInfo);
int nvc_api_ptz_move_control(CAMERA_INFO *pCamInfo, ONVIF_SERVICE_URL_INFO *pGetCapabilities,
                             MEDIA_PROFILES_INFO *pGetProfiles, ONVIF_PTZ_CFG_OPTS *PTZCfgOpts,
                             qzv_PTZConfigs *pPtzCfg);
int nvc_api_ptz_movestop(CAMERA_SETTING_INFO *pCamSetInfo);

// Presets of profile 1, each after a service lookup and a profile read: -1
// lookup (or a missing argument), -2 profiles, -3 profile 1 has no PTZ
// configuration, then -5 (go to, remove) or -4 (list, store) for a failed
// PTZ request. setpreset stores the camera's new token in cPresetToken.
int nvc_api_ptz_gotopreset(CAMERA_INFO *pCamInfo, qzv_PTZConfigs *pPtzCfg);
int nvc_api_ptz_getpreset(CAMERA_INFO *pCamInfo, qzv_Preset_Info *presetInfo);
int nvc_api_ptz_setpreset(CAMERA_INFO *pCamInfo, qzv_PTZConfigs *pPtzCfg);
int nvc_api_ptz_removepreset(CAMERA_INFO *pCamInfo, qzv_PTZConfigs *pPtzCfg);
// Service lookup (-1) and profile read (-2) only; no home request is sent.
int nvc_api_ptz_movehome(CAMERA_INFO *pCamInfo);
// Do nothing; 0.
int nvc_api_ptz_get_configurationoptions(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_autopan(CAMERA_INFO *pCamInfo, qzv_PTZConfigs *pPtzCfg);
int nvc_api_ptz_getpresettours(CAMERA_INFO *pCamInfo);

// ---- PTZ and motion: pass-through to the PSIA, AFREEY and JVT back ends ----
// Each hands its arguments, unchanged and in order, to the back-end
// function of the same operation (nvc_backend.h) and returns its result.
int nvc_api_PTZ_afreey_Move_Up(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_PTZ_afreey_Move_Down(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_PTZ_afreey_Move_Right(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_PTZ_afreey_Move_Left(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_PTZ_afreey_Move_Right_Up(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_PTZ_afreey_Move_Left_Up(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_PTZ_afreey_Move_Right_Down(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_PTZ_afreey_Move_Left_Down(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_PTZ_afreey_Set_MotionDetect_Param(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int nvc_api_PTZ_afreey_Set_MotionDetect_Param_Ev(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int nvc_api_PTZ_JVT_Set_MotionDetect_Param_QIR932M(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int nvc_api_PTZ_JVT_Set_MotionDetect_Param_QOT5936(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int nvc_api_ptz_psia_move_up(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_ptz_psia_move_down(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_ptz_psia_move_right(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_ptz_psia_move_left(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_ptz_psia_move_right_up(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_ptz_psia_move_left_up(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_ptz_psia_move_right_down(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_ptz_psia_move_left_down(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_ptz_psia_zoom_in(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_zoom_out(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_focus_near(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_focus_far(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_comd_stop(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_iris_open(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_iris_close(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_preset_run(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_preset_run(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_preset_set(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_preset_clear(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_pattern_set(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_pattern_copmlete(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_pattern_clear(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_pattern_run(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_set_autopan_left_pos(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_set_autopan_right_pos(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_get_autopan_param(CAMERA_INFO *pCamInfo, PTZ_AutoPan_Param *pPTZAutoPanParam);
int nvc_api_ptz_psia_set_autopan_param(CAMERA_INFO *pCamInfo, PTZ_AutoPan_Param *pPTZAutoPanParam);
int nvc_api_ptz_psia_autopan_run(CAMERA_INFO *pCamInfo, int m_speed);
int nvc_api_ptz_psia_autopan_run_T(CAMERA_INFO *pCamInfo, int m_speed);
int nvc_api_ptz_psia_get_tour(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_set_tour(CAMERA_INFO *pCamInfo, PTZ_Tour_Info *pTourInfo);
int nvc_api_ptz_psia_tour_run(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_tour_run_T(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_get_autotrack(CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Param *pAutoTrackParam);
int nvc_api_ptz_psia_set_autotrack(CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Param *pAutoTrackParam);
int nvc_api_ptz_psia_set_motiondetect_param(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
int nvc_api_ptz_psia_autotrack_startpoint_set(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_autotrack_startpoint_clear(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_autotrack_startpoint_run(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_set_autotrack_limit_up(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_set_autotrack_limit_down(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_set_autotrack_limit_left(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_set_autotrack_limit_right(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_set_autotrack_limit_clear(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_set_autotrack_obj_on(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_set_autotrack_obj_off(CAMERA_INFO *pCamInfo);
int nvc_api_ptz_psia_set_autotrack_obj_select(CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Select *pSelect);
int nvc_api_ptz_psia_set_video_encoder(PSIA_VIDEO_ENCODER_SET *pVEncSet);
int nvc_api_ptz_psia_qmo_zoom(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_ptz_psia_qmo_focus(CAMERA_INFO *pCamInfo, int mSpeed);
int nvc_api_ptz_psia_qmo_10x_zoom(CAMERA_INFO *pCamInfo, int mSpeed, int type);

// ---- Helpers ----

// Host rewrite of a stream address: an address whose host is ip is copied
// unchanged; any other gets ip in place of its host, with its scheme,
// user:password@, port and path kept. destination holds 256 bytes; the
// result is cut to 255 characters. Returns destination.
char *copy_rtsp_url(char *destination, const char *source, const char *ip);

// ---- Events ----
// Logged at level 3 unless said otherwise; ip is the camera's address.

// Subscribes the camera's events (lookup, then ONVIF_Events_Subscribe on its
// events service) with the receiver's address; the subscription's address
// into pSubscrRefAddr (256 bytes). 0; -1 the lookup failed
// ("%s->Subscribe failed, ret=-1"); -4 the subscription failed (level 1).
int nvc_api_events_subscribe(CAMERA_INFO *pCamInfo, qzv_Ovf_Notify_Server_Info *pOvfNotifySerInfo,
                             char *pSubscrRefAddr);

// Creates a pull point: 0; -1 lookup failed; -3 the creation failed.
int nvc_api_events_create_pullpoint_subscription(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);

// Pulls at pSubscrRefAddr back to back (ONVIF_Events_PullMessages) until a
// pull fails, then -3 ("%s->PullMessages failed, ret=-3").
int nvc_api_events_pull_messages(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr,
                                 qzv_PullMessagesResponse *pMsgResponsens, xdevice_t *xdev);

// The camera's event properties (logged at level 4): 0, -1 lookup failed,
// -2 the request failed.
int nvc_api_events_get_eventProperties(CAMERA_INFO *pCamInfo);

// The wrappers' results: ONVIF_Events_SetSynchronizationPoint,
// ONVIF_Events_Unsubscribe, ONVIF_Events_Renew.
int nvc_api_events_set_synchronizationpoint(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);
int nvc_api_events_unsubscribe(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);
int nvc_api_events_renew(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);

// Always 0.
int nvc_api_events_get_listen_result(void);

// The notification receiver, run as a thread with its event service object
// (ev_service_t) as arg: listens on all addresses from the service's port
// upward (at most EV_NOTIFY_PORT_TRIES ports, none above 65535; the bound
// port is stored in the service's port), serves one connection at a time
// and calls the service's ev_handler on this thread for every recognised
// notification (sender's "%d.%d.%d.%d", EV_TYPE_MOTION or
// EV_TYPE_INPUT_ALARM, status 1 or 0). Every request is answered before its
// connection closes (202 to a Notify). Returns -1 when started without a
// service object, when no port could be bound (one level-1 line) or when
// accepting fails; the event service starts it again.
int nvc_api_event_recv_notify_thread(void *arg);
