// The two-way-audio uploader: probes a camera with "GET /" to learn whether
// and how it wants authentication (none, Basic, Digest with qop), then sends
// one upload request on a fresh connection whose body is the endless audio:
// the maker's PSIA upload (PUT, written as it comes) or the second family's
// CGI upload (POST, audio/basic, buffered and written in pieces). The session
// record lives in the module's memory only; everything runs on the loop
// thread.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "http_command.h"
#include "libuv_socket.h"

#define TWA_STATUS_STOP 0
#define TWA_STATUS_START 1
#define TWA_STATUS_NEED_AUTH 2  // defined, not set
#define TWA_STATUS_CONNECTING 3

#define TWA_PROTOCOL_BREVANTIS 0  // PUT upload
#define TWA_PROTOCOL_RUNO 1       // POST upload

#define HTTP_AUTH_NONE 0
#define HTTP_AUTH_BASIC 1
#define HTTP_AUTH_DIGEST 2
#define HTTP_AUTH_PASS 200
#define HTTP_AUTH_FAIL 401

#define HTTP_STAT_NONE 0
#define HTTP_STAT_HEADER 1
#define HTTP_STAT_BODY 2
#define HTTP_STAT_SENDING 3  // defined, not used

#define HTTP_CMD_GET_STREAM 1
#define HTTP_CMD_PUT_TWOWAY_AUDIO 2
#define HTTP_CMD_POST_TWOWAY_AUDIO 3

#define AUDIO_BUFFER_SIZE 5000
#define AUDIO_PACKET_SIZE 1460
// The upload's declared body; the camera takes nothing beyond it.
#define TWA_UPLOAD_LENGTH 15436800
// A probe answer has this long to come (every wait on a camera ends).
#define TWA_ANSWER_TIMEOUT 10000
// Audio queued on the upload connection and not yet taken by the camera, at
// most: about 8 s of G.711. A camera that stops reading loses audio instead
// of growing the module's memory.
#define TWA_MAX_QUEUED 64000
// After a probe answer's head, more than this many bytes end its body.
#define TWA_PROBE_BODY_MIN 7
// Requests of one session, at most: the probes and the upload.
#define TWA_MAX_REQUESTS 3

#define TWA_PATH_PSIA "/PSIA/Custom/Brevantis/uploadAudio"
#define TWA_PATH_CGI "/cgi-bin/transmit.cgi"
#define TWA_CGI_URL_MARK "stream.sdp"
#define TWA_AGENT "Libhttp/0.0.0 (Brevantis Streaming Media v2013.03.12)"

namespace libtwa {

// Connection and request state of one upload session (the live-stream
// client has a record of the same name of its own).
typedef struct {
    uv_socket socket_fd;
    int32_t cSeq;         // requests sent on this session; also the Digest nonce count
    int32_t auth_type;    // HTTP_AUTH_NONE, _BASIC, _DIGEST
    int32_t auth_status;  // 0 not yet known, HTTP_AUTH_PASS, HTTP_AUTH_FAIL
    int32_t connect_type; // not used
    int32_t error_code;   // status code of the last response
    char ip_addr[46];
    int32_t port;
    uint16_t ip_family;  // not used
    char path[256];
    char agent[256];
    char realm[256];
    char nonce[256];
    char qop[256];
    char cnonce[256];
    char response[256];
    char username[64];
    char password[64];
    char dest_addr[46];      // not used
    int32_t recevie_state;   // HTTP_STAT_*
    int32_t content_length;  // not used
    int32_t received_size;
    int32_t protocol;  // copy of the session's protocol
} HTTP_PARA;

}  // namespace libtwa

typedef struct {
    libtwa::HTTP_PARA httpPara;
    int32_t startFlag;  // 1 while the upload request has gone out and audio may be written
    int32_t errorCode;  // result of a failed request send
    int32_t status;     // TWA_STATUS_*
    char url[128];      // not used
    char connectType[20];
    int32_t videoBitrate, audioBitrate, framerate, windowID;  // not used
    struct timeval latestTime;  // creation time
    int32_t totalVideoSize, totalAudioSize, videoTimes, audioTimes, videoAboveTime, audioAboveTime;  // not used
    int32_t protocol;
    uint32_t dwEID;
    int32_t audio_buffered_size;
    uint8_t audio_buffer[AUDIO_BUFFER_SIZE];
    // The session's own state.
    int64_t uploaded;       // body bytes queued on the upload connection
    int64_t answerDeadline; // framework-clock ms by which the probe answer must come; 0 none
    uv_timer timer;
    uint32_t sessionGen;    // counts closed connections, so a callback sees its connection end
} LIBTWA_INFO_STRU;

// ---- the session (twa_main.cpp) ----

// Connects to the camera; the probe goes out once connected. 0 (CONNECTING) or -1.
int libtwa_start_twoWayAudio(LIBTWA_INFO_STRU *info, const char *ip, int port, const char *path,
                             const char *username, const char *password, int protocol);
// Closes the connection; status STOP. 0.
int libtwa_stop(LIBTWA_INFO_STRU *info);
int libtwa_status(LIBTWA_INFO_STRU *info);
// The probe connection's bytes (twa_connecting_read_callback's core): the
// answer's head and body. Returns the bytes consumed; 1 in *done once the
// answer is complete.
int libtwa_consumeProbe(LIBTWA_INFO_STRU *info, const char *buf, int len, int *done);
// A complete probe answer: the next connection (probe or upload), or the end
// of the requests.
void libtwa_probeDone(LIBTWA_INFO_STRU *info);

// ---- requests and responses (twa_command.cpp) ----

// Builds, logs and queues request `command` (HTTP_CMD_*). 0, or -1.
int libtwa_httpSendCommand(LIBTWA_INFO_STRU *info, int command);
// The request text into out (LIBHTTP_REQUEST_LEN bytes): its length, or -1
// for an unknown command.
int libtwa_buildCommand(LIBTWA_INFO_STRU *info, int command, char *out);
// The Digest response (RFC 2617 with qop; the nonce count is cSeq) into
// para->response. Without "auth" in the challenge's qop list, the response
// of RFC 2617 without qop.
int http_digest_response(libtwa::HTTP_PARA *para, const char *method, const char *uri);
// Reads a response head: LIBHTTP_ERR_* (the last matching line decides).
int libtwa_ParsePutTwoWayAudioRespond(const char *head, libtwa::HTTP_PARA *para);
int libtwa_HttpGetErrorCode(const char *line);
int libtwa_HttpGetAuthenticateDigest(const char *challenge, libtwa::HTTP_PARA *para);
// 1 when the challenge's qop list holds "auth".
int libtwa_qopHasAuth(const char *qop);

// ---- audio (twa_media.cpp) ----

// 0, or -1 when the upload has not started (the bytes are dropped).
int libtwa_putAudioInputData(LIBTWA_INFO_STRU *info, const char *data, int len);
// Writes len bytes in pieces of at most AUDIO_PACKET_SIZE. 0, or -1.
int send_audio_packets(LIBTWA_INFO_STRU *info, const uint8_t *data, int len);
