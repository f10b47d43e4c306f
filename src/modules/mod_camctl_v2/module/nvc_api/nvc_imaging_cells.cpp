// Colour percentages, the Layout parse, the motion grid and its encodings
// (nvc_imaging_cells.h).
#include "nvc_imaging_cells.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base64.h"
#include "mm.h"

namespace {

// PackBits: a literal holds at most 128 bytes, a run at most 128 repeats.
const int kMaxLiteral = 128;
const int kMaxRun = 128;

// Guards the colour conversions: NaN, infinite, empty and reversed ranges are refused, so max -
// min is never zero or negative as a divisor.
bool usableRange(double min, double max)
{
    return std::isfinite(min) && std::isfinite(max) && max > min;
}

// The pending bytes of the encoder and where they go.
struct PackOut {
    unsigned char *dest;
    int capacity;
    int n;
    bool full;

    // A byte that does not fit is dropped and remembered in full, so the encoder can run on and
    // report the overflow once at its end.
    void put(unsigned char b)
    {
        if (n < capacity)
            dest[n++] = b;
        else
            full = true;
    }
    void literal(const unsigned char *bytes, int count)
    {
        // The header of a literal is its length less one, so count must be 1 to 128: 128 bytes
        // give 127.
        put((unsigned char)(count - 1));
        for (int i = 0; i < count; i++)
            put(bytes[i]);
    }
    void run(unsigned char b, int count)
    {
        // The header of a run is 1 - count as a signed byte: 3 repeats give -2, stored as 0xFE,
        // and 128 give -127, stored as 0x81.
        put((unsigned char)(1 - count));
        put(b);
    }
};

}  // namespace

// Drops the fraction toward zero, so -3.9 gives -3. The range is checked before the cast, because
// converting an out-of-range double to int is undefined; on failure *out is untouched.
bool nvc_float_to_int(double value, int *out)
{
    if (!std::isfinite(value))
        return false;
    double t = std::trunc(value);
    if (t < (double)INT_MIN || t > (double)INT_MAX)
        return false;
    *out = (int)t;
    return true;
}

// Scales by the width of the range and truncates: 128 in 0 to 255 gives 50. The result is not
// clamped to 0 to 100.
bool nvc_color_percent(double value, double min, double max, int *percent)
{
    if (!usableRange(min, max))
        return false;
    return nvc_float_to_int(value * 100.0 / (max - min), percent);
}

// The reverse scaling, clamped to the range: with 0 to 255, 50 gives 127.5 and 150 gives 255.
bool nvc_color_value(int percent, double min, double max, float *value)
{
    if (!usableRange(min, max))
        return false;
    double v = percent * (max - min) / 100.0;
    if (v < min)
        v = min;
    if (v > max)
        v = max;
    *value = (float)v;
    return true;
}

// Saturating parse: "99999999999" gives INT_MAX. Null or text without a leading number gives 0.
int nvc_decimal(const char *text)
{
    // strtoll leaves errno alone on success, so an old ERANGE would otherwise be taken for this
    // call's.
    errno = 0;
    long long v = text ? strtoll(text, NULL, 10) : 0;
    if (v > INT_MAX || (errno == ERANGE && v > 0))
        return INT_MAX;
    if (v < INT_MIN || (errno == ERANGE && v < 0))
        return INT_MIN;
    return (int)v;
}

// Reads the quoted number after the first occurrence of key: Columns="22" gives 22. Without a key
// or a complete pair of quotes it returns -1 and leaves *value alone; empty quotes give 0.
int parseTag(const char *text, const char *key, int *value)
{
    const char *at = text && key ? strstr(text, key) : NULL;
    const char *open = at ? strchr(at + strlen(key), '"') : NULL;
    if (!open || strlen(open) < 2)
        return -1;
    if (!strchr(open + 1, '"'))
        return -1;
    // The number ends at the closing quote at the latest.
    *value = nvc_decimal(open + 1);
    return 0;
}

// Returns the bytes written, 0 for no input, or -1 when dest is too small, in which case dest may
// hold part of the output. For example 1 2 2 2 3 becomes 00 01 FE 02 00 03.
int packbits(const unsigned char *source, unsigned char *dest, int size, int capacity)
{
    PackOut out = {dest, capacity < 0 ? 0 : capacity, 0, false};
    if (!source || size <= 0)
        return 0;
    // The pending bytes: a literal of up to kMaxLiteral bytes followed by a
    // run that may grow to kMaxRun + 1 before it is written.
    unsigned char buf[kMaxLiteral + kMaxRun + 2];
    // rstart is the index in buf where the current stretch of equal bytes begins; nbuf - rstart is
    // its length, the newest byte included.
    int nbuf = 1, rstart = 0;
    bool runMode = false;
    buf[0] = source[0];
    for (int i = 1; i < size; i++) {
        unsigned char c = source[i], lastc = source[i - 1];
        buf[nbuf++] = c;
        if (!runMode) {
            // 129 bytes are pending, one too many for a literal: the first 128 go out and c starts
            // afresh.
            if (nbuf > kMaxLiteral) {
                out.literal(buf, nbuf - 1);
                buf[0] = c;
                nbuf = 1;
                rstart = 0;
            } else if (c == lastc) {
                // Three equal bytes are worth a run of their own, so the literal before them is
                // written first. Two are enough only at the start of the buffer, where no literal
                // has to be broken off.
                if (nbuf - rstart >= 3) {
                    if (rstart > 0)
                        out.literal(buf, rstart);
                    runMode = true;
                } else if (nbuf - rstart == 2 && rstart == 0) {
                    runMode = true;
                }
            } else {
                rstart = nbuf - 1;
            }
        } else if (c != lastc || nbuf - rstart > kMaxRun) {
            // c is already in buf but not part of this run, hence the - 1. It opens the next
            // stretch, even when it is equal and only the 128 limit ended the run.
            out.run(lastc, nbuf - rstart - 1);
            buf[0] = c;
            nbuf = 1;
            rstart = 0;
            runMode = false;
        }
    }
    // Here every byte from rstart on belongs to the run, so nothing is subtracted. At least one
    // byte is always pending.
    if (runMode)
        out.run(buf[nbuf - 1], nbuf - rstart);
    else
        out.literal(buf, nbuf);
    return out.full ? -1 : out.n;
}

