// The camera-control API's records: the camera access record, the call
// record of the ONVIF wrappers, the reply records (several travel unchanged
// as bus payloads of module 11's acknowledgements), the per-camera ONVIF
// state and the enumerations and size constants they use.
//
// Records marked "bus payload" keep the 32-bit recorder's layout exactly:
// packed, fixed-width fields, every gap an explicit reserved field that a
// zeroed record sends as 0, sizes and key offsets checked below. The other
// records live in one process and hold no pointer, long or time_t unless
// they say so.
//
// Adding a record: put it beside its family, bus payloads packed with
// static_asserts on the size and the offsets the receiver reads.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Size constants ----
#define MAX_TOKEN_LEN 64
#define Addr_Size 256
#define Text_Size 32
#define Value_Size 1024
#define Value_Size_x4 4096
#define Motion_Profiles 32
#define Motion_Unit_Size 1024
#define Resolution_Size 32
#define Event_Msg_Size 64
#define EVENT_BIND_PORT 12000
#define VIDEO_STREAM_NUM 3
#define VIDEO_STREAM_NUM_EXT 4

// Profiles kept by the profile table.
#define MAX_MEDIA_PROFILES 16
// Text fields of the call record; the endpoint holds a whole service address.
#define ONVIF_INFO_TEXT_SIZE 128
#define ONVIF_SERVICE_PATH_SIZE Addr_Size
// Stream addresses kept per camera by the caller (CAMERA_SETTING_INFO).
#define CAM_URL_CFG_NUM 8

// ---- Enumerations (int-sized) ----
typedef enum {
    qzv_VideoEncoding_H264 = 0,
    qzv_VideoEncoding_MJPEG = 1,
    qzv_VideoEncoding_MPEG4 = 2,
} qzv_VideoEncoding;

typedef enum {
    qzv_AudioEncoding_G711 = 0,
    qzv_AudioEncoding_G726 = 1,
    qzv_AudioEncoding_AAC = 2,
} qzv_AudioEncoding;

typedef enum {
    qzv_DHCP = 0,
    qzv_StaticIP = 1,
    qzv_PPPoE = 2,
} qzv_IPType;

typedef enum {
    qzv_OFF = 0,
    qzv_ON = 1,
} qzv_Status;

typedef enum {
    EV_TYPE_MOTION = 0,
    EV_TYPE_USER_ALARM = 1,
    EV_PROFILE = 2,
    EV_TYPE_VIDEO_ENCODER_CONFIG = 3,
    EV_TYPE_INPUT_ALARM = 4,
} qzv_EventType;

typedef enum {
    qzv_CBR = 0,
    qzv_VBR = 1,
} qzv_VideoQualityControlType;

typedef enum {
    qzv_EncHighest = 0,
    qzv_EncHigh = 1,
    qzv_EncNormal = 2,
    qzv_EncLow = 3,
    qzv_EncLowest = 4,
} qzv_VideoEncoderQuality;

static_assert(sizeof(qzv_VideoEncoding) == 4 && sizeof(qzv_IPType) == 4, "enumerations are int-sized");

// ---- Camera access record (204 bytes; queued by module 11's handler) ----
typedef struct __attribute__((packed)) {
    int32_t iCamID;      // the caller's camera number (copied into replies that carry one)
    int32_t iPreset;     // command parameter of the PSIA/vendor back ends
    int32_t HttpPort;    // the camera's HTTP port
    char username[64];
    char password[64];
    char ip[64];         // the camera's configured address as text
} CAMERA_INFO;
static_assert(sizeof(CAMERA_INFO) == 204, "CAMERA_INFO is 204 bytes");
static_assert(offsetof(CAMERA_INFO, username) == 12 && offsetof(CAMERA_INFO, ip) == 140, "CAMERA_INFO layout");

