// Fuzz target: the Kolva frame parser on any bytes, fed in the cuts the
// input asks for, as the socket layer would hand them over: what is not
// consumed waits in front of the next piece. Frames go into a small ring.
//
// Input: [u8 n][n cut lengths (u8, 0 = 256)][the stream].
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device_info.h"
#include "feedpull_shm.h"
#include "libhttp.h"
#include "zur_clock.h"

namespace {

std::vector<char> g_ring(4 << 20);
int64_t g_us = 1700000000LL * 1000000;

int64_t clockNow(int)
{
    return g_us;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zur_clock_set_source(clockNow);
    feedpull_shm_setArea(g_ring.data(), (int32_t)g_ring.size());
    static LIBHTTP_INFO_STRU *c = static_cast<LIBHTTP_INFO_STRU *>(malloc(sizeof(LIBHTTP_INFO_STRU)));
    memset(c, 0, offsetof(LIBHTTP_INFO_STRU, shm));
    memset(reinterpret_cast<char *>(c) + offsetof(LIBHTTP_INFO_STRU, startFlag), 0,
           sizeof *c - offsetof(LIBHTTP_INFO_STRU, startFlag));
    c->dwEID = 3;
    c->status = HTTP_STATUS_START;
    c->parsingState = THREAD_RECV_STEP_HEADER;
    size_t ncuts = size ? data[0] : 0;
    size_t at = 1 + ncuts;
    if (at > size)
        return 0;
    std::string pending;
    for (size_t k = 0; at < size; k++) {
        size_t cut = ncuts ? (data[1 + k % ncuts] ? data[1 + k % ncuts] : 256) : size - at;
        cut = cut < size - at ? cut : size - at;
        pending.append(reinterpret_cast<const char *>(data + at), cut);
        at += cut;
        g_us += 40000;
        int used = libhttp_single_recvThread(c, pending.data(), (int)pending.size());
        if (used < 0)
            return 0;  // bad magic: the client stops here
        if ((size_t)used > pending.size() || c->frameRecvSize > (int64_t)c->header.length)
            __builtin_trap();
        pending.erase(0, (size_t)used);
    }
    return 0;
}
