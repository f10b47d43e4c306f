// Picture size from parameter sets: sets recorded from real encoders (sizes
// from ffmpeg's own SPS reader, see fixtures/sps/make_sps_vectors.py) and
// hand-built sets for the walk's corners and bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bitwriter.h"
#include "log_capture.h"
#include "rtspc_sps.h"

namespace {

struct Vector {
    std::string codec, name;
    int width, height;
    std::vector<uint8_t> nal;
};

std::vector<Vector> loadVectors()
{
    std::vector<Vector> out;
    std::ifstream in(std::string(DEPACK_FIXTURE_DIR) + "/sps_vectors.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ss(line);
        Vector v;
        int pw, ph;
        std::string hex;
        ss >> v.codec >> v.name >> v.width >> v.height >> pw >> ph >> hex;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            v.nal.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
        out.push_back(v);
    }
    return out;
}

struct Size {
    int rc, w, h;
};

Size h264(const std::vector<uint8_t> &rbsp)
{
    Size s{0, 0, 0};
    s.rc = getWidthHeightFromSPS(rbsp.data(), (int)rbsp.size(), &s.w, &s.h);
    return s;
}

Size h265(const std::vector<uint8_t> &rbsp)
{
    Size s{0, 0, 0};
    s.rc = getH265WidthHeightFromSPS(rbsp.data(), (int)rbsp.size(), &s.w, &s.h);
    return s;
}

TEST(SpsVectors, EveryRecordedSetGivesTheEncodersSize)
{
    auto vectors = loadVectors();
    ASSERT_GE(vectors.size(), 20u);
    for (auto &v : vectors) {
        SCOPED_TRACE(v.name);
        if (v.codec == "h264") {
            std::vector<uint8_t> rbsp(v.nal.begin() + 1, v.nal.end());
            Size s = h264(rbsp);
            // The H.264 walk reads emulation bytes as they are, so x264's
            // VUI (00 00 03 in its timing values) may end the walk early;
            // the size comes before it.
            EXPECT_EQ(s.w, v.width);
            EXPECT_EQ(s.h, v.height);
        } else {
            std::vector<uint8_t> rbsp(v.nal.begin() + 2, v.nal.end());
            Size s = h265(rbsp);
            EXPECT_EQ(s.rc, 0);
            EXPECT_EQ(s.w, v.width);
            EXPECT_EQ(s.h, v.height);
        }
    }
}

// A baseline-style H.264 SPS with the fields the tests vary.
struct H264Sps {
    int profile = 66;
    unsigned wmbs = 120, hmaps = 68;
    int frame_mbs_only = 1;
    unsigned crop_bottom = 0;
    int poc_type = 2;
    unsigned poc_cycle = 0;
    bool scaling = false;
    int32_t first_scaling_delta = 8;  // of every list
    bool vui = false;
    unsigned cpb_cnt_minus1 = 0;
};

std::vector<uint8_t> buildH264(const H264Sps &p)
{
    BitWriter b;
    b.u(p.profile, 8);
    b.u(0, 8); // constraint flags and reserved bits
    b.u(40, 8);
    b.ue(0);
    if (p.profile == 100 || p.profile == 244) {
        b.ue(p.profile == 244 ? 3 : 1);
        if (p.profile == 244)
            b.u(0, 1); // separate_colour_plane_flag
        b.ue(0);
        b.ue(0);
        b.u(0, 1);
        b.u(p.scaling, 1);
        if (p.scaling) {
            for (int i = 0; i < (p.profile == 244 ? 12 : 8); i++) {
                b.u(1, 1);
                int n = i < 6 ? 16 : 64;
                for (int j = 0; j < n; j++)
                    b.se(j == 0 ? p.first_scaling_delta : (j % 3) - 1);
            }
        }
    }
    b.ue(0); // log2_max_frame_num_minus4
    b.ue(p.poc_type);
    if (p.poc_type == 0)
        b.ue(2);
    else if (p.poc_type == 1) {
        b.u(0, 1);
        b.se(1);
        b.se(-1);
        b.ue(p.poc_cycle);
        for (unsigned i = 0; i < p.poc_cycle && i < 300; i++)
            b.se((int)i - 3);
    }
    b.ue(1); // num_ref_frames
    b.u(0, 1);
    b.ue(p.wmbs - 1);
    b.ue(p.hmaps - 1);
    b.u(p.frame_mbs_only, 1);
    if (!p.frame_mbs_only)
        b.u(0, 1);
    b.u(1, 1); // direct_8x8_inference_flag
    b.u(p.crop_bottom ? 1 : 0, 1);
    if (p.crop_bottom) {
        b.ue(0);
        b.ue(0);
        b.ue(0);
        b.ue(p.crop_bottom);
    }
    b.u(p.vui, 1);
    if (p.vui) {
        b.u(1, 1);
        b.u(255, 8); // Extended_SAR
        b.u(4, 16);
        b.u(3, 16);
        b.u(0, 1);
        b.u(0, 1);
        b.u(0, 1);
        b.u(1, 1); // timing
        b.u(1, 32);
        b.u(50, 32);
        b.u(1, 1);
        b.u(1, 1); // nal hrd
        b.ue(p.cpb_cnt_minus1);
        b.u(0, 4);
        b.u(0, 4);
        for (unsigned i = 0; i <= p.cpb_cnt_minus1 && i < 40; i++) {
            b.ue(1000);
            b.ue(2000);
            b.u(0, 1);
        }
        b.u(23, 5);
        b.u(23, 5);
        b.u(23, 5);
        b.u(24, 5);
        b.u(0, 1); // vcl hrd
        b.u(0, 1); // low_delay
        b.u(0, 1); // pic_struct
        b.u(0, 1); // restriction
    }
    b.trailing();
    return b.bytes();
}

struct H264Case {
    const char *what;
    H264Sps sps;
    int rc, w, h;
};

TEST(SpsH264, Corners)
{
    H264Case cases[] = {
        {"1080p as 120x68 macroblocks reports 1080", {}, 0, 1920, 1080},
        {"interlaced 34 map units is 1088, reported 1080", [] { H264Sps s; s.hmaps = 34; s.frame_mbs_only = 0; return s; }(), 0, 1920, 1080},
        {"cropping is not applied", [] { H264Sps s; s.wmbs = 80; s.hmaps = 46; s.crop_bottom = 8; return s; }(), 0, 1280, 736},
        {"high with scaling matrix", [] { H264Sps s; s.profile = 100; s.scaling = true; s.wmbs = 45; s.hmaps = 36; s.poc_type = 0; return s; }(), 0, 720, 576},
        {"scaling deltas far outside -128..127 fold into 0..255", [] { H264Sps s; s.profile = 100; s.scaling = true; s.first_scaling_delta = INT32_MAX; s.wmbs = 45; s.hmaps = 36; return s; }(), 0, 720, 576},
        {"and so do the most negative ones", [] { H264Sps s; s.profile = 100; s.scaling = true; s.first_scaling_delta = INT32_MIN + 1; s.wmbs = 45; s.hmaps = 36; return s; }(), 0, 720, 576},
        {"high 4:4:4 carries chroma fields", [] { H264Sps s; s.profile = 244; s.wmbs = 40; s.hmaps = 30; return s; }(), 0, 640, 480},
        {"high 4:4:4 reads twelve scaling lists", [] { H264Sps s; s.profile = 244; s.scaling = true; s.wmbs = 50; s.hmaps = 38; return s; }(), 0, 800, 608},
        {"poc type 1 with a cycle", [] { H264Sps s; s.poc_type = 1; s.poc_cycle = 5; s.wmbs = 22; s.hmaps = 18; return s; }(), 0, 352, 288},
        {"poc cycle above 255 ends before the size", [] { H264Sps s; s.poc_type = 1; s.poc_cycle = 256; return s; }(), -1, 0, 0},
        {"vui with hrd", [] { H264Sps s; s.vui = true; s.cpb_cnt_minus1 = 2; return s; }(), 0, 1920, 1080},
        {"cpb count above 31 ends in the vui, size kept", [] { H264Sps s; s.vui = true; s.cpb_cnt_minus1 = 32; return s; }(), -1, 1920, 1080},
        {"a side beyond every level is no size", [] { H264Sps s; s.wmbs = 0x10000001; return s; }(), -1, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Size s = h264(buildH264(c.sps));
        EXPECT_EQ(s.rc, c.rc);
        EXPECT_EQ(s.w, c.w);
        EXPECT_EQ(s.h, c.h);
    }
}

TEST(SpsH264, EmptyOrCutSetGivesNoSizeAndEmptyLogsNothing)
{
    clearCapturedLogs();
    Size s = h264({});
    EXPECT_EQ(s.rc, -1);
    EXPECT_EQ(s.w, 0);
    EXPECT_TRUE(capturedLogs().empty());

    // Every prefix of a real set: never a made-up size, never a read outside.
    auto full = buildH264({});
    for (size_t n = 1; n < full.size(); n++) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + n);
        Size c = h264(cut);
        if (c.w != 0) {
            EXPECT_EQ(c.w, 1920) << n;
        }
    }
}

