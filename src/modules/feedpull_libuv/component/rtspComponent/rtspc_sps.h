// Picture size from H.264 and H.265 sequence parameter sets. Callers preset
// width and height to 0 and take 0 as "no size"; the walkers write them only
// when the walk gets that far. Both return 0 for a complete walk, -1 when the
// walk gave up (bad count, truncated set) or had nothing to walk.
#pragma once

#include <cstdint>

#include "rtspc_bits.h"

// Decoded H.264 SPS fields; zeroed before each walk.
typedef struct {
    uint8_t profile;
    uint8_t level;
    uint32_t chroma_format_idc;
    uint8_t residual_colour_transform_flag;
    uint32_t bit_depth_luma_minus8;
    uint32_t bit_depth_chroma_minus8;
    uint8_t qpprime_y_zero_transform_bypass_flag;
    uint8_t seq_scaling_matrix_present_flag;
    uint32_t log2_max_frame_num_minus4;
    uint32_t log2_max_pic_order_cnt_lsb_minus4;
    uint32_t pic_order_cnt_type;
    uint8_t frame_mbs_only_flag;
    uint8_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    int32_t offset_for_ref_frame[256];
    uint32_t cpb_cnt_minus1;
    uint32_t initial_cpb_removal_delay_length_minus1;
    uint32_t cpb_removal_delay_length_minus1;
    uint32_t dpb_output_delay_length_minus1;
    uint32_t time_offset_length;
    uint8_t pic_struct_present_flag;
    // Slice-level fields this system never fills.
    uint32_t frame_num;
    uint8_t field_pic_flag;
    uint8_t bottom_field_flag;
    uint32_t pic_order_cnt_lsb;
    int32_t delta_pic_order_cnt_bottom;
} h264_decode_t;

typedef struct {
    uint8_t profile_space;
    uint8_t tier_flag;
    uint8_t profile_idc;
    uint32_t profile_compatibility_flags;
    uint64_t constraint_indicator_flags;
    uint8_t level_idc;
} HVCCProfileTierLevel;

typedef struct {
    uint8_t general_profile_space;
    uint8_t general_tier_flag;
    uint8_t general_profile_idc;
    uint32_t general_profile_compatibility_flags;
    uint64_t general_constraint_indicator_flags;
    uint8_t general_level_idc;
    uint8_t chromaFormat;
    uint8_t bitDepthLumaMinus8;
    uint8_t bitDepthChromaMinus8;
    uint8_t numTemporalLayers;
    uint8_t temporalIdNested;
    uint32_t pic_width_in_luma_samples;
    uint32_t pic_height_in_luma_samples;
} HEVCDecoderConfigurationRecord;

#define MAX_SHORT_TERM_RPS_COUNT 64
// Largest picture side the top level of either standard allows (8 x the
// largest frame in luma samples, square-rooted); a set that claims more is
// damaged and gives no size.
#define SPS_MAX_PICTURE_SIDE 16888
#define H265_SPS_WORK_SIZE 1000

// H.264: bytes after the 1-byte NAL header, read as they are.
int getWidthHeightFromSPS(const uint8_t *sps, int len, int *width, int *height);
int h264_parse_sequence_parameter_set(h264_decode_t *dec, GetBitContext *gb, int *width, int *height);

// H.265: bytes after the 2-byte NAL header; emulation bytes are removed first.
int getH265WidthHeightFromSPS(const uint8_t *sps, int len, int *width, int *height);

// Copies in to out turning every 00 00 03 into 00 00; writes at most cap - 1
// bytes and returns the count written.
int removeH264or5EmulationBytes(uint8_t *out, int cap, const uint8_t *in, int count);
