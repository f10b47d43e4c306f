// Fuzz target: the bytes a mobile recorder sends on its playback connection,
// in random reads (fuzz_travik_split.h), through the playback parser, its
// time steps, sinks and metadata texts. A protocol error ends the session
// as the read callback does; the rest of the input starts a new one.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "feedpull_shm.h"
#include "fuzz_travik_split.h"
#include "travik_playback_media.h"

namespace {

LIBTRAVIK_INFO_STRU *g_s;
std::vector<char> g_ring(4 << 20);

void freshSession(void)
{
    memset(g_s, 0, sizeof *g_s);
    g_s->sessionID = 77;
    snprintf(g_s->networkID, sizeof g_s->networkID, "fuzz \"\\\x01\xff");
    g_s->parsingState = THREAD_RECV_STEP_SYNC_HEADER;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_s) {
        g_s = static_cast<LIBTRAVIK_INFO_STRU *>(calloc(1, sizeof(LIBTRAVIK_INFO_STRU)));
        feedpull_shm_setArea(g_ring.data(), (int32_t)g_ring.size());
    }
    if (size < 4)
        return 0;
    freshSession();
    fuzzFeed(data, size, [](const uint8_t *buf, int len, uint32_t) {
        int used = 0;
        while (used < len) {
            int r = travik_playback_process_packet(g_s, buf + used, len - used);
            if (r < 0) {
                freshSession();
                return -1;
            }
            if (r == 0)
                break;
            if (r > len - used)
                abort();
            used += r;
        }
        return used;
    });
    return 0;
}
