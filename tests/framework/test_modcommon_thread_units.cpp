// The thread build's bus client in this process, against a listener of the
// test: registration first on every connection, sends from many threads that
// arrive whole and in order while signals cut into them, a broken link that
// only the receive loop closes, and the wait and sleep rules.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "mod_common_thread.h"
#include "mod_siglock.h"
#include "zur_test_env.h"

namespace {

int64_t monoUs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// Signals that interrupt blocking calls (no SA_RESTART), as a camera
// library's timer might.
class Interrupter {
public:
    explicit Interrupter(int everyUs)
    {
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_handler = [](int) {};
        sigaction(SIGALRM, &sa, &old_);
        struct itimerval it = {{0, everyUs}, {0, everyUs}};
        setitimer(ITIMER_REAL, &it, NULL);
    }
    ~Interrupter()
    {
        struct itimerval it = {{0, 0}, {0, 0}};
        setitimer(ITIMER_REAL, &it, NULL);
        sigaction(SIGALRM, &old_, NULL);
    }

private:
    struct sigaction old_;
};

TEST(ThreadRules, MainWait)
{
    struct {
        int sec, usec;
        int64_t us;
    } cases[] = {
        {0, 0, 500000}, {0, 100000, 500000}, {0, 500000, 500000}, {1, 0, 1500000},
        {0, 700000, 700000}, {2, 600000, 2600000},
    };
    for (auto &c : cases)
        EXPECT_EQ(mod_mainWaitUs(c.sec, c.usec), c.us) << c.sec << " s " << c.usec << " us";
}

TEST(ThreadRules, SleepResumesAfterSignals)
{
    Interrupter alarms(20000);
    int64_t t0 = monoUs();
    zkr_sleep(0, 300000);
    EXPECT_GE(monoUs() - t0, 300000);
}

// The fatal-signal handler's view of a lock: free, held by the interrupted
// thread between writes or inside one, held by another thread.
TEST(SignalLocks, TakenOnlyWhenSafe)
{
    const int lock = MOD_SIGLOCK_DIAG;
    EXPECT_EQ(mod_siglockForSignal(lock), 1) << "free";
    mod_siglockRelease(lock);

    mod_siglockAcquire(lock);
    EXPECT_EQ(mod_siglockForSignal(lock), 1) << "this thread, between two writes";
    mod_siglockWriting(lock, 1);
    EXPECT_EQ(mod_siglockForSignal(lock), 0) << "this thread, inside a write";
    mod_siglockWriting(lock, 0);
    mod_siglockRelease(lock);

    std::atomic<int> stage{0};
    std::thread holder([&stage, lock] {
        mod_siglockAcquire(lock);
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
        mod_siglockRelease(lock);
    });
    while (stage != 1)
        std::this_thread::yield();
    int64_t t0 = monoUs();
    EXPECT_EQ(mod_siglockForSignal(lock), 0) << "another thread";
    EXPECT_GE(monoUs() - t0, 40000) << "tried for a while";
    stage = 2;
    holder.join();
}

// A bus daemon of the test: accepts one connection at a time.
class ThreadBus : public testing::Test {
protected:
    void SetUp() override
    {
        memset(&gModConf, 0, sizeof(gModConf));
        gModConf.moduleName = "NVC";
        gModConf.moduleID = MODULE_NVC;
        gModConf.vorxSockFd = -1;
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un a;
        memset(&a, 0, sizeof(a));
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof(a.sun_path), "%s", env_.path(SIMPLE_BUS_SOCKPATH).c_str());
        ASSERT_EQ(bind(listener_, (struct sockaddr *)&a, sizeof(a)), 0);
        ASSERT_EQ(listen(listener_, 8), 0);
        clearCapturedLogs();
    }
    void TearDown() override
    {
        common_vorxClose();
        if (peer_ >= 0)
            close(peer_);
        close(listener_);
    }
    void accept1()
    {
        if (peer_ >= 0)
            close(peer_);
        peer_ = accept(listener_, NULL, NULL);
        ASSERT_GE(peer_, 0);
    }
    bool readAll(void *p, size_t n)
    {
        char *b = (char *)p;
        while (n > 0) {
            ssize_t r = read(peer_, b, n);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            b += r;
            n -= (size_t)r;
        }
        return true;
    }
    // The next frame from the module, checksum checked.
    bool next(SIMPLE_BUS_MESSAGE_T *h, std::string *payload)
    {
        if (!readAll(h, sizeof(*h)) || vorxCheckMsg(h) || h->dataLen < 0 || h->dataLen > VORX_MAX_DATA_LEN)
            return false;
        payload->resize((size_t)h->dataLen);
        return h->dataLen == 0 || readAll(&(*payload)[0], (size_t)h->dataLen);
    }
    void expectRegistration()
    {
        SIMPLE_BUS_MESSAGE_T h;
        std::string p;
        ASSERT_TRUE(next(&h, &p));
        EXPECT_EQ(h.msgID, VORX_REGISTER);
        EXPECT_EQ(p, "NVC");
        ASSERT_TRUE(next(&h, &p));
        EXPECT_EQ(h.msgID, DIAG_MAIN_PROCESS_RESTART);
        EXPECT_EQ(h.dataLen, (int)sizeof(Process_Restart_Info));
    }

