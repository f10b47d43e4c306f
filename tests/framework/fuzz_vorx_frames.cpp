// Fuzzes the bus frame reader the way the bus socket drives it: bytes arrive
// in chunks, the reader consumes what it handled, the rest waits for the next
// chunk. The first input byte picks the chunk size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_bus_dispatch.h"
#include "mod_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t chunk = 1 + data[0] * 37u;
    data++;
    size--;
    std::vector<char> buf;
    size_t pos = 0;
    while (pos < size) {
        size_t n = size - pos < chunk ? size - pos : chunk;
        buf.insert(buf.end(), data + pos, data + pos + n);
        pos += n;
        // Exactly the buffered bytes, in a block of their own, so a read past
        // them is caught.
        std::vector<char> view(buf);
        int used = vorx_readFrames(view.data(), (int)view.size(), 0, touch);
        if (used < 0 || (size_t)used > buf.size())
            __builtin_trap();
        buf.erase(buf.begin(), buf.begin() + used);
    }
    return 0;
}
