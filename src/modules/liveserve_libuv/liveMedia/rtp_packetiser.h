// RTP payload packetisers: one small file per payload format (rtp_h264,
// rtp_h265, rtp_jpeg, rtp_mpeg4, rtp_g711) behind one table chosen by frame
// type. Each cuts a frame into payloads of at most RTP_MAX_PAYLOAD bytes
// behind the 24-byte header, once per frame, and sends the pieces to the
// viewer it is called for (rtpSendCut).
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

// ---- a frame cut into RTP payload pieces ---------------------------------------------
// The boundaries of a frame's packets are the same for every viewer, so a
// packetiser cuts each frame once (the first viewer of the fan-out) and every
// viewer sends the same pieces behind its own headers (rtp_viewer_send.cpp).

// Packets of one frame at most: a 2 MiB frame in fragments of 1429 bytes,
// plus one packet for each other unit of the frame.
#define RTP_MAX_FRAME_PIECES (MAX_VIDEO_DATA_SIZE / 1420 + LVSV_MAX_FRAME_UNITS + 8)
// Payload-format headers kept with a piece (FU headers; the JPEG main,
// restart and table headers).
#define RTP_PIECE_PREFIX_MAX 16

// What follows the 24-byte RTP header in one packet.
typedef struct {
    const uint8_t *payload;  // bytes of the frame, read in place
    uint32_t len;
    uint32_t tsOffset;       // RTP clock ticks after the frame's time (audio blocks)
    const uint8_t *extra;    // between the prefix and the payload (the JPEG tables of a first packet)
    uint16_t extraLen;
    uint8_t prefixLen;
    uint8_t marker;
    uint8_t prefix[RTP_PIECE_PREFIX_MAX];
} RTP_PIECE;

typedef enum {
    RTP_CUT_H264 = 1,
    RTP_CUT_H265,
    RTP_CUT_JPEG,
    RTP_CUT_MPEG4,
    RTP_CUT_G711,
    RTP_CUT_UNIT,  // one NAL unit outside a frame (build_rtp_h264_payload and its sibling)
} enumRtpCutKind;

typedef struct _RTP_FRAME_CUT {
    // The frame it was cut from: a cut is reused only for that frame.
    const RTSP_FRAME_DATA *frame;
    const uint8_t *data;
    uint32_t datalen;
    int frameType;
    int kind;      // enumRtpCutKind
    LVSV_TIME time;
    int status;    // the packetiser's result (-1: MPEG-4 without a VOP)
    int holdLast;  // a NAL frame: a sliced source's viewers hold its last packet back
    int count;
    JPEG_QUANT jpeg;  // the layout (and the tables the first packet carries) of a JPEG frame
    RTP_PIECE piece[RTP_MAX_FRAME_PIECES];
} RTP_FRAME_CUT;

// The cut of this frame by this kind of packetiser when it was made already
// (another viewer of the same fan-out), else NULL.
RTP_FRAME_CUT *rtpCutFound(RTSP_FRAME_DATA *frame, int kind);
// Starts the cut of a frame (NULL: a unit sent on its own, at time t): the
// one cut of the loop thread, which the frame then points to.
RTP_FRAME_CUT *rtpCutStart(RTSP_FRAME_DATA *frame, int kind, const LVSV_TIME *t);
// Adds one packet's payload: prefix bytes, extra bytes, then len bytes of
// the frame. 0, or -1 when the cut is full (logged; never for frames of at
// most MAX_VIDEO_DATA_SIZE bytes).
int rtpCutAdd(RTP_FRAME_CUT *cut, const uint8_t *prefix, int prefixLen, const uint8_t *extra, int extraLen,
              const uint8_t *payload, int len, int marker, uint32_t tsOffset);
// One viewer's packets of a cut on a track's queue: a header each, built in
// the loop's header arena, all of them in one gathered write (TCP) or in
// segmented sends and one sendmmsg (UDP); counted for the statistics and the
// sender report as the kernel takes them.
void rtpSendCut(RTSP_CLIENT_INFO *session, rtp_info *info, int queue, const RTP_FRAME_CUT *cut);

// What a NAL packetiser does with a unit of the frame.
typedef enum {
    RTP_UNIT_PARAMETER_SET = 0,  // sent when in front of the first slice
    RTP_UNIT_SLICE = 1,          // the first one starts the picture
    RTP_UNIT_DROP = 2,           // never sent (delimiters, filler)
    RTP_UNIT_OTHER = 3,          // sent only behind the first slice (SEI, end of sequence...)
} enumRtpUnitRole;

typedef int (*rtp_unit_role_fn)(const uint8_t *unit, uint32_t len);
typedef int (*rtp_unit_cut_fn)(RTP_FRAME_CUT *cut, const uint8_t *nal, int len, int last);

// Cuts the units of a frame that go on the wire, each on its own, the
// marker on the frame's last packet. A frame without a slice sends its
// parameter sets only when it is an intra frame.
void rtpCutNalFrame(RTP_FRAME_CUT *cut, RTSP_FRAME_DATA *frame, int intra, rtp_unit_role_fn role,
                    rtp_unit_cut_fn cutUnit);

// A NAL packetiser: the frame's cut (made by the first viewer) sent to this viewer.
int rtpPacketiseNalFrame(RTSP_FRAME_DATA *frame, RTSP_CLIENT_INFO *session, rtp_info *info, int kind, int intra,
                         rtp_unit_role_fn role, rtp_unit_cut_fn cutUnit);
// One NAL unit outside a frame, cut and sent at once.
int rtpSendNalUnitNow(const uint8_t *nal, int len, int32_t sec, int32_t usec, RTSP_CLIENT_INFO *session,
                      rtp_info *info, int last, rtp_unit_cut_fn cutUnit);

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
int rtpCutNalUnit(RTP_FRAME_CUT *cut, const uint8_t *nal, int len, int unitHeaderLen, const uint8_t *fu, int fuLen,
                  int last);
int rtpCutH264Unit(RTP_FRAME_CUT *cut, const uint8_t *nal, int len, int last);
// What the H.264 packetiser does with a NAL unit of a frame (enumRtpUnitRole).
int rtpH264UnitRole(const uint8_t *unit, uint32_t len);
int rtpCutH265Unit(RTP_FRAME_CUT *cut, const uint8_t *nal, int len, int last);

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