// Grid points 0 and 2 are taken as the top left and bottom right corners and scaled to cells, both
// edges inclusive. Reversed corners mark nothing. cells is row by row and must hold columns * rows
// bytes.
void nvc_motion_mark_cells(int columns, int rows, const CAM_MotionDetect_Param *param, unsigned char *cells)
{
    // 64-bit products: the grid points come from the caller as they are.
    long long left = (long long)columns * param->tGridInfo[0].iPositionX / NVC_GRID_X;
    long long right = (long long)columns * param->tGridInfo[2].iPositionX / NVC_GRID_X;
    long long top = (long long)rows * param->tGridInfo[0].iPositionY / NVC_GRID_Y;
    long long bottom = (long long)rows * param->tGridInfo[2].iPositionY / NVC_GRID_Y;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++)
            cells[(size_t)r * columns + c] = left <= c && c <= right && top <= r && r <= bottom;
}

// One bit per cell, highest bit first, with no padding between rows: 10 cells take 2 bytes, and
// cell 9 is bit 0x40 of the second. Returns the byte count, or -1 if it exceeds maskSize.
int nvc_motion_pack_cells(const unsigned char *cells, int columns, int rows, unsigned char *mask, int maskSize)
{
    long long count = (long long)columns * rows;
    long long bytes = (count + 7) / 8;
    if (count < 0 || bytes > maskSize)
        return -1;
    // Bits are only ORed in below, so the bytes must start at zero; this also clears the unused
    // bits of the last byte.
    memset(mask, 0, (size_t)bytes);
    for (long long k = 0; k < count; k++)
        if (cells[k])
            mask[k / 8] |= (unsigned char)(0x80 >> (k % 8));
    return (int)bytes;
}

int nvc_motion_mask(int columns, int rows, const CAM_MotionDetect_Param *param, unsigned char *mask, int maskSize)
{
    // The layout is the camera's: checked before anything is allocated.
    if (!param || !mask || columns <= 0 || rows <= 0)
        return -7;
    if (maskSize > NVC_CELLS_MASK_BYTES)
        maskSize = NVC_CELLS_MASK_BYTES;
    long long count = (long long)columns * rows;
    // The INT_MAX test keeps the cast in the allocation below from cutting the count short.
    if (count > INT_MAX || (count + 7) / 8 > maskSize)
        return -7;
    unsigned char *cells = (unsigned char *)zkr_malloc((int)count);
    if (!cells)
        return -7;
    nvc_motion_mark_cells(columns, rows, param, cells);
    int n = nvc_motion_pack_cells(cells, columns, rows, mask, maskSize);
    zkr_free(cells);
    return n < 0 ? -7 : n;
}

// Chains the mask, PackBits and base64. Each failure returns -7 before out is written.
int nvc_motion_active_cells(int columns, int rows, const CAM_MotionDetect_Param *param, char *out, size_t outSize)
{
    unsigned char mask[NVC_CELLS_MASK_BYTES];
    unsigned char packed[NVC_CELLS_PACKBITS_BYTES];
    if (!out || outSize == 0)
        return -7;
    int n = nvc_motion_mask(columns, rows, param, mask, sizeof mask);
    if (n < 0)
        return -7;
    int p = packbits(mask, packed, n, sizeof packed);
    // Base64 length with padding: 5 bytes give 8 characters. For p of -1 the unsigned sum wraps
    // and chars becomes 0, so p < 0 needs its own test below.
    size_t chars = 4 * (((size_t)p + 2) / 3);
    // One byte of outSize is kept for the terminator, which the chars + 1 copy includes.
    size_t room = outSize - 1 < NVC_CELLS_TEXT_CHARS ? outSize - 1 : NVC_CELLS_TEXT_CHARS;
    if (p < 0 || chars > room)
        return -7;
    char text[4 * ((NVC_CELLS_PACKBITS_BYTES + 2) / 3) + 1];
    base64_encode(packed, p, text);
    memcpy(out, text, chars + 1);
    return 0;
}