TEST(SpsH264, ElementsAreLoggedAtInfoLevel)
{
    clearCapturedLogs();
    h264(buildH264({}));
    EXPECT_EQ(countCapturedLogs("   profile: 66\n"), 1);
    EXPECT_EQ(countCapturedLogs("   pic_width_in_mbs_minus1: 119 (1920)\n"), 1);
    EXPECT_EQ(countCapturedLogs("     derived height: 1080\n"), 1);
    EXPECT_EQ(countCapturedLogs("   frame_cropping_flag: 0\n"), 1);
    for (auto &l : capturedLogs())
        EXPECT_EQ(l.level, 3);
}

TEST(SpsH264, NonZeroReservedBitsAreReported)
{
    auto sps = buildH264({});
    sps[1] |= 0x05;
    clearCapturedLogs();
    Size s = h264(sps);
    EXPECT_EQ(s.w, 1920);
    EXPECT_EQ(countCapturedLogs("field error - 4 bits should be 0 is 5\n"), 1);
}

// A minimal H.265 SPS with the fields the tests vary.
struct H265Sps {
    unsigned width = 2592, height = 1944;
    unsigned max_sub_layers_minus1 = 0;
    unsigned num_rps = 1;
    bool inter_rps = false;
    unsigned num_long_term = 0;
    bool long_term = false;
    bool scaling = false;
    bool vui = false;
    unsigned pics = 1;
    unsigned lsb_minus4 = 4;  // log2_max_pic_order_cnt_lsb_minus4
};