// ---- Call record of every ONVIF wrapper (in process) ----
// Callers zero it and fill what the operation needs. cServicePath holds a
// whole service address (256 bytes, as the lookup stores it), so no
// endpoint is ever cut.
typedef struct {
    char cServicePath[ONVIF_SERVICE_PATH_SIZE];  // endpoint of the request
    char cProfileToken[ONVIF_INFO_TEXT_SIZE];    // media profile token
    char cCfgToken[ONVIF_INFO_TEXT_SIZE];        // configuration token (in, or the first one out)
    char cVSourceToken[ONVIF_INFO_TEXT_SIZE];    // video source token
    char cPresetToken[ONVIF_INFO_TEXT_SIZE];     // PTZ preset token
    char cPresetName[ONVIF_INFO_TEXT_SIZE];      // PTZ preset name
    char cNodeToken[ONVIF_INFO_TEXT_SIZE];       // PTZ node token
} qzv_ONVIF_Infos;

// ---- Service addresses (written by the service lookup) ----
typedef struct {
    char AnalyticsXAddr[Addr_Size];
    char DeviceXAddr[Addr_Size];
    char EventsXAddr[Addr_Size];
    char ImagingXAddr[Addr_Size];
    char MediaXAddr[Addr_Size];
    char PTZXAddr[Addr_Size];
    int WSBaseNotification;  // 1: subscribe with base notification
    int WSPullPointSupport;  // 1: the camera offers a pull point
} ONVIF_SERVICE_URL_INFO;

// ---- Media profiles ----
typedef struct {
    int VEncConfigFlg;        // 1: the profile has a video encoder configuration
    int AEncConfigFlg;        // 1: an audio encoder configuration
    int PTZConfigFlg;         // 1: a PTZ configuration
    int PTZNodeTokenStrFlg;   // 1: the PTZ configuration names its node
    int VAnalyticsConfigFlg;  // 1: a video analytics configuration
    char TokenStr[MAX_TOKEN_LEN];               // profile token
    char VEncTokenStr[MAX_TOKEN_LEN];           // reserved, not written
    char VEncConfigName[MAX_TOKEN_LEN];         // video encoder configuration token (list) or name (single profile)
    char AEncTokenStr[MAX_TOKEN_LEN];           // reserved, not written
    char AEncConfigName[MAX_TOKEN_LEN];         // audio encoder configuration token
    char PTZTokenStr[MAX_TOKEN_LEN];            // PTZ configuration token
    char PTZConfigName[MAX_TOKEN_LEN];          // PTZ configuration name
    char PTZNodeTokenStr[MAX_TOKEN_LEN];        // PTZ node token
    char VAnalyticsConfigName[MAX_TOKEN_LEN];   // video analytics configuration name
    char VAnalyticsConfigToken[MAX_TOKEN_LEN];  // video analytics configuration token
    char MetadataConfigName[MAX_TOKEN_LEN];     // metadata configuration name
    char AudioEncoding[MAX_TOKEN_LEN];          // "G711", "G726" or "AAC"
} MEDIA_PROFILE_INFO;

typedef struct {
    int SizeNum;  // profiles stored, profile 1 first
    MEDIA_PROFILE_INFO Profile[MAX_MEDIA_PROFILES];
} MEDIA_PROFILES_INFO;

// ---- PTZ options ----
typedef struct {
    float Min;
    float Max;
} FloatRange;

typedef struct {
    int64_t Min;  // milliseconds
    int64_t Max;
} DurationRange;

typedef struct {
    char URI[Addr_Size];
    FloatRange XRange;
    FloatRange YRange;
} Space2DDescription;

typedef struct {
    char URI[Addr_Size];
    FloatRange XRange;
} Space1DDescription;

typedef struct {
    Space2DDescription AbsolutePT;
    Space1DDescription AbsoluteZoom;
    Space2DDescription RelativePT;
    Space1DDescription RelativeZoom;
    Space2DDescription ContinuousPT;
    Space1DDescription ContinuousZoom;
    DurationRange PTZTimeout;
} ONVIF_PTZ_CFG_OPTS;

// ---- Video encoder settings and options ----
typedef struct __attribute__((packed)) {
    int32_t iWidth;
    int32_t iHeight;
} qzv_Resolutions;
static_assert(sizeof(qzv_Resolutions) == 8, "qzv_Resolutions is 8 bytes");

