/*
 * Starts a Python camera script and steers it through HTTP requests on loopback. The constructor
 * blocks until the script prints its first line and takes the port from it; every later call uses
 * that port, so ok() has to hold first. The public calls go through http(), which opens a fresh
 * connection each time and reports failure as status 0. The pipe to the script's standard input
 * stays open for the object's life, because closing it is the signal to stop.
 */
#include "onvif_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

std::string sourceDir()
{
    const char *s = getenv("ZUR_SOURCE_DIR");
    return s ? s : ZUR_TEST_SOURCE_DIR;
}

int connectLocal(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

OnvifFixture::OnvifFixture(const std::vector<std::string> &args)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return;
    // Built before the fork, so the child only has to point at finished strings.
    std::string script = sourceDir() + "/tests/support/onvif_camera.py";
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        std::vector<char *> argv;
        argv.push_back((char *)"/usr/bin/python3");
        argv.push_back((char *)script.c_str());
        for (const std::string &a : args)
            argv.push_back((char *)a.c_str());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(NULL);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers the child
        // copied from the test process.
        _exit(127);
    }
    close(in[0]);
    // The parent gives up its copy of the write end; otherwise the read below would never see end
    // of file if the child died without printing a line.
    close(out[1]);
    stdin_ = in[1];
    // The first line: {"http_port": N, ...}.
    std::string line;
    char c;
    // Stops at the line feed or at end of file. If the script could not start, the line stays
    // empty, port_ stays 0 and ok() is false.
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    const char *p = strstr(line.c_str(), "\"http_port\":");
    if (p)
        port_ = atoi(p + strlen("\"http_port\":"));
}

OnvifFixture::~OnvifFixture()
{
    if (stdin_ >= 0)
        close(stdin_);
    if (pid_ > 0) {
        // It ends when its standard input closes; a bounded wait, then a kill.
        for (int i = 0; i < 100; i++) {
            // WNOHANG returns 0 while the child still runs, so the loop waits at most 100 times 50
            // ms, about 5 seconds.
            if (waitpid(pid_, NULL, WNOHANG) == pid_)
                return;
            usleep(50000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, NULL, 0);
    }
}

std::string OnvifFixture::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string OnvifFixture::http(const std::string &method, const std::string &path, const std::string &body,
                               int *status)
{
    *status = 0;
    int fd = connectLocal(port_);
    if (fd < 0)
        return "";
    // Connection: close makes the server end the connection after its reply, which is what ends
    // the read loop below; the reply's own length is not parsed.
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (write(fd, req.data(), req.size()) != (ssize_t)req.size()) {
        close(fd);
        return "";
    }
    std::string resp;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        resp.append(buf, (size_t)n);
    close(fd);
    // "HTTP/1.1 " is 9 characters, so for "HTTP/1.1 200 OK" atoi starts at "200" and stops at the
    // space.
    if (resp.compare(0, 9, "HTTP/1.1 ") == 0)
        *status = atoi(resp.c_str() + 9);
    size_t at = resp.find("\r\n\r\n");
    return at == std::string::npos ? "" : resp.substr(at + 4);
}

bool OnvifFixture::configure(const std::string &json)
{
    int status;
    http("POST", "/_fixture/config", json, &status);
    return status == 200;
}

bool OnvifFixture::reply(const std::string &op, const std::string &json)
{
    int status;
    http("POST", "/_fixture/reply?op=" + op, json, &status);
    return status == 200;
}

bool OnvifFixture::clear()
{
    int status;
    http("POST", "/_fixture/clear", "", &status);
    return status == 200;
}

std::vector<std::map<std::string, std::string>> OnvifFixture::requests()
{
    int status;
    std::string text = http("GET", "/_fixture/requests.txt", "", &status);
    std::vector<std::map<std::string, std::string>> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> r;
        std::istringstream words(line);
        std::string w;
        while (words >> w) {
            size_t eq = w.find('=');
            // Splits at the first equals sign only: "a=b=c" gives key "a" and value "b=c". Words
            // without one are dropped.
            if (eq != std::string::npos)
                r[w.substr(0, eq)] = w.substr(eq + 1);
        }
        out.push_back(r);
    }
    return out;
}

std::string OnvifFixture::notify(const std::string &spec)
{
    int status;
    std::string out = http("POST", "/_fixture/notify", spec, &status);
    return status == 200 ? out : "";
}

std::string OnvifFixture::requestsJson()
{
    int status;
    return http("GET", "/_fixture/requests", "", &status);
}

int refusedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    // sin_port is still 0 from the memset, so bind lets the kernel pick a free port, which
    // getsockname then reports. The socket never listens.
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(fd, (struct sockaddr *)&sa, sizeof sa);
    getsockname(fd, (struct sockaddr *)&sa, &len);
    close(fd);
    return ntohs(sa.sin_port);
}
