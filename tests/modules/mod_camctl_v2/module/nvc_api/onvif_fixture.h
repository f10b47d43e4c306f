// The ONVIF camera fixture (tests/support/onvif_camera.py) as a child process
// of a C++ test: started with its arguments, controlled over its
// /_fixture/... paths, stopped (its standard input closed) by the destructor.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

class OnvifFixture {
public:
    explicit OnvifFixture(const std::vector<std::string> &args = {});
    ~OnvifFixture();
    OnvifFixture(const OnvifFixture &) = delete;
    OnvifFixture &operator=(const OnvifFixture &) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string &path) const;

    // POST /_fixture/config with a JSON object of configuration keys.
    bool configure(const std::string &json);
    // Scripts the replies to op (JSON behaviour; "null" removes it).
    bool reply(const std::string &op, const std::string &json);
    bool clear();
    // The captured requests, one map of key=value words each.
    std::vector<std::map<std::string, std::string>> requests();
    // POST /_fixture/notify: the fixture posts a Notify to a receiver (spec:
    // a JSON object with "messages", and "source", "consumer" or "raw" as
    // onvif_camera.py's notify takes them) and returns the receiver's reply
    // as a JSON object ("status", "body", "reply", "error"); "" when the
    // fixture did not answer.
    std::string notify(const std::string &spec);
    // The captured requests as the fixture's JSON (bodies included).
    std::string requestsJson();

private:
    std::string http(const std::string &method, const std::string &path, const std::string &body, int *status);

    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

// A local port with nothing listening on it (a connection is refused).
int refusedPort();
