// Records and constants shared by every layer of the RTSP client: the client
// record of one session, the protocol state of the session and the parsed SDP.
//
// These records live inside one process (the stream ingest module) and hold
// socket and timer pointers, so they are not wire records: nothing here is
// written to shared memory, a file or the bus as it stands.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "libuv_socket.h"
#include "type.h"

// Limits of the client record.
#define MAX_FRAME_SIZE (2048 << 10)  // one assembled video frame
#define AUDIO_BUF_SIZE (100 << 10)   // one audio block
#define MAXSPSPPSBUF 1024            // parameter sets, each behind a start code
#define MAX_PACKET_SIZE (512 << 10)  // one interleaved packet

// Request text buffer; a request is cut at MAXDATA - 1 characters.
#define MAXDATA (1024 + 512)
// Working buffer for one response head or one SDP body.
#define MAX_DATA_SIZE 4096

// Session timing (milliseconds).
#define REQUEST_TIMEOUT 10000   // reply time-out, and first alive check after PLAY
#define RECVDATA_TIMEOUT 4000   // period of the alive check
#define RTCP_TIMEOUT 20000      // first expiry and period of the RTCP timer

#define RTSP_AGENT "Brevantis Reelport"
#define RTSP_DEFAULT_PORT "554"

// The ONVIF option tag that asks a camera for its audio back channel.
#define RTSP_BACKCHANNEL_REQUIRE "www.onvif.org/ver20/backchannel"

// Annex-B start code in front of every parameter set and NAL unit.
static const UINT8 RTSPC_START_CODE[4] = {0x00, 0x00, 0x00, 0x01};
#define RTSPC_START_CODE_LEN 4

// Session status (record field `status`); equals the connection manager's
// CONNECT_STATUS_* values.
#define RTSPC_STATUS_STOP 0
#define RTSPC_STATUS_START 1        // PLAY granted, frames may arrive
#define RTSPC_STATUS_NEED_AUTH 2    // the camera refused the credentials twice
#define RTSPC_STATUS_CONNECTING 3   // TCP connect or request exchange under way
#define RTSPC_STATUS_ERROR 4        // DESCRIBE answered 551: no back channel

// Results of the engine's start operations and of the response parsers.
#define LIBRTSPC_ERR_OK 0
#define LIBRTSPC_ERR_INVALID_PARAMETER -2
#define LIBRTSPC_ERR_UNABLE_TO_CONNECT -3
#define LIBRTSPC_ERR_USERNAME_TOO_LONG -6
#define LIBRTSPC_ERR_PASSWORD_TOO_LONG -7
#define LIBRTSPC_ERR_CMD_NEED_AUTH -22
#define LIBRTSPC_ERR_OPTION_NOT_SUPPORT -26

// Connect types (record `connectType`, `RTSP_PARA.connect_type`).
#define RTSP_CONNECT_TYPE_UDP 0
#define RTSP_CONNECT_TYPE_TCP 1
#define RTSP_CONNECT_TYPE_HTTP 2       // runs exactly like TCP, without RTCP reports
#define RTSP_CONNECT_TYPE_MULTICAST 3  // reachable through librtspc_start only

// Authentication kind of the last challenge.
#define AUTH_DIGEST 0
#define AUTH_BASIC 1

// Request kinds of librtspc_RtspSendCommand.
#define RTSP_CMD_OPTIONS 0
#define RTSP_CMD_DESCRIBE 1
#define RTSP_CMD_SETUP 2
#define RTSP_CMD_TEARDOWN 3
#define RTSP_CMD_PLAY 4
#define RTSP_CMD_PAUSE 5
#define RTSP_CMD_GET_PARAMETER 6
#define RTSP_CMD_SET_PARAMETER 7

// The medium argument of SETUP and of the SETUP reply parser.
#define RTSP_MEDIUM_VIDEO 0
#define RTSP_MEDIUM_AUDIO 1
#define RTSP_MEDIUM_BACKCHANNEL 2

// Pending request (`RTSP_PARA.rtspRequest`); 3 and 9 are never pending.
#define RTSPC_REQUEST_NONE 0
#define RTSPC_REQUEST_OPTIONS 1
#define RTSPC_REQUEST_DESCRIBE 2
#define RTSPC_REQUEST_SETUP_VIDEO 4
#define RTSPC_REQUEST_SETUP_AUDIO 5
#define RTSPC_REQUEST_SETUP_BACKCHANNEL 6
#define RTSPC_REQUEST_PLAY 7
#define RTSPC_REQUEST_GET_PARAMETER 8

