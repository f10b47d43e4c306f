// The maker's HTTP live-stream client ("Kolva" cameras): one long HTTP
// response that carries frames, each behind a 48-byte big-endian header. The
// client record of one camera stream, the frame header on the wire and in
// host order, and the client's own operations. The client record lives in
// the module's memory only (socket and timer pointers, struct timeval).
// Everything runs on the module's event-loop thread.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "http_command.h"
#include "libuv_socket.h"

// Assembly buffer of one frame with its 4 trailing bytes.
#define LIBHTTP_SHM_SIZE 2097152

// Time-outs (milliseconds): the response head, then the alive checks.
#define LIBHTTP_REQUEST_TIMEOUT 10000
#define LIBHTTP_RECVDATA_TIMEOUT 4000

#define LIBHTTP_AGENT "Libhttp/0.0.0 (Brevantis Streaming Media v2013.03.12)"
#define LIBHTTP_PATH_FORMAT "/PSIA/Custom/Brevantis/liveStream/%d"

// Client status; equals the connection manager's CONNECT_STATUS_* values.
#define HTTP_STATUS_STOP 0
#define HTTP_STATUS_START 1
#define HTTP_STATUS_NEED_AUTH 2
#define HTTP_STATUS_CONNECTING 3
#define HTTP_STATUS_ERROR 4

// Parser states.
#define THREAD_RECV_STEP_PARAM 0   // response head awaited
#define THREAD_RECV_STEP_HEADER 1  // frame header awaited
#define THREAD_RECV_STEP_DATA 2    // frame data

// The camera's frame types (NETWORK_FRAME_TYPE).
#define QZV_MPEG4_I_FRAME 129
#define QZV_MPEG4_P_FRAME 130
#define QZV_H264_I_FRAME 133
#define QZV_H264_P_FRAME 134
#define QZV_JPEG_FRAME 136
#define QZV_DATA_FRAME 138
#define QZV_HISI_H264_I_FRAME 140
#define QZV_HISI_H264_P_FRAME 141
#define QZV_HISI_H265_I_FRAME 142
#define QZV_HISI_H265_P_FRAME 143
#define QZV_ADPCM_FRAME 145
#define QZV_G711_FRAME 147
#define QZV_DUMMY_FRAME 160

// The frame header as the camera sends it: big-endian multi-byte fields,
// decoded byte by byte (libhttp_decodeFrameHeader).
typedef struct __attribute__((packed)) {
    uint8_t magic[4];  // A7 4F 80 E6
    uint32_t length;   // frame bytes; 4 further bytes follow the frame
    uint16_t height;
    uint16_t width;
    uint8_t framerate;
    uint8_t channel;  // not used
    uint8_t stream;   // not used
    uint8_t type;     // NETWORK_FRAME_TYPE
    uint32_t sec;     // camera time
    uint32_t usec;
    uint8_t tag[17];  // not used
    uint8_t serialNumber;
    uint8_t gopNumber;
    uint8_t reserved[5];
} KOLVA_FRAME_HEADER_WIRE;
static_assert(sizeof(KOLVA_FRAME_HEADER_WIRE) == 48, "the frame header is 48 bytes");
static_assert(offsetof(KOLVA_FRAME_HEADER_WIRE, length) == 4, "length at 4");
static_assert(offsetof(KOLVA_FRAME_HEADER_WIRE, height) == 8, "height at 8");
static_assert(offsetof(KOLVA_FRAME_HEADER_WIRE, width) == 10, "width at 10");
static_assert(offsetof(KOLVA_FRAME_HEADER_WIRE, framerate) == 12, "framerate at 12");
static_assert(offsetof(KOLVA_FRAME_HEADER_WIRE, type) == 15, "type at 15");
static_assert(offsetof(KOLVA_FRAME_HEADER_WIRE, sec) == 16, "sec at 16");
static_assert(offsetof(KOLVA_FRAME_HEADER_WIRE, usec) == 20, "usec at 20");
static_assert(offsetof(KOLVA_FRAME_HEADER_WIRE, tag) == 24, "tag at 24");
static_assert(offsetof(KOLVA_FRAME_HEADER_WIRE, serialNumber) == 41, "serialNumber at 41");
static_assert(offsetof(KOLVA_FRAME_HEADER_WIRE, reserved) == 43, "reserved at 43");
#define KOLVA_FRAME_HEADER_LEN ((int)sizeof(KOLVA_FRAME_HEADER_WIRE))
#define KOLVA_TRAILER_LEN 4
static const uint8_t KOLVA_MAGIC[4] = {0xA7, 0x4F, 0x80, 0xE6};

// The current frame header in host order.
typedef struct {
    uint32_t magic;
    // Frame length + the 4 trailing bytes, in 64 bits: a wire length near
    // 2^32 stays what it says.
    uint64_t length;
    uint16_t height;
    uint16_t width;
    uint8_t framerate;
    uint8_t channel;
    uint8_t stream;
    uint8_t type;
    uint32_t sec;
    uint32_t usec;
} KOLVA_FRAME_HEADER;

