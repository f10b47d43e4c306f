// The socket and timer layer against real loopback sockets and plain POSIX
// peers. Every test ends with an empty loop: a handle left behind or a
// socket freed twice fails here (and under ASan).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "libuv_socket.h"
#include "log_capture.h"
#include "socket_test_util.h"

using namespace sockt;

namespace {

// Runs sockets and timers through a callback layer, with the test body turning the loop itself
// until the expected state appears. Callbacks find their test's state through the user pointer set
// on the socket or timer, and they run on the thread that turns the loop, so that state needs no
// lock. Helper threads do just the blocking sends and receives on the raw peer descriptors.
// Closing a socket merely starts the close; the loop must turn again before its handle is gone,
// which is why the fixture drains the loop before it removes the temporary directory.
class SocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests count log messages exactly, so lines from an earlier test must not remain.
        clearCapturedLogs();
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/zursock.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        EXPECT_TRUE(drainLoop()) << handleCount() << " handles left in the loop";
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)!system(cmd.c_str());
    }
    std::string path(const char *name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// What the callbacks saw, reached through the socket's user pointer.
struct Seen {
    int connects = 0;
    // Starts at 1, which is neither success nor an error, so a 0 or a negative value must have
    // come from a callback.
    int lastStatus = 1;
    // The test owns this socket and has to close it, or take it over and set the field to null.
    uv_socket accepted = nullptr;
    int reads = 0;
    ssize_t lastNread = 0;
    std::string data;  // the unconsumed bytes at the last read
    // Points into the socket's receive buffer, so it may be used only while the bytes there are
    // still unconsumed.
    char *lastBuf = nullptr;
    int lastInbuff = 0;
    bool eof = false;
};

Seen *seen(uv_socket s)
{
    // The cast holds only for sockets whose user pointer is a Seen; tests with their own structs
    // must not use the callbacks that call this.
    return static_cast<Seen *>(socketGetData(s));
}

void onConnect(uv_socket s, int status)
{
    Seen *v = seen(s);
    // Counting instead of setting a flag lets the tests notice a second report of the same
    // connect.
    v->connects++;
    v->lastStatus = status;
}

void onReadKeep(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff)
{
    // Nothing is flushed here, so the bytes pile up in the receive buffer: after "hello" and "
    // world" inbuff is 11 and data holds both parts. On a negative nread the data of the last read
    // is kept.
    Seen *v = seen(s);
    v->reads++;
    v->lastNread = nread;
    v->lastBuf = buf;
    v->lastInbuff = (int)inbuff;
    if (nread < 0)
        v->eof = true;
    else
        v->data.assign(buf, (size_t)inbuff);
}

// Accepts each connection and keeps the newest one.
void onAcceptKeep(uv_socket l, int status)
{
    Seen *v = seen(l);
    v->connects++;
    v->lastStatus = status;
    // After a failed report there is no connection to accept.
    if (status < 0)
        return;
    uv_socket c = socketAccept(l);
    // The replaced connection is closed, since no pointer to it would remain and its handle would
    // stay in the loop.
    if (v->accepted)
        closeSocket(v->accepted);
    v->accepted = c;
}

uv_socket tcpListener(Seen *v, int *port)
{
    uv_socket l = createSocket(SOCKET_TYPE_TCP);
    // Port 0 lets the system choose a free port, which can be read from the descriptor after the
    // bind. The Seen passed in must outlive the listener, because the accept callback writes to
    // it.
    EXPECT_EQ(socketBind(l, "127.0.0.1", 0), 0);
    socketSetData(l, v);
    EXPECT_EQ(socketListen(l, 16, onAcceptKeep), 0);
    *port = localPort(socketGetFd(l));
    return l;
}

// A loopback listener of the layer with one plain POSIX peer connected to it.
struct Served {
    Seen lv;
    int port = 0;
    uv_socket l = nullptr;
    int peer = -1;
    uv_socket a = nullptr;  // the accepted side of peer

    // Starts the listener and connects the first peer. The struct closes nothing itself: the test
    // has to close l, a and peer.
    bool start()
    {
        l = tcpListener(&lv, &port);
        return connectPeer();
    }
    bool connectPeer()
    {
        // Cleared first, so that the wait below sees the new connection and not an older one.
        lv.accepted = nullptr;
        // The kernel completes this connect through the listen backlog; the layer learns of it
        // when the loop turns in runUntil.
        peer = rawConnect(port);
        if (peer < 0 || !runUntil([&] { return lv.accepted != nullptr; }))
            return false;
        a = lv.accepted;
        // The socket now belongs to a. If it stayed in lv, onAcceptKeep would close it when the
        // next peer connects.
        lv.accepted = nullptr;
        return true;
    }
};

}  // namespace

