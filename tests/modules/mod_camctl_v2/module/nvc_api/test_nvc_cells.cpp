// The pure functions of the imaging and cell-motion API: the Layout parse,
// both colour conversions, PackBits within its capacity and the bounds of
// the motion grid. The encoded results are decoded independently by the
// Python tests (test_nvc_imaging.py).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mm.h"
#include "nvc_imaging_cells.h"

namespace {

class NvcCells : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mm_init("test_nvc_cells"); }
};

TEST_F(NvcCells, ParseTag)
{
    struct Case {
        const char *text, *key;
        int ret, value;
    } cases[] = {
        {"<tt:CellLayout Columns=\"22\" Rows=\"18\">", "Rows", 0, 18},
        {"<tt:CellLayout Rows=\"18\" Columns=\"22\">", "Columns", 0, 22},  // either order
        {"<tt:CellLayout Columns=\"\" Rows=\"18\">", "Columns", 0, 0},     // empty value
        {"<tt:CellLayout Columns=\"22\" Rows=\"18/>", "Rows", -1, -99},    // no closing quote
        {"<tt:CellLayout Columns=\"22\"/> Rows", "Rows", -1, -99},         // key at the end
        {"Rows=\"", "Rows", -1, -99},                                      // one character after it
        {"<tt:CellLayout Columns=\"22\"/>", "Rows", -1, -99},              // no key
        {"Rows=\"-7\"", "Rows", 0, -7},
        {"Rows=\"abc\"", "Rows", 0, 0},
        {"Rows=\"99999999999\"", "Rows", 0, INT_MAX},
        {"Rows=\"-99999999999\"", "Rows", 0, INT_MIN},
    };
    for (const Case &c : cases) {
        int value = -99;
        EXPECT_EQ(parseTag(c.text, c.key, &value), c.ret) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST_F(NvcCells, ColourPercent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = INFINITY;
    struct Case {
        double value, min, max;
        bool ok;
        int percent;
    } cases[] = {
        {50, 0, 100, true, 50},   {50, -100, 100, true, 25},  // not offset by Min
        {6, 0, 15, true, 40},     {-50, -100, 100, true, -25}, {99.9, 0, 100, true, 99},
        {50, 10, 10, false, -1},  {50, 20, 10, false, -1},     // no width
        {nan, 0, 100, false, -1}, {50, 0, nan, false, -1},     {50, -inf, inf, false, -1},
        {1e30, 0, 1, false, -1},  // no int
    };
    for (const Case &c : cases) {
        int percent = -1;
        EXPECT_EQ(nvc_color_percent(c.value, c.min, c.max, &percent), c.ok) << c.value << " " << c.min << " " << c.max;
        EXPECT_EQ(percent, c.percent) << c.value << " " << c.min << " " << c.max;
    }
}

TEST_F(NvcCells, ColourValue)
{
    struct Case {
        int percent;
        double min, max;
        bool ok;
        float value;
    } cases[] = {
        {100, -100, 100, true, 100}, {50, -100, 100, true, 100},  // 200 x 50 % = 100, the top
        {0, -100, 100, true, 0},     {-10, 0, 100, true, 0},      // kept inside the range
        {1000, 0, 100, true, 100},   {INT_MAX, 0, 100, true, 100}, {INT_MIN, -5, 5, true, -5},
        {10, 0, 15, true, 1.5f},     {5, 3, 3, false, -1},         {5, 9, 3, false, -1},
    };
    for (const Case &c : cases) {
        float value = -1;
        EXPECT_EQ(nvc_color_value(c.percent, c.min, c.max, &value), c.ok) << c.percent << " " << c.min;
        EXPECT_FLOAT_EQ(value, c.value) << c.percent << " " << c.min;
    }
}

// The encoder never writes past its capacity, and says when the form does
// not fit.
TEST_F(NvcCells, PackbitsCapacity)
{
    std::vector<unsigned char> in = {1, 2, 2, 2, 3};
    std::vector<unsigned char> longRun(300, 7), distinct(300);
    for (int i = 0; i < 300; i++)
        distinct[i] = (unsigned char)i;
    struct Case {
        const std::vector<unsigned char> *in;
        int need;  // bytes of the whole form
    } cases[] = {{&in, 6}, {&longRun, 6}, {&distinct, 303}};
    for (const Case &c : cases)
        for (int capacity = 0; capacity <= c.need + 1; capacity++) {
            std::vector<unsigned char> out(capacity + 16, 0x5a);
            int n = packbits(c.in->data(), out.data(), (int)c.in->size(), capacity);
            EXPECT_EQ(n, capacity >= c.need ? c.need : -1) << capacity;
            for (size_t k = capacity; k < out.size(); k++)
                ASSERT_EQ(out[k], 0x5a) << "written past capacity " << capacity;
        }
    unsigned char none[1] = {0x5a};
    EXPECT_EQ(packbits(in.data(), none, 0, 1), 0);
    EXPECT_EQ(packbits(NULL, none, 3, 1), 0);
    EXPECT_EQ(none[0], 0x5a);
}

// The grid is bounded by the camera's layout before any block is taken.
TEST_F(NvcCells, MaskBounds)
{
    CAM_MotionDetect_Param all = CAM_MotionDetect_Param();
    all.tGridInfo[2].iPositionX = NVC_GRID_X;
    all.tGridInfo[2].iPositionY = NVC_GRID_Y;
    struct Case {
        int columns, rows, bytes;
    } cases[] = {
        {22, 18, 50},     {1, 1, 1},         {128, 128, 2048}, {128, 129, -7}, {1000, 1000, -7},
        {0, 18, -7},      {-5, 18, -7},      {18, 0, -7},      {70000, 70000, -7},
        {INT_MAX, 2, -7}, {65536, 65536, -7},
    };
    unsigned char mask[NVC_CELLS_MASK_BYTES + 8];
    for (const Case &c : cases) {
        memset(mask, 0x5a, sizeof mask);
        EXPECT_EQ(nvc_motion_mask(c.columns, c.rows, &all, mask, NVC_CELLS_MASK_BYTES), c.bytes)
            << c.columns << " x " << c.rows;
        EXPECT_EQ(mask[NVC_CELLS_MASK_BYTES], 0x5a);
        char text[NVC_CELLS_TEXT_CHARS + 1];
        EXPECT_EQ(nvc_motion_active_cells(c.columns, c.rows, &all, text, sizeof text), c.bytes < 0 ? -7 : 0);
    }
    // Grid points far outside 0..20 do not overflow the scaling.
    CAM_MotionDetect_Param wide = CAM_MotionDetect_Param();
    wide.tGridInfo[0].iPositionX = INT_MIN;
    wide.tGridInfo[0].iPositionY = INT_MIN;
    wide.tGridInfo[2].iPositionX = INT_MAX;
    wide.tGridInfo[2].iPositionY = INT_MAX;
    EXPECT_EQ(nvc_motion_mask(128, 128, &wide, mask, NVC_CELLS_MASK_BYTES), 2048);
    EXPECT_EQ(mask[0], 0xff);
    // A text field too small for the result is refused, not cut.
    char small[9];
    EXPECT_EQ(nvc_motion_active_cells(22, 18, &all, small, sizeof small - 1), -7);
    EXPECT_EQ(nvc_motion_active_cells(22, 18, &all, small, sizeof small), 0);
    EXPECT_STREQ(small, "0P8A8A==");
}

}  // namespace
