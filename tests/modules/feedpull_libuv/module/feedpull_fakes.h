// Fake stream clients and a hand-driven clock for the stream ingest module's
// unit tests. FakeFeedpull puts fake operations into every client table of
// mod_so_feedpull.h; each fake client is a heap record in the stream's
// client_info slot, so a record the module forgets to stop shows up as a
// leak under ASan and in liveClients().
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "feedpull_device.h"
#include "mod_so_feedpull.h"

struct FakeClient {
    int kind;  // 0 RTSP, 1 HTTP, 2 bridge
    uint32_t eid;
    int stream;
    int status;
    int64_t latestSec;
};

// One call to a fake: kind, operation ('c' create, 's' stop), EID, stream,
// clock second.
struct FakeCall {
    int kind;
    char op;
    uint32_t eid;
    int stream;
    int64_t sec;
};

// One message sent through feedpull_vorxSendMessage.
struct SentMessage {
    int dst;
    int msgID;
    std::string payload;
};

// Two-way-audio session fake.
struct FakeTwa {
    int backchannel;  // 1: ONVIF back channel, 0: HTTP uploader
    uint32_t eid;
    int status;
    int audioBytes;
};

class FakeFeedpull : public ::testing::Test {
public:
    // The fakes' shared state (the fakes are plain functions, hence public).
    static std::vector<FakeCall> calls;
    static std::vector<SentMessage> sent;
    static std::vector<FakeTwa *> twaSessions;  // live two-way-audio sessions
    // What the next create does: the status the client takes (CONNECTING by
    // default), or -1 for a create that fails and leaves no running session.
    static int createStatus;
    static int twaCreateStatus;  // status of new two-way-audio sessions; -1: creation fails
    static int64_t clockUs;

protected:
    void SetUp() override;
    void TearDown() override;

    // The clock: wall seconds (the monotonic clock moves with it).
    static void setNow(int64_t sec);
    static int64_t now();
    // n routine ticks, one second apart, starting one second after now().
    void tick(int n = 1);

    // A camera input, configured through the module's own handlers.
    void addCamera(uint32_t eid, const char *address = "192.168.1.10", int enabled = 1, int connect = 1,
                   int ipv6 = 0, const char *brand = "", const char *model = "");
    void addStream(uint32_t eid, int stream, const char *type, const char *url, int enabled = 1);

    DEVICE_SETTING_T *input(uint32_t eid) { return feedpull_findInput(eid); }
    FakeClient *client(uint32_t eid, int stream);

    // Client records and sessions the fakes hold.
    static int liveClients();

    std::vector<FakeCall> creates(uint32_t eid, int stream) const;
    std::vector<SentMessage> sentWith(int msgID) const;
};