TEST_F(SocketTest, TcpConnectWriteReadOverIpv4Ipv6AndLocalhost)
{
    struct Case {
        const char *listenAddr;
        // A host name takes the path through a look-up before the connect, unlike the two numeric
        // addresses.
        const char *connectAddr;
    } cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"127.0.0.1", "localhost"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.connectAddr);
        Seen lv, cv;
        uv_socket l = createSocket(SOCKET_TYPE_TCP);
        if (socketBind(l, c.listenAddr, 0) != 0) {
            closeSocket(l);
            ASSERT_TRUE(drainLoop());
            continue;  // no IPv6 loopback on this machine
        }
        socketSetData(l, &lv);
        ASSERT_EQ(socketListen(l, 16, onAcceptKeep), 0);
        int port = localPort(socketGetFd(l));

        uv_socket s = createSocket(SOCKET_TYPE_TCP);
        socketSetData(s, &cv);
        ASSERT_EQ(socketConnect(s, c.connectAddr, port, onConnect), 0);
        EXPECT_EQ(cv.connects, 0) << "no callback inside the call";
        // The two ends may report in different turns of the loop, so both are awaited.
        ASSERT_TRUE(runUntil([&] { return cv.connects == 1 && lv.accepted; }));
        EXPECT_GE(cv.lastStatus, 0);

        Seen av;
        // The accepted socket needs its own Seen before reading starts, because onReadKeep writes
        // through the pointer without a null check.
        socketSetData(lv.accepted, &av);
        ASSERT_EQ(socketStartRead(lv.accepted, onReadKeep), 0);
        char msg[] = "hello";
        ASSERT_EQ(socketWrite(s, msg, 5), 0);
        msg[0] = 'J';  // the layer wrote its own copy
        ASSERT_EQ(socketWrite(s, " world", 6), 0);
        // The two writes may arrive in one read or in two; as nothing is consumed, the data
        // reaches 5 + 6 = 11 bytes either way.
        ASSERT_TRUE(runUntil([&] { return av.data.size() == 11; }));
        EXPECT_EQ(av.data, "hello world");
        // The layer puts a NUL behind the unconsumed bytes, so a consumer can treat them as a C
        // string.
        EXPECT_EQ(av.lastBuf[av.lastInbuff], '\0');
        EXPECT_EQ(socketQueuedSize(s), 0u);

        closeSocket(s);
        // Closing the client reaches the other side as a read with a negative nread.
        ASSERT_TRUE(runUntil([&] { return av.eof; }));
        closeSocket(lv.accepted);
        closeSocket(l);
        ASSERT_TRUE(drainLoop());
        // Checked after the close has finished, to show that closing did not report the connect a
        // second time.
        EXPECT_EQ(cv.connects, 1);
    }
}

TEST_F(SocketTest, NullAndWrongKindArguments)
{
    EXPECT_EQ(createSocket(7), nullptr);
    EXPECT_EQ(socketGetData(nullptr), nullptr);
    // Setting data on a null socket has no result to compare; the check is that the call returns.
    socketSetData(nullptr, this);
    EXPECT_EQ(socketGetFd(nullptr), -1);
    EXPECT_EQ(socketQueuedSize(nullptr), 0u);
    EXPECT_EQ(socketAccept2(nullptr), nullptr);
    uv_socket u = createSocket(SOCKET_TYPE_UDP);
    // A datagram socket cannot be connected through this call, and a TCP connect without a
    // callback is refused as well.
    EXPECT_EQ(socketConnect(u, "127.0.0.1", 1, onConnect), -1);
    EXPECT_EQ(socketQueuedSize(u), 0u);
    EXPECT_EQ(socketAccept2(u), nullptr);
    uv_socket t = createSocket(SOCKET_TYPE_TCP);
    EXPECT_EQ(socketConnect(t, "127.0.0.1", 1, nullptr), -1);
    EXPECT_EQ(socketStartRecvfrom(t, nullptr), -1);
    closeSocket(u);
    closeSocket(t);
}

TEST_F(SocketTest, CloseTwiceAndNullAreReportedNotFreedTwice)
{
    uv_socket s = createSocket(SOCKET_TYPE_TCP);
    EXPECT_EQ(closeSocket(s), 0);
    // The loop has not turned since the first close, so the socket's memory still exists and the
    // second call can recognise it. The result is 0 again; the log line tells the two calls apart.
    EXPECT_EQ(closeSocket(s), 0);
    EXPECT_EQ(countCapturedLogs("Attempt to close closed socket.\n"), 1);
    EXPECT_EQ(closeSocket(nullptr), 0);
    EXPECT_EQ(countCapturedLogs("Attempt to close NULL socket.\n"), 1);
}

TEST_F(SocketTest, WriteThatFailsAtOnceReturnsMinusOne)
{
    // A TCP socket that never connected has no descriptor: libuv refuses the
    // write synchronously, and the copy must not leak (ASan checks).
    uv_socket s = createSocket(SOCKET_TYPE_TCP);
    EXPECT_EQ(socketWrite(s, "abc", 3), -1);
    uv_socket u = createSocket(SOCKET_TYPE_UDP);
    // Datagram sockets send through writeSocketTo; the stream write refuses them.
    EXPECT_EQ(socketWrite(u, "abc", 3), -1);
    closeSocket(s);
    closeSocket(u);
    // This depends on the loop not having turned since closeSocket, as the socket is still looked
    // at here.
    EXPECT_EQ(socketWrite(s, "abc", 3), -1) << "closing socket";
}

TEST_F(SocketTest, ReceiveBufferMovesUnconsumedBytesToTheFrontAfter64KiB)
{
    Served sv;
    ASSERT_TRUE(sv.start());
    uv_socket a = sv.a;
    int peer = sv.peer;

    // The consumer waits for all of the first 70500 bytes, then takes 70000.
    struct Consumer {
        std::string tail;
        char *buf = nullptr;
        int inbuff = 0;
        size_t total = 0;
    } cons;
    // The callback below expects a Consumer, so the pointer is set before reading starts.
    socketSetData(a, &cons);
    ASSERT_EQ(socketStartRead(a, [](uv_socket s, ssize_t nread, char *buf, ssize_t inbuff) {
        auto *c = static_cast<Consumer *>(socketGetData(s));
        if (nread <= 0)
            return;
        c->total += (size_t)nread;
        c->buf = buf;
        c->inbuff = (int)inbuff;
        c->tail.assign(buf, (size_t)inbuff);
        // The total stops at exactly 70500 because the test sends nothing more until this batch
        // has been seen.
        if (c->total == 70500) {
            // Asking for 70501 of 70500 bytes, or for a negative count, must change nothing; the
            // valid flush of 70000 afterwards leaves 500.
            socketFlushBuffer(s, (int)inbuff + 1);  // more than buffered: nothing
            socketFlushBuffer(s, -5);
            EXPECT_EQ(s->inbuff, 70500);
            socketFlushBuffer(s, 70000);
        }
    }), 0);

    std::string first(70500, 'a');
    for (size_t i = 0; i < first.size(); i++)
        first[i] = (char)('a' + i % 26);
    // The blocking send runs on its own thread, because it may wait for room in the kernel's
    // buffers while this thread has to turn the loop and read.
    std::thread w([&] { ASSERT_EQ(send(peer, first.data(), first.size(), 0), (ssize_t)first.size()); });
    ASSERT_TRUE(runUntil([&] { return cons.total == first.size(); }));
    w.join();
    EXPECT_EQ(cons.tail, first);
    // The flush has only advanced the offset; the remaining 500 bytes still sit behind the
    // consumed ones.
    EXPECT_EQ(a->offset, 70000);
    EXPECT_EQ(a->inbuff, 500);

    ASSERT_EQ(send(peer, "XYZ", 3, 0), 3);
    ASSERT_TRUE(runUntil([&] { return cons.total == first.size() + 3; }));
    // The offset of 70000 is past 64 KiB (65536), so this read first moves the rest to the front
    // and then appends: 500 + 3 = 503.
    EXPECT_EQ(cons.buf, a->buffer) << "the 500 bytes moved to the front";
    EXPECT_EQ(cons.inbuff, 503);
    EXPECT_EQ(cons.tail, first.substr(70000) + "XYZ");
    EXPECT_EQ(cons.buf[503], '\0');

    close(peer);
    closeSocket(a);
    closeSocket(sv.l);
}

