// The RTSP server's client sessions, their tracks and the engine's entry
// points. One static table of MAX_CLIENT_NUM slots; everything runs on the
// module's loop thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "libuv_socket.h"

#define MAX_CLIENT_NUM 512
#define MAX_MULTICAST_CLIENT_NUM 32
#define RTSP_BASE_SESSION_NUM 123000
#define RTSP_DEFAULT_PORT 554
#define RTSP_LISTEN_BACKLOG 512
#define ROHTTP_LISTEN_BACKLOG 128
// A connection without a playing session that has sent no complete request
// for this long is closed (on the module's clock, zur_mono_ms).
#define RTSP_IDLE_REQUEST_TIMEOUT_MS 60000
// A playing session whose media do not go over its own connection (UDP, raw
// UDP, multicast) and whose viewer sent neither a request nor an RTCP report
// for twice the time-out it announces is torn down.
#define RTSP_SILENT_SESSION_MS (2 * 120 * 1000)
// Connections held at most (fewer when the descriptor limit is low): beyond
// it a new one closes the one idle longest without a playing session.
#define RTSP_MAX_CONNECTIONS (2 * MAX_CLIENT_NUM)
// A closing connection gets at most this long to hand its queued answer to the kernel.
#define RTSP_CLOSE_DRAIN_MS 2000

// Parameter-set texts hold the Base64 of any NAL unit that fits in the
// 1019-byte search window (1360 characters) without cutting it.
#define RTSP_SPROP_LEN 1400
#define RTSP_SPROP_SETS_LEN (2 * RTSP_SPROP_LEN)

typedef enum {
    RTSP_CLIENT_STANDBY = 0,
    RTSP_CLIENT_START = 1,
    RTSP_CLIENT_PLAY = 2,
    RTSP_CLIENT_PAUSE = 3,
    RTSP_CLIENT_STOP = 4,
} enumRtspClientStatus;

typedef enum {
    LIB_LIVESERVE_REQUEST_START = 0,
    LIB_LIVESERVE_REQUEST_STOP = 1,
    LIB_LIVESERVE_REQUEST_KILL_CLIENT = 2,
    LIB_LIVESERVE_REQUEST_KILL_QUEUE = 3,
    LIB_LIVESERVE_REQUEST_EXIT = 4,
    LIB_LIVESERVE_EXIT_FINISH = 5,
} enumLiveserveStatus;

typedef enum { MEDIA_TYPE_VIDEO = 0, MEDIA_TYPE_AUDIO, MEDIA_TYPE_APP, MEDIA_TYPE_DATA, MEDIA_TYPE_CONTROL } enumMediaType;
typedef enum { TRANSPORT_UDP = 0, TRANSPORT_TCP = 1, TRANSPORT_RAW = 2 } enumTransport;
typedef enum {
    SDP_TYPE_BROADCAST = 0,
    SDP_TYPE_MEETING,
    SDP_TYPE_MODERATED,
    SDP_TYPE_TEST,
    SDP_TYPE_H332,
    SDP_TYPE_RECVONLY,
} enumSdpType;

// RTP payload types the server announces.
#define PMT_PCMU 0
#define PMT_JPEG 26
#define PMT_H264 96
#define PMT_MP4ES 97
#define PMT_H265 98

typedef struct {
    int portNum;  // next multicast port
    int ttl;
    char multicastAddr[46];
} RTSP_MULTICAST_SETTING;

typedef struct {
    int packetizationMode;
    char profileLevelId[8];
    char spropParameterSets[RTSP_SPROP_SETS_LEN];
} RTSP_FMTP_H264;

typedef struct {
    uint32_t profile_space;
    uint32_t profile_id;
    uint32_t tier_flag;
    uint32_t level_id;
    char interop_constraints[64];
    char sprop_vps[RTSP_SPROP_LEN];
    char sprop_sps[RTSP_SPROP_LEN];
    char sprop_pps[RTSP_SPROP_LEN];
} RTSP_FMTP_H265;

typedef struct {
    int profileLevelId;
    char config[256];
} RTSP_FMTP_MPEG4;

typedef struct {
    int mediaType;  // enumMediaType
    int mediaPortNum;
    int mediaTransport;  // enumTransport
    int multicastEnable;
    int mediaPayload;
    int clockRate;
    RTSP_FMTP_H264 ftmpH264;
    RTSP_FMTP_H265 ftmpH265;
    RTSP_FMTP_MPEG4 ftmpMpeg4;
    int frameRate;
    char mediaControlUrl[64];
} RTSP_MEDIA_SDP_INFO;

