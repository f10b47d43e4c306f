// ITU-T G.711 conversions: 16-bit linear to u-law, A-law to u-law and back.
#include <array>

#include "media_depack.h"

namespace {

// u-law of the sample's upper 14 bits: clipped to 8159 in magnitude, bias 33,
// then segment and quantisation step.
constexpr UINT8 lin2ulaw14(int sample)
{
    int pcm = sample >> 2;
    int mask = 0xFF;
    if (pcm < 0) {
        pcm = -pcm;
        mask = 0x7F;
    }
    if (pcm > 8159)
        pcm = 8159;
    pcm += 33;
    int seg = 0;
    while (seg < 8 && pcm > (0x40 << seg) - 1)
        seg++;
    if (seg >= 8)
        return (UINT8)(0x7F ^ mask);
    return (UINT8)(((seg << 4) | ((pcm >> (seg + 1)) & 0x0F)) ^ mask);
}

// Indexed by the sample as an unsigned 16-bit value.
constexpr std::array<UINT8, 65536> makeLin2Ulaw()
{
    std::array<UINT8, 65536> t{};
    for (int i = 0; i < 65536; i++)
        t[i] = lin2ulaw14((int16_t)(uint16_t)i);
    return t;
}

// Built once at start-up (too many steps for a compile-time constant in clang).
const std::array<UINT8, 65536> kLin2Ulaw = makeLin2Ulaw();

// The G.711 code conversion tables (one sign, magnitudes 0 to 127).
const UINT8 kAlaw2Ulaw[128] = {
    1, 3, 5, 7, 9, 11, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23,
    24, 25, 26, 27, 28, 29, 30, 31, 32, 32, 33, 33, 34, 34, 35, 35,
    36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 48, 49, 49,
    50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 64,
    65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80,
    80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95,
    96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
};
const UINT8 kUlaw2Alaw[128] = {
    1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8,
    9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 27, 29, 31, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
    46, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62,
    64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
    81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96,
    97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
    113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128,
};

} // namespace

UINT8 Snack_Lin2Mulaw(int16_t sample)
{
    return kLin2Ulaw[(uint16_t)sample];
}

UINT8 alaw2ulaw(UINT8 aval)
{
    // A-law codes are stored with even bits inverted (0x55), u-law fully
    // inverted: undo both around the magnitude table.
    if (aval & 0x80)
        return (UINT8)(0xFF ^ kAlaw2Ulaw[aval ^ 0xD5]);
    return (UINT8)(0x7F ^ kAlaw2Ulaw[aval ^ 0x55]);
}

UINT8 ulaw2alaw(UINT8 uval)
{
    if (uval & 0x80)
        return (UINT8)(0xD5 ^ (kUlaw2Alaw[0xFF ^ uval] - 1));
    return (UINT8)(0x55 ^ (kUlaw2Alaw[0x7F ^ uval] - 1));
}
