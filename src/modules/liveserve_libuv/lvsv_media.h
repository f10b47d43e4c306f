// Media buffers: one per stream source (live camera, recorded playback,
// mobile-recorder playback channel) in three trees, the stored intra frame
// that feeds the SDP, URL resolution at DESCRIBE, the accounts, and the
// bookkeeping that attaches viewer sessions to buffers.
#pragma once

#include <cstdint>

#include "avltree.h"
#include "data_type/codec_type.h"
#include "liveHandle/rtsp_server.h"
#include "lvsv_records.h"

// The server's tree variant: unsigned keys, walks root first.
using namespace avl_rtsp;

#define MAX_LVSV_FRAME_BUFFER_SIZE 2097152
#define MEDIA_INFO_IS_READY 0x03
#define MEDIA_INFO_IS_NOT_READY 0x00
// NAL units are looked for only behind start codes that begin below this position.
#define LVSV_NAL_SEARCH_WINDOW 1019
#define LVSV_MPEG4_VOP_WINDOW 96
#define MAX_ACCOUNT 256
#define MEIDA_DATA_INFO_BUF 512
// Largest account list text: one bus payload.
#define LVSV_ACCOUNT_LIST_MAX_LEN 4096

typedef enum {
    RTSP_URL_TYPE_LIVE = 0,
    RTSP_URL_TYPE_PLAYBACK = 1,
    RTSP_URL_TYPE_TRAVIKPB = 2,
    RTSP_URL_TYPE_UNKNOW = 3,
} enumRtspUrlType;

typedef enum { RTSP_EVENT_CONNECT = 0, RTSP_EVENT_ERROR = 1, RTSP_EVENT_CLOSE = 2 } enumRtspEvent;

// The stored intra frame of one stream. The bytes live in a heap block sized
// to the frame (grown when a larger one is stored), not in a fixed 2 MiB store.
typedef struct {
    int buffer_size;
    int capacity;
    uint8_t *frame_buffer;
    LVSV_VIDEO_DATA video_info;  // notice of the stored frame; all zero until one is stored
} LVSV_VIDEO_BUF;

typedef struct _LVSV_MEDIA_BUF {
    char isMediaInfoReady[2];
    LVSV_VIDEO_BUF videoBuf[2];
    LVSV_TIME lastVideoFrameTime[2];
    int videoType;  // enumRtspUrlType
    uint32_t eid;   // the key under which the buffer is filed
    RTSP_CLIENT_INFO *client_list[2];
    int client_count[2];
    uv_timer idle_timeout[2];
    int enabled[2];  // the stream's last status was an enable
    // The source delivers the slices of one picture as frames of their own
    // (two video frames with one time): a frame's end is not the picture's.
    int slicedPictures[2];
} LVSV_MEDIA_BUF;

struct _LVSV_FRAME_UNITS;
struct _RTP_FRAME_CUT;

typedef struct {
    LVSV_TIME frameTime;
    int frameType;
    uint32_t datalen;
    const uint8_t *frameData;  // valid only during the call
    // The frame's NAL units, found once on first need and shared by every
    // viewer of the fan-out (NULL until then; liveMedia/rtp_packetiser.h).
    struct _LVSV_FRAME_UNITS *units;
    // The frame cut into RTP payload pieces, once for every viewer of the
    // fan-out (NULL until the first viewer's packetiser; liveMedia/rtp_packetiser.h).
    struct _RTP_FRAME_CUT *cut;
} RTSP_FRAME_DATA;

typedef struct {
    uint32_t status;  // 1 connected, 0 free
    uint32_t ipAddrType;
    uint8_t clientIpv4Addr[4];
    uint16_t clientIpv6Addr[8];
    char clientUserName[32];
    uint32_t startDateTime;
    int32_t elapsedTime, bandwidth;
    uint32_t lifeCount, verifyCount;
    uint32_t requestAp;
} LVSV_STREAMER_INFO;

extern AVL_NODE *gLiveMediaSharedMemory;
extern AVL_NODE *gPlaybackMediaSharedMemory;
extern AVL_NODE *gTravikpbMediaSharedMemory;
extern LVSV_STREAMER_INFO gptShareMemory[MEIDA_DATA_INFO_BUF];
extern RTSP_USER accounts[MAX_ACCOUNT];

int isIFrame(int type);
int isPFrame(int type);

// The buffer filed under key in the tree of a video type, or NULL.
LVSV_MEDIA_BUF *lvsvFindMediaBuf(int videoType, uint32_t key);
// Frees every media buffer and empties the trees (tests and shut-down).
void lvsvCleanMediaBuffers(void);
// Frees a mobile-recorder buffer whose streams are disabled and have no viewer.
void lvsvReleaseIdleTravikpb(LVSV_MEDIA_BUF *buf);

void setMediaStatus(int videoType, int enable, uint32_t key, int stream);
int setVideoDataFunc(LVSV_MEDIA_BUF *buf, LVSV_VIDEO_DATA *notice, const uint8_t *data);
int setAudioDataFunc(LVSV_MEDIA_BUF *buf, LVSV_AUDIO_DATA *notice, const uint8_t *data);
int getIpcamSdpFunc(const char *url, RTSP_CLIENT_INFO *session);
int getIpcamClientIdxFunc(RTSP_CLIENT_INFO *session, uv_socket sock);
int getipcamReleaseClientFunc(RTSP_CLIENT_INFO *session);
void notifyServerEvent(RTSP_CLIENT_INFO *session, int event);

void addAccount(const RTSP_USER *user);
void removeAccount(const RTSP_USER *user);
void cleanAccount(void);
int getipcamAuthFunc(const char *username, char *password);
// The account list text of MAIN_LVSV_SET_USERS_STATUS (len bytes, not NUL-terminated).
void lvsvApplyAccountList(const char *json, int len);

int checkH264Type(const uint8_t *data, int len, int predicted);
// Parameter-set search within the first LVSV_NAL_SEARCH_WINDOW bytes of a frame of len bytes.
const uint8_t *ipGetH264SPSoffset(const uint8_t *data, int len, int *nalLen);
const uint8_t *ipGetH264PPSoffset(const uint8_t *data, int len, int *nalLen);
const uint8_t *ipGetH265VPSoffset(const uint8_t *data, int len, int *nalLen);
const uint8_t *ipGetH265SPSoffset(const uint8_t *data, int len, int *nalLen);
const uint8_t *ipGetH265PPSoffset(const uint8_t *data, int len, int *nalLen);
const uint8_t *ipGetMpeg4VolOffset(const uint8_t *data, int len, int *volLen);
// 1 when an H.265 frame holds the start of an IRAP picture (the first slice
// segment of NAL type 16 to 21) in the search window.
int lvsvH265HasIrap(const uint8_t *data, int len);
// New NUL-terminated Base64 text from the block pool; the caller frees it (zkr_free).
char *ipBase64Encode(const uint8_t *data, int len);
