// The mobile recorders' sessions with the real loop: hand-overs on the live
// and playback sockets, the inputs and stream status they make, a session
// that replaces another, the no-data limit on a hand-driven clock, the
// end of the connection, and what a closing session leaves alone.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "common.h"
#include "comp_travik.h"
#include "data_type/codec_type.h"
#include "feedpull_shm.h"
#include "handover_test_util.h"
#include "mod_so_feedpull.h"
#include "travik_build.h"
#include "travik_main.h"
#include "travik_playback_media.h"

using namespace avl_ref;
using namespace travik_build;

namespace {

// Runs sessions from hand-over to close through the real sockets and loop. The tests play the
// recorder on the other end of a TCP connection and then look at the session lists, the inputs and
// the messages sent. Whatever the module does happens only while runUntil turns the loop.
class TravikSessionTest : public HandoverTest {
protected:
    void SetUp() override
    {
        HandoverTest::SetUp();
        // Captures what the start-up prints, so it appears neither in the test log nor in the
        // output a test checks later.
        beginOutput();
        EXPECT_EQ(libtravik_init(), 0);
        endOutput();
    }

    static int count(LIBTRAVIK_INFO_STRU *head)
    {
        int n = 0;
        for (; head; head = head->next)
            n++;
        return n;
    }

    // Hands a fresh connection over; the recorder's end of it.
    int handOverRecorder(const char *path, const std::string &text)
    {
        auto pair = tcpPair();
        // Live and playback sessions are kept in separate lists, and the path decides which one
        // the new session will show up in.
        LIBTRAVIK_INFO_STRU **head = strcmp(path, TRAVIK_PIPE) == 0 ? &travik_live_client_info_head
                                                                     : &travik_playback_client_info_head;
        // A new session is put at the head of its list, so a changed, non-null head is the sign
        // that the hand-over has been processed. This also works when the session replaces another
        // and the list does not grow.
        LIBTRAVIK_INFO_STRU *before = *head;
        beginOutput();
        EXPECT_TRUE(handOver(path, text, pair.first));
        EXPECT_TRUE(runUntil([&] { return *head && *head != before; })) << "no session";
        // Appended, not assigned, so a test with several hand-overs keeps the output of them all.
        out += endOutput();
        return pair.second;
    }

    // Needs the :: inside, since the member hides the socket call of the same name. A short write
    // fails the test, as the recorder's packets must go out whole.
    void send(int fd, const std::string &bytes) { ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size()); }

    DEVICE_SETTING_T *playbackInput(uint32_t key)
    {
        // The key is session ID * 256 + channel. The result is NULL if that channel was never
        // given an input.
        AVL_NODE *n = avl_find(key, travikplaybackRoot);
        return n ? static_cast<DEVICE_SETTING_T *>(n->data) : NULL;
    }

    std::string out;
};

// Inputs of the playback session at the moment its channels are announced off.
int g_inputsAtZeroStatus = -1;

// Takes the place of the usual send observer, so it must go on filling sent or the notice helpers
// would find nothing. When a status with no enabled channel passes, it counts the inputs still
// linked to a session at that very moment, which cannot be seen afterwards.
void watchZeroStatus(int, int msgID, int len, const char *data)
{
    HandoverTest::sent.push_back({msgID, std::string(data, (size_t)len)});
    if (msgID != FDPL_MAIN_TRAVIKPB_SET_STREAM_STATUS || len != (int)sizeof(TRAVIKPB_STREAM_STATUS))
        return;
    TRAVIKPB_STREAM_STATUS st;
    // Copied into a local structure because the message is a plain byte buffer with no promised
    // alignment.
    memcpy(&st, data, sizeof st);
    int on = 0;
    for (int ch = 0; ch < 32; ch++)
        on += st.enable[ch];
    if (on)
        return;
    // Replaces the initial -1, so a status that never came is told apart from one sent after the
    // inputs were cleared, which would give 0.
    g_inputsAtZeroStatus = 0;
    // The lambda captures nothing, so the count goes through the global variable.
    avl_iterator(travikplaybackRoot, [](AVL_NODE *n) {
        auto *in = static_cast<DEVICE_SETTING_T *>(n->data);
        if (in && in->Stream[0].client_info)
            g_inputsAtZeroStatus++;
    });
}

}  // namespace