typedef struct {
    qzv_VideoEncoding Encoding;
    qzv_Resolutions Resolutions;
    int Quality;
    int FrameRate;
    int GovLength;
    int Bitrate;
} qzv_VideoEncoderConfigs;

typedef struct __attribute__((packed)) {
    int32_t iMin;
    int32_t iMax;
} qzv_IntRange32;
typedef qzv_IntRange32 qzv_QualityRange;
typedef qzv_IntRange32 qzv_FrameRateRange;
typedef qzv_IntRange32 qzv_GovLengthRange;
typedef qzv_IntRange32 qzv_BitrateRange;

// One layout for the three codecs (bus payload part, 284 bytes).
typedef struct __attribute__((packed)) {
    int32_t iSize;  // resolutions stored, at most Resolution_Size
    qzv_Resolutions Resolutions[Resolution_Size];
    qzv_FrameRateRange FrameRateRange;
    qzv_GovLengthRange GovLengthRange;
    qzv_BitrateRange BitrateRange;
} qzv_JpegOptions;
typedef qzv_JpegOptions qzv_Mpeg4Options;
typedef qzv_JpegOptions qzv_H264Options;
static_assert(sizeof(qzv_JpegOptions) == 284, "codec options are 284 bytes");
static_assert(offsetof(qzv_JpegOptions, Resolutions) == 4 && offsetof(qzv_JpegOptions, FrameRateRange) == 260 &&
                  offsetof(qzv_JpegOptions, GovLengthRange) == 268 && offsetof(qzv_JpegOptions, BitrateRange) == 276,
              "codec options layout");

// Bus payload part, 860 bytes.
typedef struct __attribute__((packed)) {
    qzv_QualityRange QualityRange;
    qzv_JpegOptions JpegOptions;
    qzv_Mpeg4Options Mpeg4Options;
    qzv_H264Options H264Options;
} qzv_VideoEncoderConfigurationOptions;
static_assert(sizeof(qzv_VideoEncoderConfigurationOptions) == 860, "encoder options are 860 bytes");
static_assert(offsetof(qzv_VideoEncoderConfigurationOptions, JpegOptions) == 8 &&
                  offsetof(qzv_VideoEncoderConfigurationOptions, Mpeg4Options) == 292 &&
                  offsetof(qzv_VideoEncoderConfigurationOptions, H264Options) == 576,
              "encoder options layout");

// Bus payload (video options request and reply), 2644 bytes.
typedef struct __attribute__((packed)) {
    char ip[64];
    qzv_VideoEncoderConfigurationOptions StreamOption[VIDEO_STREAM_NUM];  // entry i: profile i+1
} qzv_VideoInputStreamOptions;
static_assert(sizeof(qzv_VideoInputStreamOptions) == 2644, "qzv_VideoInputStreamOptions is 2644 bytes");
static_assert(offsetof(qzv_VideoInputStreamOptions, StreamOption) == 64, "qzv_VideoInputStreamOptions layout");

// Bus payload, 3764 bytes.
typedef struct __attribute__((packed)) {
    char ip[64];
    int32_t iSize;  // profiles reported, at most VIDEO_STREAM_NUM_EXT
    char ProfileNames[VIDEO_STREAM_NUM_EXT][64];  // the profile tokens
    qzv_VideoEncoderConfigurationOptions StreamOption[VIDEO_STREAM_NUM_EXT];
} qzv_VideoInputStreamOptionsExt;
static_assert(sizeof(qzv_VideoInputStreamOptionsExt) == 3764, "qzv_VideoInputStreamOptionsExt is 3764 bytes");
static_assert(offsetof(qzv_VideoInputStreamOptionsExt, iSize) == 64 &&
                  offsetof(qzv_VideoInputStreamOptionsExt, ProfileNames) == 68 &&
                  offsetof(qzv_VideoInputStreamOptionsExt, StreamOption) == 324,
              "qzv_VideoInputStreamOptionsExt layout");