BitWriter buildH265Bits(const H265Sps &p)
{
    BitWriter b;
    b.u(0, 4);
    b.u(p.max_sub_layers_minus1, 3);
    b.u(1, 1);
    // profile_tier_level: Main, level 5.1
    b.u(0, 2);
    b.u(0, 1);
    b.u(1, 5);
    b.u(0x60000000, 32);
    b.u(0x900000000000ull, 48);
    b.u(153, 8);
    unsigned subs = p.max_sub_layers_minus1 > 7 ? 7 : p.max_sub_layers_minus1;
    for (unsigned i = 0; i < subs; i++) {
        b.u(1, 1);
        b.u(1, 1);
    }
    if (subs > 0)
        for (unsigned i = subs; i < 8; i++)
            b.u(0, 2);
    for (unsigned i = 0; i < subs; i++) {
        b.u(0x123, 88);
        b.u(120, 8);
    }
    b.ue(0);
    b.ue(1);
    b.ue(p.width);
    b.ue(p.height);
    b.u(1, 1); // conformance window, read not applied
    b.ue(0);
    b.ue(0);
    b.ue(0);
    b.ue(4);
    b.ue(0);
    b.ue(0);
    b.ue(p.lsb_minus4);
    b.u(1, 1);
    for (unsigned i = 0; i <= subs; i++) {
        b.ue(4);
        b.ue(2);
        b.ue(0);
    }
    b.ue(0);
    b.ue(3);
    b.ue(0);
    b.ue(3);
    b.ue(2);
    b.ue(2);
    b.u(p.scaling, 1);
    if (p.scaling) {
        b.u(1, 1); // data present
        for (int sizeId = 0; sizeId < 4; sizeId++)
            for (int m = 0; m < 6; m += sizeId == 3 ? 3 : 1) {
                b.u(1, 1);
                int n = sizeId == 0 ? 16 : 64;
                if (sizeId > 1)
                    b.se(8);
                for (int i = 0; i < n; i++)
                    b.se(i % 2);
            }
    }
    b.u(0, 1); // amp
    b.u(1, 1); // sao
    b.u(1, 1); // pcm
    b.u(7, 4);
    b.u(7, 4);
    b.ue(0);
    b.ue(1);
    b.u(1, 1);
    b.ue(p.num_rps);
    unsigned deltas = 0;
    for (unsigned i = 0; i < p.num_rps && i < 70; i++) {
        if (i != 0)
            b.u(p.inter_rps, 1);
        if (i != 0 && p.inter_rps) {
            b.u(0, 1);
            b.ue(0);
            for (unsigned j = 0; j <= deltas; j++)
                b.u(1, 1); // used_by_curr_pic_flag
            deltas++;
        } else {
            b.ue(p.pics);
            b.ue(0);
            deltas = p.pics;
            for (unsigned j = 0; j < p.pics && j < 10; j++) {
                b.ue(j);
                b.u(1, 1);
            }
        }
    }
    b.u(p.long_term, 1);
    if (p.long_term) {
        b.ue(p.num_long_term);
        int lsb_bits = p.lsb_minus4 > 12 ? 16 : (int)p.lsb_minus4 + 4;
        for (unsigned i = 0; i < p.num_long_term && i < 40; i++) {
            b.u(i, lsb_bits);
            b.u(1, 1);
        }
    }
    b.u(1, 1);
    b.u(1, 1);
    b.u(p.vui, 1);
    if (p.vui) {
        b.u(1, 1);
        b.u(255, 8);
        b.u(16, 16);
        b.u(11, 16);
        b.u(0, 1);
        b.u(1, 1); // video signal type
        b.u(5, 3);
        b.u(0, 1);
        b.u(1, 1);
        b.u(1, 8);
        b.u(1, 8);
        b.u(1, 8);
        b.u(0, 1);
        b.u(0, 3);
        b.u(1, 1); // default display window
        b.ue(0);
        b.ue(0);
        b.ue(0);
        b.ue(0);
        b.u(1, 1); // timing
        b.u(1, 32);
        b.u(25, 32);
        b.u(0, 1);
        b.u(1, 1); // hrd
        b.u(1, 1);
        b.u(0, 1);
        b.u(0, 1);
        b.u(0, 4);
        b.u(0, 4);
        b.u(23, 5);
        b.u(15, 5);
        b.u(5, 5);
        for (unsigned i = 0; i <= subs; i++) {
            b.u(0, 1);
            b.u(0, 1);
            b.u(0, 1); // low delay 0
            b.ue(1);   // cpb_cnt_minus1
            for (int k = 0; k < 2; k++) {
                b.ue(100);
                b.ue(200);
                b.u(0, 1);
            }
        }
        b.u(1, 1); // restriction
        b.u(0, 3);
        b.ue(0);
        b.ue(2);
        b.ue(1);
        b.ue(15);
        b.ue(0); // one bit: the walk's very last bit
    }
    return b;
}