TEST_F(SocketTest, FullBufferIsReportedAndStartsAgainEmpty)
{
    Served sv;
    ASSERT_TRUE(sv.start());
    int peer = sv.peer;
    Seen av;  // never consumes
    socketSetData(sv.a, &av);
    ASSERT_EQ(socketStartRead(sv.a, onReadKeep), 0);

    // The x bytes fill the buffer to the last byte and the 100 y bytes come after them, so the
    // contents show which part survived.
    std::string bytes(SOCKET_BUFFER_SIZE + 100, 'x');
    memcpy(&bytes[SOCKET_BUFFER_SIZE], std::string(100, 'y').data(), 100);
    std::thread w([&] { ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size()); });
    // Both conditions are needed: the log line tells that the buffer was full, and the 100 bytes
    // tell that reading went on afterwards.
    ASSERT_TRUE(runUntil([&] { return countCapturedLogs("Socket buffer full error.") == 1 && av.data.size() == 100; }));
    w.join();
    EXPECT_EQ(countCapturedLogs("Socket buffer full error. offset=0,inbuff=131072.\n"), 1);
    // The whole full buffer was dropped, and the bytes that followed start at its front.
    EXPECT_EQ(av.data, std::string(100, 'y'));

    close(peer);
    ASSERT_TRUE(runUntil([&] { return av.eof; }));
    EXPECT_LT(av.lastNread, 0);
    EXPECT_EQ(av.data, std::string(100, 'y')) << "end of stream leaves the buffer alone";
    closeSocket(sv.a);
    closeSocket(sv.l);
}

