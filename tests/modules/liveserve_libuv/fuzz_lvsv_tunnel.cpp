// Fuzz target: the tunnel decoder over any bytes a tunnel POST may carry.
#include <cstdint>
#include <cstring>
#include <vector>

#include "liveHandle/rtsp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 140000)
        return 0;
    std::vector<char> buf(data, data + size);
    buf.push_back('\0');
    static char out[RTSP_TUNNEL_DECODE_MAX];
    const char *p = buf.data();
    int n = (int)size;
    // Cut request after request, as the engine does on a tunnel POST.
    int off = 0;
    while (off < n) {
        int reqLen = 0;
        int c = rtspTunnelCut(p + off, n - off, out, (int)sizeof(out), &reqLen);
        if (c <= 0)
            break;
        if (reqLen <= 0 || reqLen >= (int)sizeof(out) || c > n - off)
            __builtin_trap();
        off += c;
    }
    // A small output never overflows.
    char small[16];
    if (base64Decode(p, n, small, (int)sizeof(small)) > (int)sizeof(small) - 1)
        __builtin_trap();
    return 0;
}
