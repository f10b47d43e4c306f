// H.265 sequence parameter set walk (seq_parameter_set_rbsp up to and through
// the VUI). Only the picture size is used; nothing is logged.
#include <cstring>

#include "rtspc_sps.h"

// Copies the set without its emulation prevention bytes, so 00 00 03 01 becomes 00 00 01, and
// returns the number of bytes written. It writes at most cap - 1 bytes and drops the rest without
// a sign, so cap must exceed the input length by one to be sure of a whole copy. out must not
// overlap in.
int removeH264or5EmulationBytes(uint8_t *out, int cap, const uint8_t *in, int count)
{
    int n = 0;
    if (!out || !in || cap < 1)
        return 0;
    for (int i = 0; i < count && n < cap - 1; i++) {
        // The test looks back at the input, not at the output: in 00 00 03 00 00 03 both 3s are
        // dropped. Checking i >= 2 first keeps in[i - 2] inside the buffer.
        if (i >= 2 && in[i] == 3 && in[i - 1] == 0 && in[i - 2] == 0)
            continue;
        out[n++] = in[i];
    }
    return n;
}

namespace {

// One walk: the reader and whether every code read so far was valid.
struct H265Walk {
    GetBitContext gb;
    // Set to 1 once before the walk and not reset by it, so several codes can be read in a row and
    // judged by one later test. A count taken from a code needs its own check before it sets a
    // loop length.
    int ok;
};

uint32_t ue(H265Walk *w)
{
    return get_ue_golomb_long(&w->gb, &w->ok);
}

int32_t se(H265Walk *w)
{
    return get_se_golomb(&w->gb, &w->ok);
}

// Relies on the caller's limit of 6 for max_sub_layers_minus1, as the two flag arrays hold 8
// entries. The general part is 2 + 1 + 5 + 32 + 48 + 8 = 96 bits and is stored in hvcc; the
// sub-layer parts are only skipped.
void hvcc_parse_ptl(H265Walk *w, HEVCDecoderConfigurationRecord *hvcc, unsigned max_sub_layers_minus1)
{
    GetBitContext *gb = &w->gb;
    HVCCProfileTierLevel general;
    general.profile_space = (uint8_t)get_bits(gb, 2);
    general.tier_flag = (uint8_t)get_bits1(gb);
    general.profile_idc = (uint8_t)get_bits(gb, 5);
    general.profile_compatibility_flags = get_bits(gb, 32);
    // The 48 constraint bits are read as 16 and then 32. The first part is widened to 64 bits
    // before the shift, because a 32-bit value cannot be shifted by 32.
    general.constraint_indicator_flags = (uint64_t)get_bits(gb, 16) << 32;
    general.constraint_indicator_flags |= get_bits(gb, 32);
    general.level_idc = (uint8_t)get_bits(gb, 8);
    hvcc->general_profile_space = general.profile_space;
    hvcc->general_tier_flag = general.tier_flag;
    hvcc->general_profile_idc = general.profile_idc;
    hvcc->general_profile_compatibility_flags = general.profile_compatibility_flags;
    hvcc->general_constraint_indicator_flags = general.constraint_indicator_flags;
    hvcc->general_level_idc = general.level_idc;

    uint8_t profile_present[8] = {0}, level_present[8] = {0};
    for (unsigned i = 0; i < max_sub_layers_minus1; i++) {
        profile_present[i] = (uint8_t)get_bits1(gb);
        level_present[i] = (uint8_t)get_bits1(gb);
    }
    // The flag pairs are padded to eight as soon as there is one sub-layer here: with 2, two pairs
    // are read and six skipped, 16 bits in all. With 0 there is no padding either.
    if (max_sub_layers_minus1 > 0)
        for (unsigned i = max_sub_layers_minus1; i < 8; i++)
            skip_bits(gb, 2); // reserved_zero_2bits
    // The flags of all sub-layers come before the data of the first, hence a second loop. The 88
    // bits are the 96 of the general part without its 8 level bits.
    for (unsigned i = 0; i < max_sub_layers_minus1; i++) {
        if (profile_present[i])
            skip_bits(gb, 88); // profile space to the last constraint flag
        if (level_present[i])
            skip_bits(gb, 8);
    }
}

void skip_sub_layer_ordering_info(H265Walk *w)
{
    ue(w); // sps_max_dec_pic_buffering_minus1
    ue(w); // sps_max_num_reorder_pics
    ue(w); // sps_max_latency_increase_plus1
}

void skip_scaling_list_data(H265Walk *w)
{
    for (int sizeId = 0; sizeId < 4 && w->ok; sizeId++) {
        // The step of 3 makes sizeId 3 visit only matrixId 0 and 3, since the largest size has two
        // lists where the others have six.
        for (int matrixId = 0; matrixId < 6 && w->ok; matrixId += (sizeId == 3) ? 3 : 1) {
            if (!get_bits1(&w->gb)) {
                ue(w); // scaling_list_pred_matrix_id_delta
            } else {
                // Gives 16 for sizeId 0 and 64 for sizeId 1. The 256 and 1024 of sizeId 2 and 3
                // are cut to 64, because those matrices are coded as 64 values plus the separate
                // DC value read below.
                int coefNum = 1 << (4 + (sizeId << 1));
                if (coefNum > 64)
                    coefNum = 64;
                if (sizeId > 1)
                    se(w); // scaling_list_dc_coef_minus8
                for (int i = 0; i < coefNum && w->ok; i++)
                    se(w); // scaling_list_delta_coef
            }
        }
    }
}

// Walks one short-term reference picture set and records its picture count in
// num_delta_pocs[rps_idx]. Sets must be parsed in index order, because the length of a predicted
// set depends on the count stored for the set before it.
int parse_rps(H265Walk *w, unsigned rps_idx, unsigned num_rps, unsigned num_delta_pocs[MAX_SHORT_TERM_RPS_COUNT])
{
    GetBitContext *gb = &w->gb;
    unsigned inter_rps_pred = 0;
    // Set 0 has no predecessor, so its prediction flag is not coded. This also keeps rps_idx - 1
    // below from wrapping.
    if (rps_idx)
        inter_rps_pred = get_bits1(gb);
    if (inter_rps_pred) {
        // In the SPS the reference is always the set before this one.
        if (rps_idx >= num_rps)
            return -1;
        skip_bits(gb, 1); // delta_rps_sign
        ue(w);            // abs_delta_rps_minus1
        unsigned ref = rps_idx - 1;
        num_delta_pocs[rps_idx] = 0;
        // Runs one round more than the reference set has pictures: a count of 2 there means 3
        // rounds and a new count between 0 and 3. The rounds read plain bits, which do not change
        // ok, so the end of the data is tested separately inside the loop.
        for (unsigned i = 0; i <= num_delta_pocs[ref] && w->ok; i++) {
            unsigned used_by_curr_pic_flag = get_bits1(gb);
            unsigned use_delta_flag = 0;
            if (!used_by_curr_pic_flag)
                use_delta_flag = get_bits1(gb);
            if (used_by_curr_pic_flag || use_delta_flag)
                num_delta_pocs[rps_idx]++;
            if (get_bits_overread(gb))
                return -1;
        }
    } else {
        // Either count may be a huge number, so both are checked before they set the loop length,
        // and the sum is formed in 64 bits so that it cannot wrap. With 100 bits left, at most 50
        // pictures pass.
        uint32_t num_negative_pics = ue(w);
        uint32_t num_positive_pics = ue(w);
        if (!w->ok)
            return -1;
        // Each picture takes at least two bits.
        if ((uint64_t)num_negative_pics + num_positive_pics > (uint64_t)get_bits_left(gb) / 2)
            return -1;
        num_delta_pocs[rps_idx] = num_negative_pics + num_positive_pics;
        for (uint32_t i = 0; i < num_negative_pics + num_positive_pics && w->ok; i++) {
            ue(w);            // delta_poc_s0/s1_minus1
            skip_bits(gb, 1); // used_by_curr_pic_s0/s1_flag
        }
    }
    return w->ok ? 0 : -1;
}

void skip_sub_layer_hrd_parameters(H265Walk *w, unsigned cpb_cnt_minus1, unsigned sub_pic_hrd_params_present_flag)
{
    for (unsigned i = 0; i <= cpb_cnt_minus1 && w->ok; i++) {
        ue(w); // bit_rate_value_minus1
        ue(w); // cpb_size_value_minus1
        if (sub_pic_hrd_params_present_flag) {
            ue(w); // cpb_size_du_value_minus1
            ue(w); // bit_rate_du_value_minus1
        }
        skip_bits(&w->gb, 1); // cbr_flag
    }
}

// The common part must be read first because its flags steer the sub-layer loop: nal and vcl
// decide which CPB entries follow, and sub_pic whether each entry has two more codes. Without the
// common part all three stay 0.
int skip_hrd_parameters(H265Walk *w, unsigned common_inf_present, unsigned max_sub_layers_minus1)
{
    GetBitContext *gb = &w->gb;
    unsigned nal = 0, vcl = 0, sub_pic = 0;
    if (common_inf_present) {
        nal = get_bits1(gb);
        vcl = get_bits1(gb);
        if (nal || vcl) {
            sub_pic = get_bits1(gb);
            if (sub_pic)
                skip_bits(gb, 8 + 5 + 1 + 5); // tick divisor, du delay length, in-SEI flag, du output length
            skip_bits(gb, 4 + 4);             // bit_rate_scale, cpb_size_scale
            if (sub_pic)
                skip_bits(gb, 4); // cpb_size_du_scale
            skip_bits(gb, 5 + 5 + 5);
        }
    }
    for (unsigned i = 0; i <= max_sub_layers_minus1 && w->ok; i++) {
        unsigned low_delay = 0;
        // A set general flag implies this one, which is then not coded, so 1 is the starting
        // value. A fixed rate is followed by a duration code, any other by the low-delay flag.
        unsigned fixed_within_cvs = 1;
        unsigned cpb_cnt_minus1 = 0;
        if (!get_bits1(gb)) // fixed_pic_rate_general_flag
            fixed_within_cvs = get_bits1(gb);
        if (fixed_within_cvs)
            ue(w); // elemental_duration_in_tc_minus1
        else
            low_delay = get_bits1(gb);
        // With low delay no count is coded and cpb_cnt_minus1 stays 0, which still means one entry
        // for each of nal and vcl that is set.
        if (!low_delay) {
            cpb_cnt_minus1 = ue(w);
            if (cpb_cnt_minus1 > 31)
                return -1;
        }
        if (nal)
            skip_sub_layer_hrd_parameters(w, cpb_cnt_minus1, sub_pic);
        if (vcl)
            skip_sub_layer_hrd_parameters(w, cpb_cnt_minus1, sub_pic);
    }
    return w->ok ? 0 : -1;
}

int hvcc_parse_vui(H265Walk *w, unsigned max_sub_layers_minus1)
{
    GetBitContext *gb = &w->gb;
    if (get_bits1(gb)) {             // aspect_ratio_info_present_flag
        if (get_bits(gb, 8) == 255) // aspect_ratio_idc: Extended_SAR
            skip_bits(gb, 32);      // sar_width, sar_height
    }
    if (get_bits1(gb))     // overscan_info_present_flag
        skip_bits(gb, 1); // overscan_appropriate_flag
    if (get_bits1(gb)) {  // video_signal_type_present_flag
        skip_bits(gb, 4); // video_format, video_full_range_flag
        if (get_bits1(gb))  // colour_description_present_flag
            skip_bits(gb, 24);
    }
    if (get_bits1(gb)) { // chroma_loc_info_present_flag
        ue(w);
        ue(w);
    }
    skip_bits(gb, 3);    // neutral_chroma_indication, field_seq, frame_field_info_present
    if (get_bits1(gb)) { // default_display_window_flag
        ue(w);
        ue(w);
        ue(w);
        ue(w);
    }
    if (get_bits1(gb)) {   // vui_timing_info_present_flag
        skip_bits(gb, 64); // num_units_in_tick, time_scale
        if (get_bits1(gb)) // vui_poc_proportional_to_timing_flag
            ue(w);
        // The HRD flag is read first and the HRD part entered only when it is set. That part does
        // not code its own number of sub-layers, so the value from the start of the set is handed
        // down.
        if (get_bits1(gb) && skip_hrd_parameters(w, 1, max_sub_layers_minus1) < 0)
            return -1;
    }
    if (get_bits1(gb)) {  // bitstream_restriction_flag
        skip_bits(gb, 3); // tiles_fixed_structure, mvs over boundaries, restricted ref lists
        ue(w);            // min_spatial_segmentation_idc
        ue(w);            // max_bytes_per_pic_denom
        ue(w);            // max_bits_per_min_cu_denom
        ue(w);            // log2_max_mv_length_horizontal
        ue(w);            // log2_max_mv_length_vertical
    }
    return w->ok ? 0 : -1;
}

// The reader must stand just past the two-byte NAL header. The size lands in hvcc early, but the
// walk goes on through the VUI, so an invalid code further on still rejects the whole set.
int hvcc_parse_sps(H265Walk *w, HEVCDecoderConfigurationRecord *hvcc)
{
    GetBitContext *gb = &w->gb;
    skip_bits(gb, 4); // sps_video_parameter_set_id
    unsigned max_sub_layers_minus1 = get_bits(gb, 3);
    if (max_sub_layers_minus1 > 6)
        return -1;
    hvcc->numTemporalLayers = (uint8_t)(max_sub_layers_minus1 + 1);
    hvcc->temporalIdNested = (uint8_t)get_bits1(gb);
    hvcc_parse_ptl(w, hvcc, max_sub_layers_minus1);

    ue(w); // sps_seq_parameter_set_id
    hvcc->chromaFormat = (uint8_t)ue(w);
    if (hvcc->chromaFormat == 3)
        skip_bits(gb, 1); // separate_colour_plane_flag
    hvcc->pic_width_in_luma_samples = ue(w);
    hvcc->pic_height_in_luma_samples = ue(w);
    if (get_bits1(gb)) { // conformance_window_flag: read, not applied
        ue(w);
        ue(w);
        ue(w);
        ue(w);
    }
    hvcc->bitDepthLumaMinus8 = (uint8_t)ue(w);
    hvcc->bitDepthChromaMinus8 = (uint8_t)ue(w);
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = ue(w);
    if (!w->ok || get_bits_overread(gb))
        return -1;

    // With the flag set the ordering info is coded for each sub-layer, otherwise once: for
    // max_sub_layers_minus1 of 2 the loop starts at 0 and runs three times, or starts at 2 and
    // runs once.
    unsigned i = get_bits1(gb) ? 0 : max_sub_layers_minus1;
    for (; i <= max_sub_layers_minus1; i++)
        skip_sub_layer_ordering_info(w);

    ue(w); // log2_min_luma_coding_block_size_minus3
    ue(w); // log2_diff_max_min_luma_coding_block_size
    ue(w); // log2_min_luma_transform_block_size_minus2
    ue(w); // log2_diff_max_min_luma_transform_block_size
    ue(w); // max_transform_hierarchy_depth_inter
    ue(w); // max_transform_hierarchy_depth_intra
    if (!w->ok)
        return -1;

    // The second flag is coded only when the first is set, and && reads it only then. Reading both
    // up front would shift everything after them.
    if (get_bits1(gb) && get_bits1(gb)) // scaling_list_enabled, sps_scaling_list_data_present
        skip_scaling_list_data(w);
    skip_bits(gb, 1); // amp_enabled_flag
    skip_bits(gb, 1); // sample_adaptive_offset_enabled_flag
    if (get_bits1(gb)) { // pcm_enabled_flag
        skip_bits(gb, 4); // pcm_sample_bit_depth_luma_minus1
        skip_bits(gb, 4); // pcm_sample_bit_depth_chroma_minus1
        ue(w);            // log2_min_pcm_luma_coding_block_size_minus3
        ue(w);            // log2_diff_max_min_pcm_luma_coding_block_size
        skip_bits(gb, 1); // pcm_loop_filter_disabled_flag
    }
    if (!w->ok)
        return -1;

    // The limit is tested before the loop because this count bounds the writes to num_delta_pocs.
    uint32_t num_short_term_ref_pic_sets = ue(w);
    if (!w->ok || num_short_term_ref_pic_sets > MAX_SHORT_TERM_RPS_COUNT)
        return -1;
    unsigned num_delta_pocs[MAX_SHORT_TERM_RPS_COUNT] = {0};
    for (i = 0; i < num_short_term_ref_pic_sets; i++)
        if (parse_rps(w, i, num_short_term_ref_pic_sets, num_delta_pocs) < 0)
            return -1;

    if (get_bits1(gb)) { // long_term_ref_pics_present_flag
        uint32_t num_long_term_ref_pics_sps = ue(w);
        if (!w->ok || num_long_term_ref_pics_sps > 31)
            return -1;
        // Valid sets stop at 12 (16 bits); a camera's larger value is read
        // as 16 bits rather than summed past the range of an int.
        int lsb_bits = log2_max_pic_order_cnt_lsb_minus4 > 12 ? 16 : (int)log2_max_pic_order_cnt_lsb_minus4 + 4;
        for (i = 0; i < num_long_term_ref_pics_sps; i++)
            skip_bits(gb, lsb_bits + 1); // lt_ref_pic_poc_lsb_sps, used_by_curr_pic_lt_sps_flag
    }
    skip_bits(gb, 1); // sps_temporal_mvp_enabled_flag
    skip_bits(gb, 1); // strong_intra_smoothing_enabled_flag
    if (get_bits1(gb) && hvcc_parse_vui(w, max_sub_layers_minus1) < 0)
        return -1;
    return w->ok ? 0 : -1;
}

} // namespace

