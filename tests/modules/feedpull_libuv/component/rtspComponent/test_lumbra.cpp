// The RTSP bridge in-process with the real loop: hand-overs on the bridge's
// Unix socket with a passed TCP connection, the input and its session, the
// stream status, a second hand-over for the same EID, hand-overs that make
// nothing, a start that fails, and the bridge's settings.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common.h"
#include "comp_lumbra.h"
#include "handover_test_util.h"
#include "lumbra_main.h"
#include "mod_so_feedpull.h"
#include "zur_path.h"

namespace {

const char *kOptions = "OPTIONS rtsp://127.0.0.1:554/h264 RTSP/1.0\r\n";

class LumbraTest : public HandoverTest {
protected:
    void SetUp() override
    {
        HandoverTest::SetUp();
        lumbra_setStarter(NULL);
    }
    void TearDown() override
    {
        lumbra_setStarter(NULL);
        HandoverTest::TearDown();
    }

    void start(const std::string &settings = "")
    {
        if (!settings.empty()) {
            std::ofstream f(zur_path(RTSP_BRIDGE_SETTINGS_FILE));
            f << settings;
        }
        beginOutput();
        ASSERT_EQ(liblumbra_init(), 0);
        out += endOutput();
    }

    // One hand-over of a fresh connection; the source's end of it.
    int handOverSource(const std::string &text)
    {
        auto pair = tcpPair();
        size_t before = sent.size();
        beginOutput();
        EXPECT_TRUE(handOver(RTSP_BRIDGE_PIPE, text, pair.first));
        EXPECT_TRUE(runUntil([&] { return sent.size() > before; })) << "no stream status";
        out += endOutput();
        return pair.second;
    }

    LIBRTSPC_INFO_STRU *session(uint32_t eid)
    {
        DEVICE_SETTING_T *in = feedpull_findInput(eid);
        return in ? static_cast<LIBRTSPC_INFO_STRU *>(in->Stream[0].client_info) : NULL;
    }

    std::string out;
};

int failingStart(LIBRTSPC_INFO_STRU *, const char *, const char *, const char *)
{
    return LIBRTSPC_ERR_PASSWORD_TOO_LONG;
}

}  // namespace

TEST_F(LumbraTest, HandOverStartsTheSessionOnThePassedSocket)
{
    struct {
        const char *name;
        std::string text;
        uint32_t eid;
        int enabled;
    } cases[] = {
        {"one channel", handoverText("net-A", 1, {{0, 300, true}}), 300, 1},
        {"the last object wins", handoverText("net-B", 2, {{0, 301, true}, {1, 302, false}}), 302, 0},
        {"disabled", handoverText("net-C", 1, {{0, 303, false}}), 303, 0},
        {"no ChannelEID", "{\"NetworkID\":\"net-D\"}", 0xFFFFFFFFu, 0},
    };
    start();
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        int source = handOverSource(c.text);
        // The module is the RTSP client of the source, over the passed socket.
        EXPECT_TRUE(peerReads(source, kOptions)) << out;
        DEVICE_SETTING_T *in = feedpull_findInput(c.eid);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(in->type, INPUT_DEVICE_TYPE_MORVATINE);
        EXPECT_EQ(in->enabled, c.enabled);
        EXPECT_STREQ(in->Stream[0].connectType, "LUMBRA");
        EXPECT_STREQ(in->Stream[0].url, "rtsp://127.0.0.1/h264");
        EXPECT_STREQ(in->ipAddress, "127.0.0.1");
        EXPECT_STREQ(in->brand, "Brevantis");
        EXPECT_STREQ(in->model, "Morvatine");
        auto st = streamStatus();
        ASSERT_EQ(st.size(), 1u);
        EXPECT_EQ(st[0].enable, 1) << "announced enabled whatever the text says";
        EXPECT_EQ((uint32_t)st[0].eid, c.eid);
        EXPECT_EQ(st[0].stream, 0);
        CONNECT_INFO info;
        memset(&info, 0, sizeof info);
        lumbra_getStatus(in, 0, &info);
        EXPECT_EQ(info.status, CONNECT_STATUS_CONNECTING);
        EXPECT_STREQ(info.connectType, "LUMBRA");
    }
    EXPECT_EQ(feedpull_findInput(301), nullptr);
    // Bridge inputs show in the console table, main stream only.
    beginOutput();
    feedpull_so_priConnectStatus();
    std::string table = endOutput();
    EXPECT_NE(table.find("300         LUMBRA        connecting        0             0             none"),
              std::string::npos)
        << table;
    EXPECT_EQ(table.find("303 "), std::string::npos) << "a disabled input has no row";
}