// Interleaved channels of the TCP and HTTP connect types.
#define RTSPC_CHANNEL_VIDEO_RTP 0
#define RTSPC_CHANNEL_VIDEO_RTCP 1
#define RTSPC_CHANNEL_AUDIO_RTP 2
#define RTSPC_CHANNEL_AUDIO_RTCP 3
#define RTSPC_CHANNEL_BACKCHANNEL_RTP 4
#define RTSPC_CHANNEL_BACKCHANNEL_RTCP 5

// Encode types of a medium (`encode_type`).
#define VIDEO_VIDEO_ENC_H264 0
#define VIDEO_VIDEO_ENC_MJPEG 1
#define VIDEO_VIDEO_ENC_MPEG4 2
#define VIDEO_VIDEO_ENC_H265 3
#define AUDIO_AUDIO_ENC_ULAW 0
#define AUDIO_AUDIO_ENC_L16C2 10
#define AUDIO_AUDIO_ENC_L16C1 11

// Codec names the media selection recognises (by prefix).
#define ENC_H264_STR "H264"
#define ENC_H265_STR "H265"
#define ENC_MPEG4_STR "MP4V-ES"
#define ENC_L16_STR "L16"

// Media sections kept from one SDP.
#define RTSP_MAX_SUBSESSION 4
// Text fields of the SDP records keep at most SDP_TEXT_LEN - 1 characters.
#define SDP_TEXT_LEN 128
// Base64 parameter-set texts of an fmtp line; a full SPS does not fit in
// SDP_TEXT_LEN, so these keep up to MAXSPSPPSBUF - 1 characters.
#define SDP_SPROP_LEN MAXSPSPPSBUF

// Sizes of the text fields below.
#define RTSP_IP_ADDR_LEN 46
#define RTSP_IP_PORT_LEN 10
#define RTSP_PATH_LEN 256
#define RTSP_AUTH_FIELD_LEN 256
#define RTSP_USER_LEN 64
#define RTSP_SERVERNAME_LEN 20
#define RTSP_SESSION_LEN 40
#define RTSP_URL_LEN 256
#define RTSP_CONTROL_URL_LEN 254

// One media section of the SDP and, once selected, its transport state.
typedef struct {
    int enable;       // 1: taken from the SDP; 0: a rejected "m=" line
    int payload;      // RTP payload type (copy of fRTPPayloadFormat)
    int frame_rate;   // copy of fVideoFPS
    int encode_type;  // VIDEO_VIDEO_ENC_* or AUDIO_AUDIO_ENC_*
    int clock_rate;   // copy of fRTPTimestampFrequency
    uv_socket rtp_socket_fd;   // RTP socket, or the RTSP connection when interleaved
    uv_socket rtcp_socket_fd;  // RTCP socket, or the RTSP connection when interleaved
    UINT16 client_rtp_port;    // local UDP port, or interleaved channel
    UINT16 client_rtcp_port;
    UINT16 server_rtp_port;    // the camera's ports from the SETUP reply
    UINT16 server_rtcp_port;
    char url[RTSP_CONTROL_URL_LEN];  // control attribute, used to build the SETUP URI
    char sps_pps_base64[MAXSPSPPSBUF];  // copy of sprop-parameter-sets
    char sps[MAXSPSPPSBUF];  // parameter sets from the SDP, each behind a start code
    char pps[MAXSPSPPSBUF];  // every PPS of the list, each behind its own start code
    char vps[MAXSPSPPSBUF];
    int spsLen;  // lengths including the start codes; 0 when the SDP has none
    int ppsLen;
    int vpsLen;
    int mediaTransport;   // SETUP reply: 0 RTP/AVP, 1 RTP/AVP/TCP, 2 RAW/RAW/UDP
    int destinationTTL;
    int multicastEnable;  // the SETUP reply announced multicast
    char destinationIp[RTSP_IP_ADDR_LEN];
    UINT16 response_rtp_port;  // client or multicast ports of the SETUP reply
    UINT16 response_rtcp_port;
    UINT32 fSyncTimestamp;     // presentation-time sync point: RTP timestamp
    struct timeval fSyncTime;  // presentation-time sync point: time (0: not yet timed)
    UINT16 serverPort;         // port of the "m=" line
    char fConnectionEndpointName[SDP_TEXT_LEN];  // address of the section's "c=" line
    double fMaxPlayStartTime;
    double fMaxPlayEndTime;
    UINT16 fClientPort;  // port of the "m=" line
    UINT8 fRTPPayloadFormat;
    char fMediumName[SDP_TEXT_LEN];    // "video", "audio", ...
    char fCodecName[SDP_TEXT_LEN];     // upper case
    char fProtocolName[SDP_TEXT_LEN];  // "RTP" or "UDP"
    UINT32 fRTPTimestampFrequency;
    char fControlPath[SDP_TEXT_LEN];   // "a=control" value
    UINT32 fBandwidth;                 // "b=AS" value
    // Numeric fmtp parameters.
    UINT32 fAuxiliarydatasizelength;
    UINT32 fConstantduration;
    UINT32 fConstantsize;
    UINT32 fCRC;
    UINT32 fCtsdeltalength;
    UINT32 fDe_interleavebuffersize;
    UINT32 fDtsdeltalength;
    UINT32 fIndexdeltalength;
    UINT32 fIndexlength;
    UINT32 fInterleaving;
    UINT32 fMaxdisplacement;
    UINT32 fObjecttype;
    UINT32 fOctetalign;
    UINT32 fProfile_level_id;
    UINT32 fRobustsorting;
    UINT32 fSizelength;
    UINT32 fStreamstateindication;
    UINT32 fStreamtype;
    UINT8 fCpresent;
    UINT8 fRandomaccessindication;
    // Text fmtp parameters.
    char fConfig[SDP_TEXT_LEN];
    char fMode[SDP_TEXT_LEN];
    char fSpropParameterSets[SDP_SPROP_LEN];
    char fEmphasis[SDP_TEXT_LEN];
    char fChannelOrder[SDP_TEXT_LEN];
    char fSpropVPS[SDP_SPROP_LEN];
    char fSpropSPS[SDP_SPROP_LEN];
    char fSpropPPS[SDP_SPROP_LEN];
    UINT16 fVideoWidth;  // "a=x-dimensions"
    UINT16 fVideoHeight;
    UINT32 fVideoFPS;     // "a=framerate" or "a=x-framerate"
    UINT32 fNumChannels;  // from "a=rtpmap", 1 when not given
    int recvonly;
    int sendonly;
    UINT32 ssrc;   // this client's random SSRC for the medium
    UINT16 seqNo;  // RTP sequence counter of packets this client sends (back channel)
} RTSP_SUBSESSION_PARA;

