// Fuzz target: a probe answer through the uploader (head, challenge, body),
// then every request built from what it took in, Basic and Digest.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libtwa.h"

// Feeds one input to the uploader's parsers twice: first piece by piece as a probe answer, then
// whole as a challenge string, which ends at the first zero byte. What realm, nonce and qop hold
// afterwards goes into each request text under each authentication type. A trap fires when one of
// them has no terminator within 256 bytes or a request length does not fit the buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static LIBTWA_INFO_STRU *t = static_cast<LIBTWA_INFO_STRU *>(malloc(sizeof(LIBTWA_INFO_STRU)));
    // The record outlives the call, so a nonce left from an earlier input would make a crash
    // impossible to repeat from its own input.
    memset(t, 0, sizeof *t);
    snprintf(t->httpPara.username, sizeof t->httpPara.username, "user");
    snprintf(t->httpPara.password, sizeof t->httpPara.password, "password");
    snprintf(t->httpPara.path, sizeof t->httpPara.path, TWA_PATH_PSIA);
    t->httpPara.recevie_state = HTTP_STAT_HEADER;
    std::string bytes(reinterpret_cast<const char *>(data), size);
    int done = 0;
    for (size_t at = 0; at < bytes.size() && !done;) {
        int used = libtwa_consumeProbe(t, bytes.data() + at, (int)(bytes.size() - at), &done);
        // Zero means the parser waits for more bytes; none will come, so going on would loop
        // forever at the same offset.
        if (used <= 0)
            break;
        at += (size_t)used;
    }
    libtwa_HttpGetAuthenticateDigest(bytes.c_str(), &t->httpPara);
    for (char *f : {t->httpPara.realm, t->httpPara.nonce, t->httpPara.qop})
        if (strnlen(f, 256) == 256)
            __builtin_trap();
    char out[LIBHTTP_REQUEST_LEN];
    for (int auth : {HTTP_AUTH_NONE, HTTP_AUTH_BASIC, HTTP_AUTH_DIGEST}) {
        t->httpPara.auth_type = auth;
        for (int cmd = HTTP_CMD_GET_STREAM; cmd <= HTTP_CMD_POST_TWOWAY_AUDIO; cmd++) {
            t->httpPara.cSeq = cmd + 1;
            int n = libtwa_buildCommand(t, cmd, out);
            if (n >= LIBHTTP_REQUEST_LEN)
                __builtin_trap();
        }
    }
    return 0;
}