namespace libhttp {

// Connection and request state of one live-stream client (the two-way-audio
// uploader has a record of the same name of its own).
typedef struct {
    uv_socket socket_fd;
    uv_timer timer;    // first the request timer, then the alive timer
    int32_t cSeq;      // requests sent
    int32_t need_auth; // the camera asked for authentication
    int32_t connect_type;  // not used
    int32_t error_code;    // status code of the response
    char ip_addr[46];
    int32_t port;
    uint16_t ip_family;  // not used
    char path[256];
    char agent[256];
    char realm[256];
    char nonce[256];
    char response[256];  // not used
    char username[64];
    char password[64];
    char dest_addr[46];        // not used
    int32_t connection_alive;  // frame bytes consumed since the last alive check
} HTTP_PARA;

}  // namespace libhttp

// One client, allocated with its 2 MiB assembly buffer inline.
typedef struct {
    libhttp::HTTP_PARA httpPara;
    uint8_t shm[LIBHTTP_SHM_SIZE];
    int32_t startFlag;     // 1 once the response head was accepted
    int32_t errorCode;     // result of a failed request send
    int32_t parsingState;  // THREAD_RECV_STEP_*
    KOLVA_FRAME_HEADER header;
    int32_t frameType;      // frame type (codec_type.h) of the current frame
    int64_t frameRecvSize;  // bytes of the current frame read so far
    int32_t frameSkipped;   // 1: the current frame is larger than shm and is read past
    struct timeval video_sync_time;  // recorder time of the sync point; 0 = not synchronised
    uint32_t video_sync_sec, video_sync_usec;  // camera time of the sync point
    int32_t video_diff_sec, video_diff_usec;   // recorder - camera (usec 0..999999)
    struct timeval audio_sync_time;
    uint32_t audio_sync_sec, audio_sync_usec;
    int32_t audio_diff_sec, audio_diff_usec;
    int32_t frame_sec, frame_usec;  // calibrated time of the current frame
    struct timeval latestVideoTime, latestAudioTime;  // not used
    int32_t status;  // HTTP_STATUS_*
    char url[128];
    char connectType[20];
    int videoBitrate;
    int audioBitrate;
    int framerate;
    struct timeval latestTime;
    int totalVideoSize;
    int totalAudioSize;
    int videoTimes;
    int audioTimes;
    int videoAboveTime;
    int audioAboveTime;
    int width;
    int height;
    uint32_t dwEID;
    int32_t dual;  // stream index
    // The client's own timer state.
    int64_t timerDeadline;  // framework-clock ms of the request time-out or the next alive check
    int32_t aliveCheck;     // 1 once the timer runs the alive checks
    uint32_t sessionGen;    // counts stops, so a callback sees its connection end
} LIBHTTP_INFO_STRU;

// ---- the client (http_main.cpp) ----

// Connects to the camera; the request goes out once connected. 0 (status
// CONNECTING) or -1 (status STOP).
int libhttp_start(LIBHTTP_INFO_STRU *info, const char *ip, int port, const char *path, const char *username,
                  const char *password);
// Closes the socket and the timer; status STOP. 0.
int libhttp_stop(LIBHTTP_INFO_STRU *info);
int libhttp_status(LIBHTTP_INFO_STRU *info);
// What the read callback does with the bytes the socket holds: the response
// head, then frames. Returns the bytes consumed; the client may have been
// stopped on the way (its socket then closed).
int libhttp_consume(LIBHTTP_INFO_STRU *info, const char *buf, int len);

// ---- request and response (http_command.cpp) ----

// Builds and queues the GET request. 0, or -1 when it could not be queued.
int libhttp_httpSendCommand(LIBHTTP_INFO_STRU *info);
// Reads the response head: LIBHTTP_ERR_* (the last matching line decides).
int libhttp_ParseGetStreamRespond(const char *head, libhttp::HTTP_PARA *para);

// ---- frames (http_media.cpp) ----

// Decodes 48 wire bytes into host order; the length gets the trailing 4 bytes.
void libhttp_decodeFrameHeader(const uint8_t *wire, KOLVA_FRAME_HEADER *out);
// Frame parser: consumes frame headers and data from len bytes, delivering
// each complete frame; resumes at any byte. Returns the bytes consumed, or
// -1 on a bad magic.
int libhttp_single_recvThread(LIBHTTP_INFO_STRU *info, const char *buf, int len);
// The frame type of a camera frame type.
int libhttp_prepare_frame_type(int wireType);
// The current frame's calibrated time (frame_sec, frame_usec) from its
// camera time and the recorder's clock.
void libhttp_time_calibration(LIBHTTP_INFO_STRU *info);

// ---- frame sinks (comp_http.cpp) ----

int http_saveVideo(LIBHTTP_INFO_STRU *info, int size, const char *data, int frametype, int framerate, int width,
                   int height, int sec, int msec, int src_sec, int src_msec);
int http_saveAudio(LIBHTTP_INFO_STRU *info, int size, const char *data, int sec, int msec, int src_sec,
                   int src_msec);