typedef struct {
    RTSP_MEDIA_SDP_INFO sdpMediaInfo;
    uv_socket streamSocket;  // RTP: a server UDP socket, or the response connection for TCP
    uv_socket rtcpSocket;
    uint16_t clientRtpPort, clientRtcpPort;
    uint16_t severRtpPort, severRtcpPort;
    uint16_t rtpChannelId, rtcpChannelId;  // 255 = not given
    uint32_t destinationIp;                // network order
    uint32_t destinationTTL;
    uint32_t soruceIp;
    uint32_t rtpSeqNum;
    uint32_t rtpTimestamp;
    uint32_t rtpSsrc;
    uint32_t packet_count, octet_count;
    uint32_t timestampBase;
    uint32_t multicastAddr;
    uint16_t multicastPort, multicastTTL;
    int clientSetDestination;
} RTSP_MEDIA_SOURCE;

typedef struct {
    char sdpOriginUserName[32];
    char sdpOriginSessionId[32];
    char sdpOriginVersion[32];
    char sdpOriginNetwork[32];
    uint32_t sdpStartTime, sdpEndTime;
    int sdpType;  // enumSdpType
    char sdpSessionControlUrl[64];
} RTSP_SDP_SESSION_INFO;

typedef struct {
    uint32_t ssrc;
    uint32_t timestampBase;
    uint16_t seqNum;
    uint8_t payloadType;
} rtp_info;

// JPEG layout of the frame being sent (RTP packetiser).
typedef struct {
    uint32_t fDataOffset;  // entropy-coded scan data; 0 when no start of scan was found
    uint8_t *fpQTable;
    uint16_t fQTLen;    // bytes of tables sent in-band: 64 per 8-bit table, 128 per 16-bit one
    uint16_t fQTLuma;   // offset of table 0 in the frame
    uint16_t fQTCroma;  // offset of table 1 in the frame (0: none)
    uint8_t fType;      // RFC 2435 type: 1 for 2x2 luma sampling, else 0; +64 with restart markers
    uint8_t fQfactor;   // 255 with tables in-band, 0 without
    uint8_t fWidth, fHeight;
    uint8_t fQPrec;     // RFC 2435 precision: bit 0 table 0 is 16-bit, bit 1 table 1
    uint16_t fRestartInterval;  // MCUs between restart markers; 0 without
    uint8_t quantizationTables[256];
} JPEG_QUANT;

typedef struct {
    int32_t tv_sec;
    int32_t tv_usec;
} LVSV_TIME;

struct _LVSV_MEDIA_BUF;
typedef struct _RTSP_CLIENT_INFO RTSP_CLIENT_INFO;

struct _RTSP_CLIENT_INFO {
    int id;
    int used;
    int isOverHttp;         // a tunnel POST joined the session
    uv_socket httpPostSocket;
    char netAddr[32];
    int playStatus;         // enumRtspClientStatus
    uv_socket responseSocket;
    char rtpsUrl[256];
    RTSP_SDP_SESSION_INFO sdpSessionInfo;
    int mediaVideoEanble;
    RTSP_MEDIA_SOURCE mediaVideoSrc;
    int mediaAudioEanble;
    RTSP_MEDIA_SOURCE mediaAudioSrc;
    int fRtpChannelNum;
    char sessionId[64];
    int multicastEnable;
    int isMulticasting;
    int multicastClientNum;
    uv_socket multicastClientFdArry[MAX_MULTICAST_CLIENT_NUM];
    int clientIdx;
    int videoType, playbackId, channelEid, streamId;
    struct sockaddr_in addr;
    char errorString[256];
    char reportString[512];
    uint32_t sessionNumberForPlayback;
    int refreshIndex, videoFps[2], videoBps[2], audioBps[2];
    LVSV_TIME timestampForVideo;
    int (*callback_play)(RTSP_CLIENT_INFO *session);
    uv_timer rtcpTimer;
    int rtcpCount;
    rtp_info audioRtpInfo, rtpInfo;
    int needGetJpegPara;
    JPEG_QUANT jpegQuant;
    int lastIframeDroped, firstIframeSent;
    RTSP_CLIENT_INFO *next;
    struct _LVSV_MEDIA_BUF *media;
    // Created by a tunnel GET: the only kind of session a tunnel POST may join.
    int isTunnelGet;
    // The last packet of a video frame held back until the next frame shows
    // whether it ended the picture (sources that deliver a picture's slices
    // as frames of their own): its marker is decided then.
    uint8_t heldVideoPacket[1456];
    int heldVideoLen;
    LVSV_TIME heldVideoTime;
    int holdVideoMarker;  // set while a frame of such a source is being sent
    // UDP packets the kernel refused (send buffer full) since the last
    // once-a-second line about them, and why.
    uint32_t refusedPackets;
    int refusedError;
    // The last video frame this viewer was offered, and whether it went out:
    // a later slice of that picture (same time, not intra) shares its fate.
    LVSV_TIME lastVideoTime;
    int lastVideoOffered, lastVideoSent;
    // Digest nonce of this connection's last challenge (32 hex digits, empty
    // before the first): concurrent logins on other connections keep theirs.
    char rtspNonce[33];
    // Module clock (ms) of the session's last request and of the last
    // datagram its viewer sent to the session's UDP ports.
    int64_t lastRequestMs;
    int64_t lastRtcpMs;
};

