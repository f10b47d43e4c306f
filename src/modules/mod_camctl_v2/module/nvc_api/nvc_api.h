// The camera-control API: nvc_api_ + family + operation. Every function
// that talks to one camera takes its CAMERA_INFO first and returns 0 or a
// small negative code per failing step (the first failure wins, nothing is
// retried). The ONVIF calls look the camera's services up (GetCapabilities)
// on every call; nothing is cached between calls.
#pragma once

#include "nvc_api_type.h"
#include "nvc_registry.h"
#include "nvc_imaging_cells.h"  // packbits and the other pure helpers
#include "nvc_discovery.h"

// ---- Camera start-up ----

// Fills the ONVIF state of one camera for the PTZ moves: the service
// addresses (GetCapabilities), the profiles (when the camera has a media
// service) and the PTZ options of profile 1's PTZ configuration (when it has
// a PTZ service). 0, -1 service lookup failed, -2 profiles failed, -3 PTZ
// options failed. The CamInfo field of pCamSetInfo is not read.
int nvc_api_onvif_init(CAMERA_INFO *pCamInfo, CAMERA_SETTING_INFO *pCamSetInfo);

// ---- Media and profiles ----
//
// Every call looks the camera's services up (-1 when that fails) and reads
// the profile table where it needs one (-2); "profile n" is entry n of it.

// The stream addresses of profiles 1 to 3 (RTP unicast over RTSP, the host
// replaced by the configured address): iSize = profiles, at most 3; a
// single profile gives its address twice (iSize 2); a later profile whose
// address cannot be had gets profile 1's. Profile 2 without an encoder
// configuration is given "VideoEncoder2" first. No profile: 0, pCamURI as it
// was. -4 reading profile 2, -3 attaching its encoder, -5 profile 1's address.
int nvc_api_media_get_streamuri(CAMERA_INFO *pCamInfo, CAMERA_URI_INFO *pCamURI);
// The same for up to 4 profiles, addresses as reported, with the profile
// tokens in ProfileNames; no encoder is attached. -5 profile 1's address.
int nvc_api_media_get_streamuri_ext(CAMERA_INFO *pCamInfo, CAMERA_URI_INFO_EXT *pCamURI);
// The profile pProfileToken (64 bytes) names, its token as the camera
// reports it copied back. 0, or -1 for any failure.
int nvc_api_media_get_profile(CAMERA_INFO *pCamInfo, char *pProfileToken);
// 0 when the profile table can be read, else -1.
int nvc_api_media_get_profiles(CAMERA_INFO *pCamInfo);

// Encoder options of profiles 1 to 3 (extended: 4, with their tokens and
// iSize) that have a video encoder configuration, entry i for profile i+1.
// -3 no profile, none with an encoder configuration, or a read failed.
int nvc_api_media_get_videoencoderconfigurationoptions(CAMERA_INFO *pCamInfo,
                                                       qzv_VideoInputStreamOptions *pVStreamOption);
int nvc_api_media_get_videoencoderconfigurationoptions_ext(CAMERA_INFO *pCamInfo,
                                                           qzv_VideoInputStreamOptionsExt *pVStreamOption);
// The encoder setting of profile streamID (0-based). -3 streamID is no
// profile's index, -4 that profile has no encoder configuration, -5 read.
int nvc_api_media_get_videoencoderconfigs(CAMERA_INFO *pCamInfo, int streamID,
                                          qzv_VideoEncoderConfigs *pVideoEncoderConfigs);
// The encoder settings of profiles 1 to 4 with their configuration names;
// no profile: 0, pConfigs as it was. -4 a profile without encoder
// configuration (the entries before it filled), -5 a read failed.
int nvc_api_media_get_videoencoderconfigs_ext(CAMERA_INFO *pCamInfo, VIDEO_STREAM_MSG_ENC_EXT *pConfigs);
// Sets stream streamID's encoder (ONVIF_Media_SetVideoEncoderConfiguration).
// -2 when that fails.
int nvc_api_media_set_videoencoderconfigs(CAMERA_INFO *pCamInfo, int streamID,
                                          qzv_VideoEncoderConfigs *pVideoEncoderConfigs);
// Audio encoder options of profiles 1 to 3 that have an audio encoder
// configuration (iSize = profiles examined). -3 as for the video options.
int nvc_api_media_get_audioencoderconfigurationoptions(CAMERA_INFO *pCamInfo,
                                                       qzv_AudioInputStreamOptions *pAStreamOption);
// The camera's first audio encoder configuration. -2 listing, -3 reading it.
int nvc_api_media_get_audioencoderconfigs(CAMERA_INFO *pCamInfo, qzv_AudioEncoderConfigs *pAudioEncoderConfigs);

