// Fuzz target: the JSON text of a hand-over, through the shared parser and
// what the RTSP bridge and the mobile recorders take from it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "feedpull_handover.h"
#include "lumbra_main.h"
#include "travik_main.h"

namespace {

LIBTRAVIK_INFO_STRU *g_s;

void onChannel(void *ctx, const FEEDPULL_HANDOVER_CHANNEL *ch)
{
    // Every value the parser hands on is what it is: no state to break.
    *static_cast<int *>(ctx) += ch->channel & 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_s)
        g_s = static_cast<LIBTRAVIK_INFO_STRU *>(calloc(1, sizeof(LIBTRAVIK_INFO_STRU)));
    const char *text = reinterpret_cast<const char *>(data);
    int len = (int)size;
    int odd = 0;
    FEEDPULL_HANDOVER_TEXT t;
    memset(&t, 0, sizeof t);
    t.channel = onChannel;
    t.ctx = &odd;
    feedpull_handover_parse(text, len, &t);
    if (strnlen(t.networkID, sizeof t.networkID) >= sizeof t.networkID)
        abort();
    LIBLUMBRA_INFO_STRU rec;
    memset(&rec, 0, sizeof rec);
    rec.dwEID = 0xFFFFFFFFu;
    lumbra_parseText(text, len, &rec);
    g_s->channelNum = MAX_TRAVIK_CHANNEL_NUM;
    travik_parseText(g_s, text, len);
    return 0;
}