// Encoder settings of one stream, 16 bytes.
typedef struct __attribute__((packed)) {
    uint8_t ch;   // not written by the API
    uint8_t fps;
    uint8_t res;  // not written by the API
    uint8_t reserved0;
    uint32_t resWidth;
    uint32_t resHeight;
    uint8_t qlt;
    uint8_t type;  // a qzv_VideoEncoding value
    uint8_t mode;
    uint8_t reserved1;
} CODEC_MSG_ENC;
static_assert(sizeof(CODEC_MSG_ENC) == 16, "CODEC_MSG_ENC is 16 bytes");
static_assert(offsetof(CODEC_MSG_ENC, resWidth) == 4 && offsetof(CODEC_MSG_ENC, resHeight) == 8 &&
                  offsetof(CODEC_MSG_ENC, qlt) == 12 && offsetof(CODEC_MSG_ENC, type) == 13 &&
                  offsetof(CODEC_MSG_ENC, mode) == 14,
              "CODEC_MSG_ENC layout");

// Bus payload, 112 bytes: streams 1 to 3.
typedef struct __attribute__((packed)) {
    char ip[64];
    CODEC_MSG_ENC CodeEnc[VIDEO_STREAM_NUM];
} VIDEO_STREAM_MSG_ENC;
static_assert(sizeof(VIDEO_STREAM_MSG_ENC) == 112, "VIDEO_STREAM_MSG_ENC is 112 bytes");
static_assert(offsetof(VIDEO_STREAM_MSG_ENC, CodeEnc) == 64, "VIDEO_STREAM_MSG_ENC layout");

// Extended encoder settings of one profile, 472 bytes.
typedef struct __attribute__((packed)) {
    char profilename[64];  // profile token
    uint8_t ch;            // not written by the API
    uint8_t fps;
    uint8_t res;           // not written by the API
    uint8_t reserved0;
    uint32_t resWidth;
    uint32_t resHeight;
    uint8_t qlt;
    uint8_t type;  // a qzv_VideoEncoding value
    uint8_t reserved1[2];
    uint32_t govlength;
    uint32_t bitrate;
    char VEncConfigName[64];
    char AEncConfigName[64];
    char PTZConfigName[64];
    char VAnalyticsConfigName[64];
    char MetadataConfigName[64];
    char AudioEncoding[64];
} CODEC_MSG_ENC_EXT;
static_assert(sizeof(CODEC_MSG_ENC_EXT) == 472, "CODEC_MSG_ENC_EXT is 472 bytes");
static_assert(offsetof(CODEC_MSG_ENC_EXT, ch) == 64 && offsetof(CODEC_MSG_ENC_EXT, resWidth) == 68 &&
                  offsetof(CODEC_MSG_ENC_EXT, qlt) == 76 && offsetof(CODEC_MSG_ENC_EXT, type) == 77 &&
                  offsetof(CODEC_MSG_ENC_EXT, govlength) == 80 && offsetof(CODEC_MSG_ENC_EXT, bitrate) == 84 &&
                  offsetof(CODEC_MSG_ENC_EXT, VEncConfigName) == 88 &&
                  offsetof(CODEC_MSG_ENC_EXT, AEncConfigName) == 152 &&
                  offsetof(CODEC_MSG_ENC_EXT, PTZConfigName) == 216 &&
                  offsetof(CODEC_MSG_ENC_EXT, VAnalyticsConfigName) == 280 &&
                  offsetof(CODEC_MSG_ENC_EXT, MetadataConfigName) == 344 &&
                  offsetof(CODEC_MSG_ENC_EXT, AudioEncoding) == 408,
              "CODEC_MSG_ENC_EXT layout");

// Bus payload, 1956 bytes.
typedef struct __attribute__((packed)) {
    char ip[64];
    int32_t iSize;  // profiles, at most VIDEO_STREAM_NUM_EXT
    CODEC_MSG_ENC_EXT CodeEnc[VIDEO_STREAM_NUM_EXT];
} VIDEO_STREAM_MSG_ENC_EXT;
static_assert(sizeof(VIDEO_STREAM_MSG_ENC_EXT) == 1956, "VIDEO_STREAM_MSG_ENC_EXT is 1956 bytes");
static_assert(offsetof(VIDEO_STREAM_MSG_ENC_EXT, iSize) == 64 && offsetof(VIDEO_STREAM_MSG_ENC_EXT, CodeEnc) == 68,
              "VIDEO_STREAM_MSG_ENC_EXT layout");