// A connection holds a receive buffer only while bytes wait in it, sized to
// what its units need: an idle one holds none.
TEST_F(SocketTest, ReceiveBufferGrowsToTheUnitAndGoesBackWhenDrained)
{
    Served sv;
    ASSERT_TRUE(sv.start());
    uv_socket a = sv.a;
    EXPECT_EQ(a->buffer, nullptr) << "nothing is taken at accept";

    // The consumer takes complete units: a 4-byte length, then the bytes.
    struct Units {
        std::vector<std::string> got;
        int largest = 0;
    } units;
    socketSetData(a, &units);
    ASSERT_EQ(socketStartRead(a, [](uv_socket s, ssize_t nread, char *buf, ssize_t inbuff) {
        auto *u = static_cast<Units *>(socketGetData(s));
        if (nread <= 0)
            return;
        // The buffer's size is noted during the read, since a drained buffer is given back and
        // cannot be measured afterwards.
        if (s->bufferSize > u->largest)
            u->largest = s->bufferSize;
        // One read can complete several units, so the loop goes on until less than a whole unit is
        // left.
        while (inbuff >= 4) {
            uint32_t n;
            memcpy(&n, buf, 4);
            // An incomplete unit is left unflushed; the next read delivers it again with more
            // bytes behind it.
            if (inbuff < (ssize_t)(4 + n))
                return;
            // The payload is copied before the flush, because flushed bytes no longer belong to
            // the consumer.
            u->got.emplace_back(buf + 4, n);
            socketFlushBuffer(s, (int)(4 + n));
            // buf and inbuff are this call's own copies and do not follow the flush, so they are
            // moved on by hand.
            buf += 4 + n;
            inbuff -= 4 + n;
        }
    }), 0);

    struct Case {
        uint32_t size;
        // The limit covers the length field too: 20004 bytes fit in 32768, while 100004 need the
        // full buffer. The last case sends a small unit again on the same connection after the
        // large one.
        int most;  // largest buffer the unit may take
    } cases[] = {{10, SOCKET_BUFFER_MIN}, {20000, 32768}, {100000, SOCKET_BUFFER_SIZE}, {10, SOCKET_BUFFER_SIZE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        // Reset per case, or the largest size of an earlier unit would be compared with this
        // case's limit.
        units.largest = 0;
        std::string unit(4 + c.size, 'u');
        // The length is written in the host's byte order, which is also how the callback reads it.
        memcpy(&unit[0], &c.size, 4);
        size_t before = units.got.size();
        std::thread w([&] {
            // In pieces, so the unit is put together over several reads.
            for (size_t at = 0; at < unit.size(); at += 7000)
                ASSERT_GT(send(sv.peer, unit.data() + at, std::min<size_t>(7000, unit.size() - at), 0), 0);
        });
        ASSERT_TRUE(runUntil([&] { return units.got.size() == before + 1; }));
        w.join();
        EXPECT_EQ(units.got.back(), unit.substr(4));
        EXPECT_LE(units.largest, c.most);
        EXPECT_EQ(a->buffer, nullptr) << "drained: the buffer went back";
    }

    // Bytes fed from elsewhere go through the same buffer and callback.
    std::string two;
    for (uint32_t n : {3u, 5u}) {
        two.append(reinterpret_cast<const char *>(&n), 4);
        two.append(n, 'f');
    }
    // The two units take 7 + 9 = 16 bytes and 14 are fed. The first is delivered inside this call,
    // as the loop does not turn before the next check; 7 bytes of the second remain.
    EXPECT_EQ(socketFeed(a, two.data(), (int)two.size() - 2, nullptr), (int)two.size() - 2);
    EXPECT_EQ(units.got.back(), "fff");
    EXPECT_EQ(a->inbuff, 7) << "the partial unit waits";
    // The missing two bytes come over the real connection and must join the fed ones in the same
    // buffer.
    ASSERT_EQ(send(sv.peer, two.data() + two.size() - 2, 2, 0), 2);
    ASSERT_TRUE(runUntil([&] { return units.got.back() == "fffff"; }));
    EXPECT_EQ(a->buffer, nullptr);

    close(sv.peer);
    closeSocket(a);
    closeSocket(sv.l);
}

// Connections that keep coming reach the callback at most SOCKET_ACCEPT_BURST
// per turn of the loop; none is lost or left waiting.
TEST_F(SocketTest, AcceptsComeInBurstsPerTurnOfTheLoop)
{
    struct Count {
        int calls = 0;
        std::vector<uv_socket> conns;
    } cnt;
    uv_socket l = createSocket(SOCKET_TYPE_TCP);
    ASSERT_EQ(socketBind(l, "127.0.0.1", 0), 0);
    socketSetData(l, &cnt);
    // The callback accepts on each call, so calls and conns grow together and a lost connection
    // would leave the count short of 100.
    ASSERT_EQ(socketListen(l, 128, [](uv_socket l, int) {
        auto *c = static_cast<Count *>(socketGetData(l));
        c->calls++;
        c->conns.push_back(socketAccept(l));
    }), 0);
    int port = localPort(socketGetFd(l));
    std::vector<int> peers;
    // The backlog of 128 holds all 100 connections, so they are complete in the kernel before the
    // loop turns once.
    for (int i = 0; i < 100; i++) {
        int fd = rawConnect(port);
        ASSERT_GE(fd, 0);
        peers.push_back(fd);
    }
    // A single turn that does not block makes the limit per turn measurable; runUntil could take
    // many turns.
    uv_run(socketLoop(), UV_RUN_NOWAIT);
    EXPECT_GT(cnt.calls, 0);
    EXPECT_LE(cnt.calls, SOCKET_ACCEPT_BURST) << "one turn of the loop";
    // No new connection arrives here, so the rest must be picked up without a fresh event from a
    // peer.
    ASSERT_TRUE(runUntil([&] { return cnt.calls == 100; }));
    for (uv_socket c : cnt.conns)
        EXPECT_NE(c, nullptr);
    // The listener still serves the next one.
    int late = rawConnect(port);
    ASSERT_TRUE(runUntil([&] { return cnt.calls == 101; }));
    close(late);
    for (int fd : peers)
        close(fd);
    for (uv_socket c : cnt.conns)
        closeSocket(c);
    closeSocket(l);
}

TEST_F(SocketTest, ConnectRefusedAndMissingPipeReportOnce)
{
    int port = 0;
    // Listening briefly and closing again yields a port number on which a connect is refused.
    int fd = rawListen(1, &port);
    close(fd);  // nobody listens on that port any more
    Seen tv, pv;
    uv_socket t = createSocket(SOCKET_TYPE_TCP);
    socketSetData(t, &tv);
    // The call itself succeeds, because the refusal becomes known later and arrives through the
    // callback.
    ASSERT_EQ(socketConnect(t, "127.0.0.1", port, onConnect), 0);
    uv_socket p = createSocket(SOCKET_TYPE_PIPE);
    socketSetData(p, &pv);
    ASSERT_EQ(socketConnect(p, path("missing.sock").c_str(), 0, onConnect), 0);
    ASSERT_TRUE(runUntil([&] { return tv.connects && pv.connects; }));
    // The loop runs on after the first reports, so that a second one would be counted.
    runFor(100);
    EXPECT_EQ(tv.connects, 1);
    EXPECT_LT(tv.lastStatus, 0);
    EXPECT_EQ(pv.connects, 1);
    EXPECT_LT(pv.lastStatus, 0);
    closeSocket(t);
    closeSocket(p);
}

// A listener whose backlog is full drops SYNs, like a camera that is off.
TEST_F(SocketTest, ConnectTimeOutIsReportedOnceAndALateCompletionCallsNothing)
{
    int port = 0;
    // The smallest backlog is used so that a few waiting connections are enough to fill it.
    int lfd = rawListen(0, &port);
    ASSERT_GE(lfd, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 8; i++) {
        // The sockets are non-blocking, so connect returns at once and poll can tell a finished
        // connect from a hanging one.
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        struct sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        connect(f, reinterpret_cast<struct sockaddr *>(&a), sizeof a);
        fillers.push_back(f);
        struct pollfd pf = {f, POLLOUT, 0};
        if (poll(&pf, 1, 300) == 0)
            break;  // this one hangs: the backlog is full
    }

    Seen v;
    uv_socket s = createSocket(SOCKET_TYPE_TCP);
    socketSetData(s, &v);
    ASSERT_EQ(socketSetConnectTimeout(s, 300), 0);
    ASSERT_EQ(socketConnect(s, "127.0.0.1", port, onConnect), 0);
    // The local port is kept to recognise this attempt later, since the fillers come out of the
    // same listener.
    int myPort = localPort(socketGetFd(s));
    ASSERT_TRUE(runUntil([&] { return v.connects == 1; }));
    // The time-out is reported as -1.
    EXPECT_EQ(v.lastStatus, -1);

    // Free the backlog: the retried SYN gets through and the attempt
    // completes late, which must call nothing.
    bool mine = false;
    // The kernel repeats a dropped SYN after waits that grow from about a second, so the deadline
    // is far longer than the 300 ms time-out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mine && std::chrono::steady_clock::now() < deadline) {
        runFor(10);
        if (!readable(lfd, 10))
            continue;
        int c = accept(lfd, nullptr, nullptr);
        struct sockaddr_in peer;
        socklen_t len = sizeof peer;
        getpeername(c, reinterpret_cast<struct sockaddr *>(&peer), &len);
        // Connections of the fillers are accepted and closed too, until the one from the
        // remembered port appears.
        mine = ntohs(peer.sin_port) == myPort;
        close(c);
    }
    EXPECT_TRUE(mine) << "the attempt went on after the time-out";
    runFor(200);
    // The late completion has had 200 ms of loop time and the count still stands at the one
    // time-out report.
    EXPECT_EQ(v.connects, 1);
    closeSocket(s);
    for (int f : fillers)
        close(f);
    close(lfd);
}

