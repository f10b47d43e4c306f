// libFuzzer target: the two address rewrites on any source and configured
// address. Input: one byte of port, then the source, a line feed and the
// configured address (at most 63 characters, as CAMERA_INFO holds it).
// Neither rewrite may write past its 256-byte destination or leave it
// without a NUL within 255 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nvc_api.h"
#include "nvc_onvif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int port = data[0] * 257;
    std::string rest((const char *)data + 1, size - 1);
    size_t nl = rest.find('\n');
    std::string source = rest.substr(0, nl);
    std::string ip = nl == std::string::npos ? "10.0.0.5" : rest.substr(nl + 1, 63);
    source = source.c_str();  // up to an embedded NUL
    ip = ip.c_str();
    char out[256 + 8];
    for (int kind = 0; kind < 2; kind++) {
        memset(out, 0x7e, sizeof out);
        if (kind == 0)
            copy_http_url(out, source.c_str(), ip.c_str(), port);
        else
            copy_rtsp_url(out, source.c_str(), ip.c_str());
        if (memchr(out, 0, 256) == NULL || out[256] != 0x7e)
            abort();
        // The scheme always stays in front.
        size_t scheme = source.find("://");
        if (scheme != std::string::npos && scheme + 3 < 255 && strncmp(out, source.c_str(), scheme + 3) != 0)
            abort();
    }
    return 0;
}
