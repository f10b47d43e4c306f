// H.264 sequence parameter set walk (seq_parameter_set_data with VUI and HRD):
// only the picture size is used, every element is logged for field diagnosis.
#include <cstring>

#include "brevantis.h"
#include "rtspc_sps.h"

namespace {

// Reads a ue(v)/se(v) and leaves the walk when the code is invalid.
#define UE(var)                                  \
    do {                                         \
        (var) = get_ue_golomb_long(gb, &ok);     \
        if (!ok)                                 \
            return -1;                           \
    } while (0)
// Like UE above, this needs locals named gb and ok and returns -1 from the calling function, so it
// fits only functions with an int result where -1 means failure. The target is assigned before ok
// is tested and may hold the value of a bad code on return.
#define SE(var)                                  \
    do {                                         \
        (var) = get_se_golomb(gb, &ok);          \
        if (!ok)                                 \
            return -1;                           \
    } while (0)

// Set bits are only logged: the result is 0 either way and the caller ignores it, so a stream that
// uses these bits is still walked. The reader moves on by count bits in both cases.
int h264_check_0s(GetBitContext *gb, int count)
{
    uint32_t v = get_bits(gb, count);
    if (v != 0)
        infomsg("field error - %d bits should be 0 is %x\n", count, v);
    return 0;
}

// Consumes one scaling list to keep the reader in step; the values are thrown away. Failure
// travels only through ok, which the caller must test afterwards; the loop stops at the first bad
// code.
void h264_scaling_list(GetBitContext *gb, int size, int *ok)
{
    int lastScale = 8, nextScale = 8;
    for (int j = 0; j < size && *ok; j++) {
        // Once nextScale is 0 no further delta is coded for this list, so the remaining rounds
        // must read nothing. Reading on would eat the bits of the next element.
        if (nextScale != 0) {
            // A camera's delta may be any 32-bit value, not only -128..127:
            // the sum is taken in 64 bits and folded into 0..255.
            int64_t delta = get_se_golomb(gb, ok);
            // The second % is needed because the first keeps the sign of the sum: lastScale 8 and
            // delta -10 give -2, adding 256 gives 254, and the last % leaves 254. A delta of -8
            // gives 0 and ends the reading.
            nextScale = (int)((((int64_t)lastScale + delta) % 256 + 256) % 256);
        }
        if (nextScale != 0)
            lastScale = nextScale;
    }
}

// Runs once for the NAL and once for the VCL parameters when both are present, and the second run
// overwrites the fields the first one left in dec. Returns -1 on a bad code or count, otherwise 0.
int h264_hrd_parameters(h264_decode_t *dec, GetBitContext *gb)
{
    int ok = 1;
    uint32_t v;
    UE(dec->cpb_cnt_minus1);
    infomsg("      cpb_cnt_minus1: %u\n", dec->cpb_cnt_minus1);
    // The count is stored less one, so 31 means 32 entries. It is checked before the loop because
    // the code may hold a far larger number, which would set the loop length.
    if (dec->cpb_cnt_minus1 > 31)
        return -1;
    v = get_bits(gb, 4);
    infomsg("      bit_rate_scale: %u\n", v);
    v = get_bits(gb, 4);
    infomsg("      cpb_size_scale: %u\n", v);
    for (uint32_t i = 0; i <= dec->cpb_cnt_minus1; i++) {
        UE(v);
        infomsg("      bit_rate_value_minus1[%u]: %u\n", i, v);
        UE(v);
        infomsg("      cpb_size_value_minus1[%u]: %u\n", i, v);
        v = get_bits1(gb);
        infomsg("      cbr_flag[%u]: %u\n", i, v);
    }
    dec->initial_cpb_removal_delay_length_minus1 = get_bits(gb, 5);
    infomsg("      initial_cpb_removal_delay_length_minus1: %u\n", dec->initial_cpb_removal_delay_length_minus1);
    dec->cpb_removal_delay_length_minus1 = get_bits(gb, 5);
    infomsg("      cpb_removal_delay_length_minus1: %u\n", dec->cpb_removal_delay_length_minus1);
    dec->dpb_output_delay_length_minus1 = get_bits(gb, 5);
    infomsg("      dpb_output_delay_length_minus1: %u\n", dec->dpb_output_delay_length_minus1);
    dec->time_offset_length = get_bits(gb, 5);
    infomsg("      time_offset_length: %u\n", dec->time_offset_length);
    return 0;
}

// An optional group is coded only when the flag before it is set, and must then be read to its end
// in this order; one element missed would shift all later ones. Apart from the few fields kept in
// dec, the values only go to the log.
int h264_vui_parameters(h264_decode_t *dec, GetBitContext *gb)
{
    int ok = 1;
    uint32_t v;
    uint32_t flag = get_bits1(gb);
    infomsg("     aspect_ratio_info_present_flag: %u\n", flag);
    if (flag) {
        uint32_t idc = get_bits(gb, 8);
        infomsg("      aspect_ratio_idc: %u\n", idc);
        if (idc == 255) { // Extended_SAR
            v = get_bits(gb, 16);
            infomsg("      sar_width: %u\n", v);
            v = get_bits(gb, 16);
            infomsg("      sar_height: %u\n", v);
        }
    }
    flag = get_bits1(gb);
    infomsg("     overscan_info_present_flag: %u\n", flag);
    if (flag) {
        v = get_bits1(gb);
        infomsg("      overscan_appropriate_flag: %u\n", v);
    }
    flag = get_bits1(gb);
    infomsg("     video_signal_type_present_flag: %u\n", flag);
    if (flag) {
        v = get_bits(gb, 3);
        infomsg("      video_format: %u\n", v);
        v = get_bits1(gb);
        infomsg("      video_full_range_flag: %u\n", v);
        uint32_t colour = get_bits1(gb);
        infomsg("      colour_description_present_flag: %u\n", colour);
        if (colour) {
            v = get_bits(gb, 8);
            infomsg("       colour_primaries: %u\n", v);
            v = get_bits(gb, 8);
            infomsg("       transfer_characteristics: %u\n", v);
            v = get_bits(gb, 8);
            infomsg("       matrix_coefficients: %u\n", v);
        }
    }
    flag = get_bits1(gb);
    infomsg("     chroma_loc_info_present_flag: %u\n", flag);
    if (flag) {
        UE(v);
        infomsg("      chroma_sample_loc_type_top_field: %u\n", v);
        UE(v);
        infomsg("      chroma_sample_loc_type_bottom_field: %u\n", v);
    }
    flag = get_bits1(gb);
    infomsg("     timing_info_present_flag: %u\n", flag);
    if (flag) {
        v = get_bits(gb, 32);
        infomsg("     num_units_in_tick: %u\n", v);
        v = get_bits(gb, 32);
        infomsg("     time_scale: %u\n", v);
        v = get_bits1(gb);
        infomsg("     fixed_frame_rate_flag: %u\n", v);
    }
    uint32_t nal_hrd = get_bits1(gb);
    infomsg("     nal_hrd_parameters_present_flag: %u\n", nal_hrd);
    if (nal_hrd && h264_hrd_parameters(dec, gb) < 0)
        return -1;
    uint32_t vcl_hrd = get_bits1(gb);
    infomsg("     vcl_hrd_parameters_present_flag: %u\n", vcl_hrd);
    if (vcl_hrd && h264_hrd_parameters(dec, gb) < 0)
        return -1;
    // This flag is coded once for both HRD sets and only when at least one was present, which is
    // why the two presence flags have variables of their own instead of reusing flag.
    if (nal_hrd || vcl_hrd) {
        v = get_bits1(gb);
        infomsg("     low_delay_hrd_flag: %u\n", v);
    }
    dec->pic_struct_present_flag = get_bits1(gb);
    infomsg("     pic_struct_present_flag: %u\n", dec->pic_struct_present_flag);
    flag = get_bits1(gb);
    infomsg("     bitstream_restriction_flag: %u\n", flag);
    if (flag) {
        v = get_bits1(gb);
        infomsg("      motion_vectors_over_pic_boundaries_flag: %u\n", v);
        UE(v);
        infomsg("      max_bytes_per_pic_denom: %u\n", v);
        UE(v);
        infomsg("      max_bits_per_mb_denom: %u\n", v);
        UE(v);
        infomsg("      log2_max_mv_length_horizontal: %u\n", v);
        UE(v);
        infomsg("      log2_max_mv_length_vertical: %u\n", v);
        UE(v);
        infomsg("      num_reorder_frames: %u\n", v);
        UE(v);
        infomsg("      max_dec_frame_buffering: %u\n", v);
    }
    return 0;
}

// Every high profile carries the chroma and bit-depth fields; walking one of
// them as if it had none (High 4:4:4, the scalable and multiview profiles)
// reads the wrong bits for the picture size.
bool h264_profile_has_chroma_fields(unsigned profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135: case 144:
        return true;
    default:
        return false;
    }
}

} // namespace

