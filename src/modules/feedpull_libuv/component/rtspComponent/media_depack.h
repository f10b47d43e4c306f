// RTP header parse and the depacketisers of the RTSP client. Every RTP packet
// of a session goes to librtspc_RtpGetHeader, which picks the depacketiser by
// payload type and the medium's encode type; completed frames leave through
// the frame sink rtspc_saveVideo / rtspc_saveAudio (librtspc.h).
//
// Payloads are handed on as pointers into the receive buffer, which the
// depacketisers may rewrite in place (the FU start's rebuilt NAL header).
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "librtspc.h"

// Parsed RTP header (RFC 3550).
typedef struct {
    UINT32 timestamp;
    UINT32 ssrc;
    UINT16 seqNo;
    UINT8 version;
    UINT8 padding;
    UINT8 extension;
    UINT8 csrcCnt;
    UINT8 mark;     // marker bit
    UINT8 payload;  // payload type, 7 bits
} RTP_HEADER_INFO;

// Payload types of the component.
#define PMT_PCMU 0
#define PMT_PCMA 8
#define PMT_L16_44K_C2 10
#define PMT_L16_44K_C1 11
#define PMT_JPEG 26
#define PMT_DYNAMIC 96

// JPEG marker codes.
#define MARKER_SOF0 192
#define MARKER_DHT 196
#define MARKER_SOI 216
#define MARKER_EOI 217
#define MARKER_SOS 218
#define MARKER_DQT 219
#define MARKER_DRI 221
#define MARKER_APP_FIRST 224
#define MARKER_APP_LAST 239
#define MARKER_COMMENT 254

#define RTP_HEADER_LEN 12

// Big-endian 16-bit read of two bytes the caller has checked are there.
static inline int media_rd16(const UINT8 *p)
{
    return (p[0] << 8) | p[1];
}

// kind: 1 video socket, 0 audio socket; it does not change the handling.
// 0, or -1 for a packet shorter than its header (or with bad padding).
int librtspc_RtpGetHeader(LIBRTSPC_INFO_STRU *client, int kind, UINT8 *packet, int length);

// The header alone: fills hdr and the payload's offset and length (padding
// removed). 0, or -1 for a packet too short for its header or padding.
int librtspc_RtpParseHeader(const UINT8 *packet, int length, RTP_HEADER_INFO *hdr, int *payloadOffset,
                            int *payloadLen);

// H.264 (RFC 6184).
int media_h264_GetFrame(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, UINT8 *payload, int len);
int media_process_Pframe(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, int begins, int completes,
                         const UINT8 *data, int len);
int media_process_Iframe(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, int begins, int completes,
                         const UINT8 *data, int len);
int h264_save_stream(const UINT8 *data, int len);

// H.265 (RFC 7798).
int media_h265_GetFrame(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, UINT8 *payload, int len);
int media_h265_process_Pframe(LIBRTSPC_INFO_STRU *client, int begins, RTP_HEADER_INFO *hdr, int completes,
                              const UINT8 *data, int len);
int media_h265_process_Iframe(LIBRTSPC_INFO_STRU *client, int begins, RTP_HEADER_INFO *hdr, int completes,
                              const UINT8 *data, int len);

// JPEG (RFC 2435), MPEG-4 Visual (RFC 3016), audio (RFC 3551).
int media_jpeg_GetFrame(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, UINT8 *payload, int len);
int media_processJpegMainHeader(LIBRTSPC_INFO_STRU *client, const UINT8 *payload, int len, int marker);
int media_mpeg4_GetFrame(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, UINT8 *payload, int len);
int media_processMPEG4MainHeader(LIBRTSPC_INFO_STRU *client, const UINT8 *payload, int len);
int media_audio_GetFrame(LIBRTSPC_INFO_STRU *client, RTP_HEADER_INFO *hdr, UINT8 *payload, int len);

// G.711 conversions.
UINT8 alaw2ulaw(UINT8 aval);
UINT8 ulaw2alaw(UINT8 uval);
UINT8 Snack_Lin2Mulaw(int16_t sample);

// Presentation time of a packet of the video or audio medium, from its RTP
// timestamp. Defined by the session engine; 0.
int librtspc_GetVideoTimeFromTimestamp(LIBRTSPC_INFO_STRU *client, UINT32 timestamp, struct timeval *tv);
int librtspc_GetAudioTimeFromTimestamp(LIBRTSPC_INFO_STRU *client, UINT32 timestamp, struct timeval *tv);