TEST_F(SocketTest, ClosingDuringPendingConnectOrLookUpCallsNothing)
{
    Seen lv;
    int port = 0;
    uv_socket l = tcpListener(&lv, &port);
    struct Case {
        const char *addr;
        // A null address in the table stands for the pipe case, which connects to a path where no
        // socket file exists.
        int kind;
    } cases[] = {{"127.0.0.1", SOCKET_TYPE_TCP}, {"localhost", SOCKET_TYPE_TCP}, {"::1", SOCKET_TYPE_TCP},
                 {nullptr, SOCKET_TYPE_PIPE}};
    std::string pipePath = path("none.sock");
    for (auto &c : cases) {
        Seen v;
        uv_socket s = createSocket(c.kind);
        socketSetData(s, &v);
        int r = socketConnect(s, c.addr ? c.addr : pipePath.c_str(), port, onConnect);
        // Only the IPv6 case may fail at once and be skipped; for the others a failed start is an
        // error.
        if (r != 0 && c.addr && strcmp(c.addr, "::1") == 0) {
            closeSocket(s);  // no IPv6 loopback on this machine
            continue;
        }
        ASSERT_EQ(r, 0);
        // The loop has not turned since the connect started, so its result is still outstanding
        // when the socket is closed.
        closeSocket(s);
        runFor(300);
        EXPECT_EQ(v.connects, 0) << (c.addr ? c.addr : "pipe");
    }
    // Closes at different points of a look-up of "localhost": before it
    // starts, while it runs, after it handed over to the connect.
    for (int i = 0; i < 20; i++) {
        Seen v;
        uv_socket s = createSocket(SOCKET_TYPE_TCP);
        socketSetData(s, &v);
        ASSERT_EQ(socketConnect(s, "localhost", port, onConnect), 0);
        // The wait runs through 0, 1, 2 and 3 ms, which moves the close to different stages of the
        // attempt.
        runFor(i % 4);  // a fast look-up and connect may complete before the close
        // The count may be 0 or 1 here depending on speed, so the check compares with it instead
        // of expecting zero.
        int before = v.connects;
        closeSocket(s);
        runFor(5);
        EXPECT_EQ(v.connects, before) << "nothing after the close";
    }
    // A look-up runs on libuv's thread pool and can outlast the socket that asked for it, so
    // outstanding requests are awaited as well as handles.
    ASSERT_TRUE(drainRequests());
    closeSocket(lv.accepted);
    closeSocket(l);
}

TEST_F(SocketTest, ListenerKeepsServingWhenTheCallbackDoesNotAccept)
{
    struct Case {
        int kind;
    } cases[] = {{SOCKET_TYPE_TCP}, {SOCKET_TYPE_PIPE}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // The message count below is per kind, so lines from the TCP pass must not reach the pipe
        // pass.
        clearCapturedLogs();
        struct State {
            int calls = 0;
            uv_socket accepted = nullptr;
        } st;
        uv_socket l = createSocket(c.kind);
        socketSetData(l, &st);
        std::string p = path("listen.sock");
        int port = 0;
        if (c.kind == SOCKET_TYPE_TCP) {
            ASSERT_EQ(socketBind(l, "127.0.0.1", 0), 0);
            // Listening without a callback is refused, and the same socket can still listen
            // properly afterwards.
            ASSERT_EQ(socketListen(l, 16, nullptr), -1);
        }
        // Every other connection is refused by the callback without accepting.
        connect_callback cb = [](uv_socket l, int) {
            auto *st = static_cast<State *>(socketGetData(l));
            // Calls 1, 3 and 5 return without accepting and calls 2, 4 and 6 accept, so each round
            // meets one of both.
            if (st->calls++ % 2 == 0)
                return;
            if (st->accepted)
                closeSocket(st->accepted);
            st->accepted = socketAccept(l);
        };
        if (c.kind == SOCKET_TYPE_TCP) {
            ASSERT_EQ(socketListen(l, 16, cb), 0);
            port = localPort(socketGetFd(l));
        } else {
            ASSERT_EQ(socketListenUnix(l, p.c_str(), 16, cb), 0);
        }
        for (int round = 0; round < 3; round++) {
            int dropped = c.kind == SOCKET_TYPE_TCP ? rawConnect(port) : rawConnectUnix(p);
            ASSERT_GE(dropped, 0);
            // The counts expected in the three rounds are 1, 3 and 5 here, and 2, 4 and 6 after
            // the served peer.
            ASSERT_TRUE(runUntil([&] { return st.calls == 2 * round + 1; }));
            // The refused connection is closed, not left pending.
            char b;
            // A closed connection also counts as readable, so the recv below returns 0 or an error
            // without blocking.
            ASSERT_TRUE(runUntil([&] { return readable(dropped, 0); }));
            EXPECT_LE(recv(dropped, &b, 1, 0), 0);
            close(dropped);

            int served = c.kind == SOCKET_TYPE_TCP ? rawConnect(port) : rawConnectUnix(p);
            ASSERT_TRUE(runUntil([&] { return st.calls == 2 * round + 2; })) << "listener stalled";
            ASSERT_NE(st.accepted, nullptr);
            // Writing through the accepted socket proves that it belongs to the served peer and
            // not to the refused one.
            ASSERT_EQ(socketWrite(st.accepted, "ok", 2), 0);
            char buf[2];
            ASSERT_TRUE(runUntil([&] { return readable(served, 0); }));
            EXPECT_EQ(recv(served, buf, 2, 0), 2);
            close(served);
        }
        EXPECT_EQ(countCapturedLogs("Incoming connection not accepted; closed.\n"), 3);
        closeSocket(st.accepted);
        closeSocket(l);
        // The callback's state ends with this pass, so the sockets have to be gone before the next
        // kind starts.
        ASSERT_TRUE(drainLoop());
    }
}

