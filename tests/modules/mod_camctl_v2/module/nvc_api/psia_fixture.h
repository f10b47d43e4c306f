// The PSIA camera fixture (tests/support/psia_camera.py) as a child process
// of a C++ test, driven by JSON lines on its standard input; the destructor
// closes that input, which ends it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "nvc_api_type.h"

struct PsiaConnection {
    std::string data;  // the exact bytes the camera received
    bool done = false;
    bool authOk = false;
    std::string method;
    std::string path;
};

class PsiaFixture {
public:
    explicit PsiaFixture(const std::string &user = "admin", const std::string &password = "secret");
    ~PsiaFixture();
    PsiaFixture(const PsiaFixture &) = delete;
    PsiaFixture &operator=(const PsiaFixture &) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // A camera record for 127.0.0.1 and the fixture's port.
    CAMERA_INFO camera(const std::string &user = "admin", const std::string &password = "secret") const;

    // One command (a JSON object without its "op"), its JSON answer line.
    std::string command(const std::string &op, const std::string &fields = "");
    // A route: fields are the JSON members after method and path, for
    // example "\"mode\": \"silent\"".
    bool route(const std::string &method, const std::string &path, const std::string &fields = "");
    bool clear();
    // The recorded connections once count are finished (bounded wait).
    std::vector<PsiaConnection> connections(int count, double timeoutSec = 10.0);

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string pending_;
    std::string readLine();
};

// A JSON string literal of text (quotes included).
std::string jsonText(const std::string &text);
