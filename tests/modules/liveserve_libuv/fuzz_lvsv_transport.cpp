// Fuzz target: the Transport header parser over any request text (not
// NUL-terminated), and the limits of what it returns: interleaved channels
// fit one byte, a multicast alternative is never TCP.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "liveHandle/rtsp_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 100000)
        return 0;
    std::vector<char> req(data, data + size);
    RTSP_TRANSPORT_SPEC t;
    int r = rtspParseTransport(req.data(), (int)req.size(), &t);
    if (r < -1 || r > 1)
        abort();
    if (t.rtpChannel < 0 || t.rtpChannel > 255 || t.rtcpChannel < 0 || t.rtcpChannel > 255)
        abort();
    if (t.multicast && t.transport == RTSP_LOWER_TCP)
        abort();
    if (t.transport < RTSP_LOWER_UDP || t.transport > RTSP_LOWER_RAW)
        abort();
    if (memchr(t.destination, '\0', sizeof(t.destination)) == nullptr)
        abort();
    return 0;
}