TEST_F(SocketTest, UnixListenerFileHasMode0660AndReplacesAStaleSocket)
{
    std::string p = path("bus.sock");
    // Without a mask the system would create the socket file with mode 0777, so finding 0660 means
    // that the listener set it itself.
    mode_t old = umask(0);  // the mode must not depend on the umask
    for (int run = 0; run < 2; run++) {  // the second run finds the first one's file
        Seen v;
        uv_socket l = createSocket(SOCKET_TYPE_PIPE);
        socketSetData(l, &v);
        ASSERT_EQ(socketListenUnix(l, p.c_str(), 8, onAcceptKeep), 0);
        struct stat st;
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        int fd = rawConnectUnix(p);
        ASSERT_TRUE(runUntil([&] { return v.accepted != nullptr; }));
        close(fd);
        closeSocket(v.accepted);
        closeSocket(l);
        ASSERT_TRUE(drainLoop());
    }
    // The umask belongs to the whole process and would affect later tests.
    umask(old);

    // Something that is not a socket is not removed.
    std::string f = path("file");
    FILE *fp = fopen(f.c_str(), "w");
    fclose(fp);
    uv_socket l = createSocket(SOCKET_TYPE_PIPE);
    // A regular file on the path makes the listen fail, and the access check after it shows that
    // the file is still there.
    EXPECT_LT(socketListenUnix(l, f.c_str(), 8, onAcceptKeep), 0);
    EXPECT_EQ(access(f.c_str(), F_OK), 0);
    uv_socket t = createSocket(SOCKET_TYPE_TCP);
    EXPECT_EQ(socketListenUnix(t, f.c_str(), 8, onAcceptKeep), -1) << "wrong kind";
    closeSocket(l);
    closeSocket(t);
}

