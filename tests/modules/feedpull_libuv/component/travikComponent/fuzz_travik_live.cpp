// Fuzz target: the bytes a mobile recorder sends on its live connection, in
// random reads (fuzz_travik_split.h), through the chunk and packet parsers,
// the clock mapping and the sinks into a ring on the heap. The clock moves
// on with every read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "feedpull_shm.h"
#include "fuzz_travik_split.h"
#include "travik_media.h"
#include "zur_clock.h"

namespace {

LIBTRAVIK_INFO_STRU *g_s;
std::vector<char> g_ring(4 << 20);
int64_t g_us;

int64_t clockNow(int)
{
    return g_us;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_s) {
        g_s = static_cast<LIBTRAVIK_INFO_STRU *>(calloc(1, sizeof(LIBTRAVIK_INFO_STRU)));
        feedpull_shm_setArea(g_ring.data(), (int32_t)g_ring.size());
        zur_clock_set_source(clockNow);
    }
    if (size < 4)
        return 0;
    memset(g_s, 0, sizeof *g_s);
    for (int ch = 0; ch < MAX_TRAVIK_CHANNEL_NUM; ch++)
        g_s->dwEID[ch] = 100 + (uint32_t)ch;
    g_s->parsingState = THREAD_RECV_STEP_PACKET_HEADER;
    g_us = 1700000000LL * 1000000;
    fuzzFeed(data, size, [](const uint8_t *buf, int len, uint32_t state) {
        g_us += (int64_t)(state & 0xFFFF) * 1000;  // the clock moves on with every read
        int used = travik_live_process_stream(g_s, buf, len);
        if (used < 0)
            abort();
        return used;
    });
    return 0;
}