TEST_F(TravikSessionTest, LiveHandOverMakesTheChannelsInputs)
{
    // Three cases in one text: a channel that is on, one that is off, and number 40, which lies
    // beyond the 32 channels and must leave no trace.
    int rec = handOverRecorder(TRAVIK_PIPE, handoverText("net-A", 2, {{0, 501, true}, {1, 502, false}, {40, 9, true}}));
    LIBTRAVIK_INFO_STRU *s = travik_live_client_info_head;
    EXPECT_STREQ(s->networkID, "net-A");
    EXPECT_EQ(s->channelNum, 2);
    EXPECT_STREQ(s->ip, "127.0.0.1");
    DEVICE_SETTING_T *in = feedpull_findInput(501);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->type, INPUT_DEVICE_TYPE_TRAVIK);
    EXPECT_EQ(in->enabled, 1);
    EXPECT_EQ(in->channel, 0);
    EXPECT_STREQ(in->networkID, "net-A");
    EXPECT_STREQ(in->Stream[1].connectType, "TRAVIK");
    EXPECT_STREQ(in->Stream[1].url, "travik");
    EXPECT_EQ(in->Stream[0].client_info, s);
    // A channel that is off still gets its input, only disabled.
    EXPECT_EQ(feedpull_findInput(502)->enabled, 0);
    EXPECT_EQ(feedpull_findInput(9), nullptr) << "channel 40 is no channel";
    auto st = streamStatus();
    // One status per channel and stream: two valid channels with two streams each make 4, and
    // channel 40 adds none.
    ASSERT_EQ(st.size(), 4u);
    // Each row holds enable, EID and stream, in the order the messages must come.
    int want[4][3] = {{1, 501, 0}, {1, 501, 1}, {0, 502, 0}, {0, 502, 1}};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(std::make_tuple((int)st[i].enable, (int)st[i].eid, (int)st[i].stream),
                  std::make_tuple(want[i][0], want[i][1], want[i][2]));

    send(rec, chunk(liveVideo(0, 0, FRAME_TYPE_H264I, 5, 0, std::string(1000, 'v'))));
    ASSERT_TRUE(runUntil([&] { return notices(FDPL_MAIN_VIDEO_RECEIVED).size() == 1; }));
    // Live notices carry the EID from the hand-over text, not the recorder's channel number, which
    // is 0 here.
    EXPECT_EQ(notices(FDPL_MAIN_VIDEO_RECEIVED)[0].ch, 501u);
    advanceMs(1000);  // the second of the frame completes
    beginOutput();
    feedpull_so_priConnectStatus();
    std::string table = endOutput();
    EXPECT_NE(table.find("501         TRAVIK        start             1             7             TRAVIK        start"),
              std::string::npos)
        << table;
    // The disabled channel has an input but no row in the printed table.
    EXPECT_EQ(table.find("502 "), std::string::npos);
}

TEST_F(TravikSessionTest, SameNetworkIdReplacesTheSession)
{
    int first = handOverRecorder(TRAVIK_PIPE, handoverText("net-A", 1, {{0, 510, true}}));
    LIBTRAVIK_INFO_STRU *old = travik_live_client_info_head;
    // The second recorder puts its session in front of the first, so the one to be replaced is not
    // at the head of the list when it has to be taken out.
    int other = handOverRecorder(TRAVIK_PIPE, handoverText("net-B", 1, {{0, 511, true}}));
    int second = handOverRecorder(TRAVIK_PIPE, handoverText("net-A", 1, {{0, 510, true}}));
    EXPECT_TRUE(peerSeesEnd(first)) << "the replaced session still holds its connection";
    EXPECT_EQ(count(travik_live_client_info_head), 2);
    // The old pointer is only compared, never followed, since its session has ended by now.
    EXPECT_NE(travik_live_client_info_head, old);
    // Both sessions use EID 510. The end of the old one must neither unlink nor disable the input
    // that the new one has taken over.
    EXPECT_EQ(feedpull_findInput(510)->Stream[0].client_info, travik_live_client_info_head);
    EXPECT_EQ(feedpull_findInput(510)->enabled, 1);
    send(second, chunk(liveAudio(0, 5, 0, std::string(160, 'a'))));
    send(other, chunk(liveAudio(0, 5, 0, std::string(160, 'b'))));
    // Two packets, one from each recorder, are to give four notices, so the untouched session and
    // the new one both still deliver.
    ASSERT_TRUE(runUntil([&] { return notices(FDPL_MAIN_AUDIO_RECEIVED).size() == 4; }));
}