typedef struct {
    int clientNum;
    int resv[3];
    RTSP_CLIENT_INFO clientInfo[MAX_CLIENT_NUM];
} RTSP_HANDLE;

extern RTSP_HANDLE gRtspHandle;
extern int gRtspPort;
extern RTSP_MULTICAST_SETTING gMulticastSetting;
extern int gLiveserveStatus;

// Session number of a session: its response connection's descriptor + 123000.
uint32_t rtspSessionNumber(const RTSP_CLIENT_INFO *session);

int librtsp_init(int port, const RTSP_MULTICAST_SETTING *setting);
int librtsp_exit(void);
void lvsv_connect_cb(uv_socket listener, int status);
void rohttp_pipe_connect_callback(uv_socket listener, int status);
void lvsv_read_cb(uv_socket conn, ssize_t nread, char *buf, ssize_t inbuff);
void rohttp_pipe_read_callback(uv_socket pipe, ssize_t nread, char *buf, ssize_t inbuff);
int rtspPacketHandler(uv_socket conn, char *buf, int count);
RTSP_CLIENT_INFO *createNewServerMediaSession(const char *sessionId, RTSP_HANDLE *handle, uv_socket conn);
int closeServerMediaSession(RTSP_CLIENT_INFO *session);
int rtspPeerSocketError(uv_socket conn);
RTSP_CLIENT_INFO *lookupServerMediaSession(const char *sessionId, RTSP_HANDLE *handle);
RTSP_CLIENT_INFO *lookupMulticastMediaSessionAdvance(const char *url, const char *control,
                                                      const RTSP_MEDIA_SOURCE *requested, RTSP_HANDLE *handle);
void updateMulticastClientSession(uv_socket conn, RTSP_CLIENT_INFO *session);
void closeMulticastClient(RTSP_CLIENT_INFO *session, uv_socket conn);
void iteratorClientInfo(void (*func)(RTSP_CLIENT_INFO *session, void *arg), void *arg);
int getAmountOfClient(void);
RTSP_CLIENT_INFO *findClientBySession(uint32_t sessionNumber);

// Closes a track's UDP sockets (never the response connection a TCP track uses).
void rtspCloseTrackSockets(RTSP_CLIENT_INFO *session, RTSP_MEDIA_SOURCE *track);

// Ends a session whose DESCRIBE failed, before any track was set up: releases
// it and its slot, then closes the connection the request came on once the
// answer queued on it has been written.
void rtspEndSessionOnError(RTSP_CLIENT_INFO *session, uv_socket conn);

// Connection bookkeeping: every RTSP connection (accepted, handed over, tunnel
// halves) has a record behind its user pointer.
RTSP_CLIENT_INFO *rtspConnSession(uv_socket conn);
void rtspConnAttach(uv_socket conn, RTSP_CLIENT_INFO *session);
// Closes a connection once its queued writes are out (capped); buffered input is dropped.
void rtspConnClose(uv_socket conn);
int rtspConnIsClosing(uv_socket conn);
// The peer's IPv4 address (an IPv4-mapped IPv6 peer counts); -1 when it has none.
int rtspConnPeerIpv4(uv_socket conn, struct sockaddr_in *out);
// Sends a response text on a connection.
int rtspConnSend(uv_socket conn, const char *text, int len);
// The session of a connection that has none yet (a request that needs one):
// a slot of the table, its session id the connection's descriptor. NULL when
// the table is full of playing sessions.
RTSP_CLIENT_INFO *rtspConnOpenSession(uv_socket conn);
// Session number a connection's session has, or would have.
uint32_t rtspConnSessionNumber(uv_socket conn);
// Receive callback of a session's UDP sockets: notes that the viewer is
// there, then reads and drops the datagram.
void rtspTrackDatagram(uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned flags);
// Zeroes a slot of the table and gives its whole pages back to the system:
// a slot is as large as two full track descriptions, most of it untouched
// by a session that only asked for OPTIONS or one track.
void rtspSlotClear(RTSP_CLIENT_INFO *s);
// Connections held now, and the limit of them.
int rtspConnCount(void);
int rtspConnLimit(void);

// Request handler: one complete request unit (Part of the request layer).
// 0; -1 when the request needed a session and the table had no slot for one
// (the caller closes the connection).
int rtspCommandHandler(uv_socket conn, const char *request, int length);
