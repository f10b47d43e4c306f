/*
 * Converts bytes to Base64 text and back, with a reverse table built from the same alphabet during
 * static initialisation. Both directions end the output with a NUL that the returned length leaves
 * out.
 */
#include "base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, -1 for the others. Indexed by the
// unsigned byte, so a text with high-bit characters never reads outside it.
struct DecodeTable {
    signed char v[256];
    DecodeTable()
    {
        for (int i = 0; i < 256; i++)
            v[i] = -1;
        for (int i = 0; i < 64; i++)
            v[(unsigned char)kAlphabet[i]] = (signed char)i;
    }
};
const DecodeTable kDecode;

}  // namespace

// There is no size check: output needs 4 * ((length + 2) / 3) + 1 bytes. The single byte 'M' (77)
// becomes "TQ==".
int base64_encode(const unsigned char *data, int length, char *output)
{
    if (!output)
        return 0;
    int o = 0;
    for (int i = 0; data && i < length; i += 3) {
        int n = length - i < 3 ? length - i : 3;
        unsigned v = (unsigned)data[i] << 16;
        if (n > 1)
            v |= (unsigned)data[i + 1] << 8;
        if (n > 2)
            v |= data[i + 2];
        output[o++] = kAlphabet[(v >> 18) & 0x3f];
        output[o++] = kAlphabet[(v >> 12) & 0x3f];
        output[o++] = n > 1 ? kAlphabet[(v >> 6) & 0x3f] : '=';
        output[o++] = n > 2 ? kAlphabet[v & 0x3f] : '=';
    }
    output[o] = '\0';
    return o;
}

int base64_decode(const char *text, unsigned char *output, int outSize)
{
    if (!output || outSize <= 0)
        return 0;
    int o = 0;
    unsigned acc = 0;
    int bits = 0;
    for (const char *p = text; p && *p && *p != '='; p++) {
        int v = kDecode.v[(unsigned char)*p];
        // Line breaks and other foreign characters are skipped, not reported.
        if (v < 0)
            continue;
        acc = (acc << 6) | (unsigned)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The last byte is kept for the NUL, so a longer result is cut short without an error.
            if (o >= outSize - 1)
                break;
            output[o++] = (unsigned char)(acc >> bits);
            // Only the unread low bits stay. For "TQ==", acc is 19 * 64 + 16 = 1232 with 12 bits;
            // 1232 >> 4 gives 77, and the 4 left over are dropped at '='.
            acc &= (1u << bits) - 1;
        }
    }
    output[o] = '\0';
    return o;
}