// ---- Stream addresses ----
typedef struct __attribute__((packed)) {
    char RTSP_URI[Addr_Size];
} CAMERA_URI;
static_assert(sizeof(CAMERA_URI) == 256, "CAMERA_URI is 256 bytes");

// Bus payload, 776 bytes.
typedef struct __attribute__((packed)) {
    int32_t iCamID;
    int32_t iSize;  // addresses filled, 2 or 3 after a successful query
    CAMERA_URI CamURI[VIDEO_STREAM_NUM];
} CAMERA_URI_INFO;
static_assert(sizeof(CAMERA_URI_INFO) == 776, "CAMERA_URI_INFO is 776 bytes");
static_assert(offsetof(CAMERA_URI_INFO, iSize) == 4 && offsetof(CAMERA_URI_INFO, CamURI) == 8,
              "CAMERA_URI_INFO layout");

// 1288 bytes; the acknowledgement carries its first 776.
typedef struct __attribute__((packed)) {
    int32_t iCamID;
    int32_t iSize;  // 2 to 4
    char ProfileNames[VIDEO_STREAM_NUM_EXT][64];
    CAMERA_URI CamURI[VIDEO_STREAM_NUM_EXT];
} CAMERA_URI_INFO_EXT;
static_assert(sizeof(CAMERA_URI_INFO_EXT) == 1288, "CAMERA_URI_INFO_EXT is 1288 bytes");
static_assert(offsetof(CAMERA_URI_INFO_EXT, ProfileNames) == 8 && offsetof(CAMERA_URI_INFO_EXT, CamURI) == 264,
              "CAMERA_URI_INFO_EXT layout");

// ---- Colour and audio settings ----
// Bus payload, 84 bytes; the four used values are percentages 0..100.
typedef struct __attribute__((packed)) {
    char ip[64];
    int32_t iBrightness;
    int32_t iColorSaturation;
    int32_t iContrastenum;
    int32_t iSharpness;
    int32_t iHue;  // not read or written by the API
} qzv_VideoCollorConfigs;
static_assert(sizeof(qzv_VideoCollorConfigs) == 84, "qzv_VideoCollorConfigs is 84 bytes");
static_assert(offsetof(qzv_VideoCollorConfigs, iBrightness) == 64 && offsetof(qzv_VideoCollorConfigs, iHue) == 80,
              "qzv_VideoCollorConfigs layout");

// Bus payload, 76 bytes.
typedef struct __attribute__((packed)) {
    char ip[64];
    int32_t Encoding;  // a qzv_AudioEncoding value
    int32_t Bitrate;
    int32_t SampleRate;
} qzv_AudioEncoderConfigs;
static_assert(sizeof(qzv_AudioEncoderConfigs) == 76, "qzv_AudioEncoderConfigs is 76 bytes");
static_assert(offsetof(qzv_AudioEncoderConfigs, Encoding) == 64 && offsetof(qzv_AudioEncoderConfigs, SampleRate) == 72,
              "qzv_AudioEncoderConfigs layout");

typedef struct {
    char cEncodingType[Text_Size];
    int iBitrate;
    int iSampleRate;
} qzv_AudioEncoderConfigurationOptions;

typedef struct {
    char ip[64];
    int iSize;  // profiles examined, at most VIDEO_STREAM_NUM
    qzv_AudioEncoderConfigurationOptions StreamOption[VIDEO_STREAM_NUM];
} qzv_AudioInputStreamOptions;

// ---- Network settings (device wrappers) ----
typedef struct {
    char cIPAddr[Addr_Size];
    char cIPAddrIVP6[Addr_Size];
} qzv_DefaultGateway;
typedef qzv_DefaultGateway qzv_PrimaryDNS;
typedef qzv_DefaultGateway qzv_SecondaryDNS;

typedef struct {
    char cUsername[Text_Size];
    char cPassword[Text_Size];
} qzv_Pppoe;