// Takes the set as it was sent, from just past the NAL header, and removes the emulation
// prevention bytes itself. The outputs are written only when the result is 0.
int getH265WidthHeightFromSPS(const uint8_t *sps, int len, int *width, int *height)
{
    // The upper limit on len makes sure that len + 1, passed below as the capacity, still fits
    // into work.
    if (!sps || len < 1 || len > H265_SPS_WORK_SIZE - 1 || !width || !height)
        return -1;
    uint8_t work[H265_SPS_WORK_SIZE];
    // One byte more than the count: the copy keeps the set's last byte.
    int n = removeH264or5EmulationBytes(work, len + 1, sps, len);
    H265Walk w;
    init_get_bits(&w.gb, work, n);
    w.ok = 1;
    HEVCDecoderConfigurationRecord hvcc;
    memset(&hvcc, 0, sizeof hvcc);
    if (hvcc_parse_sps(&w, &hvcc) < 0 || hvcc.pic_width_in_luma_samples > SPS_MAX_PICTURE_SIDE ||
        hvcc.pic_height_in_luma_samples > SPS_MAX_PICTURE_SIDE)
        return -1;
    *width = (int)hvcc.pic_width_in_luma_samples;
    *height = (int)hvcc.pic_height_in_luma_samples;
    return 0;
}
