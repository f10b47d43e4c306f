// The ONVIF service wrappers: one function per ONVIF operation, named
// ONVIF_ + service + _ + operation, each returning 0 on success, -1 when a
// record it needs is missing (nothing sent) and -2 when the SOAP exchange
// fails (further codes where a wrapper says so). Every call has a call
// context of its own (onvif_call.h), so wrappers run on several threads at
// once without a lock; the fault text is kept per thread.
#pragma once

#include "nvc_api_type.h"
#include "nvc_registry.h"

struct soap;

// ---- Call conventions ----

// The service lookup: GetCapabilities on "http://%s:%d/onvif/device_service"
// of the camera, with one Category (0 All, 1 Analytics, 5 Media, ...; the
// ONVIF CapabilityCategory numbering). Stores each reported service address
// after copy_http_url and one event-mode flag. 0, or -1 when a record is
// missing, the category is unknown or the exchange fails.
int ONVIF_Devmgmt_GetCapabilities(CAMERA_INFO *pCamInfo, int CapabilityCategoryNum,
                                  ONVIF_SERVICE_URL_INFO *pOnvifUrlInfo);

// Makes a service address reachable through the camera's configured address
// and HTTP port: an address whose host is ip is copied unchanged; any other
// gets ip and port in place of its host and port, scheme and path kept.
// destination holds 256 bytes; the result is cut to 255 characters.
char *copy_http_url(char *destination, const char *source, const char *ip, int port);

// The fault text of a call context: empty when it holds no error,
// "Error: soap struct state not initialized" for a missing or unready one.
// At most 511 characters, valid until the same thread asks again.
const char *soap_dbgmsg(struct soap *soap);

// ---- Media ----

// GetProfiles into the profile table (at most MAX_MEDIA_PROFILES), endpoint
// cServicePath. 0, -1, -2.
int ONVIF_Media_GetProfiles(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, MEDIA_PROFILES_INFO *pProfilesInfo);

// Every media wrapper below posts to cServicePath; "profile" is
// cProfileToken and "config" cCfgToken, each sent whole. 0, -1 a record is
// missing (nothing sent), -2 the exchange failed, unless it says otherwise.

// GetProfile of profile: its token, and its encoder configurations' Names
// (VEncConfigName, AEncConfigName) with their flags; nothing else is
// written. A reply without profile or token leaves TokenStr empty.
int ONVIF_Media_GetProfile(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, MEDIA_PROFILE_INFO *pProfileInfo);
// CreateProfile named pSettingName (no Token): the new profile's token into
// pSettingProfileName (64 bytes), empty when the reply has none.
int ONVIF_Media_CreateProfile(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, const char *pSettingName,
                              char *pSettingProfileName);
int ONVIF_Media_DeleteProfile(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
// GetStreamUri of profile, RTP unicast over RTSP: MediaUri.Uri into pURL
// (256 bytes), empty when the reply has no address.
int ONVIF_Media_GetStreamUri(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, char *pURL);
// GetVideoSources: the first source's token into pVideoSourcesToken
// (ONVIF_INFO_TEXT_SIZE bytes, the call record's cVSourceToken), empty when
// there is none.
int ONVIF_Media_GetVideoSources(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, char *pVideoSourcesToken);

// The first configuration of a kind: its token into cCfgToken; none (or
// one without token) empties cCfgToken, except for audio sources, which
// leave it as it was.
int ONVIF_Media_GetVideoSourceConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_GetVideoEncoderConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_GetAudioSourceConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_GetAudioEncoderConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_GetVideoAnalyticsConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);

// Queries whose reply is not kept: 0 tells that the camera accepted them.
int ONVIF_Media_GetVideoSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);         // config
int ONVIF_Media_GetVideoSourceConfigurationOptions(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);  // both
int ONVIF_Media_GetCompatibleVideoSourceConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_GetCompatibleAudioSourceConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_GetCompatibleAudioEncoderConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_GetMetadataConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);         // config
int ONVIF_Media_GetMetadataConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);        // empty
int ONVIF_Media_GetMetadataConfigurationOptions(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);  // both

