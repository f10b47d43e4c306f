// The RTSP client's depacketisers (zur_rtspc_depack) as the RTP tests use
// them: packets in, the frames the client would write to shared memory out.
// A header of its own, because the client's and the server's RTP headers
// name different constants alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DepackedFrame {
    bool audio;
    int type;
    std::vector<uint8_t> data;
    int sec, msec;  // presentation time: the RTP time at the medium's clock
};

// codec: "H264", "H265", "JPEG", "MP4V-ES" or "PCMU"; payload: the RTP payload type.
std::vector<DepackedFrame> depacketise(const std::string &codec, int payload,
                                       const std::vector<std::vector<uint8_t>> &packets);