// Starts at the profile byte, so the reader must already stand past the NAL header. Width and
// height are stored midway, before the crop and VUI elements are read: a later failure returns -1
// with both already written, so callers must go by the result.
int h264_parse_sequence_parameter_set(h264_decode_t *dec, GetBitContext *gb, int *width, int *height)
{
    int ok = 1;
    uint32_t v;

    dec->profile = (uint8_t)get_bits(gb, 8);
    infomsg("   profile: %u\n", dec->profile);
    v = get_bits1(gb);
    infomsg("   constraint_set0_flag: %u\n", v);
    v = get_bits1(gb);
    infomsg("   constraint_set1_flag: %u\n", v);
    v = get_bits1(gb);
    infomsg("   constraint_set2_flag: %u\n", v);
    v = get_bits1(gb);
    infomsg("   constraint_set3_flag: %u\n", v);
    h264_check_0s(gb, 4);
    dec->level = (uint8_t)get_bits(gb, 8);
    infomsg("   level_idc: %u\n", dec->level);
    UE(v);
    infomsg("   seq_parameter_set_id: %u\n", v);
    if (h264_profile_has_chroma_fields(dec->profile)) {
        UE(dec->chroma_format_idc);
        infomsg("   chroma_format_idc: %u\n", dec->chroma_format_idc);
        if (dec->chroma_format_idc == 3) {
            dec->residual_colour_transform_flag = get_bits1(gb);
            infomsg("    residual_colour_transform_flag: %u\n", dec->residual_colour_transform_flag);
        }
        UE(dec->bit_depth_luma_minus8);
        infomsg("   bit_depth_luma_minus8: %u\n", dec->bit_depth_luma_minus8);
        UE(dec->bit_depth_chroma_minus8);
        infomsg("   bit_depth_chroma_minus8: %u\n", dec->bit_depth_chroma_minus8);
        dec->qpprime_y_zero_transform_bypass_flag = get_bits1(gb);
        infomsg("   qpprime_y_zero_transform_bypass_flag: %u\n", dec->qpprime_y_zero_transform_bypass_flag);
        dec->seq_scaling_matrix_present_flag = get_bits1(gb);
        infomsg("   seq_scaling_matrix_present_flag: %u\n", dec->seq_scaling_matrix_present_flag);
        if (dec->seq_scaling_matrix_present_flag) {
            // Six 4x4 lists come first, then the 8x8 ones: two normally, six when
            // chroma_format_idc is 3. The index therefore decides below between 16 and 64
            // coefficients.
            int lists = dec->chroma_format_idc == 3 ? 12 : 8;
            for (int i = 0; i < lists; i++) {
                v = get_bits1(gb);
                infomsg("    seq_scaling_list_present_flag[%d]: %u\n", i, v);
                if (v) {
                    h264_scaling_list(gb, i < 6 ? 16 : 64, &ok);
                    if (!ok)
                        return -1;
                }
            }
        }
    }
    UE(dec->log2_max_frame_num_minus4);
    infomsg("   log2_max_frame_num_minus4: %u\n", dec->log2_max_frame_num_minus4);
    UE(dec->pic_order_cnt_type);
    infomsg("   pic_order_cnt_type: %u\n", dec->pic_order_cnt_type);
    if (dec->pic_order_cnt_type == 0) {
        UE(dec->log2_max_pic_order_cnt_lsb_minus4);
        infomsg("    log2_max_pic_order_cnt_lsb_minus4: %u\n", dec->log2_max_pic_order_cnt_lsb_minus4);
    } else if (dec->pic_order_cnt_type == 1) {
        dec->delta_pic_order_always_zero_flag = get_bits1(gb);
        infomsg("    delta_pic_order_always_zero_flag: %u\n", dec->delta_pic_order_always_zero_flag);
        SE(dec->offset_for_non_ref_pic);
        infomsg("    offset_for_non_ref_pic: %d\n", dec->offset_for_non_ref_pic);
        SE(dec->offset_for_top_to_bottom_field);
        infomsg("    offset_for_top_to_bottom_field: %d\n", dec->offset_for_top_to_bottom_field);
        uint32_t cycle;
        UE(cycle);
        infomsg("    num_ref_frames_in_pic_order_cnt_cycle: %u\n", cycle);
        // Keeps the index into offset_for_ref_frame at 254 or less. The check must come before the
        // loop, since cycle is taken straight from the stream.
        if (cycle > 255)
            return -1;
        for (uint32_t i = 0; i < cycle; i++) {
            SE(dec->offset_for_ref_frame[i]);
            infomsg("     offset_for_ref_frame[%u]: %d\n", i, dec->offset_for_ref_frame[i]);
        }
    }
    UE(v);
    infomsg("   num_ref_frames: %u\n", v);
    v = get_bits1(gb);
    infomsg("   gaps_in_frame_num_value_allowed_flag: %u\n", v);
    uint32_t wmbs, hmaps;
    // Both sizes count 16-sample units less one: wmbs 119 gives (119 + 1) * 16 = 1920. They stay
    // in locals until checked, so an oversized value never reaches the products below.
    UE(wmbs);
    UE(hmaps);
    // A set cut short before the size would give a made-up size: stop instead.
    if (get_bits_overread(gb) || wmbs >= SPS_MAX_PICTURE_SIDE / 16 || hmaps >= SPS_MAX_PICTURE_SIDE / 16)
        return -1;
    *width = (int)((wmbs + 1) * 16);
    infomsg("   pic_width_in_mbs_minus1: %u (%u)\n", wmbs, (wmbs + 1) * 16);
    infomsg("   pic_height_in_map_units_minus1: %u\n", hmaps);
    dec->frame_mbs_only_flag = (uint8_t)get_bits1(gb);
    infomsg("   frame_mbs_only_flag: %u\n", dec->frame_mbs_only_flag);
    // frame_mbs_only_flag decides whether the height is doubled, so the end of the data is tested
    // again before the height is formed.
    if (get_bits_overread(gb))
        return -1;
    // With the flag clear a map unit covers two macroblock rows, hence the factor 2 - flag. hmaps
    // 67 with the flag set gives 68 * 1 * 16 = 1088; hmaps 33 with it clear gives 34 * 2 * 16 =
    // 1088 as well.
    uint32_t h = (hmaps + 1) * (2 - dec->frame_mbs_only_flag) * 16;
    // The crop offsets are read further down but not applied, so 1088, the macroblock-aligned form
    // of 1080 lines, is mapped by hand. Other heights are passed on as multiples of 16.
    if (h == 1088)
        h = 1080;
    *height = (int)h;
    infomsg("     derived height: %u\n", h);
    if (!dec->frame_mbs_only_flag) {
        v = get_bits1(gb);
        infomsg("    mb_adaptive_frame_field_flag: %u\n", v);
    }
    v = get_bits1(gb);
    infomsg("   direct_8x8_inference_flag: %u\n", v);
    uint32_t crop = get_bits1(gb);
    infomsg("   frame_cropping_flag: %u\n", crop);
    if (crop) {
        UE(v);
        infomsg("     frame_crop_left_offset: %u\n", v);
        UE(v);
        infomsg("     frame_crop_right_offset: %u\n", v);
        UE(v);
        infomsg("     frame_crop_top_offset: %u\n", v);
        UE(v);
        infomsg("     frame_crop_bottom_offset: %u\n", v);
    }
    v = get_bits1(gb);
    infomsg("   vui_parameters_present_flag: %u\n", v);
    if (v && h264_vui_parameters(dec, gb) < 0)
        return -1;
    return 0;
}

// Expects data that starts at the profile byte and has its emulation prevention bytes already
// taken out, since the walk reads the bytes as they come. A null pointer or an empty buffer gives
// -1 with the outputs untouched.
int getWidthHeightFromSPS(const uint8_t *sps, int len, int *width, int *height)
{
    if (!sps || len < 1 || !width || !height)
        return -1;
    h264_decode_t dec;
    // Many fields are set only in some branches, such as those for the high profiles; clearing dec
    // gives the others a defined 0.
    memset(&dec, 0, sizeof dec);
    GetBitContext gb;
    init_get_bits(&gb, sps, len);
    return h264_parse_sequence_parameter_set(&dec, &gb, width, height);
}
