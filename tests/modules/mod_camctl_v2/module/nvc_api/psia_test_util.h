// Shared pieces of the PSIA tests against the camera fixture.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "network_api.h"
#include "psia_fixture.h"
#include "socket_test_util.h"

// What run printed to standard output.
inline std::string stdoutOf(const std::function<void()> &run)
{
    testing::internal::CaptureStdout();
    run();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The bytes after the empty line that ends a request's header block.
inline std::string bodyOf(const std::string &request)
{
    size_t at = request.find("\n\n");
    return at == std::string::npos ? "" : request.substr(at + 2);
}

// The request line, its line feed included.
inline std::string requestLine(const std::string &request)
{
    return request.substr(0, request.find('\n') + 1);
}

// A motion record for the rectangle (x1, y1)-(x2, y2) of the 20 x 10 grid,
// its corners in the record's order: top left, top right, bottom right,
// bottom left.
inline CAM_MotionDetect_Param motionRectangle(int x1, int y1, int x2, int y2, int level = 5, int target = 5)
{
    CAM_MotionDetect_Param m{};
    m.iEnable = 1;
    m.iSensitivityLevel = level;
    m.tGridInfo[0] = {x1, y1};
    m.tGridInfo[1] = {x2, y1};
    m.tGridInfo[2] = {x2, y2};
    m.tGridInfo[3] = {x1, y2};
    m.target_size = (uint16_t)target;
    return m;
}

// One camera fixture for all tests of a binary (starting Python per test
// would cost more than the tests).
class PsiaCameraTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cam_ = new PsiaFixture(); }
    static void TearDownTestSuite()
    {
        delete cam_;
        cam_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(cam_ && cam_->ok());
        ASSERT_TRUE(cam_->clear());
    }
    inline static PsiaFixture *cam_ = nullptr;
};

// A camera test that starts with no captured log line.
class PsiaClientTest : public PsiaCameraTest {
protected:
    void SetUp() override
    {
        PsiaCameraTest::SetUp();
        clearCapturedLogs();
    }
    // The one connection an operation made.
    PsiaConnection only()
    {
        std::vector<PsiaConnection> conns = cam_->connections(1);
        EXPECT_EQ(conns.size(), 1u);
        return conns.empty() ? PsiaConnection() : conns[0];
    }
};

// A reply received over the helpers alone: connect, one request for path,
// receive with maxLen into a zeroed buffer of maxLen + 1 bytes, close.
struct RawReply {
    int result = -2;
    double seconds = 0;
    std::vector<char> buf;
};

inline RawReply rawExchange(int port, const std::string &path, int maxLen = CMDMSGSIZE - 1)
{
    RawReply r;
    r.buf.assign((size_t)maxLen + 1, 0);
    int fd = nw_tcp_bind("127.0.0.1", port);
    if (fd < 0)
        return r;
    std::string req = "GET " + path + " HTTP/1.1\nHost: 127.0.0.1\n\n";
    if (nw_tcp_send(fd, req.c_str()) == 0) {
        auto t0 = std::chrono::steady_clock::now();
        r.result = nw_tcp_recv(fd, maxLen, r.buf.data());
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    nw_close_socket(fd);
    return r;
}

// A listener on 127.0.0.1 whose accept queue is full, so the listener drops
// further handshakes and a connect to its port stays unanswered. Its port,
// or -1; the listener and the dummy connections that fill its queue go into
// *held (the listener first), for the caller to close.
inline int fullBacklogListener(std::vector<int> *held)
{
    int port = 0;
    int lfd = sockt::rawListen(0, &port);
    if (lfd < 0)
        return -1;
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    held->push_back(lfd);
    // Dummy connects until one is left waiting after at least one got in.
    bool full = false;
    for (int i = 0; i < 64 && !full; i++) {
        int d = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(d, (struct sockaddr *)&sa, sizeof sa);
        held->push_back(d);
        struct pollfd p = {d, POLLOUT, 0};
        full = poll(&p, 1, 500) == 0 && i > 0;
    }
    return full ? port : -1;
}