typedef struct {
    qzv_IPType eType;
    int iHTTPPort;
    int iHTTPSPort;
    int iRTSPPort;
    char cMacAddr[Addr_Size];
    char cIPAddr[Addr_Size];
    char cSubmask[Addr_Size];
    char cIPAddrIVP6[Addr_Size];
    char cBitMask[Addr_Size];
    qzv_DefaultGateway DefaultGatewayCfg;
    qzv_PrimaryDNS PrimaryDNSCfg;
    qzv_SecondaryDNS SecondaryDNSCfg;
    qzv_Pppoe PppoeCfg;
} qzv_NetworkConfigs;

// ---- PTZ request ----
typedef struct {
    float XValue;
    float YValue;
} qzv_PanTilt_Speed;

typedef struct {
    float XValue;
} qzv_Zoom_Speed;

// In process: the caller owns the speed blocks; an absent one means no
// pan/tilt or no zoom part in the move.
typedef struct {
    qzv_PanTilt_Speed *PanTiltCfg;
    qzv_Zoom_Speed *ZoomCfg;
} qzv_PTZ_Speed;

typedef struct {
    int iParam;
    char cPresetName[128];
    char cPresetToken[128];
    qzv_PTZ_Speed ptzSpeed;
} qzv_PTZConfigs;

// ---- Motion ----
typedef struct {
    int iPositionX;  // 0..20 across the picture
    int iPositionY;  // 0..10
} MotionDetect_Grid_Info;

// The four grid points are the motion rectangle's corners: left-top,
// right-top, right-bottom, left-bottom.
typedef struct {
    int iEnable;
    int iSensitivityLevel;
    MotionDetect_Grid_Info tGridInfo[4];
    uint16_t target_size;
} CAM_MotionDetect_Param;

// A cell-motion rule's grid.
typedef struct {
    int iColumns;
    int iRows;
    int iMinCount;
    int iAlarmOnDelay;
    int iAlarmOffDelay;
    int iUnitSize;  // not used by the API
    unsigned char cActiveCells[Motion_Unit_Size];  // Base64 text of the cell bitmask
} qzv_MotionGrid;

// One camera's cell-motion configuration.
typedef struct {
    char cConfigToken[Text_Size];
    char cRuleName[Text_Size];
    char cModuleName[Text_Size];
    char cLayout__any[Motion_Unit_Size];  // the module's Layout element as XML text
    int iSensitivity;                     // 0..100
    qzv_MotionGrid tMotionGrid;
} qzv_MotionSetting;

typedef struct {
    int iProfileSize;
    qzv_MotionSetting tMotionSetting[Motion_Profiles];
} qzv_MotionProfile;

// ---- Per-camera ONVIF state (owned by the caller, one per camera) ----
// CamInfo comes first, so the record can be passed where a CAMERA_INFO is
// expected; nvc_api_onvif_init reads the camera from its own argument.
typedef struct {
    CAMERA_INFO CamInfo;
    CAMERA_URI_INFO CamUrlCfg[CAM_URL_CFG_NUM];  // the caller's
    ONVIF_SERVICE_URL_INFO GetCapabilities;     // written by nvc_api_onvif_init
    MEDIA_PROFILES_INFO GetProfiles;            // written by nvc_api_onvif_init
    ONVIF_PTZ_CFG_OPTS PTZCfgOpts;              // written by nvc_api_onvif_init
    qzv_VideoEncoderConfigurationOptions VideoEncOpts;  // the caller's
    qzv_VideoEncoderConfigs VideoEncCfg[VIDEO_STREAM_NUM];  // the caller's
    qzv_VideoCollorConfigs ColorCfg;            // the caller's
    qzv_AudioEncoderConfigs AudioEncCfg;        // the caller's
    qzv_NetworkConfigs NetworkCfg;              // the caller's
    qzv_MotionProfile MotionCfg;                // the caller's
    qzv_PTZConfigs PtzCfg;                      // speed vector of a continuous move
} CAMERA_SETTING_INFO;
static_assert(offsetof(CAMERA_SETTING_INFO, CamInfo) == 0, "CamInfo comes first");

