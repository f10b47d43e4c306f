// libFuzzer target: the reply-end detection of nw_tcp_recv (header block
// and Content-Length scan) on bytes that are not NUL-terminated. Once a
// prefix holds a whole reply, every longer prefix does too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "network_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        size = 4096;
    // Exactly size bytes, so a read past them is caught.
    std::unique_ptr<char[]> buf(new char[size ? size : 1]);
    if (size)
        memcpy(buf.get(), data, size);
    int seen = 0;
    for (size_t n = 0; n <= size; n++) {
        int complete = nw_reply_complete(buf.get(), (int)n);
        if (complete != 0 && complete != 1)
            abort();
        if (seen && !complete)
            abort();
        seen |= complete;
    }
    return 0;
}
