// libFuzzer target of one SPS walker (FUZZ_SPS_H265 picks H.265): the input
// is the parameter set after its NAL header.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rtspc_sps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A buffer of exactly the input's size, so any read past it is seen.
    uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
    if (size)
        memcpy(copy, data, size);
    int w = 0, h = 0;
#if FUZZ_SPS_H265
    getH265WidthHeightFromSPS(copy, (int)size, &w, &h);
#else
    getWidthHeightFromSPS(copy, (int)size, &w, &h);
#endif
    free(copy);
    if (w < 0 || h < 0)
        abort();
    return 0;
}
