// Fuzz target: bytes a camera sends on the RTSP connection, through the
// session engine (replies, SDP, interleaved packets, stray messages) and on
// into the depacketisers and the frame ring. Byte 0 picks the connect type,
// byte 1 the back-channel flag and the size of the reads the bytes arrive in.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device_info.h"
#include "feedpull_shm.h"
#include "rtspc_engine.h"

namespace {

int quietSender(int, RTSP_PARA *, int)
{
    return 0;
}

LIBRTSPC_INFO_STRU *g_client;
std::vector<char> g_ring(4 << 20);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_client) {
        g_client = static_cast<LIBRTSPC_INFO_STRU *>(calloc(1, sizeof(LIBRTSPC_INFO_STRU)));
        rtspc_setCommandSender(quietSender);
        feedpull_shm_setArea(g_ring.data(), (int32_t)g_ring.size());
        gDeviceInfo.num_stream = 2;
    }
    if (size < 2)
        return 0;
    LIBRTSPC_INFO_STRU *c = g_client;
    memset(c, 0, sizeof *c);
    c->rtspPara.connect_type = data[0] % 4;
    c->backchannel = data[1] >> 7;
    c->rtspPara.back_channel_support = c->backchannel ? -1 : 0;
    c->status = RTSPC_STATUS_CONNECTING;
    c->rtspPara.rtspRequest = RTSPC_REQUEST_OPTIONS;
    snprintf(c->rtspPara.ip_addr, sizeof c->rtspPara.ip_addr, "127.0.0.1");
    snprintf(c->rtspPara.ip_port, sizeof c->rtspPara.ip_port, "554");
    size_t chunk = 1 + (size_t)(data[1] & 0x7F) * 8;
    std::string pending;
    const unsigned gen = c->engine.sessionGen;
    for (size_t pos = 2; pos < size && c->engine.sessionGen == gen; pos += chunk) {
        size_t n = size - pos < chunk ? size - pos : chunk;
        pending.append(reinterpret_cast<const char *>(data + pos), n);
        int used = rtspc_consume(c, &pending[0], (int)pending.size());
        if (used < 0 || (size_t)used > pending.size())
            abort();
        pending.erase(0, (size_t)used);
    }
    librtspc_close_allfd(c);
    for (int i = 0; i < 4; i++)
        uv_run(socketLoop(), UV_RUN_NOWAIT);
    return 0;
}
