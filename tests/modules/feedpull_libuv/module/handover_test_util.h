// Shared by the tests of the hand-over sources (RTSP bridge, mobile
// recorders): a private root for the sockets, a ring on the heap, the
// messages the module sends, a hand-driven clock, the real loop and plain
// POSIX peers, and the module's tables emptied after each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "feedpull_device.h"
#include "feedpull_msg.h"
#include "libuv_socket.h"
#include "rtspc_stream_data.h"
#include "zur_test_env.h"

struct SentMsg {
    int msgID;
    std::string payload;
};

class HandoverTest : public ::testing::Test {
public:
    static std::vector<SentMsg> sent;
    static int64_t clockUs;  // the hand-driven clock (wall and monotonic alike)

protected:
    void SetUp() override;
    void TearDown() override;

    // The hand-driven clock: seconds and milliseconds of wall time.
    static void setNow(int64_t sec, int msec = 0);
    static void advanceMs(int64_t ms);

    // Messages with this ID, in order; their payloads as records.
    std::vector<SentMsg> with(int msgID) const;
    std::vector<RTSPC_STREAM_DATA> notices(int msgID) const;
    std::vector<RTSP_STREAM_STATUS> streamStatus() const;
    std::vector<std::string> texts(int msgID) const;
    // The frame bytes of a notice, from the ring.
    std::string frameOf(const RTSPC_STREAM_DATA &n) const;

    // Runs the loop (the clock stays as it is) until pred holds; true then.
    bool runUntil(const std::function<bool()> &pred, int timeout_ms = 5000);

    // A connected TCP pair on 127.0.0.1: {the end passed on, the peer's end}.
    std::pair<int, int> tcpPair();
    // Hands fd (or nothing, fd < 0) over with text on the Unix socket path
    // of the system (ZUR_ROOT applied). True when sent.
    bool handOver(const char *path, const std::string &text, int fd);
    // The peer's end sees the end of the connection (after reading what
    // came) within timeout_ms; what it read goes to *got.
    bool peerSeesEnd(int fd, int timeout_ms = 5000, std::string *got = nullptr);
    // Reads what arrives at fd within timeout_ms until it holds needle.
    bool peerReads(int fd, const std::string &needle, int timeout_ms = 5000, std::string *got = nullptr);

    // Captures standard output between the two calls.
    void beginOutput();
    std::string endOutput();

    std::unique_ptr<ZurTestEnv> env;
    std::vector<char> ring;
    std::vector<int> fds;  // closed at the end
    bool capturing = false;
};

// A JSON hand-over text: network ID, channel count (< 0: left out) and
// (channel, eid, enabled) objects of "ChannelEID"; extra is added at the end.
std::string handoverText(const std::string &networkID, int channelNum,
                         const std::vector<std::tuple<int, uint32_t, bool>> &channels, const std::string &extra = "");
