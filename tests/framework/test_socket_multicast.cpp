// Multicast join and delivery. Joining sends IGMP reports, so this runs only
// inside the private network namespace of tests/support/nsrun.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "libuv_socket.h"
#include "log_capture.h"
#include "socket_test_util.h"

using namespace sockt;

TEST(SocketMulticastNs, JoinedGroupReceivesAndASecondJoinFails)
{
    const char *ns = getenv("ZUR_IN_NSRUN");
    // Skipping instead of failing keeps an ordinary run green and free of IGMP traffic.
    if (!ns || strcmp(ns, "1") != 0)
        GTEST_SKIP() << "needs the private network namespace of tests/support/nsrun";
    clearCapturedLogs();
    struct Got {
        std::string text;
    } got;
    uv_socket r = createSocket(SOCKET_TYPE_UDP);
    ASSERT_EQ(socketBind(r, "0.0.0.0", 0), 0);
    // Port 0 let the kernel choose, so the real port has to be asked for.
    int port = localPort(socketGetFd(r));
    in_addr g;
    inet_pton(AF_INET, "239.238.144.152", &g);
    ASSERT_EQ(socketJoinGroup(r, g.s_addr), 0);
    // Set before receiving starts: the callback is a lambda without captures and can reach the
    // result only through the socket's data pointer.
    socketSetData(r, &got);
    ASSERT_EQ(socketStartRecvfrom(r, [](uv_socket s, ssize_t n, char *buf, const struct sockaddr *, unsigned) {
        if (n > 0)
            static_cast<Got *>(socketGetData(s))->text.assign(buf, (size_t)n);
    }), 0);

    uv_socket snd = createSocket(SOCKET_TYPE_UDP);
    ASSERT_EQ(writeSocketTo(snd, &g.s_addr, htons((uint16_t)port), "frame", 5), 5);
    ASSERT_TRUE(runUntil([&] { return !got.text.empty(); }));
    EXPECT_EQ(got.text, "frame");

    // The kernel refuses a group that the same socket has already joined; the layer reports that
    // as -1 and logs it once.
    EXPECT_EQ(socketJoinGroup(r, g.s_addr), -1);
    EXPECT_EQ(countCapturedLogs("setsockopt(IP_ADD_MEMBERSHIP) error: "), 1);
    closeSocket(r);
    closeSocket(snd);
    // The loop has to run after the close calls so that the handles finish before the test
    // returns.
    EXPECT_TRUE(drainLoop());
}