    ZurTestEnv env_;
    int listener_ = -1, peer_ = -1;
};

TEST_F(ThreadBus, SendsWithoutALinkReturnMinusOne)
{
    EXPECT_EQ(common_vorxFd(), -1);
    EXPECT_EQ(common_vorxSendMessage(MODULE_MAIN, 0x10, 0, NULL), -1);
    ASSERT_EQ(common_vorxInitial(), 0);
    accept1();
    expectRegistration();
    EXPECT_EQ(common_vorxSendMessage(MODULE_MAIN, 0x10, 4097, "x"), -1);
    EXPECT_EQ(common_vorxSendMessage(256, 0x10, 0, NULL), -1);
    EXPECT_EQ(common_vorxSendMessage(MODULE_MAIN, 0x1FFFF, 3, "abc"), 23);
    SIMPLE_BUS_MESSAGE_T h;
    std::string p;
    ASSERT_TRUE(next(&h, &p));
    EXPECT_EQ(h.msgID, 0xFFFF);
    EXPECT_EQ(p, "abc");
}

// Eight threads, lengths 0 to 4096, signals arriving all the while: every
// frame whole, each thread's frames in order.
TEST_F(ThreadBus, FramesFromManyThreadsStayWhole)
{
    ASSERT_EQ(common_vorxInitial(), 0);
    accept1();
    // A small buffer makes sends block and come back partial.
    int small = 4096;
    setsockopt(common_vorxFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    const int kThreads = 8, kFrames = 1500;
    std::atomic<int> failed{0};
    std::vector<std::thread> senders;
    {
        Interrupter alarms(2000);
        for (int t = 0; t < kThreads; t++)
            senders.emplace_back([t, &failed] {
                std::vector<unsigned char> buf(VORX_MAX_DATA_LEN);
                for (int seq = 0; seq < kFrames; seq++) {
                    int n = (seq * 977 + t * 131) % (VORX_MAX_DATA_LEN + 1);
                    for (int i = 0; i < n; i++)
                        buf[(size_t)i] = (unsigned char)(t * 37 + seq * 11 + i);
                    if (common_vorxSendMessage(MODULE_MAIN, 0x7E90 + t, n, buf.data()) != VORX_HEADER_LEN + n)
                        failed++;
                }
            });
        expectRegistration();
        int nextSeq[kThreads] = {0};
        for (int got = 0; got < kThreads * kFrames; got++) {
            SIMPLE_BUS_MESSAGE_T h;
            std::string p;
            ASSERT_TRUE(next(&h, &p)) << "frame " << got;
            int t = h.msgID - 0x7E90;
            ASSERT_TRUE(t >= 0 && t < kThreads) << h.msgID;
            int seq = nextSeq[t]++;
            ASSERT_EQ(h.dataLen, (seq * 977 + t * 131) % (VORX_MAX_DATA_LEN + 1)) << "thread " << t << " seq " << seq;
            for (int i = 0; i < h.dataLen; i++)
                ASSERT_EQ((unsigned char)p[(size_t)i], (unsigned char)(t * 37 + seq * 11 + i));
        }
        for (auto &s : senders)
            s.join();
    }
    EXPECT_EQ(failed.load(), 0);
}

// A sender that meets a closed peer only marks the link lost; the descriptor
// stays open until the receive loop closes it, and the next connection
// registers before anything else goes out.
TEST_F(ThreadBus, BrokenLinkClosedOnlyByTheLoop)
{
    ASSERT_EQ(common_vorxInitial(), 0);
    int fd = common_vorxFd();
    accept1();
    expectRegistration();
    close(peer_);
    peer_ = -1;
    int r = 0;
    for (int i = 0; i < 100 && r >= 0; i++)
        r = common_vorxSendMessage(MODULE_MAIN, 0x20, 100, std::string(100, 'p').c_str());
    EXPECT_EQ(r, -1);
    EXPECT_EQ(common_vorxFd(), -1);
    EXPECT_EQ(common_vorxSendMessage(MODULE_MAIN, 0x21, 0, NULL), -1);
    EXPECT_NE(fcntl(fd, F_GETFD), -1) << "still open: only the loop closes it";
    EXPECT_GE(countCapturedLogs("zkr_send"), 1);
    EXPECT_GE(countCapturedLogs("SrcModule: 11 DstModule: 1 message ID: 32 msg.dataLen:100"), 1);
    common_vorxClose();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);

    std::atomic<bool> stop{false};
    std::thread sender([&stop] {
        while (!stop)
            common_vorxSendMessage(MODULE_MAIN, 0x22, 8, "8 bytes!");
    });
    ASSERT_EQ(common_vorxInitial(), 0);
    accept1();
    expectRegistration();
    stop = true;
    sender.join();
}

TEST_F(ThreadBus, NoDaemon)
{
    close(listener_);
    unlink(env_.path(SIMPLE_BUS_SOCKPATH).c_str());
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(common_vorxInitial(), -1);
    EXPECT_EQ(countCapturedLogs("connect error: No such file or directory(2)\n"), 1);
    EXPECT_EQ(common_vorxFd(), -1);
}

}  // namespace
