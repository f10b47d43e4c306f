// The socket layer's batched writes: one gathered write whose rest (what the
// kernel did not take at once) is queued behind it in order, and datagram
// batches (segmentation offload runs and sendmmsg) that arrive exactly as
// sent, with the offload and without it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "socket_test_util.h"

namespace {

using namespace sockt;
typedef std::vector<uint8_t> Bytes;

// 0 while connecting, 1 when connected, -1 on failure. It is global because the connect callback
// cannot capture anything.
int gConnected;

// A connected TCP socket of the layer and the plain peer it talks to.
struct TcpPair {
    explicit TcpPair(int peerRcvbuf = 0)
    {
        int port = 0;
        int lfd = rawListen(1, &port);
        // Set on the listening socket before the connect, so that the accepted socket inherits it
        // and the small window holds from the handshake on.
        if (peerRcvbuf)
            setsockopt(lfd, SOL_SOCKET, SO_RCVBUF, &peerRcvbuf, sizeof(peerRcvbuf));
        s = createSocket(SOCKET_TYPE_TCP);
        // Cleared before the connect, or the result of an earlier pair would end the wait at once.
        gConnected = 0;
        socketConnect(s, "127.0.0.1", port, [](uv_socket, int status) { gConnected = status >= 0 ? 1 : -1; });
        runUntil([] { return gConnected != 0; });
        peer = accept(lfd, nullptr, nullptr);
        close(lfd);
        // The sending side is made small as well; otherwise its own kernel buffer could take much
        // of the data and leave less to queue.
        if (peerRcvbuf) {
            int small = 4096;
            setsockopt(socketGetFd(s), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        }
    }
    ~TcpPair()
    {
        closeSocket(s);
        if (peer >= 0)
            close(peer);
        // Lets the loop finish the close before the next test uses it.
        drainLoop();
    }
    // Reads until `want` bytes came (the loop runs meanwhile, so queued writes go out).
    Bytes readAll(size_t want)
    {
        Bytes got;
        uint8_t buf[65536];
        runUntil(
            [&] {
                while (readable(peer, 0)) {
                    ssize_t n = recv(peer, buf, sizeof(buf), MSG_DONTWAIT);
                    if (n <= 0)
                        break;
                    got.insert(got.end(), buf, buf + n);
                }
                // Both conditions count: all bytes have arrived and the layer's own queue has
                // reported itself empty.
                return got.size() >= want && socketQueuedSize(s) == 0;
            },
            20000);
        return got;
    }
    uv_socket s;
    int peer = -1;
};

// Buffers of varied sizes over one running byte pattern.
std::vector<uv_buf_t> pieces(Bytes &store, int count, int seed)
{
    std::vector<size_t> sizes;
    size_t total = 0;
    for (int i = 0; i < count; i++) {
        // Sizes run from 0 to 997, and an empty buffer can occur only where i is a multiple of 5.
        // With seed 1 it does at i = 485: 485 * 37 + 1 is 17946, exactly 18 * 997. The gathered
        // write must step over such a buffer.
        sizes.push_back((size_t)((i * 37 + seed) % 997 + (i % 5 == 0 ? 0 : 1)));
        total += sizes.back();
    }
    // The store gets its final size before pointers into it are taken; growing it later could
    // leave them dangling.
    store.resize(total);
    for (size_t i = 0; i < total; i++)
        store[i] = (uint8_t)(i * 131 + (size_t)seed);
    std::vector<uv_buf_t> bufs;
    size_t off = 0;
    for (size_t n : sizes) {
        bufs.push_back(uv_buf_init((char *)store.data() + off, (unsigned)n));
        off += n;
    }
    return bufs;
}

TEST(SocketWrite, GatheredWriteQueuesTheRestInOrder)
{
    clearCapturedLogs();
    TcpPair p(4096);
    ASSERT_EQ(gConnected, 1);
    // More buffers than one writev takes, more bytes than the kernel holds for a peer that reads nothing yet.
    Bytes a, b;
    std::vector<uv_buf_t> first = pieces(a, 3000, 1), second = pieces(b, 10, 2);
    // 3000 buffers hold roughly 1.5 MB, so this needs several writev calls and still cannot
    // finish.
    ASSERT_EQ(socketWriteGathered(p.s, first.data(), (int)first.size()), 0);
    EXPECT_GT(socketQueuedSize(p.s), 0u) << "the rest waits in one queued write";
    // Wiping the source shows that the queued rest is a copy: if it still pointed here, zeros
    // would arrive at the peer.
    a.assign(a.size(), 0);  // the caller's buffers are free again at once
    // Sent while the first rest is still waiting, so it must line up behind it and not go straight
    // to the kernel.
    ASSERT_EQ(socketWriteGathered(p.s, second.data(), (int)second.size()), 0);
    // The same seed rebuilds the bytes wiped above, which gives the expected stream.
    std::vector<uv_buf_t> again = pieces(a, 3000, 1);
    Bytes want = a;
    want.insert(want.end(), b.begin(), b.end());
    Bytes got = p.readAll(want.size());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "bytes in the order written";
}

TEST(SocketWrite, GatheredWriteTakenWhole)
{
    TcpPair p;
    ASSERT_EQ(gConnected, 1);
    Bytes a;
    // 2500 buffers of 8 bytes are only 20000 bytes: too many for one writev, yet little enough for
    // the kernel to take at once.
    std::vector<uv_buf_t> bufs(2500);
    a.resize(bufs.size() * 8);
    for (size_t i = 0; i < a.size(); i++)
        a[i] = (uint8_t)(i * 7);
    for (size_t i = 0; i < bufs.size(); i++)
        bufs[i] = uv_buf_init((char *)a.data() + i * 8, 8);
    ASSERT_EQ(socketWriteGathered(p.s, bufs.data(), (int)bufs.size()), 0);
    EXPECT_EQ(socketQueuedSize(p.s), 0u) << "the kernel took it all: nothing copied";
    EXPECT_TRUE(p.readAll(a.size()) == a);
}

TEST(SocketWrite, GatheredWriteRefusals)
{
    uv_socket u = createSocket(SOCKET_TYPE_UDP);
    uv_buf_t b = uv_buf_init((char *)"x", 1);
    EXPECT_EQ(socketWriteGathered(u, &b, 1), -1) << "not a stream";
    EXPECT_EQ(socketWriteGathered(nullptr, &b, 1), -1);
    closeSocket(u);
    {
        TcpPair p;
        EXPECT_EQ(socketWriteGathered(p.s, &b, 0), 0) << "nothing to write";
    }
    drainLoop();
}

struct Batch {
    const char *name;
    std::vector<int> sizes;
};

class Datagrams : public ::testing::TestWithParam<int> {};

TEST_P(Datagrams, ArriveAsSent)
{
    const int segmentation = GetParam();
    // This switch holds for the whole process and not for one socket, which is why it is set back
    // to 1 at the end.
    socketSetUdpSegmentation(segmentation);
    if (segmentation && !socketUdpSegmentation())
        GTEST_SKIP() << "this kernel has no UDP segmentation offload";
    uint16_t port;
    // Nothing reads until a whole batch is sent, so the receive buffer must hold it all or
    // datagrams would be dropped.
    int rx = rawUdpReceiver(8 << 20, &port);
    ASSERT_GE(rx, 0);
    // The receiver reports the port in host order, while the send call takes address and port in
    // network order.
    port = htons(port);
    uint32_t to = htonl(INADDR_LOOPBACK);
    uv_socket s = createSocket(SOCKET_TYPE_UDP);
    ASSERT_EQ(socketBind(s, "127.0.0.1", 0), 0);

    // Equal sizes can share one segmented send, in which only the last segment may be shorter; the
    // 700 bytes at the end are that case.
    std::vector<int> fragments(50, 1456);
    fragments.push_back(700);
    std::vector<int> long_run(130, 1400);  // more than one segmented send takes
    const Batch batches[] = {
        {"fragments and a shorter last one", fragments},
        {"runs between single ones", {34, 28, 1456, 1456, 1456, 200, 100, 100, 60, 1456, 24, 24}},
        {"one datagram", {500}},
        {"a long run", long_run},
        {"equal then longer", {100, 100, 300, 300, 300, 301}},
    };
    for (const Batch &bt : batches) {
        // Each datagram in three parts: a header, a few bytes, the rest.
        std::vector<Bytes> sent;
        std::vector<socket_datagram> d(bt.sizes.size());
        for (size_t i = 0; i < bt.sizes.size(); i++) {
            Bytes dg((size_t)bt.sizes[i]);
            for (size_t k = 0; k < dg.size(); k++)
                dg[k] = (uint8_t)(i * 17 + k);
            sent.push_back(dg);
        }
        for (size_t i = 0; i < sent.size(); i++) {
            Bytes &dg = sent[i];
            // The split is 24, then up to 3, then the rest: 1456 bytes become 24, 3 and 1429,
            // while 28 become 24, 3 and 1. A 24-byte datagram has a single part, as empty parts
            // are left out.
            size_t h = dg.size() < 24 ? dg.size() : 24, e = dg.size() - h < 3 ? dg.size() - h : 3;
            d[i].nparts = 0;
            d[i].part[d[i].nparts++] = uv_buf_init((char *)dg.data(), (unsigned)h);
            if (e)
                d[i].part[d[i].nparts++] = uv_buf_init((char *)dg.data() + h, (unsigned)e);
            if (dg.size() > h + e)
                d[i].part[d[i].nparts++] = uv_buf_init((char *)dg.data() + h + e, (unsigned)(dg.size() - h - e));
        }
        // Starts at 1 so that the check for 0 proves the call wrote it.
        int err = 1;
        EXPECT_EQ(socketSendDatagrams(s, &to, port, d.data(), (int)d.size(), &err), (int)d.size()) << bt.name;
        EXPECT_EQ(err, 0) << bt.name;
        std::vector<Bytes> got;
        uint8_t buf[65536];
        runUntil(
            [&] {
                ssize_t n;
                // Zero counts as a received datagram here; only -1, with nothing waiting, ends the
                // loop.
                while ((n = recv(rx, buf, sizeof(buf), MSG_DONTWAIT)) >= 0)
                    got.emplace_back(buf, buf + n);
                return got.size() >= sent.size();
            },
            5000);
        // Fatal on purpose, since the loop below indexes got by the number sent.
        ASSERT_EQ(got.size(), sent.size()) << bt.name;
        for (size_t i = 0; i < sent.size(); i++)
            EXPECT_TRUE(got[i] == sent[i]) << bt.name << ": datagram " << i << " of " << got[i].size() << " bytes";
    }
    int err = 0;
    EXPECT_EQ(socketSendDatagrams(s, &to, port, nullptr, 0, &err), 0);
    uv_socket t = createSocket(SOCKET_TYPE_TCP);
    // The socket type is checked even for an empty batch, which a datagram socket accepts with 0.
    EXPECT_EQ(socketSendDatagrams(t, &to, port, nullptr, 0, &err), -1) << "not a datagram socket";
    closeSocket(t);
    closeSocket(s);
    close(rx);
    drainLoop();
    socketSetUdpSegmentation(1);
}

// The same batches run over both send paths, so their results must agree byte for byte.
INSTANTIATE_TEST_SUITE_P(Offload, Datagrams, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(i.param ? "Segmented" : "Sendmmsg");
                         });

}  // namespace
