// libFuzzer target: the motion grid from a camera's Layout text and a
// rectangle. Input: four bytes of grid points (X1, Y1, X2, Y2 as signed
// bytes), then the Layout text (at most 1023 characters, as the motion
// record holds it). Rows and Columns come from the text as the modules
// reader takes them; the ActiveCells text is either -7 or a text that
// decodes (Base64, PackBits, bits) to exactly the rectangle's cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base64.h"
#include "mm.h"
#include "nvc_imaging_cells.h"
#include "unpackbits.h"

namespace {

// Truncating division as the grid uses it.
long long scaled(long long cells, int point, int span)
{
    return cells * point / span;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    mm_init("fuzz_nvc_cells");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    CAM_MotionDetect_Param param = CAM_MotionDetect_Param();
    param.tGridInfo[0].iPositionX = (int8_t)data[0];
    param.tGridInfo[0].iPositionY = (int8_t)data[1];
    param.tGridInfo[2].iPositionX = (int8_t)data[2];
    param.tGridInfo[2].iPositionY = (int8_t)data[3];
    std::string layout((const char *)data + 4, size - 4 > 1023 ? 1023 : size - 4);
    layout = layout.c_str();
    int columns = 0, rows = 0;
    if (parseTag(layout.c_str(), "Columns", &columns) || parseTag(layout.c_str(), "Rows", &rows))
        return 0;
    char text[NVC_CELLS_TEXT_CHARS + 1 + 8];
    memset(text, 0x7e, sizeof text);
    int ret = nvc_motion_active_cells(columns, rows, &param, text, NVC_CELLS_TEXT_CHARS + 1);
    if (text[NVC_CELLS_TEXT_CHARS + 1] != 0x7e)
        abort();  // wrote past the field
    long long count = (long long)columns * rows;
    bool buildable = columns > 0 && rows > 0 && (count + 7) / 8 <= NVC_CELLS_MASK_BYTES;
    if (ret == -7) {
        if (buildable && text[0] != 0x7e)
            abort();  // refused, yet written
        return 0;
    }
    if (ret != 0 || !buildable || strlen(text) > NVC_CELLS_TEXT_CHARS)
        abort();
    // The round trip: the text decodes to the rectangle, cell by cell.
    unsigned char packed[NVC_CELLS_PACKBITS_BYTES + 4];
    int n = base64_decode(text, packed, sizeof packed);
    std::vector<unsigned char> mask;
    if (!unpackbits(packed, n, mask) || (long long)mask.size() != (count + 7) / 8)
        abort();
    long long left = scaled(columns, param.tGridInfo[0].iPositionX, NVC_GRID_X);
    long long right = scaled(columns, param.tGridInfo[2].iPositionX, NVC_GRID_X);
    long long top = scaled(rows, param.tGridInfo[0].iPositionY, NVC_GRID_Y);
    long long bottom = scaled(rows, param.tGridInfo[2].iPositionY, NVC_GRID_Y);
    for (long long k = 0; k < (long long)mask.size() * 8; k++) {
        int bit = (mask[k / 8] >> (7 - k % 8)) & 1;
        long long r = k / columns, c = k % columns;
        int want = k < count && left <= c && c <= right && top <= r && r <= bottom;
        if (bit != want)
            abort();
    }
    return 0;
}
