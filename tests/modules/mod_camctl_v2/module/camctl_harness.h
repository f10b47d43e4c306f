// Module 11 inside a test process: the module record, the block pool, a
// fresh registry, the bus on a socket pair (every message the module sends
// is read back here) and the camera API replaced by a scripted fake that
// records each call. No thread of the framework runs: the test calls the
// message hook and the background hook itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mod_camctl.h"
#include "nvc_camera_api.h"

// A text into a record's field of width bytes: at most width characters,
// no NUL when it fills the field (the field is zero before).
void camctl_fill(char *field, size_t width, const char *text);

struct BusMsg {
    int src, dst, msgID;
    std::vector<uint8_t> payload;
};

// One call the module made into the camera API.
struct FakeCall {
    std::string fn;
    CAMERA_INFO cam;
    int stream;                // stream or profile index, -1 when none
    std::vector<uint8_t> arg;  // the record passed in (settings, motion parameters)
};

// What the fake API answers. Getters fill their record with a recognisable
// pattern on success.
struct FakeApi {
    int reachable = 1;                   // the probe's answer
    std::map<std::string, int> results;  // per function name; absent: 0
    int discoveryDevices = 0;            // devices each discovery run finds
    std::vector<FakeCall> calls;
    std::vector<std::string> discoveryRuns;  // interface of each run

    int result(const std::string &fn) const
    {
        auto it = results.find(fn);
        return it == results.end() ? 0 : it->second;
    }
    std::vector<FakeCall> callsOf(const std::string &fn) const;
};
extern FakeApi gFake;

// Puts the fake in the API table (and clears what it recorded).
void installFakeApi(void);

class CamctlHarness {
public:
    CamctlHarness();
    ~CamctlHarness();
    CamctlHarness(const CamctlHarness &) = delete;
    CamctlHarness &operator=(const CamctlHarness &) = delete;

    // The message hook with a request from MODULE_MAIN.
    void handle(int msgID, const void *payload, int len);
    template <typename T>
    void handleRecord(int msgID, const T &rec)
    {
        handle(msgID, &rec, (int)sizeof rec);
    }
    // The background hook until the ring is empty (at most max ticks).
    void drain(int max = 64);
    // Everything the module sent since the last call.
    std::vector<BusMsg> sent();
    // The ring's next free pool entry: unchanged when every block was freed.
    static int poolMark();

    // A camera configuration as MODULE_MAIN sends it.
    static stSET_VIDEO_INPUT camera(const char *ipv4, const char *user = "admin", const char *password = "secret",
                                    const char *model = "Onvif", int port = 80, int input = 3);

private:
    int bus_[2] = {-1, -1};
};
