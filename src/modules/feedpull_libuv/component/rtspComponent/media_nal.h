// Frame assembly and the parameter-set buffer shared by the H.264 and H.265
// depacketisers: one Annex-B frame per NAL unit, the parameter sets in front
// of every intra frame.
#pragma once

#include "media_depack.h"

typedef struct {
    int frameTypeP;
    int frameTypeI;
    int printPTooLarge;  // H.265 also prints the predicted-frame limit line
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

// Parameter-set buffer: each set behind a 00 00 00 01 start code.
void media_psbuf_clear(LIBRTSPC_INFO_STRU *client);
// Replaces the buffer with one set; -1 (buffer unchanged) when it does not fit.
int media_psbuf_set(LIBRTSPC_INFO_STRU *client, const UINT8 *nal, int len);
// Appends one set; -1 (buffer unchanged) when it does not fit.
int media_psbuf_append(LIBRTSPC_INFO_STRU *client, const UINT8 *nal, int len);
// Finds the first set of a NAL type in the buffer (its bytes without the
// start code); 0 when found.
int media_psbuf_find(const LIBRTSPC_INFO_STRU *client, int hevc, int type, const UINT8 **nal, int *len);
