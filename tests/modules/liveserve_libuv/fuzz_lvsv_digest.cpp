// Fuzz target: the Digest Authorization parser over any request text (not
// NUL-terminated, so a read past its end shows), and the checks on what it
// returns: every value fits its field and ends with a NUL.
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
    RTSP_DIGEST_AUTH auth;
    int r = rtspParseDigestAuthorization(req.data(), (int)req.size(), &auth);
    const char *fields[] = {auth.username, auth.realm, auth.nonce, auth.uri, auth.response,
                            auth.qop,      auth.nc,    auth.cnonce, auth.algorithm};
    for (const char *f : fields) {
        if (memchr(f, '\0', RTSP_DIGEST_FIELD_LEN) == nullptr)
            abort();
    }
    if (r == 0 && (!auth.username[0] || !auth.response[0]))
        abort();
    return 0;
}
