// Fuzz target: a camera's answer through the live-stream client's head
// taker and response parser, and every line of it through the challenge
// parser.
#include <cstdint>
#include <cstring>
#include <string>

#include "libhttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    char head[LIBHTTP_MAX_HEAD + 1];
    int n = libhttp_takeHead(bytes.data(), (int)bytes.size(), head);
    libhttp::HTTP_PARA p;
    memset(&p, 0, sizeof p);
    libhttp_ParseGetStreamRespond(n > 0 ? head : bytes.c_str(), &p);
    // What was taken stays within its fields.
    if (strnlen(p.realm, sizeof p.realm) == sizeof p.realm || strnlen(p.nonce, sizeof p.nonce) == sizeof p.nonce)
        __builtin_trap();
    char qop[8];
    LIBHTTP_HEAD_SCAN scan;
    memset(&scan, 0, sizeof scan);
    scan.realm = p.realm;
    scan.realmSize = sizeof p.realm;
    scan.nonce = p.nonce;
    scan.nonceSize = sizeof p.nonce;
    scan.qop = qop;
    scan.qopSize = sizeof qop;
    for (size_t at = 0; at <= bytes.size();) {
        libhttp_HttpGetAuthenticateDigest(bytes.c_str() + at, &scan);
        size_t nl = bytes.find('\n', at);
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    return 0;
}