// ---- Settings passed unchanged to the PSIA back end ----
typedef struct {
    int iConstantBitRat;
    qzv_VideoQualityControlType CtrlType;
    qzv_VideoEncoderQuality FixedQuality;
} PSIA_VIDEO_STREAM_SET;

typedef struct {
    int iStreamNum;
    CAMERA_INFO CamInfo;
    PSIA_VIDEO_STREAM_SET StreamSet;
} PSIA_VIDEO_ENCODER_SET;

// ---- Events ----
// The receiver's address given to a subscription: the consumer address is
// "http://%s:%d/onvif_notify_server/" with cServerAddr and iPort.
typedef struct {
    int iPort;                    // the receiver's TCP port
    char cServerAddr[Addr_Size];  // the recorder's address on the camera's network, as text
} qzv_Ovf_Notify_Server_Info;

// One pulled message (in process).
typedef struct {
    int64_t TerminationTime;         // the reply's TerminationTime, seconds since the epoch (UTC)
    char cEventMsg[Addr_Size];       // the topic text (at most 255 characters)
    char cAnyMsg[Value_Size_x4];     // the message XML text (at most 4095 characters)
} qzv_EnevtMsg;

// One pull's messages: about 279 KB, so callers keep it on the heap.
typedef struct {
    int iMsgSize;                             // messages recorded, at most Event_Msg_Size
    qzv_EnevtMsg EnevtMsg[Event_Msg_Size];
} qzv_PullMessagesResponse;

// ---- Device management records (in process) ----
// Enumerations number their values as the ONVIF types of the same name, so
// the device wrappers copy the numbers unchanged both ways.
#define DEV_IP_FILTER_SIZE 64   // entries per address family of an IP filter
#define DEV_RELAY_OUTPUTS 32    // relay outputs kept
#define DEV_USERS 32            // user accounts kept

typedef enum {
    qzv_NetworkHostType_IPv4 = 0,
    qzv_NetworkHostType_IPv6 = 1,
    qzv_NetworkHostType_DNS = 2,
} qzv_NetworkHostType;

typedef enum {
    qzv_IPAddressFilterType_Allow = 0,
    qzv_IPAddressFilterType_Deny = 1,
} qzv_IPAddressFilterType;

typedef enum {
    qzv_RelayMode_Monostable = 0,
    qzv_RelayMode_Bistable = 1,
} qzv_RelayMode;

typedef enum {
    qzv_RelayIdleState_closed = 0,
    qzv_RelayIdleState_open = 1,
} qzv_RelayIdleState;

typedef enum {
    qzv_RelayLogicalState_active = 0,
    qzv_RelayLogicalState_inactive = 1,
} qzv_RelayLogicalState;

typedef enum {
    qzv_Administrator = 0,
    qzv_Operator = 1,
    qzv_User = 2,
    qzv_Anonymous = 3,
    qzv_Extended = 4,
} qzv_UserLevel;

// The camera's classification: brand, model and protocol family.
typedef struct {
    int iCamID;  // set by the caller's API function
    char cProtocol[128];
    char cBrand[128];
    char cModel[128];
} qzv_AUTO_DETECTION_INFO;

typedef struct {
    int FromDHCPFlg;              // 1: the NTP server comes from DHCP
    qzv_NetworkHostType NtpTpye;  // which address field below is meant
    char cDnsName[Addr_Size];
    char cIPAddr[Addr_Size];
    char cIPAddrIVP6[Addr_Size];
} qzv_NTP_Configs;

typedef struct {
    int iEnabled;  // 0 or 1
    char cInterfaceToken[Text_Size];
} qzv_Zero_Configuration;

typedef struct {
    char Address[Addr_Size];
    int PrefixLength;
} qzv_Prefixed_IPAddress;

typedef struct {
    qzv_IPAddressFilterType Type;
    int IPv4AddrSize;  // entries used, 0 to DEV_IP_FILTER_SIZE
    qzv_Prefixed_IPAddress IPv4Addr[DEV_IP_FILTER_SIZE];
    int IPv6AddrSize;
    qzv_Prefixed_IPAddress IPv6Addr[DEV_IP_FILTER_SIZE];
} qzv_IPAddressFilter_Info;

