/*
 * Runs a Python camera script and talks to it in lines of JSON over two pipes, one command line
 * out and one answer line back. The constructor reads a first line that carries the port; after
 * that command() writes a request and readLine() returns the next line, so answers are matched to
 * commands purely by order. Answers are picked apart by text search, not by a JSON parser, and so
 * depend on the script's spacing and member order.
 */
#include "psia_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base64.h"

namespace {

std::string sourceDir()
{
    const char *s = getenv("ZUR_SOURCE_DIR");
    return s ? s : ZUR_TEST_SOURCE_DIR;
}

// The text of the JSON string member name at or after from; npos when none.
size_t member(const std::string &json, const std::string &name, size_t from, std::string *value)
{
    // The space after the colon is part of the key: {"port": 80} matches, {"port":80} does not.
    std::string key = "\"" + name + "\": ";
    size_t at = json.find(key, from);
    if (at == std::string::npos)
        return at;
    at += key.size();
    if (json[at] == '"') {
        size_t end = json.find('"', at + 1);
        *value = json.substr(at + 1, end - at - 1);
    } else {
        // Numbers and booleans have no quotes and run to the next comma or brace, so "port": 8080}
        // yields "8080".
        size_t end = json.find_first_of(",}", at);
        *value = json.substr(at, end - at);
    }
    // This is where the value starts, not where it ends, so a caller can look for the members that
    // follow it.
    return at;
}

}  // namespace

std::string jsonText(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c >= 0x7f) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

PsiaFixture::PsiaFixture(const std::string &user, const std::string &password)
{
    int in[2], out[2];
    // Close-on-exec drops the original pipe ends in the child, while the dup2 copies on 0 and 1
    // survive. If the child kept the write end of its own input, it would never see that input
    // close.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return;
    std::string script = sourceDir() + "/tests/support/psia_camera.py";
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), "--user", user.c_str(), "--password",
              password.c_str(), (char *)NULL);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    std::string first = readLine();
    std::string port;
    if (member(first, "port", 0, &port) != std::string::npos)
        port_ = atoi(port.c_str());
}

PsiaFixture::~PsiaFixture()
{
    // Must come before the wait below, since the closed input is what ends the script.
    if (in_ >= 0)
        close(in_);
    if (out_ >= 0)
        close(out_);
    if (pid_ > 0) {
        for (int i = 0; i < 100; i++) {
            if (waitpid(pid_, NULL, WNOHANG) == pid_)
                return;
            usleep(50000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, NULL, 0);
    }
}

CAMERA_INFO PsiaFixture::camera(const std::string &user, const std::string &password) const
{
    CAMERA_INFO cam;
    memset(&cam, 0, sizeof cam);
    cam.HttpPort = port_;
    snprintf(cam.ip, sizeof cam.ip, "127.0.0.1");
    // snprintf cuts a name that is too long for the record and still terminates it.
    snprintf(cam.username, sizeof cam.username, "%s", user.c_str());
    snprintf(cam.password, sizeof cam.password, "%s", password.c_str());
    return cam;
}

std::string PsiaFixture::readLine()
{
    // Bounded: a fixture that stops answering fails the test, not the run.
    for (;;) {
        // One read may bring several lines or part of one. Whatever follows the line feed stays in
        // pending_ for the next call.
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        struct pollfd p = {out_, POLLIN, 0};
        // The 60 seconds apply to each wait for more bytes, not to the whole line. A timeout, an
        // error and end of file all give "".
        if (out_ < 0 || poll(&p, 1, 60000) <= 0)
            return "";
        char buf[65536];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0)
            return "";
        pending_.append(buf, (size_t)n);
    }
}

std::string PsiaFixture::command(const std::string &op, const std::string &fields)
{
    // With no fields, clear sends {"op": "clear"}; otherwise the fields follow after a comma, as
    // in {"op": "route", "method": "GET", ...}.
    std::string line = "{\"op\": " + jsonText(op) + (fields.empty() ? "" : ", " + fields) + "}\n";
    if (in_ < 0 || write(in_, line.data(), line.size()) != (ssize_t)line.size())
        return "";
    return readLine();
}

bool PsiaFixture::route(const std::string &method, const std::string &path, const std::string &fields)
{
    std::string f = "\"method\": " + jsonText(method) + ", \"path\": " + jsonText(path);
    if (!fields.empty())
        f += ", " + fields;
    return command("route", f).find("\"ok\": true") != std::string::npos;
}

bool PsiaFixture::clear()
{
    return command("clear").find("\"ok\": true") != std::string::npos;
}

std::vector<PsiaConnection> PsiaFixture::connections(int count, double timeoutSec)
{
    std::string reply =
        command("connections", "\"count\": " + std::to_string(count) + ", \"timeout\": " + std::to_string(timeoutSec));
    std::vector<PsiaConnection> out;
    size_t at = 0;
    std::string value;
    // "data" marks the start of a record. The other members are searched from its position and
    // must therefore come after it, in whatever order. The next pass finds the following "data",
    // because at already lies past the current key.
    while ((at = member(reply, "data", at, &value)) != std::string::npos) {
        PsiaConnection c;
        std::vector<unsigned char> bytes(value.size() + 4);
        int n = base64_decode(value.c_str(), bytes.data(), (int)bytes.size());
        // Copied by length, as the received bytes may contain NULs.
        c.data.assign((const char *)bytes.data(), (size_t)n);
        member(reply, "done", at, &value);
        c.done = value == "true";
        member(reply, "auth_ok", at, &value);
        c.authOk = value == "true";
        member(reply, "method", at, &value);
        c.method = value;
        member(reply, "path", at, &value);
        c.path = value;
        out.push_back(c);
    }
    return out;
}
