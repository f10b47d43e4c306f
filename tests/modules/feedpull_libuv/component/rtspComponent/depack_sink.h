// Test stand-ins for what the session engine gives the depacketisers: the
// frame sink (rtspc_saveVideo / rtspc_saveAudio) keeps every frame it is
// given, and the presentation time is the RTP time at the medium's clock.
// Never linked into a deliverable.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media_depack.h"

struct SinkFrame {
    bool audio;
    int type;
    int framerate, width, height;
    int sec, msec, src_sec, src_msec;
    std::vector<UINT8> data;
};

std::vector<SinkFrame> &sinkFrames();
void sinkClear();

// A zeroed client record on the heap (it holds multi-megabyte buffers).
struct ClientDeleter {
    void operator()(LIBRTSPC_INFO_STRU *c) const;
};
typedef std::unique_ptr<LIBRTSPC_INFO_STRU, ClientDeleter> ClientPtr;
ClientPtr newClient();

// One recorded replay: packets and the key=value lines of its .caps file.
struct Replay {
    std::vector<std::vector<UINT8>> packets;
    std::string encoding;
    int payload = 0, clockRate = 0, channels = 1;
    std::string spropSets, spropVps, spropSps, spropPps;
};
bool loadReplay(const std::string &path, Replay *r);
// Sets up the client's SDP records as the replay's SDP would (media,
// payload, encode type, parameter sets behind start codes).
void configureClient(LIBRTSPC_INFO_STRU *c, const Replay &r);
// Feeds every packet through librtspc_RtpGetHeader (on a copy: the
// depacketisers rewrite payloads in place).
void feed(LIBRTSPC_INFO_STRU *c, const std::vector<UINT8> &packet);
void feedAll(LIBRTSPC_INFO_STRU *c, const Replay &r);

std::vector<UINT8> base64Decode(const std::string &text);