typedef struct {
    char cTokenName[Text_Size];  // relay output token
    int iDelayTime;              // milliseconds
    qzv_RelayMode tMode;
    qzv_RelayIdleState tIdle;
    qzv_RelayLogicalState tLogical;
} qzv_RelayOutput_Config;

typedef struct {
    int iOutputSize;  // 0 to DEV_RELAY_OUTPUTS
    qzv_RelayOutput_Config tRelayOutputs[DEV_RELAY_OUTPUTS];
} qzv_RelayOutput_Configs;

// cPassword is sent by CreateUsers and SetUser, never read back, logged or
// printed.
typedef struct {
    qzv_UserLevel UserLevel;
    char cUserName[Text_Size];
    char cPassword[Text_Size];
} DEV_USER_INFO;

typedef struct {
    int SizeNum;  // 0 to DEV_USERS
    DEV_USER_INFO UserInfo[DEV_USERS];
} DEV_USER_INFOS;

// ---- PTZ presets and auxiliary commands (in process) ----
#define PTZ_PRESETS 256       // presets kept by the preset list
#define PTZ_AUX_COMMANDS 32   // auxiliary commands kept of a node

typedef struct {
    char cPresetName[Text_Size];
    char cPresetToken[Text_Size];
} qzv_Preset_Name;

typedef struct {
    int iSize;  // 0 to PTZ_PRESETS
    qzv_Preset_Name PresetName[PTZ_PRESETS];
} qzv_Preset_Info;

typedef struct {
    char Command[MAX_TOKEN_LEN];
} PTZ_AUXILIARY_COMM;

typedef struct {
    int SizeNum;  // 0 to PTZ_AUX_COMMANDS
    PTZ_AUXILIARY_COMM AUXILIARY[PTZ_AUX_COMMANDS];
} PTZ_AUXILIARY_COMMS;

// ---- PTZ programming records passed unchanged to the PSIA back end ----
// (in process; the PSIA client says which field goes into which request.)
#define PTZ_TOUR_STEPS 16
#define PTZ_AUTOTRACK_MASKS 4

typedef struct {
    int iCamID;  // the caller's camera number, not sent
    int iEnable;  // endless mode: non-zero on
    int iSpeed;
    int iDwellTimeL;
    int iDwellTimeR;
    char cAutoResume[16];
    char cResumeTo[16];
    char cPowerUpFunc[16];
    char cAutoFlip[16];
} PTZ_AutoPan_Param;

typedef struct {
    int iType;  // 0 off, 1 preset, 2 pattern
    int iPresetNum;
    int iSpeed;
    int iDwell;
} PTZ_Tour_Type;

typedef struct {
    int iCamID;   // not sent
    int iTourID;  // 0-based; the camera's patrol number is iTourID + 1
    PTZ_Tour_Type tTourData[PTZ_TOUR_STEPS];
} PTZ_Tour_Info;

typedef struct {
    int iID;
    char cStatus[16];
} PTZ_AutoTrack_MaskInfoList;

typedef struct {
    int iCamID;  // not sent
    int iEnAutoTrackFlg;
    int iEnPanTiltLimitsFlg;
    int iZoomCtlIndex;  // 1 off, 2 auto
    int iTrackDuration;
    int iObjLostIndex;  // 1 keep, 2 zoom out, 3 stop
    int iObjLostResume;
    int iResume;
    int iPositionMaskFlg;
    int iObjMaxWidth;
    int iObjMaxHeight;
    int iObjMinWidth;
    int iObjMinHeight;
    int iFrameFlg;
    int iScheduleFlg;
    char cSensitivity[16];
    char cStartDirection[16];
    char cPanLimit[16];   // read only
    char cTiltLimit[16];  // read only
    PTZ_AutoTrack_MaskInfoList tMaskInfoList[PTZ_AUTOTRACK_MASKS];
} PTZ_AutoTrack_Param;

// The selection point of an auto-tracking object selection.
typedef struct {
    int iCamID;
    int iPositionX;
    int iPositionY;
} PTZ_AutoTrack_Select;