typedef RTSP_SUBSESSION_PARA RTSP_VIDEO_PARA;
typedef RTSP_SUBSESSION_PARA RTSP_AUDIO_PARA;

// The parsed SDP with the selected media and the RTSP session identifier.
typedef struct {
    RTSP_VIDEO_PARA video_para;        // copy of the first "video" section
    RTSP_AUDIO_PARA audio_para;        // copy of the first "audio" section
    RTSP_AUDIO_PARA backchannel_para;  // copy of the first "a=sendonly" audio section
    long session;                      // decimal value of str_session
    char str_session[RTSP_SESSION_LEN];
    RTSP_SUBSESSION_PARA subsessionPara[RTSP_MAX_SUBSESSION];  // sections in SDP order
    char fConnectionEndpointName[SDP_TEXT_LEN];
    double fMaxPlayStartTime;
    double fMaxPlayEndTime;
    char fMediaSessionType[SDP_TEXT_LEN];    // "a=type"
    char fSessionName[SDP_TEXT_LEN];         // "s="
    char fSessionDescription[SDP_TEXT_LEN];  // "i="
    char fControlPath[SDP_TEXT_LEN];         // session "a=control"
    char fContentBase[SDP_TEXT_LEN];         // Content-Base of the DESCRIBE reply
} RTSP_SDP_PARA;

// Protocol state of one session.
typedef struct {
    uv_socket socket_fd;  // the RTSP TCP connection
    uv_timer reqTimer;    // reply time-out; after the PLAY reply the alive check
    uv_timer rtcpTimer;   // RTCP and keep-alive timer
    int cSeq;             // CSeq of the last request
    int need_auth;        // 1 once the camera asked for a login: every later request carries it
    int auth_type;        // AUTH_DIGEST or AUTH_BASIC
    int connect_type;     // RTSP_CONNECT_TYPE_*
    char ip_addr[RTSP_IP_ADDR_LEN];  // camera host: IPv4 or IPv6 literal or host name
    char ip_port[RTSP_IP_PORT_LEN];  // port text, "554" when the URL has none
    UINT16 ip_family;                // AF_INET (2) or AF_INET6 (10) for an IPv6 literal
    char path[RTSP_PATH_LEN];        // without the leading and one trailing "/"
    char agent[256];                 // User-Agent text
    char realm[RTSP_AUTH_FIELD_LEN];
    char nonce[RTSP_AUTH_FIELD_LEN];
    char response[RTSP_AUTH_FIELD_LEN];  // scratch for the Authorization credentials
    RTSP_SDP_PARA sdp_para;
    char username[RTSP_USER_LEN];
    char password[RTSP_USER_LEN];
    char servername[RTSP_SERVERNAME_LEN];  // Server header of the DESCRIBE reply
    char base_url[RTSP_URL_LEN];           // Content-Base or Location of the DESCRIBE reply
    int response_content_length;           // Content-Length of the reply being handled
    int rtspRequest;                       // RTSPC_REQUEST_*
    int support_get_parameter;             // the OPTIONS reply mentioned GET_PARAMETER
    int connection_alive;                  // set by every RTP packet, cleared by the alive check
    int back_channel_support;              // 0 none; -1 requested; 1 granted
} RTSP_PARA;

