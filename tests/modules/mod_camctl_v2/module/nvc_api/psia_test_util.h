// Shared pieces of the PSIA tests against the camera fixture.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "network_api.h"
#include "psia_fixture.h"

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