TEST_F(TravikSessionTest, TextWithoutChannelsWalksAll32)
{
    handOverRecorder(TRAVIK_PIPE, "{\"NetworkID\":\"bare\"}");
    auto st = streamStatus();
    // Without a channel list all 32 channels are gone through with two streams each, 64 in all,
    // each off and with EID -1.
    ASSERT_EQ(st.size(), 64u);
    for (auto &x : st) {
        EXPECT_EQ(x.eid, -1);
        EXPECT_EQ(x.enable, 0);
    }
    // An EID of -1 becomes this value as an unsigned key. The 32 channels therefore share one
    // input, each overwriting the one before.
    DEVICE_SETTING_T *in = feedpull_findInput(0xFFFFFFFFu);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->channel, 31) << "the last channel stays";
}

TEST_F(TravikSessionTest, CloseLeavesInputsTakenSinceAlone)
{
    int rec = handOverRecorder(TRAVIK_PIPE, handoverText("net-A", 2, {{0, 601, true}, {1, 602, true}}));
    // MODULE_MAIN configures a camera on the first channel's EID.
    stSET_VIDEO_INPUT cam;
    memset(&cam, 0, sizeof cam);
    cam.bEnabled = 1;
    cam.bAddress[0] = 10;
    cam.bAddress[3] = 9;
    cam.dwEID = 601;
    beginOutput();
    ASSERT_EQ(mod_so_FDPL_Cfg_OnSetVIConfig(&cam, (int)sizeof cam), 0);
    endOutput();
    close(rec);
    // The descriptor is closed by hand above, so it must leave the fixture's list. The erase
    // relies on rec being in there, as erasing the end iterator is undefined.
    fds.erase(std::find(fds.begin(), fds.end(), rec));
    beginOutput();
    ASSERT_TRUE(runUntil([] { return travik_live_client_info_head == NULL; }));
    out = endOutput();
    EXPECT_NE(out.find("travik net-A close by peer."), std::string::npos) << out;
    // The session made this input, but the camera owns it now, so the close has to check whose it
    // is before clearing anything.
    DEVICE_SETTING_T *camera = feedpull_findInput(601);
    EXPECT_EQ(camera->type, INPUT_DEVICE_TYPE_IPCAM);
    EXPECT_EQ(camera->enabled, 1);
    EXPECT_STREQ(camera->ipAddress, "10.0.0.9");
    // This input still belonged to the session: it is disabled, unlinked on both streams and loses
    // its network ID, yet it can still be found under its EID.
    DEVICE_SETTING_T *ch1 = feedpull_findInput(602);
    EXPECT_EQ(ch1->enabled, 0);
    EXPECT_EQ(ch1->Stream[0].client_info, nullptr);
    EXPECT_EQ(ch1->Stream[1].client_info, nullptr);
    EXPECT_STREQ(ch1->networkID, "");
}

TEST_F(TravikSessionTest, SixtySecondsWithoutData)
{
    int rec = handOverRecorder(TRAVIK_PIPE, handoverText("net-A", 1, {{0, 701, true}}));
    // Bytes at 30 s start the limit over.
    advanceMs(30000);
    // The bytes form no packet, yet they count as data: the limit watches what arrives, not what
    // can be parsed.
    send(rec, "junk");
    // The condition never holds, so the loop simply runs until the given limit and has time to
    // read the bytes before the clock moves on.
    runUntil([] { return false; }, 300);
    // Now 89 s after the hand-over but only 59 s after the last bytes, so a limit counted from the
    // start would already have ended the session.
    advanceMs(59000);
    runUntil([] { return false; }, 700);
    ASSERT_NE(travik_live_client_info_head, nullptr) << "ended before 60 s without data";
    // 61 s without data, just past the limit.
    advanceMs(2000);
    beginOutput();
    EXPECT_TRUE(runUntil([] { return travik_live_client_info_head == NULL; }));
    out = endOutput();
    EXPECT_NE(out.find("travik net-A no data timeout."), std::string::npos) << out;
    EXPECT_TRUE(peerSeesEnd(rec));
    EXPECT_EQ(feedpull_findInput(701)->enabled, 0);
}

