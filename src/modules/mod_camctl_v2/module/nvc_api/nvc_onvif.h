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

// The device service address of a camera, "http://%s:%d/onvif/device_service"
// with its ip (an IPv6 literal in brackets) and HttpPort. 0, or -1 when it
// does not fit in size bytes.
int nvc_device_service_address(char *out, size_t size, const CAMERA_INFO *pCamInfo);

// ---- Device management (endpoint cServicePath, the device service) ----
// Each returns 0, -1 when a record is missing (nothing sent), -2 when the
// exchange fails, unless noted.

// GetDeviceInformation: a reply with Model and Manufacturer sets cModel and
// the classification: Manufacturer "Brevantis" (exactly) keeps that brand
// with protocol "Kolva", any other becomes brand "ONVIF" with "TCP". A
// reply lacking either writes nothing. iCamID is the caller's.
int ONVIF_Devmgmt_GetDeviceInformation(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                       qzv_AUTO_DETECTION_INFO *pAutoDetInfo);

// GetNetworkInterfaces, the first interface: its token into cCfgToken,
// eType, the first manual (else DHCP, else link-local) IPv4 address and its
// mask, the MAC address. -3 no interface (nothing written), -4 no Info
// (the rest written). A prefix beyond 0..32 leaves cSubmask as it was; an
// interface without an IPv4 address leaves cIPAddr and cSubmask.
int ONVIF_Devmgmt_GetNetworkInterfaces(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                       qzv_NetworkConfigs *pNetworkConfigs);
// SetNetworkInterfaces of interface cCfgToken, IPv4 only (Enabled true;
// DHCP for qzv_DHCP; one manual address with the prefix of cSubmask for
// qzv_StaticIP). -2 a mask of more than four parts (nothing sent), -3 the
// exchange failed.
int ONVIF_Devmgmt_SetNetworkInterfaces(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                       qzv_NetworkConfigs *pNetworkConfigs);

// GetNetworkDefaultGateway: the first IPv4 and IPv6 addresses into
// DefaultGatewayCfg. The two setters send DefaultGatewayCfg.cIPAddr (31
// characters) as the one IPv4 gateway.
int ONVIF_Devmgmt_GetDefaultGateway(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                    qzv_NetworkConfigs *pNetworkConfigs);
int ONVIF_Devmgmt_SetDefaultGateway(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                    qzv_NetworkConfigs *pNetworkConfigs);
int ONVIF_Devmgmt_SetNetworkDefaultGateway(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                           qzv_NetworkConfigs *pNetworkConfigs);

// GetDNS: both servers reset to "0.0.0.0" and no IPv6 address, then entries
// 0 and 1 of the DHCP (FromDHCP true) or manual list. SetDNS: qzv_StaticIP
// sends the two IPv4 servers (empty as "0.0.0.0"), any other type FromDHCP.
int ONVIF_Devmgmt_GetDNS(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs);
int ONVIF_Devmgmt_SetDNS(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs);

// Ports (GetNetworkProtocols / SetNetworkProtocols): the reader walks the
// protocols, setting its field to 0 for each of another name and to the
// first port of the first of its own name; the setter sends its protocol
// enabled with the one port.
int ONVIF_Devmgmt_GetHttpPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs);
int ONVIF_Devmgmt_GetHttpsPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs);
int ONVIF_Devmgmt_GetRtspPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs);
int ONVIF_Devmgmt_SetHttpPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs);
int ONVIF_Devmgmt_SetHttpsPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs);
int ONVIF_Devmgmt_SetRtspPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs);

// GetNTP: FromDHCPFlg and the first DHCP (else manual) server by its type.
// SetNTP: FromDHCP, and with FromDHCPFlg 0 one manual server of NtpTpye.
int ONVIF_Devmgmt_GetNTP(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NTP_Configs *pNtpConfigs);
int ONVIF_Devmgmt_SetNTP(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NTP_Configs *pNtpConfigs);

