// Frame assembly and the parameter-set buffer shared by the H.264 and H.265
// depacketisers: one Annex-B frame per NAL unit, the parameter sets in front
// of every intra picture.
//
// A picture cut into several slices arrives as several slice NAL units with
// one time. Only the first slice of an intra picture is an intra frame (the
// parameter sets in front, counted once by the sink); each later slice of it
// is delivered as it is, typed predicted: a decoder takes parameter sets as
// the start of a new picture, and nothing can start decoding at such a slice.
#pragma once

#include "media_depack.h"

typedef struct {
    int frameTypeP;
    int frameTypeI;
    int printPTooLarge;  // H.265 also prints the predicted-frame limit line
    int nalHeaderLen;    // 1 for H.264, 2 for H.265
    // 1 for a NAL header of an intra slice type (H.264 IDR; H.265 IRAP).
    int (*isIntraSlice)(const UINT8 *nal);
    // Fills an empty parameter-set buffer from the SDP at an intra frame
    // start: 0 to go on, -1 to drop the packet.
    int (*seedFromSdp)(LIBRTSPC_INFO_STRU *client);
} MEDIA_NAL_CODEC;

extern const MEDIA_NAL_CODEC media_h264_codec;
extern const MEDIA_NAL_CODEC media_h265_codec;

// Appends one NAL unit (or a fragment of it) to the frame in progress and
// delivers the frame when the packet completes it. 0, or -1 for a dropped
// packet. A frame that loses a packet (sequence gap, no frame start seen,
// over the size limit) is discarded whole: nothing of it is delivered and
// its later fragments are dropped until the next frame start.
int media_nal_process(LIBRTSPC_INFO_STRU *client, const MEDIA_NAL_CODEC *codec, int intra, RTP_HEADER_INFO *hdr,
                      int begins, int completes, const UINT8 *data, int len);

// 1 when the NAL unit is an intra slice that continues a picture begun by an
// earlier slice: the first bit of its slice header (behind the NAL header) is
// 0. That bit is first_mb_in_slice == 0 in H.264 (ue(v) code "1") and
// first_slice_segment_in_pic_flag in H.265. A unit too short to tell is
// taken as a picture's start.
int media_nal_continues_picture(const MEDIA_NAL_CODEC *codec, const UINT8 *nal, int len);

// Parameter-set buffer: each set behind a 00 00 00 01 start code.
void media_psbuf_clear(LIBRTSPC_INFO_STRU *client);
// Replaces the buffer with one set; -1 (buffer unchanged) when it does not fit.
int media_psbuf_set(LIBRTSPC_INFO_STRU *client, const UINT8 *nal, int len);
// Appends one set; -1 (buffer unchanged) when it does not fit.
int media_psbuf_append(LIBRTSPC_INFO_STRU *client, const UINT8 *nal, int len);
// Finds the first set of a NAL type in the buffer (its bytes without the
// start code); 0 when found.
int media_psbuf_find(const LIBRTSPC_INFO_STRU *client, int hevc, int type, const UINT8 **nal, int *len);