// Attaching config to profile, detaching a kind from profile, multicast of
// profile; nothing is read from the replies.
int ONVIF_Media_AddVideoSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_RemoveVideoSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_AddVideoEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_RemoveVideoEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_AddAudioSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_RemoveAudioSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_AddAudioEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_RemoveAudioEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_AddPTZConfig(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_RemovePTZConfig(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_StartMulticastStreaming(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_StopMulticastStreaming(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);

// Write-backs, two requests in one call context: the first configuration
// as read is set again (ForcePersistence false). The source write-back
// sends token, Name, UseCount, SourceToken and Bounds (-2 when either
// request fails); the metadata one token, Name, UseCount and Multicast's
// address, port, TTL and AutoStart (-2 read failed, -4 write failed). A
// camera without a configuration gives -2 with no second request.
int ONVIF_Media_SetVideoSourceConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Media_SetMetadataConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);

// ---- Encoder configurations (media service) ----

// GetVideoEncoderConfiguration of config: codec, quality (truncated), frame
// rate and bitrate limits, resolution and GOP length (MPEG4's wins over
// H264's); parts the reply lacks leave their fields as they were.
int ONVIF_Media_GetVideoEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                             qzv_VideoEncoderConfigs *pVideoEncoderConfigs);
// GetVideoEncoderConfigurationOptions of config and profile: quality range,
// per codec at most Resolution_Size resolutions and the frame-rate,
// GOP-length and bitrate ranges. Nothing is written without a QualityRange.
int ONVIF_Media_GetVideoEncoderConfigurationOptions(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                                    qzv_VideoEncoderConfigurationOptions *pVStreamOption);
// Sets the encoder of stream streamID (counted over the profiles that
// carry an encoder configuration) from the caller's settings: encoder
// configurations, options, profiles, then the set, in one call context.
// 0; -1 a record is missing, the frame rate is 0 or less or the codec
// unknown (nothing sent); -2 configurations, -3 streamID out of range, -4
// options, -6 profiles, -7 no configuration with the profile's token, -5
// the set failed. A GovLength or Bitrate of 0 or less keeps the camera's
// value.
int ONVIF_Media_SetVideoEncoderConfiguration(CAMERA_INFO *pCamInfo, int streamID, qzv_ONVIF_Infos *pOnvifInfo,
                                             qzv_VideoEncoderConfigs *pVideoEncoderConfigs);
// GetAudioEncoderConfiguration of config: encoding, bitrate, sample rate.
int ONVIF_Media_GetAudioEncoderConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                             qzv_AudioEncoderConfigs *pAudioEncoderConfigs);
// GetAudioEncoderConfigurationOptions of config and profile: the first
// option's encoding name and first bitrate and sample rate.
int ONVIF_Media_GetAudioEncoderConfigurationOptions(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                                    qzv_AudioEncoderConfigurationOptions *pAStreamOptions);

// ---- PTZ ----

// GetConfigurationOptions of cCfgToken on cServicePath: the continuous-move
// limits and the PTZ time-out range into ConfigurationOptions. 1-s
// time-outs. 0, -1, -2.
int ONVIF_PTZ_GetConfigurationOptions(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                      ONVIF_PTZ_CFG_OPTS *ConfigurationOptions);

// ---- Events ----
// Subscriptions are kept by the camera; the wrappers that act on one post to
// its address (pSubscrRefAddr, 256 bytes). Failed exchanges print the fault
// to standard error as well.

// Subscribe on cServicePath with the consumer address
// "http://%s:%d/onvif_notify_server/" of pOvfNotifySerInfo and a
// termination time of EV_TERMINATION_TIME s (PT120S); the subscription's
// address into pSubscrRefAddr. 0; -1 a record missing, or a reply without a
// usable address (pSubscrRefAddr emptied; an address of 256 characters or
// more is refused, never cut); -2 exchange failed.
int ONVIF_Events_Subscribe(CAMERA_INFO *pCamInfo, qzv_Ovf_Notify_Server_Info *pOvfNotifySerInfo,
                           qzv_ONVIF_Infos *pOnvifInfo, char *pSubscrRefAddr);

