// PackBits decoded independently of the encoder, for the fuzz targets
// that check its output: a header h, then h + 1 literal bytes (h 0..127)
// or one byte repeated 1 - h times (h -127..-1). False for a broken form.
#pragma once

#include <vector>

inline bool unpackbits(const unsigned char *in, int n, std::vector<unsigned char> &out)
{
    for (int i = 0; i < n;) {
        int h = (signed char)in[i++];
        if (h >= 0) {
            if (i + h + 1 > n)
                return false;
            out.insert(out.end(), in + i, in + i + h + 1);
            i += h + 1;
        } else if (h > -128 && i < n) {
            out.insert(out.end(), (size_t)(1 - h), in[i++]);
        } else {
            return false;
        }
    }
    return true;
}
