// RTP payload packetisers: one small file per payload format (rtp_h264,
// rtp_h265, rtp_jpeg, rtp_mpeg4, rtp_g711) behind one table chosen by frame
// type. Each cuts a frame into payloads of at most RTP_MAX_PAYLOAD bytes
// behind the 24-byte header and sends them with sendPacket.
#pragma once

#include <cstdint>

#include "liveMedia/rtp_send.h"

// NAL units of a frame beyond this many travel inside the last one.
#define LVSV_MAX_FRAME_UNITS 512
#define LVSV_JPEG_WINDOW 2000

typedef struct {
    uint32_t off;  // the unit's header byte, behind its start code
    uint32_t len;  // up to the next start code, trailing zero bytes left out
} LVSV_NAL_UNIT;

typedef struct _LVSV_FRAME_UNITS {
    int count;
    LVSV_NAL_UNIT unit[LVSV_MAX_FRAME_UNITS];
} LVSV_FRAME_UNITS;

// Splits an Annex-B frame at its start codes (00 00 01 or 00 00 00 01); a
// frame that does not begin with a start code is one unit. Filled once per
// frame and kept in frame->units for the other viewers.
const LVSV_FRAME_UNITS *rtpFrameUnits(RTSP_FRAME_DATA *frame);
void rtpSplitNalUnits(const uint8_t *data, uint32_t len, LVSV_FRAME_UNITS *out);

// What a NAL packetiser does with a unit of the frame.
typedef enum {
    RTP_UNIT_PARAMETER_SET = 0,  // sent when in front of the first slice
    RTP_UNIT_SLICE = 1,          // the first one starts the picture
    RTP_UNIT_DROP = 2,           // never sent (delimiters, filler)
    RTP_UNIT_OTHER = 3,          // sent only behind the first slice (SEI, end of sequence...)
} enumRtpUnitRole;

typedef int (*rtp_unit_role_fn)(const uint8_t *unit, uint32_t len);
typedef int (*rtp_unit_send_fn)(const uint8_t *nal, int len, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session,
                                rtp_info *info, int last);

// Sends the units of a frame that go on the wire, each on its own, the
// marker on the frame's last packet. A frame without a slice sends its
// parameter sets only when it is an intra frame.
int rtpSendNalFrame(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info, int intra,
                    rtp_unit_role_fn role, rtp_unit_send_fn send);

typedef int (*rtp_packetiser_fn)(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info);

typedef struct {
    int frameType;
    int queue;  // VIDEO_QUEUE or AUDIO_QUEUE
    rtp_packetiser_fn packetise;
} RTP_PACKETISER_ENTRY;

// The packetiser of a frame type, or NULL when the server sends no such frames.
const RTP_PACKETISER_ENTRY *rtpPacketiserFor(int frameType);

int process_h264_data(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info);
int process_h265_data(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info);
int process_mpeg4_data(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info);
int process_jpeg_data(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info, JPEG_QUANT *quant);
int process_audio_data(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info);

// One NAL unit as a single packet, or, when it does not fit, as fragments:
// each fragment carries the fuLen bytes of `fu` (the format's fragment
// headers, the last of which gets the start and end bits here) and the next
// piece of the unit behind its unitHeaderLen header bytes, which the
// fragment headers stand for. The marker goes on the unit's last packet when
// `last` is set.
int rtpSendNalUnit(const uint8_t *nal, int len, int unitHeaderLen, const uint8_t *fu, int fuLen, int32_t sec,
                   int32_t usec, RTSP_CLIENT_INFO *session, rtp_info *info, int last);

// One NAL unit (header byte first) as a single packet or as fragments; the
// marker goes on its last packet when `last` is set.
int build_rtp_h264_payload(const uint8_t *nal, int len, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session,
                           rtp_info *info, int last);
int build_rtp_h265_payload(const uint8_t *nal, int len, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session,
                           rtp_info *info, int last);

// The JPEG layout of a frame: tables, size, sampling, restart interval and
// where the scan data starts. 0, or -1 for missing arguments.
int get_jpg_parameters(const uint8_t *frame, int len, JPEG_QUANT *quant);
// First VOP start code (00 00 01 B6) within the first 96 bytes, or NULL.
const uint8_t *getMpeg4VolOffset(const uint8_t *frame, int len, int *offset);
