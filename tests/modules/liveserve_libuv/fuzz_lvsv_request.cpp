// Fuzz target: the request cutter over any bytes, as a connection's receive
// buffer would hold them (NUL-terminated): requests, bodies, interleaved frames
// and the HTTP requests that open a tunnel.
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
    const char *p = buf.data();
    int n = (int)size;
    // Cut the whole buffer unit by unit, as the engine's read loop does.
    int off = 0;
    while (off < n) {
        int left = n - off;
        int r;
        if (p[off] == '$')
            r = rtspInterleavedLength(p + off, left);
        else if (rtspHeaderEnd(p + off, left) && isOverHttpRequest(p + off, left)) {
            HTTP_TUNNEL_REQUEST req;
            r = parseHttpRequest(p + off, left, &req) == 0 ? req.headerLen : -1;
        } else
            r = rtspRequestUnitLength(p + off, left);
        if (r <= 0)
            break;
        off += r;
    }
    return 0;
}