TEST_F(SocketTest, DescriptorPassingWithTextAndWithoutADescriptor)
{
    Seen lv;
    std::string p = path("handover.sock");
    uv_socket l = createSocket(SOCKET_TYPE_PIPE);
    socketSetData(l, &lv);
    ASSERT_EQ(socketListenUnix(l, p.c_str(), 8, onAcceptKeep), 0);

    int tport = 0;
    // A plain TCP listener supplies real connections to hand over: viewer is the client end and
    // the accepted descriptor is the one to pass.
    int tl = rawListen(4, &tport);

    struct Handover {
        std::string text;
        uv_socket passed = nullptr;
        // Tells a hand-over without a usable descriptor from one that has not arrived yet, since
        // passed is null in both.
        bool tried = false;
    };
    read_callback onHandover = [](uv_socket s, ssize_t nread, char *buf, ssize_t inbuff) {
        auto *h = static_cast<Handover *>(socketGetData(s));
        if (nread <= 0)
            return;
        h->text.assign(buf, (size_t)inbuff);
        socketFlushBuffer(s, (int)inbuff);
        // Fetches the descriptor that came with the text; the result is null when there was none
        // or it was not a TCP connection.
        h->passed = socketAccept2(s);
        h->tried = true;
    };

    struct Case {
        const char *name;
        int fdKind;  // 0 none, 1 TCP connection, 2 a Unix socket
        bool expectPassed;
    } cases[] = {{"tcp", 1, true}, {"text only", 0, false}, {"unix socket", 2, false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearCapturedLogs();
        lv.accepted = nullptr;
        // Counted before the sender connects, so returning to this number shows that both the
        // connection and the passed socket are gone.
        int base = handleCount();
        int sender = rawConnectUnix(p);
        ASSERT_TRUE(runUntil([&] { return lv.accepted != nullptr; }));
        Handover h;
        uv_socket conn = lv.accepted;
        socketSetData(conn, &h);
        ASSERT_EQ(socketStartRead2(conn, onHandover), 0);

        int viewer = -1, passedFd = -1, pairEnd = -1;
        if (c.fdKind == 1) {
            viewer = rawConnect(tport);
            passedFd = accept(tl, nullptr, nullptr);
        } else if (c.fdKind == 2) {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            passedFd = sv[0];
            // The other end of the pair stays here, to observe when the passed end is closed.
            pairEnd = sv[1];
        }
        std::string text = std::string("{\"cmd\":\"") + c.name + "\"}";
        ASSERT_TRUE(sendWithFd(sender, text, passedFd));
        if (passedFd >= 0)
            close(passedFd);  // the receiver holds its own copy now
        ASSERT_TRUE(runUntil([&] { return h.tried; }));
        EXPECT_EQ(h.text, text);
        EXPECT_EQ(h.passed != nullptr, c.expectPassed);
        if (h.passed) {
            // The bytes must come out at viewer, which proves that the passed socket is the same
            // connection.
            ASSERT_EQ(socketWrite(h.passed, "RTSP", 4), 0);
            char buf[4];
            ASSERT_TRUE(runUntil([&] { return readable(viewer, 0); }));
            EXPECT_EQ(recv(viewer, buf, 4, 0), 4);
            closeSocket(h.passed);
        }
        if (c.fdKind == 2) {
            // Not a TCP connection: reported, and the receiver's copy closed.
            EXPECT_EQ(countCapturedLogs("not a TCP connection"), 1);
            // End of file appears once the last copy of the other end is closed; the sender's copy
            // is already gone, so this shows that the receiver closed its own.
            ASSERT_TRUE(runUntil([&] { return readable(pairEnd, 0); }));
            char b;
            EXPECT_EQ(recv(pairEnd, &b, 1, 0), 0);
            close(pairEnd);
        }
        if (viewer >= 0)
            close(viewer);
        close(sender);
        closeSocket(conn);
        // The hand-over state ends with this pass, so the connection's handle has to leave the
        // loop first.
        ASSERT_TRUE(runUntil([&] { return handleCount() == base; }));
    }
    close(tl);
    closeSocket(l);
}

TEST_F(SocketTest, CloseAfterWritesDeliversEverythingThenCloses)
{
    Served sv;
    // The listener is started separately from the peer, so that base counts the listener without
    // the accepted connection.
    sv.l = tcpListener(&sv.lv, &sv.port);
    int base = handleCount();
    ASSERT_TRUE(sv.connectPeer());
    uv_socket a = sv.a;
    int peer = sv.peer;
    // More than the kernel takes at once, so most of it is still queued.
    std::string big(8 << 20, 'q');
    ASSERT_EQ(socketWrite(a, big.data(), (int)big.size()), 0);
    runFor(20);
    // Without queued bytes the close would have nothing to wait for, and the test would prove
    // nothing.
    ASSERT_GT(socketQueuedSize(a), 0u);
    // The second argument caps the wait in milliseconds. From here on the socket closes itself:
    // new writes are refused, and the test must not close it again.
    ASSERT_EQ(socketCloseAfterWrites(a, 10000), 0);
    EXPECT_EQ(socketWrite(a, "late", 4), -1);
    size_t got = 0;
    bool eof = false;
    // The peer reads on its own thread, because the queue empties only while this thread turns the
    // loop.
    std::thread r([&] {
        char buf[65536];
        for (;;) {
            ssize_t n = recv(peer, buf, sizeof buf, 0);
            if (n <= 0) {
                // 0 means an orderly end of the stream; an error such as a reset would leave eof
                // false.
                eof = n == 0;
                return;
            }
            got += (size_t)n;
        }
    });
    // The handle count returning to base is the sign that the socket closed without a closeSocket
    // call.
    ASSERT_TRUE(runUntil([&] { return handleCount() == base; }, 10000));
    r.join();
    EXPECT_EQ(got, big.size());
    EXPECT_TRUE(eof);
    close(peer);

    // A peer that reads nothing: closed anyway after the cap.
    ASSERT_TRUE(sv.connectPeer());
    a = sv.a;
    peer = sv.peer;
    ASSERT_EQ(socketWrite(a, big.data(), (int)big.size()), 0);
    runFor(20);
    // Nobody reads this time, so the queue cannot empty and the 200 ms cap has to end the wait.
    ASSERT_EQ(socketCloseAfterWrites(a, 200), 0);
    ASSERT_TRUE(runUntil([&] { return handleCount() == base; }, 3000));
    close(peer);
    closeSocket(sv.l);
}

TEST_F(SocketTest, DatagramsToNetworkOrderPortsAndNoEmptyDeliveries)
{
    struct Dgram {
        std::vector<std::string> got;
        std::vector<bool> hadAddr;
    };
    recvfrom_callback onDgram = [](uv_socket s, ssize_t nread, char *buf, const struct sockaddr *addr, unsigned) {
        auto *d = static_cast<Dgram *>(socketGetData(s));
        // An empty or failed delivery is stored as an empty string, so a spurious callback would
        // raise the count.
        d->got.emplace_back(buf, nread > 0 ? (size_t)nread : 0);
        d->hadAddr.push_back(addr != nullptr);
    };
    Dgram rd;
    uv_socket r = createSocket(SOCKET_TYPE_UDP);
    ASSERT_EQ(socketBind(r, "127.0.0.1", 0), 0);
    socketSetData(r, &rd);
    ASSERT_EQ(socketStartRecvfrom(r, onDgram), 0);
    int port = localPort(socketGetFd(r));

    uv_socket snd = createSocket(SOCKET_TYPE_UDP);
    uint32_t lo = htonl(INADDR_LOOPBACK);
    // Address and port are both passed in network byte order, and the result is the number of
    // bytes sent.
    EXPECT_EQ(writeSocketTo(snd, &lo, htons((uint16_t)port), "one", 3), 3);
    EXPECT_EQ(writeSocketTo(snd, &lo, htons((uint16_t)port), "", 0), 0);
    EXPECT_EQ(writeSocketTo(snd, nullptr, htons((uint16_t)port), "x", 1), -1);
    ASSERT_TRUE(runUntil([&] { return rd.got.size() >= 2; }));
    // The extra time lets a third, unwanted delivery show up before the count is checked.
    runFor(100);
    // libuv's "nothing more to read" between datagrams is not delivered;
    // a real empty datagram is, with its sender.
    ASSERT_EQ(rd.got.size(), 2u);
    EXPECT_EQ(rd.got[0], "one");
    EXPECT_EQ(rd.got[1], "");
    EXPECT_TRUE(rd.hadAddr[0] && rd.hadAddr[1]);

    // A port given in host order goes to the byte-swapped port.
    Dgram sd;
    uv_socket swapped = nullptr;
    uint16_t hostOrder = 0;
    // Looks for a port whose byte-swapped number differs and can also be bound, for example 40000
    // (0x9C40) and 16540 (0x409C). The swapped number may be taken or reserved, hence several
    // tries.
    for (int tries = 0; tries < 20 && !swapped; tries++) {
        uv_socket probe = createSocket(SOCKET_TYPE_UDP);
        socketBind(probe, "127.0.0.1", 0);
        uint16_t p = (uint16_t)localPort(socketGetFd(probe));
        uv_socket cand = createSocket(SOCKET_TYPE_UDP);
        if (p != __builtin_bswap16(p) && socketBind(cand, "127.0.0.1", __builtin_bswap16(p)) == 0 &&
            localPort(socketGetFd(cand)) == __builtin_bswap16(p)) {
            swapped = cand;
            hostOrder = p;
        } else {
            closeSocket(cand);
        }
        closeSocket(probe);
    }
    ASSERT_NE(swapped, nullptr);
    socketSetData(swapped, &sd);
    ASSERT_EQ(socketStartRecvfrom(swapped, onDgram), 0);
    // The port goes in without htons, so on a little-endian host the datagram arrives at the
    // swapped port.
    EXPECT_EQ(writeSocketTo(snd, &lo, hostOrder, "swap", 4), 4);
    ASSERT_TRUE(runUntil([&] { return sd.got.size() == 1; }));
    EXPECT_EQ(sd.got[0], "swap");

    closeSocket(r);
    closeSocket(snd);
    closeSocket(swapped);
}

TEST(SocketMulticast, RangeExcludesLocalControlBlock)
{
    struct Case {
        const char *addr;
        int multicast;
    } cases[] = {
        {"224.0.0.0", 0},     {"224.0.0.251", 0},   {"224.0.0.255", 0}, {"224.0.1.0", 1},
        {"239.238.144.152", 1}, {"239.255.255.250", 1}, {"239.255.255.255", 1}, {"240.0.0.0", 0},
        {"223.255.255.255", 0}, {"127.0.0.1", 0},   {"0.0.0.0", 0},     {"255.255.255.255", 0},
    };
    for (auto &c : cases) {
        in_addr a;
        ASSERT_EQ(inet_pton(AF_INET, c.addr, &a), 1);
        EXPECT_EQ(IsMulticastAddress(a.s_addr), c.multicast) << c.addr;
    }
    // Not a group: nothing is joined, and nothing is sent.
    uv_socket u = createSocket(SOCKET_TYPE_UDP);
    in_addr a;
    inet_pton(AF_INET, "224.0.0.251", &a);
    // An address outside the range is skipped with result 0, while a socket of the wrong kind
    // gives -1 even for a valid group.
    EXPECT_EQ(socketJoinGroup(u, a.s_addr), 0);
    uv_socket t = createSocket(SOCKET_TYPE_TCP);
    inet_pton(AF_INET, "239.1.2.3", &a);
    EXPECT_EQ(socketJoinGroup(t, a.s_addr), -1);
    closeSocket(u);
    closeSocket(t);
    // This test has no fixture to drain the loop, so it finishes the closes itself.
    EXPECT_TRUE(drainLoop());
}

TEST_F(SocketTest, TimersOnceRepeatResetStopAndDeleteFromTheirOwnCallback)
{
    struct T {
        int fired = 0;
    };
    T once, rep;
    uv_timer t1 = newTimer([](uv_timer t, int status) {
        EXPECT_EQ(status, 0);
        static_cast<T *>(timerGetData(t))->fired++;
    }, 10, 0);
    // Setting the pointer after the timer has started is early enough, because callbacks run only
    // when the loop turns.
    timerSetData(t1, &once);
    uv_timer t2 = newTimer([](uv_timer t, int) {
        auto *x = static_cast<T *>(timerGetData(t));
        // The third expiry deletes the repeating timer, so a count above 3 would mean that it
        // fired after its deletion.
        if (++x->fired == 3)
            deleteTimer(t);  // its own timer, from its callback
    }, 5, 5);
    timerSetData(t2, &rep);
    ASSERT_TRUE(runUntil([&] { return once.fired == 1 && rep.fired == 3; }));
    // Fifty milliseconds would fit about ten more periods of the repeating timer, enough to expose
    // one that is still running.
    runFor(50);
    EXPECT_EQ(once.fired, 1);
    EXPECT_EQ(rep.fired, 3);

    // The expired timer is started again with another callback; adding 10 to the earlier 1 gives
    // 11, so the sum tells which callback ran.
    ASSERT_EQ(resetTimer(t1, [](uv_timer t, int) { static_cast<T *>(timerGetData(t))->fired += 10; }, 10, 0), 0);
    ASSERT_TRUE(runUntil([&] { return once.fired == 11; }));
    ASSERT_EQ(resetTimer(t1, [](uv_timer t, int) { static_cast<T *>(timerGetData(t))->fired += 100; }, 30, 0), 0);
    EXPECT_EQ(stopTimer(t1), 0);
    // The wait is well beyond the 30 ms of the stopped timer, which would have raised the count to
    // 111.
    runFor(80);
    EXPECT_EQ(once.fired, 11) << "stopped";

    EXPECT_EQ(resetTimer(nullptr, nullptr, 1, 0), -1);
    EXPECT_EQ(stopTimer(nullptr), -1);
    EXPECT_EQ(deleteTimer(nullptr), 0);
    EXPECT_EQ(timerGetData(nullptr), nullptr);
    timerSetData(nullptr, &once);
    EXPECT_EQ(deleteTimer(t1), 0);
    // The loop has not turned since the delete, so the timer can still be asked; the calls here
    // see it as deleted.
    EXPECT_EQ(timerGetData(t1), nullptr) << "user pointer cleared on delete";
    EXPECT_EQ(resetTimer(t1, nullptr, 1, 0), -1) << "deleted";
}