int ONVIF_Devmgmt_GetZeroConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                       qzv_Zero_Configuration *pZeorConfig);
int ONVIF_Devmgmt_SetZeroConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                       qzv_Zero_Configuration *pZeorConfig);

// The IP address filter: type and up to 64 entries per family both ways; a
// family without entries is not sent.
int ONVIF_Devmgmt_GetIPAddressFilter(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                     qzv_IPAddressFilter_Info *pIPAddrFilterInfo);
int ONVIF_Devmgmt_SetIPAddressFilter(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                     qzv_IPAddressFilter_Info *pIPAddrFilterInfo);
int ONVIF_Devmgmt_AddIPAddressFilter(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                     qzv_IPAddressFilter_Info *pIPAddrFilterInfo);
int ONVIF_Devmgmt_RemoveIPAddressFilter(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                        qzv_IPAddressFilter_Info *pIPAddrFilterInfo);

// Relay outputs: up to 32 with token, delay (ms), mode and idle state; the
// setters send the settings or the logical state of cTokenName.
int ONVIF_Devmgmt_GetRelayOutputs(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                  qzv_RelayOutput_Configs *pRelayOutputConfigs);
int ONVIF_Devmgmt_SetRelayOutputSettings(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                         qzv_RelayOutput_Config *pRelayOutputConfig);
int ONVIF_Devmgmt_SetRelayOutputState(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                      qzv_RelayOutput_Config *pRelayOutputConfig);

// User accounts: up to 32 names and levels (no password is read back);
// CreateUsers and SetUser send one account with its password, which no log
// line shows; DeleteUsers one name.
int ONVIF_Devmgmt_GetUsers(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, DEV_USER_INFOS *pUserInfos);
int ONVIF_Devmgmt_CreateUsers(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, DEV_USER_INFO *pUserInfo);
int ONVIF_Devmgmt_SetUser(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, DEV_USER_INFO *pUserInfo);
int ONVIF_Devmgmt_DeleteUsers(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, DEV_USER_INFO *pUserInfo);

// Dynamic DNS is not offered: nothing is sent, 0.
int ONVIF_Devmgmt_GetDdns(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_Devmgmt_SetDdns(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);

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

// ContinuousMove of cProfileToken on cServicePath: the pan/tilt and zoom
// parts of pPtzSpeed that are given, each speed clamped into the options'
// continuous ranges (Min first, then Max), the space attribute only for a
// known space URI, no Timeout. 1-s time-outs. -1 also when neither part is
// given (nothing sent), -4 the exchange failed.
int ONVIF_PTZ_Continuous_Move_Control(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                      ONVIF_PTZ_CFG_OPTS *ConfigurationOptions, qzv_PTZ_Speed *pPtzSpeed);
// Stop of cProfileToken, pan/tilt and zoom. 1-s time-outs. 0, -1, -2.
int ONVIF_PTZ_MoveStop(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
// Sends nothing; 0.
int ONVIF_PTZ_MoveHome(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);

// Presets of cProfileToken (10-s time-outs; 0, -1, -2): go to and remove
// cPresetToken; the list (at most 256; names and tokens 31 characters);
// store the current position as a new preset named cPresetName, its token
// into pPtzCfg->cPresetToken (unchanged when the reply names none).
int ONVIF_PTZ_GotoPreset(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);
int ONVIF_PTZ_GetPresets(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_Preset_Info *presetInfo);
int ONVIF_PTZ_SetPreset(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_PTZConfigs *pPtzCfg);
int ONVIF_PTZ_RemovePreset(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo);

// The auxiliary commands of node cNodeToken (GetNode; at most 32, 63
// characters each), and one command sent for cProfileToken. 0, -1, -2.
int ONVIF_PTZ_GetAuxiliaryComms(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, PTZ_AUXILIARY_COMMS *pAuxComms);
int ONVIF_PTZ_SendAuxiliaryComm(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, const char *pComm);
