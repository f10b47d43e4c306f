// libFuzzer target: packbits against an unpacker. Input: two bytes of
// output capacity, then the bytes to pack (at most 4096). The encoder
// writes nothing past its capacity (the output buffer is exactly that
// large), gives -1 only when the whole form is longer, and its output
// unpacks to the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nvc_imaging_cells.h"
#include "unpackbits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int capacity = data[0] | data[1] << 8;
    int n = size - 2 > 4096 ? 4096 : (int)(size - 2);
    const unsigned char *in = data + 2;
    // The whole form: at most one header per 128 bytes more than the input.
    int room = n + n / 128 + 2;
    std::vector<unsigned char> whole(room);
    int full = packbits(in, whole.data(), n, room);
    std::vector<unsigned char> back;
    if (full < 0 || !unpackbits(whole.data(), full, back) || back.size() != (size_t)n ||
        (n && memcmp(back.data(), in, n) != 0))
        abort();
    unsigned char *bounded = (unsigned char *)malloc(capacity ? capacity : 1);
    int got = packbits(in, bounded, n, capacity);
    if (got != (full <= capacity ? full : -1) || (got > 0 && memcmp(bounded, whole.data(), got) != 0))
        abort();
    free(bounded);
    return 0;
}