// Renew of the subscription at pSubscrRefAddr (PT120S), with the
// WS-Addressing 1.0 To and Action headers. 0, -1, -2.
int ONVIF_Events_Renew(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);

// Unsubscribe of the subscription at pSubscrRefAddr. 0, -1, -2.
int ONVIF_Events_Unsubscribe(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);

// CreatePullPointSubscription on cServicePath (termination PT1M, no
// filter); the pull point's address into pSubscrRefAddr (a reply without one
// leaves it as it was). 0; -1 a record missing or an address of 256
// characters or more (emptied); -2 exchange failed.
int ONVIF_Events_CreatePullPointSubscription(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                             char *pSubscrRefAddr);

// One pull at pSubscrRefAddr (Timeout PT5S, MessageLimit 2): the reply's
// messages (at most Event_Msg_Size, topic and message text cut to their
// fields) into pMsgResponsens, and each motion or digital-input message into
// xdev's trigger records; a changed state (and every message after the first
// sent one) goes to MODULE_MAIN as NVC_MAIN_MOTION_EVENT or
// NVC_MAIN_INPUT_EVENT through common_vorxSendMessage. 0, -1, -2.
int ONVIF_Events_PullMessages(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr, qzv_PullMessagesResponse *pMsgResponsens,
                              xdevice_t *xdev);

// SetSynchronizationPoint at pSubscrRefAddr. 0, -1, -2.
int ONVIF_Events_SetSynchronizationPoint(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr);

// GetEventProperties on cServicePath; the topic set is logged at level 4,
// nothing kept. 0, -1, -2.
int ONVIF_Events_GetEventProperties(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
// GetConfigurations on cServicePath: the first PTZ configuration's token
// into cCfgToken (left as it was when there is none). 10-s time-outs.
// 0, -1, -2.
int ONVIF_PTZ_GetConfigurations(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);

// ---- Imaging (version 2.0) ----

// GetOptions, then GetImagingSettings of cVSourceToken on cServicePath (one
// call context): Brightness, ColorSaturation, Contrast and Sharpness as
// percentages, value x 100 / (Max - Min) (not offset by Min); a quantity
// the settings lack, or without a range of some width, reads 0. iHue and ip
// are not touched. 0, -1, -2 options failed, -3 settings failed.
int ONVIF_Imaging_GetColorConfigs(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                  qzv_VideoCollorConfigs *pVideoCollorConfigs);
// The same reads, then SetImagingSettings with each quantity the settings
// hold (and that has a range) at percentage x (Max - Min) / 100, kept
// inside [Min, Max]; nothing else, no ForcePersistence. 0, -1, -2 options,
// -3 settings read or write.
int ONVIF_Imaging_SetColorConfigs(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                  qzv_VideoCollorConfigs *pVideoCollorConfigs);

// ---- Analytics (version 2.0): cell motion of configuration cCfgToken ----
// Each returns -1 when a record is missing and -2 when no call context can
// be made.

// GetRules: the first rule's Name into cRuleName, cCfgToken into
// cConfigToken, and of its first four simple items MinCount, AlarmOnDelay,
// AlarmOffDelay and ActiveCells. -3 the exchange failed (its fault text on
// standard output), or the name does not fit its field.
int ONVIF_Analytics_GetRules(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_MotionSetting *pMotionSetting);
// GetAnalyticsModules: of each tt:CellMotionEngine module its Name,
// Sensitivity, its first element item as XML (the Layout) and the Layout's
// Rows and Columns. -3 the exchange failed, -4 Rows or Columns cannot be
// read or the name or Layout does not fit its field.
int ONVIF_Analytics_GetAnalyticsModules(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                        qzv_MotionSetting *pMotionSetting);
// ModifyRules with the rule cRuleName (tt:CellMotionDetector): MinCount,
// AlarmOnDelay, AlarmOffDelay and ActiveCells in this order. -4 failed.
int ONVIF_Analytics_ModifyRules(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_MotionSetting *pMotionSetting);
// ModifyAnalyticsModules with the module cModuleName (tt:CellMotionEngine):
// Sensitivity and the Layout as read. -4 failed.
int ONVIF_Analytics_ModifyAnalyticsModules(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                           qzv_MotionSetting *pMotionSetting);