TEST_F(LumbraTest, SecondHandOverEndsTheFirstSession)
{
    start();
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        int first = handOverSource(handoverText("net-A", 1, {{0, 310, enabled}}));
        ASSERT_TRUE(peerReads(first, kOptions));
        LIBRTSPC_INFO_STRU *old = session(310);
        ASSERT_NE(old, nullptr);
        int second = handOverSource(handoverText("net-A", 1, {{0, 310, enabled}}));
        EXPECT_TRUE(peerSeesEnd(first)) << "the first source is still connected";
        EXPECT_TRUE(peerReads(second, kOptions));
        EXPECT_NE(out.find("lumbra_stopClient free for eid:310"), std::string::npos) << out;
        EXPECT_EQ(feedpull_findInput(310)->enabled, enabled ? 1 : 0);
        out.clear();
    }
}

TEST_F(LumbraTest, HandOversThatMakeNothing)
{
    start();
    // No descriptor: refused, nothing made.
    beginOutput();
    ASSERT_TRUE(handOver(RTSP_BRIDGE_PIPE, handoverText("net-A", 1, {{0, 320, true}}), -1));
    runUntil([] { return false; }, 300);
    out = endOutput();
    EXPECT_NE(out.find("sockferry fail."), std::string::npos) << out;
    EXPECT_EQ(feedpull_findInput(320), nullptr);
    EXPECT_TRUE(sent.empty());

    // A start that fails: the source sees the end, not a silent connection.
    lumbra_setStarter(failingStart);
    int source = handOverSource(handoverText("net-A", 1, {{0, 321, true}}));
    EXPECT_TRUE(peerSeesEnd(source));
    EXPECT_NE(out.find("lumbra initialize failed: err=-7"), std::string::npos) << out;
    ASSERT_NE(session(321), nullptr);
    EXPECT_EQ(session(321)->status, RTSPC_STATUS_STOP);
    EXPECT_EQ(session(321)->rtspPara.socket_fd, nullptr);
}

TEST_F(LumbraTest, SettingsAreTheSessionsCredentials)
{
    start("# the account of bridged sources\nusername=admin\npassword=pw123456\r\n");
    int source = handOverSource(handoverText("net-A", 1, {{0, 330, true}}));
    ASSERT_TRUE(peerReads(source, kOptions));
    LIBRTSPC_INFO_STRU *c = session(330);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->rtspPara.username, "admin");
    EXPECT_STREQ(c->rtspPara.password, "pw123456");
    EXPECT_NE(out.find("lumbra username:admin"), std::string::npos) << out;
    EXPECT_EQ(out.find("pw123456"), std::string::npos) << "the password is printed";
}

TEST_F(LumbraTest, SettingsFile)
{
    struct {
        const char *text;
        const char *user;
        int rc;
    } cases[] = {
        {"username=u\npassword=p\n", "u", 0},
        {"", "", 0},
        {"username=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0},
        // A value that would be cut, an unknown key, a line without '=': refused.
        {"username=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", "", -1},
        {"user=u\n", "", -1},
        {"username\n", "", -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        {
            std::ofstream f(zur_path(RTSP_BRIDGE_SETTINGS_FILE));
            f << c.text;
        }
        EXPECT_EQ(lumbra_loadSettings(RTSP_BRIDGE_SETTINGS_FILE), c.rc);
        EXPECT_STREQ(lumbra_settingUsername(), c.user);
    }
    // No file: empty settings.
    remove(zur_path(RTSP_BRIDGE_SETTINGS_FILE));
    EXPECT_EQ(lumbra_loadSettings(RTSP_BRIDGE_SETTINGS_FILE), 0);
    EXPECT_STREQ(lumbra_settingUsername(), "");
}
