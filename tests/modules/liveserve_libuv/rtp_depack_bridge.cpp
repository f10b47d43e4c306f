/*
 * Replays a packet list through a fresh client and copies out the frames the sink collected. The
 * sink outlives the client, so it is emptied before the replay and again after the copy.
 */
#include "rtp_depack_bridge.h"

#include "depack_sink.h"

std::vector<DepackedFrame> depacketise(const std::string &codec, int payload,
                                       const std::vector<std::vector<uint8_t>> &packets)
{
    ClientPtr c = newClient();
    Replay r;
    r.encoding = codec;
    r.payload = payload;
    r.clockRate = codec == "PCMU" ? 8000 : 90000;
    configureClient(c.get(), r);
    sinkClear();
    for (const auto &p : packets)
        feed(c.get(), p);
    std::vector<DepackedFrame> out;
    for (const SinkFrame &f : sinkFrames())
        out.push_back({f.audio, f.type, f.data, f.sec, f.msec});
    sinkClear();
    return out;
}
