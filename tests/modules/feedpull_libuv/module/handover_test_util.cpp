#include "handover_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <tuple>

#include "device_info.h"
#include "feedpull_shm.h"
#include "log_capture.h"
#include "mod_common.h"
#include "lumbra_main.h"
#include "mod_so_feedpull.h"
#include "socket_test_util.h"
#include "travik_main.h"
#include "zur_clock.h"
#include "zur_path.h"

std::vector<SentMsg> HandoverTest::sent;
int64_t HandoverTest::clockUs = 0;

namespace {

int64_t handClock(int)
{
    return HandoverTest::clockUs;
}

void observe(int, int msgID, int len, const char *data)
{
    HandoverTest::sent.push_back({msgID, std::string(data ? data : "", data ? (size_t)len : 0)});
}

}  // namespace

void HandoverTest::SetUp()
{
    env.reset(new ZurTestEnv());
    memset(&gModConf, 0, sizeof gModConf);
    memset(&gDeviceInfo, 0, sizeof gDeviceInfo);
    gDeviceInfo.num_stream = 2;
    ring.assign(8 << 20, '\0');
    feedpull_shm_setArea(ring.data(), (int32_t)ring.size());
    sent.clear();
    setNow(1700000000);
    zur_clock_set_source(handClock);
    feedpull_setSendObserver(observe);
    clearCapturedLogs();
}

void HandoverTest::TearDown()
{
    if (capturing)
        endOutput();
    testing::internal::CaptureStdout();
    libtravik_exit();
    liblumbra_exit();
    feedpull_so_reset();
    for (int fd : fds)
        close(fd);
    fds.clear();
    // Every socket and timer the module made is closed by now.
    runUntil([] { return sockt::handleCount() == 0; }, 3000);
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sockt::handleCount(), 0) << "handles outlived the sessions";
    feedpull_setSendObserver(NULL);
    zur_clock_set_source(NULL);
    feedpull_shm_setArea(NULL, 0);
    env.reset();
}

void HandoverTest::setNow(int64_t sec, int msec)
{
    clockUs = sec * 1000000 + (int64_t)msec * 1000;
}

void HandoverTest::advanceMs(int64_t ms)
{
    clockUs += ms * 1000;
}

std::vector<SentMsg> HandoverTest::with(int msgID) const
{
    std::vector<SentMsg> out;
    for (auto &m : sent)
        if (m.msgID == msgID)
            out.push_back(m);
    return out;
}

std::vector<RTSPC_STREAM_DATA> HandoverTest::notices(int msgID) const
{
    std::vector<RTSPC_STREAM_DATA> out;
    for (auto &m : with(msgID)) {
        EXPECT_EQ(m.payload.size(), sizeof(RTSPC_STREAM_DATA));
        RTSPC_STREAM_DATA n;
        memcpy(&n, m.payload.data(), sizeof n);
        out.push_back(n);
    }
    return out;
}

std::vector<RTSP_STREAM_STATUS> HandoverTest::streamStatus() const
{
    std::vector<RTSP_STREAM_STATUS> out;
    for (auto &m : with(FDPL_MAIN_SET_STREAM_STATUS)) {
        EXPECT_EQ(m.payload.size(), sizeof(RTSP_STREAM_STATUS));
        RTSP_STREAM_STATUS s;
        memcpy(&s, m.payload.data(), sizeof s);
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> HandoverTest::texts(int msgID) const
{
    std::vector<std::string> out;
    for (auto &m : with(msgID))
        out.push_back(m.payload);
    return out;
}

std::string HandoverTest::frameOf(const RTSPC_STREAM_DATA &n) const
{
    if (n.dataSize < 4 || (size_t)n.dataOffset + n.dataSize > ring.size())
        return "<outside the ring>";
    uint32_t marker;
    memcpy(&marker, ring.data() + n.dataOffset, 4);
    if (marker != RTSPC_SHM_MARKER)
        return "<no marker>";
    return std::string(ring.data() + n.dataOffset + 4, n.dataSize - 4);
}

bool HandoverTest::runUntil(const std::function<bool()> &pred, int timeout_ms)
{
    return sockt::runUntil(pred, timeout_ms);
}

std::pair<int, int> HandoverTest::tcpPair()
{
    int l = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(l, reinterpret_cast<struct sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(listen(l, 1), 0);
    EXPECT_EQ(getsockname(l, reinterpret_cast<struct sockaddr *>(&a), &len), 0);
    int c = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect(c, reinterpret_cast<struct sockaddr *>(&a), sizeof a), 0);
    int s = accept(l, nullptr, nullptr);
    close(l);
    fds.push_back(c);
    fds.push_back(s);
    return {s, c};
}

bool HandoverTest::handOver(const char *path, const std::string &text, int fd)
{
    int u = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", zur_path(path));
    // The module accepts on the loop, so connect without waiting for it.
    bool ok = connect(u, reinterpret_cast<struct sockaddr *>(&a), sizeof a) == 0 && sockt::sendWithFd(u, text, fd);
    fds.push_back(u);
    // The web server keeps no copy of a passed connection.
    if (fd >= 0) {
        for (auto it = fds.begin(); it != fds.end(); ++it)
            if (*it == fd) {
                fds.erase(it);
                break;
            }
        close(fd);
    }
    return ok;
}

bool HandoverTest::peerSeesEnd(int fd, int timeout_ms, std::string *got)
{
    bool ended = false;
    runUntil(
        [&] {
            struct pollfd p = {fd, POLLIN, 0};
            while (poll(&p, 1, 0) == 1) {
                char buf[4096];
                ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n <= 0) {
                    ended = true;
                    return true;
                }
                if (got)
                    got->append(buf, (size_t)n);
            }
            return false;
        },
        timeout_ms);
    return ended;
}

bool HandoverTest::peerReads(int fd, const std::string &needle, int timeout_ms, std::string *got)
{
    std::string local;
    std::string *text = got ? got : &local;
    return runUntil(
        [&] {
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                text->append(buf, (size_t)n);
            return text->find(needle) != std::string::npos;
        },
        timeout_ms);
}

void HandoverTest::beginOutput()
{
    testing::internal::CaptureStdout();
    capturing = true;
}

std::string HandoverTest::endOutput()
{
    fflush(stdout);
    capturing = false;
    return testing::internal::GetCapturedStdout();
}

std::string handoverText(const std::string &networkID, int channelNum,
                         const std::vector<std::tuple<int, uint32_t, bool>> &channels, const std::string &extra)
{
    std::string t = "{\"NetworkID\":\"" + networkID + "\"";
    if (channelNum >= 0)
        t += ",\"ChannelNum\":" + std::to_string(channelNum);
    t += ",\"ChannelEID\":[";
    for (size_t i = 0; i < channels.size(); i++) {
        if (i)
            t += ",";
        t += "{\"Channel\":" + std::to_string(std::get<0>(channels[i])) +
             ",\"EID\":" + std::to_string(std::get<1>(channels[i])) +
             ",\"Enabled\":" + (std::get<2>(channels[i]) ? "true" : "false") + "}";
    }
    t += "]" + extra + "}";
    return t;
}