TEST_F(TravikSessionTest, PlaybackSession)
{
    // The text gives both channels EID 0; playback does not use it and forms its own from session
    // ID and channel. The 4 is the recorder's channel count, of which only 0 and 2 are listed.
    std::string text = handoverText("car-9", 4, {{0, 0, true}, {2, 0, true}}, ",\"SessionID\":12");
    int rec = handOverRecorder(TRAVIK_PLAYBACK_PIPE, text);
    EXPECT_NE(out.find("sessionID = 12, channelNum = 4"), std::string::npos) << out;
    EXPECT_NE(out.find("enable channels = [0 2 ]"), std::string::npos) << out;
    auto st = with(FDPL_MAIN_TRAVIKPB_SET_STREAM_STATUS);
    // Playback announces all channels in one message with an array of flags, where live sessions
    // send one message per channel and stream.
    ASSERT_EQ(st.size(), 1u);
    TRAVIKPB_STREAM_STATUS on;
    memcpy(&on, st[0].payload.data(), sizeof on);
    EXPECT_EQ(on.sessionID, 12);
    EXPECT_EQ(on.channelNum, 4);
    EXPECT_EQ(on.enable[0] + on.enable[1] + on.enable[2], 2);
    EXPECT_EQ(on.enable[2], 1);
    // The shift binds tighter than the |, so the key is 12 * 256 + 2 = 3074, the same number the
    // video notices carry as their channel.
    DEVICE_SETTING_T *in = playbackInput(12u << 8 | 2);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->sessionID, 12);
    EXPECT_EQ(in->dwEID, 12u << 8 | 2);
    EXPECT_EQ(playbackInput(12u << 8 | 1), nullptr);

    send(rec, "noise" + pbVideo(2, FRAME_TYPE_H264I, 900, 0, std::string(700, 'f'), 2));
    ASSERT_TRUE(runUntil([&] { return notices(FDPL_MAIN_TRAVIKPB_VIDEO).size() == 1; }));
    EXPECT_EQ(notices(FDPL_MAIN_TRAVIKPB_VIDEO)[0].ch, 12u * 256 + 2);

    // A protocol error ends the session: its channels are announced off
    // while its inputs still stand, then cleared.
    feedpull_setSendObserver(watchZeroStatus);
    beginOutput();
    // An audio length of 6001 is one above the largest allowed, so the header alone is enough to
    // end the session.
    send(rec, pbHeader(0, 6001, 0, 0));
    EXPECT_TRUE(runUntil([] { return travik_playback_client_info_head == NULL; }));
    out = endOutput();
    EXPECT_NE(out.find("travik_playback_process_packet fail."), std::string::npos) << out;
    EXPECT_NE(out.find("travik playback car-9:12 close by peer."), std::string::npos) << out;
    // Channels 0 and 2 were both still linked when the status went out; 0 would mean they had been
    // cleared first.
    EXPECT_EQ(g_inputsAtZeroStatus, 2);
    EXPECT_TRUE(peerSeesEnd(rec));
    // The pointer from before the close can still be used, because the input is cleared in place
    // and not freed.
    EXPECT_EQ(in->Stream[0].client_info, nullptr);
    EXPECT_EQ(in->sessionID, 0);
    EXPECT_EQ(in->enabled, 0);
}

TEST_F(TravikSessionTest, SameSessionIdReplacesThePlayback)
{
    std::string text = handoverText("car-1", 1, {{0, 0, true}}, ",\"SessionID\":3");
    int first = handOverRecorder(TRAVIK_PLAYBACK_PIPE, text);
    handOverRecorder(TRAVIK_PLAYBACK_PIPE, text);
    EXPECT_TRUE(peerSeesEnd(first));
    EXPECT_EQ(count(travik_playback_client_info_head), 1);
    // The key is 3 * 256 + 0 = 768 for both sessions, so the second takes over the first one's
    // input and must still hold it after the first has closed.
    EXPECT_EQ(playbackInput(3u << 8)->Stream[0].client_info, travik_playback_client_info_head);
    // On, off (the old session), on again.
    EXPECT_EQ(with(FDPL_MAIN_TRAVIKPB_SET_STREAM_STATUS).size(), 3u);
}
