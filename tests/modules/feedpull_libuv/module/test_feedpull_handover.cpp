// The hand-over text shared by the three hand-over sockets: keys by prefix,
// the "ChannelEID" objects in order, texts that are not JSON objects, and
// texts of any length (no fixed token limit).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "feedpull_handover.h"

namespace {

struct Parsed {
    int rc;
    FEEDPULL_HANDOVER_TEXT t;
    std::vector<std::tuple<int, uint32_t, int>> channels;
};

void collect(void *ctx, const FEEDPULL_HANDOVER_CHANNEL *ch)
{
    static_cast<Parsed *>(ctx)->channels.emplace_back(ch->channel, ch->eid, ch->enabled);
}

Parsed parse(const std::string &text)
{
    Parsed p;
    memset(&p.t, 0, sizeof p.t);
    snprintf(p.t.networkID, sizeof p.t.networkID, "default");
    p.t.channelNum = 32;
    p.t.sessionID = -5;
    p.t.channel = collect;
    p.t.ctx = &p;
    testing::internal::CaptureStdout();
    p.rc = feedpull_handover_parse(text.data(), (int)text.size(), &p.t);
    fflush(stdout);
    testing::internal::GetCapturedStdout();
    return p;
}

typedef std::vector<std::tuple<int, uint32_t, int>> Channels;

}  // namespace

TEST(HandoverText, Keys)
{
    struct {
        const char *text;
        const char *networkID;
        int channelNum, sessionID;
        Channels channels;
    } cases[] = {
        {R"({"NetworkID":"net-A","ChannelNum":1,"ChannelEID":[{"Channel":0,"EID":300,"Enabled":true}]})", "net-A", 1,
         -5, {{0, 300u, 1}}},
        // Keys are recognised by their prefix; a shorter key is not.
        {R"({"NetworkIDx":"n","ChannelNumber":4,"SessionIDs":9,"ChannelEIDs":[{"Channelx":2,"EIDs":7,"Enabledness":true}]})",
         "n", 4, 9, {{2, 7u, 1}}},
        {R"({"ChannelEID":[{"Channel":2,"EID":7,"Enable":true}]})", "default", 32, -5, {{2, 7u, 0}}},
        // An object without "Channel" takes the one before; without "EID" none.
        {R"({"ChannelEID":[{"EID":1},{"Channel":3,"EID":2,"Enabled":"true"},{"Enabled":true},{"Channel":-1}]})",
         "default", 32, -5, {{0, 1u, 0}, {3, 2u, 1}, {3, 0xFFFFFFFFu, 1}, {-1, 0xFFFFFFFFu, 0}}},
        {R"({"ChannelEID":[{"Channel":1,"EID":4294967295,"Enabled":false},{"Channel":1,"EID":"12","Enabled":1}]})",
         "default", 32, -5, {{1, 0xFFFFFFFFu, 0}, {1, 12u, 0}}},
        // Values of other kinds, nested, and elements that are no objects are passed over.
        {R"({"x":{"y":[1,2,{"NetworkID":"inner"}]},"ChannelEID":[5,[{"Channel":9}],{"Channel":6}],"NetworkID":"a\"b"})",
         "a\"b", 32, -5, {{6, 0xFFFFFFFFu, 0}}},
        {R"({"ChannelEID":{"Channel":1},"ChannelNum":"x"})", "default", 32, -5, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse(c.text);
        EXPECT_EQ(p.rc, 0);
        EXPECT_STREQ(p.t.networkID, c.networkID);
        EXPECT_EQ(p.t.channelNum, c.channelNum);
        EXPECT_EQ(p.t.sessionID, c.sessionID);
        EXPECT_EQ(p.t.hasSessionID, c.sessionID != -5);
        EXPECT_EQ(p.channels, c.channels);
    }
}

TEST(HandoverText, NotAnObjectLeavesTheDefaults)
{
    for (const char *text : {"", "[]", "{}", "{\"NetworkID\":", "[{\"NetworkID\":\"x\"}]", "{1:\"x\"}", "NetworkID=x",
                             "\"NetworkID\""}) {
        SCOPED_TRACE(text);
        Parsed p = parse(text);
        EXPECT_EQ(p.rc, -1);
        EXPECT_STREQ(p.t.networkID, "default");
        EXPECT_EQ(p.t.channelNum, 32);
        EXPECT_TRUE(p.channels.empty());
    }
}

TEST(HandoverText, AnyLength)
{
    // Far more than 256 tokens: every object counts, the last one too.
    std::string text = "{\"ChannelEID\":[";
    for (int i = 0; i < 400; i++)
        text += (i ? ",{\"Channel\":" : "{\"Channel\":") + std::to_string(i % 32) + ",\"EID\":" +
                std::to_string(1000 + i) + ",\"Enabled\":true}";
    text += "],\"NetworkID\":\"" + std::string(300, 'n') + "\"}";
    Parsed p = parse(text);
    ASSERT_EQ(p.rc, 0);
    ASSERT_EQ(p.channels.size(), 400u);
    EXPECT_EQ(p.channels.back(), std::make_tuple(399 % 32, 1399u, 1));
    EXPECT_EQ(strlen(p.t.networkID), 255u);
    // Deeply nested values neither overflow the stack nor stop the walk.
    std::string deep = "{\"x\":" + std::string(2000, '[') + std::string(2000, ']') + ",\"NetworkID\":\"deep\"}";
    p = parse(deep);
    EXPECT_EQ(p.rc, 0);
    EXPECT_STREQ(p.t.networkID, "deep");
}
