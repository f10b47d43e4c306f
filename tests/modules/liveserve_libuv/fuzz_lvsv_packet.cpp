// Fuzz target: the request cutter and the tunnel decoder over any bytes, as a
// connection's receive buffer would hold them (NUL-terminated).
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
    static char out[RTSP_TUNNEL_DECODE_MAX];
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
    int reqLen = 0;
    int c = rtspTunnelCut(p, n, out, (int)sizeof(out), &reqLen);
    if (c > 0 && (reqLen <= 0 || reqLen >= (int)sizeof(out) || c > n))
        __builtin_trap();
    base64Decode(p, n, out, 16);
    return 0;
}