// The session engine's own state of one session (rtspc_session.cpp,
// rtspc_transport.cpp, rtspc_ptime.cpp); zeroed with the record.
typedef struct {
    struct sockaddr_storage cameraAddr;  // peer of the RTSP connection: media come only from it
    int cameraAddrLen;                   // 0 until the connection is up
    unsigned sessionGen;                 // counts closes, so a callback sees its session end
    int64_t reqDeadline;                 // framework-clock ms of the reply time-out or next alive check
    int aliveCheck;                      // 1 once reqTimer runs the alive check
    int64_t rtcpDeadline;                // framework-clock ms of the next RTCP report
    int skipBytes;                       // body bytes nobody reads, still to discard
    int videoSetup;                      // SETUP of the medium answered: RTCP reports go only to these
    int audioSetup;
    int backchannelSetup;
    int64_t videoTicks;                  // RTP ticks since the medium's first timed packet
    int64_t audioTicks;
    struct timeval videoBase;            // wall-clock time of that packet
    struct timeval audioBase;
    unsigned foreignDatagrams;           // datagrams dropped for their sender, for the log
    int keepAliveRefused;                // a 401 to a keep-alive was logged (once a session)
} RTSPC_ENGINE_STATE;

// One client session (camera stream, back channel or bridged session). Made
// whole on the heap with every buffer inline, zeroed before every start, and
// freed only by the stop operations.
typedef struct {
    char url[RTSP_URL_LEN];  // stream URL as configured
    int port;                // the input's HTTP port, kept for status reports
    int videoOnly;           // non-zero: no audio medium is set up
    int backchannel;         // 1: back-channel session; the sink delivers nothing
    RTSP_PARA rtspPara;
    char videoShm[MAX_FRAME_SIZE];  // assembly buffer of the video frame in progress
    char audioShm[AUDIO_BUF_SIZE];  // the audio block being delivered
    UINT8 sps_pps_buf[MAXSPSPPSBUF];    // current parameter sets, each behind a start code
    UINT8 jpegNewHeader[MAXSPSPPSBUF];  // JPEG header rebuilt from the RTP JPEG header
    int jpegNewHeaderLen;
    int fFrameSize;    // bytes assembled in videoShm; 0: no frame in progress
    int fSps_PpsSize;  // bytes used in sps_pps_buf
    UINT8 fCurPacketNALUnitType;
    UINT8 fCurrentPacketBeginsFrame;
    UINT8 fCurrentPacketCompletesFrame;
    UINT8 fCurFrameNALUnitType;  // NAL type of the frame in progress (0 none)
    int fWidth;   // picture size from the last parameter set or JPEG header
    int fHeight;
    int packet_size;    // length of the interleaved packet in progress (0 none)
    int received_size;  // bytes of it received so far
    int channelID;      // its interleaved channel
    char recv_buff[MAX_PACKET_SIZE];  // assembly buffer of one interleaved packet
    UINT16 video_seqNo;  // sequence number of the last video packet appended to a frame
    int connectType;     // RTSP_CONNECT_TYPE_UDP, _TCP or _HTTP
    int status;          // RTSPC_STATUS_*
    int videoBitrate;    // kbit/s (1024 bits) of the last completed second
    int audioBitrate;
    int framerate;       // video frames delivered in the last completed second
    struct timeval latestTime;  // last delivered video frame, or the start
    int totalVideoSize;  // bytes delivered in the running second
    int totalAudioSize;
    int videoTimes;      // frames delivered in the running second
    int audioTimes;
    int videoAboveTime;  // the running second (wall clock; 0 before the first count)
    int audioAboveTime;
    int width;           // picture size of the last delivered video frame
    int height;
    UINT32 dwEID;        // EID of the video input: the channel of every frame notice
    UINT16 frameMark;    // intra frames delivered on this stream (wraps at 16 bits)
    int dual;            // stream index within the input: 0 main, 1 second stream
    RTSPC_ENGINE_STATE engine;
} LIBRTSPC_INFO_STRU;

// Frame sink of every depacketiser: copies one frame (or audio block) into
// the stream client area and announces it on the bus. Always returns 0; a
// frame that finds no room is lost and the session goes on.
int rtspc_saveVideo(LIBRTSPC_INFO_STRU *client, int size, const char *data, int frametype, int framerate,
                    int width, int height, int sec, int msec, int src_sec, int src_msec);
int rtspc_saveAudio(LIBRTSPC_INFO_STRU *client, int size, const char *data, int sec, int msec, int src_sec,
                    int src_msec);