// A new profile named pSettingName (its token into pSettingProfileName, 64
// bytes) with the camera's first configuration of the kind attached: -2
// reading the first configuration, -3 creating, -4 attaching. The PTZ one
// creates first (-2), reads the first PTZ configuration on the PTZ service
// (-3) and attaches it (-4).
int nvc_api_media_add_videoSourceConfiguration(CAMERA_INFO *pCamInfo, char *pSettingName, char *pSettingProfileName);
int nvc_api_media_add_videoEncoderConfiguration(CAMERA_INFO *pCamInfo, char *pSettingName, char *pSettingProfileName);
int nvc_api_media_add_audioSourceConfiguration(CAMERA_INFO *pCamInfo, char *pSettingName, char *pSettingProfileName);
int nvc_api_media_add_audioEncoderConfiguration(CAMERA_INFO *pCamInfo, char *pSettingName, char *pSettingProfileName);
int nvc_api_media_add_ptz_config(CAMERA_INFO *pCamInfo, char *pSettingName, char *pSettingProfileName);
// Detaches the kind from profile pSettingProfileName (-2) and deletes the
// profile (-3).
int nvc_api_media_remove_videoSourceConfiguration(CAMERA_INFO *pCamInfo, char *pSettingProfileName);
int nvc_api_media_remove_videoEncoderConfiguration(CAMERA_INFO *pCamInfo, char *pSettingProfileName);
int nvc_api_media_remove_audioSourceConfiguration(CAMERA_INFO *pCamInfo, char *pSettingProfileName);
int nvc_api_media_remove_audioEncoderConfiguration(CAMERA_INFO *pCamInfo, char *pSettingProfileName);
int nvc_api_media_remove_ptz_config(CAMERA_INFO *pCamInfo, char *pSettingProfileName);

// Operations on profile 1 whose reply is not kept: -2 profiles, -3 the
// operation (or a camera without profiles; nothing is sent then).
int nvc_api_media_get_compatibleaudiosourceconfigurations(CAMERA_INFO *pCamInfo);
int nvc_api_media_get_compatibleaudioencoderconfigurations(CAMERA_INFO *pCamInfo);
int nvc_api_media_startMulticastStreaming(CAMERA_INFO *pCamInfo);
int nvc_api_media_stopMulticastStreaming(CAMERA_INFO *pCamInfo);

// ---- Imaging and analytics (cell motion) ----
// The background tasks of module 11 call these with exactly these
// signatures.

// The colour settings of the first video source as percentages 0..100
// (iHue and ip untouched). -1 lookup, -2 video sources, -5 imaging reads.
int nvc_api_imaging_get_colorConfigs(CAMERA_INFO *pCamInfo, qzv_VideoCollorConfigs *pVideoCollorConfigs);
// Writes the percentages back as values inside the camera's ranges. -1, -2,
// -3 imaging read or write.
int nvc_api_imaging_set_colorConfigs(CAMERA_INFO *pCamInfo, qzv_VideoCollorConfigs *pVideoCollorConfigs);
// The motion rectangle (grid points 1 and 3 on the 20 x 10 grid) and
// sensitivity (level x 10, at most 100) to profile 1's cell-motion
// analytics. -1 lookup, -2 profiles, -3 profile 1 without analytics
// configuration, -4 rules, -6 modules, -7 the grid cannot be built for the
// camera's layout (nothing sent), -5 rule write, -8 module write (the new
// rule stays).
int nvc_api_analytics_set_motion_grid(CAMERA_INFO *pCamInfo, CAM_MotionDetect_Param *pMotionParam);
// The cell-motion module of the first analytics configuration into the
// first entry of out_motionProfile. -1 media lookup, -2 analytics
// configurations, -3 analytics lookup, -4 modules.
int nvc_api_analytics_get_motion_sensitivity(CAMERA_INFO *pCamInfo, qzv_MotionProfile *out_motionProfile);
// Stubs: the first finds the analytics service and returns (-1 to -3 as
// above, else 0) without reading the grid; the second sends nothing and
// returns 0.
int nvc_api_analytics_get_motion_grid(CAMERA_INFO *pCamInfo, qzv_MotionProfile *out_motionProfile);
int nvc_api_analytics_set_motion_Sensitivity(CAMERA_INFO *pCamInfo, qzv_MotionProfile *in_motionProfile);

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
// function of the same operation (client_psia_ptz.h, client_afreey_ptz.h,
// client_jvt_ptz.h) and returns its result.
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
// ---- Discovery ----

// One discovery run on the interface named iface: the table holds what it
// found (nvc_discovery.h). Always 0; a run lasts at least about 11 s.
int nvc_api_discovery_devices(const char *iface);
// Number of devices in the table.
int nvc_api_discovery_get_search_result(void);
// Fields of device devnum (0-based): texts as the table's own text, "" or
// 0 for an index outside the table's entries.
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

// ---- Host helpers ----

// The interface's index, MAC, IPv4 address and netmask by name (cut to 15
// characters). 0, or -1 with iface_name empty.
int nvc_api_get_interface_info(const char *interface, qzv_Interface_info *iface_info);
// The MAC address of device_ip (IPv4 text or host name) by ARP on the
// interface, as "%02x:..." into hwaddr (18 bytes): up to four attempts of
// 100 ms with 100 ms between them. 0, or -1.
int nvc_api_get_device_hwaddr(const qzv_Interface_info *iface_info, const char *device_ip, char *hwaddr);