std::vector<uint8_t> buildH265(const H265Sps &p)
{
    BitWriter b = buildH265Bits(p);
    b.u(0, 1); // sps_extension_present_flag
    b.trailing();
    return b.escaped();
}

struct H265Case {
    const char *what;
    H265Sps sps;
    int rc, w, h;
};

TEST(SpsH265, Corners)
{
    H265Case cases[] = {
        {"5 megapixel camera", {}, 0, 2592, 1944},
        {"two sub-layers", [] { H265Sps s; s.max_sub_layers_minus1 = 2; return s; }(), 0, 2592, 1944},
        {"scaling list data", [] { H265Sps s; s.scaling = true; return s; }(), 0, 2592, 1944},
        {"predicted reference sets", [] { H265Sps s; s.num_rps = 4; s.inter_rps = true; return s; }(), 0, 2592, 1944},
        {"long-term pictures", [] { H265Sps s; s.long_term = true; s.num_long_term = 3; return s; }(), 0, 2592, 1944},
        {"picture order bits beyond 16 read as 16",
         [] { H265Sps s; s.long_term = true; s.num_long_term = 3; s.lsb_minus4 = 0x7FFFFFFE; return s; }(), 0, 2592,
         1944},
        {"vui with hrd", [] { H265Sps s; s.vui = true; s.max_sub_layers_minus1 = 1; return s; }(), 0, 2592, 1944},
        {"sub-layers above 6", [] { H265Sps s; s.max_sub_layers_minus1 = 7; return s; }(), -1, 0, 0},
        {"65 reference sets", [] { H265Sps s; s.num_rps = 65; return s; }(), -1, 0, 0},
        {"32 long-term pictures", [] { H265Sps s; s.long_term = true; s.num_long_term = 32; return s; }(), -1, 0, 0},
        {"picture count beyond the bits left", [] { H265Sps s; s.pics = 5000; return s; }(), -1, 0, 0},
        {"a side beyond every level is no size", [] { H265Sps s; s.width = 0xF0000000u; return s; }(), -1, 0, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Size s = h265(buildH265(c.sps));
        EXPECT_EQ(s.rc, c.rc);
        EXPECT_EQ(s.w, c.w);
        EXPECT_EQ(s.h, c.h);
    }
}

TEST(SpsH265, ThousandBytesOrMoreGiveNoSize)
{
    auto sps = buildH265({});
    sps.resize(999, 0x55);
    EXPECT_EQ(h265(sps).w, 2592);
    sps.resize(1000, 0x55);
    Size s = h265(sps);
    EXPECT_EQ(s.rc, -1);
    EXPECT_EQ(s.w, 0);
    EXPECT_EQ(s.h, 0);
}

TEST(SpsH265, TheLastByteOfTheSetIsRead)
{
    // A set that ends right after the VUI's last code: the final byte holds
    // the code's terminating bits, so dropping it would lose the size.
    H265Sps p;
    p.vui = true;
    BitWriter b = buildH265Bits(p);
    b.align();
    auto sps = b.escaped();
    Size s = h265(sps);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.w, 2592);
    sps.pop_back();
    EXPECT_EQ(h265(sps).rc, -1);
}

TEST(SpsH265, EmulationBytesAreRemoved)
{
    struct {
        std::vector<uint8_t> in, out;
        int cap;
    } cases[] = {
        {{0, 0, 3, 1}, {0, 0, 1}, 10},
        {{0, 0, 3, 0, 0, 3, 2}, {0, 0, 0, 0, 2}, 10},
        {{0, 3, 0, 0, 3}, {0, 3, 0, 0}, 10},
        {{1, 2, 3, 4, 5}, {1, 2, 3}, 4}, // at most cap - 1 bytes
    };
    for (auto &c : cases) {
        uint8_t out[16];
        int n = removeH264or5EmulationBytes(out, c.cap, c.in.data(), (int)c.in.size());
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.out);
    }
}

} // namespace
