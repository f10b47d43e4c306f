// The mobile recorders' playback stream in-process: the sync search, video
// frames in pieces, the timestamp texts, the audio time step, GPS and
// g-sensor texts, protocol errors, and input that must not overrun.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data_type/codec_type.h"
#include "handover_test_util.h"
#include "jsmn_func.h"
#include "travik_build.h"
#include "travik_playback_media.h"

using namespace travik_build;

namespace {

// Every stream number expected below is built from this ID as session * 256 + channel, so channel
// 3 of session 7 is 7 * 256 + 3 = 1795.
const int kSession = 7;

// Drives the playback parser directly on one session structure, with no socket or event loop.
// Tests that need a parser starting from nothing call free(s) and then SetUp() again in mid-test;
// pending is not touched by that, so bytes left over from an earlier feed remain.
class TravikPlaybackTest : public HandoverTest {
protected:
    void SetUp() override
    {
        HandoverTest::SetUp();
        // Zeroed memory gives the session no video time, no partial frame and zero counters. It
        // comes from calloc, so TearDown and the mid-test restarts must release it with free.
        s = static_cast<LIBTRAVIK_INFO_STRU *>(calloc(1, sizeof(LIBTRAVIK_INFO_STRU)));
        s->sessionID = kSession;
        // The quotes in the ID are deliberate: they have to come out escaped in the GPS and
        // g-sensor texts, or those texts would not be valid JSON.
        snprintf(s->networkID, sizeof s->networkID, "car \"7\"");
        // The parser begins by searching for a video header, so anything fed before the first one
        // is skipped and not parsed as packets.
        s->parsingState = THREAD_RECV_STEP_SYNC_HEADER;
    }
    void TearDown() override
    {
        free(s);
        HandoverTest::TearDown();
    }

    // Feeds bytes in reads of `split` bytes (0: at once) as the read callback
    // does; the last parser result (-1 stops at once) and what was printed.
    int feed(const std::string &bytes, size_t split = 0)
    {
        beginOutput();
        int r = 0;
        // An empty input makes step 0, but the loop below is then never entered and the result is
        // 0.
        size_t step = split ? split : bytes.size();
        for (size_t at = 0; at < bytes.size() && r >= 0; at += step) {
            pending += bytes.substr(at, step);
            size_t used = 0;
            // A positive result is the number of bytes used up and the parser is called again on
            // what follows. 0 means it needs more bytes, and a negative result also ends the outer
            // loop, leaving the remaining reads unfed.
            while (used < pending.size()) {
                r = travik_playback_process_packet(s, reinterpret_cast<const uint8_t *>(pending.data()) + used,
                                                   (int)(pending.size() - used));
                if (r <= 0)
                    break;
                used += (size_t)r;
            }
            // The unused tail stays in front of the next read, also across calls of feed. After an
            // error this tail starts with the packet that failed.
            pending.erase(0, used);
        }
        out = endOutput();
        return r;
    }

    std::vector<RTSPC_STREAM_DATA> video() const { return notices(FDPL_MAIN_TRAVIKPB_VIDEO); }
    std::vector<RTSPC_STREAM_DATA> audio() const { return notices(FDPL_MAIN_TRAVIKPB_AUDIO); }

    LIBTRAVIK_INFO_STRU *s = nullptr;
    std::string pending, out;
};

// Repeatable test data: 13 is odd, so the values run through all 256 bytes before they repeat, and
// a lost or shifted byte shows up in the comparison. Different seeds tell blocks apart.
std::string bytes(size_t n, int seed)
{
    std::string b(n, '\0');
    for (size_t i = 0; i < n; i++)
        b[i] = (char)((i * 13 + (size_t)seed) & 0xFF);
    return b;
}

int64_t msOf(const RTSPC_STREAM_DATA &n)
{
    // The seconds are widened before the multiplication, so present-day times in seconds do not
    // overflow 32 bits.
    return (int64_t)n.sec * 1000 + n.msec;
}

}  // namespace

TEST_F(TravikPlaybackTest, GarbageBeforeTheFirstHeader)
{
    std::string frame = bytes(500, 1);
    // The garbage is made of 0x80, the flag byte that also opens a video header packet, so the
    // search has to look at more than the first byte to settle on offset 37.
    EXPECT_GE(feed(std::string(37, '\x80') + pbVideo(3, FRAME_TYPE_H264I, 100, 0, frame)), 0);
    EXPECT_NE(out.find("Found header at offset 37"), std::string::npos) << out;
    ASSERT_EQ(video().size(), 1u);
    EXPECT_EQ(frameOf(video()[0]), frame);
    // No header at all: all but the last 9 bytes go, the rest waits.
    free(s);
    SetUp();
    // A packet header has 10 bytes, so the last 9 could be the start of one whose end has not
    // arrived: 100 - 9 = 91 are skipped.
    EXPECT_EQ(feed(std::string(100, 'g')), 0);
    EXPECT_NE(out.find("Heaer not found, skip 91 bytes"), std::string::npos) << out;
    EXPECT_EQ(pending.size(), 9u);
}

TEST_F(TravikPlaybackTest, FrameInPieces)
{
    std::string frame = bytes(3000, 2);
    // 0 feeds everything in one read. The small splits cut through packet headers and the video
    // header as well as the data, and the result must be the same.
    for (size_t split : {0, 1, 5, 333}) {
        SCOPED_TRACE(split);
        sent.clear();
        free(s);
        SetUp();
        // The first frame travels as three pieces of 1000 bytes, the second as a single piece of
        // 2993 bytes.
        feed(pbVideo(3, FRAME_TYPE_H265I, 1234, 560, frame, 3, 704, 576) + pbVideo(3, 9, 1234, 600, frame.substr(7), 1),
             split);
        auto v = video();
        ASSERT_EQ(v.size(), 2u) << out;
        EXPECT_EQ(v[0].magic, TRAVIKPB_STREAM_MSG_MARKER);
        EXPECT_EQ(v[0].ch, (uint32_t)kSession * 256 + 3);
        EXPECT_EQ(v[0].frameType, FRAME_TYPE_H265I);
        EXPECT_EQ(v[0].dual, 0);
        // dataSize is 4 more than the frame's own bytes: 3 * 1000 + 4 = 3004. Audio notices follow
        // the same rule.
        EXPECT_EQ(v[0].dataSize, 3004u) << "the size is the sum of the pieces";
        EXPECT_EQ(frameOf(v[0]), frame);
        EXPECT_EQ((v[0].videoWidth), 704);
        EXPECT_EQ(v[0].framerate, 30);
        EXPECT_EQ(msOf(v[0]), 1234560);
        // The next frame starts at the buffer's start again.
        EXPECT_EQ(frameOf(v[1]), frame.substr(7));
        EXPECT_EQ(s->StreamInfo[3][0].videoTimes, 2);
    }
}

TEST_F(TravikPlaybackTest, OneTimestampTextPerVideoSecond)
{
    // The second is tracked for the whole session, not per channel: the frames at 500.500 and, on
    // channel 1, at 500.900 add no text, and the next one comes with 501.000.
    feed(pbVideo(0, 6, 500, 0, "a") + pbVideo(0, 7, 500, 500, "b") + pbVideo(1, 7, 500, 900, "c") +
         pbVideo(0, 7, 501, 0, "d") + pbVideo(0, 7, 501, 40, "e"));
    EXPECT_EQ(video().size(), 5u);
    EXPECT_EQ(texts(FDPL_MAIN_TRAVIKPB_TIMESTAMP),
              (std::vector<std::string>{"{ \"session\":7, \"datetime\":500 }", "{ \"session\":7, \"datetime\":501 }"}));
    EXPECT_NE(out.find("{ \"session\":7, \"datetime\":501 }"), std::string::npos);
}

TEST_F(TravikPlaybackTest, AudioTimeStep)
{
    std::string block = bytes(160, 3);
    // The stream starts at a video header (of another channel here).
    feed(pbVideo(6, 6, 9, 0, "x") + pbAudio(2, block) + pbVideo(2, 6, 10, 500, "v") + pbAudio(2, block) + pbAudio(2, block) +
         pbVideo(2, 7, 10, 540, "w") + pbAudio(2, bytes(80, 4)) + pbAudio(5, block));
    EXPECT_NE(out.find("Audio before Video, No time to sync."), std::string::npos) << out;
    auto a = audio();
    ASSERT_EQ(a.size(), 5u);
    // Before any video the block keeps the time it had (none yet).
    EXPECT_EQ(msOf(a[0]), 0);
    // Two 162-byte blocks after the video frame at 10.500: 10.500, 10.520.
    EXPECT_EQ(msOf(a[1]), 10500);
    // G.711 carries 8 bytes per millisecond, so a block of 160 bytes lasts 20 ms and the next
    // block is stamped that much later.
    EXPECT_EQ(msOf(a[2]), 10520);
    // A new video frame: the audio counts from it anew.
    EXPECT_EQ(msOf(a[3]), 10540);
    EXPECT_EQ(a[1].ch, (uint32_t)kSession * 256 + 2);
    EXPECT_EQ(a[1].frameType, FRAME_TYPE_G711);
    EXPECT_EQ(a[1].framerate, 0);
    EXPECT_EQ(a[1].dataSize, 164u);
    EXPECT_EQ(frameOf(a[1]), block);
    EXPECT_EQ(a[4].ch, (uint32_t)kSession * 256 + 5);
}

TEST_F(TravikPlaybackTest, AudioBetweenPiecesLeavesTheFrameWhole)
{
    std::string frame = bytes(1000, 5);
    std::string v = pbVideo(0, 6, 20, 0, frame, 2);
    size_t second = 10 + 32 + 10 + 500;  // the second piece's packet header
    // The cut falls between two packets, with 500 bytes of the frame already collected. Audio of
    // the same channel must not land in that partial frame or reset it.
    feed(v.substr(0, second) + pbAudio(0, bytes(160, 6)) + pbMeta(META_TYPE_GS, 0, gsensor(1, 0, 2, 1, 3, 0)) +
         v.substr(second));
    ASSERT_EQ(video().size(), 1u);
    EXPECT_EQ(frameOf(video()[0]), frame);
    EXPECT_EQ(audio().size(), 1u);
}

TEST_F(TravikPlaybackTest, ProtocolErrors)
{
    // Each packet is just outside one limit: audio 2 to 6000 bytes, since channel and codec take
    // the first two, metadata up to 3000, a video piece up to 2097152, and a video header of 32
    // bytes.
    struct {
        const char *name;
        std::string packet;
    } cases[] = {
        {"audio_len 6001", pbHeader(0, 6001, 0, 0)},
        {"audio_len 1", pbHeader(0, 1, 0, 0) + "x"},
        {"meta_len 3001", pbHeader(0, 0, 3001, 0)},
        {"video_len beyond 2 MiB", pbHeader(0, 0, 0, 2097153)},
        {"a video header of 31 bytes", pbHeader(0x80, 0, 0, 31)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        free(s);
        SetUp();
        // The rejected packet of the previous case is still in here and would otherwise come
        // before this case's bytes.
        pending.clear();
        // The leading good frame puts the parser in step. Without it the bad header would be taken
        // for garbage by the search and skipped, not reported as an error.
        EXPECT_EQ(feed(pbVideo(0, 6, 1, 0, "ok") + c.packet + pbVideo(0, 6, 2, 0, "never")), -1) << out;
    }
    // The largest lengths and an empty packet are fine.
    free(s);
    SetUp();
    sent.clear();
    // The builders add two bytes in front of the data, so 5998 and 2998 give lengths of exactly
    // 6000 and 3000.
    EXPECT_GE(feed(pbVideo(0, 6, 1, 0, "v") + pbHeader(0, 0, 0, 0) + pbAudio(0, bytes(5998, 1)) +
                   pbMeta(0x08, 0, bytes(2998, 2))),
              0);
    EXPECT_EQ(audio().size(), 1u);
}

TEST_F(TravikPlaybackTest, GpsAndGSensorTexts)
{
    // Only three texts result. The second GPS record falls in the same video second, 777, and is
    // held back, while the g-sensor record of that second still gets its text. The short GPS
    // record and the motion record give none.
    feed(pbVideo(1, 6, 777, 0, "v") + pbMeta(META_TYPE_GPS, 1, gps(10)) + pbMeta(META_TYPE_GPS, 1, gps(20)) +
         pbMeta(META_TYPE_GS, 1, gsensor(1, 0, 2, 1, 3, 0)) + pbVideo(1, 7, 778, 0, "w") +
         pbMeta(META_TYPE_GPS, 1, gps(30)) + pbMeta(META_TYPE_GPS, 1, gps(40).substr(0, 20)) +
         pbMeta(META_TYPE_MOTION, 1, std::string(1, '\x14') + std::string(1, '\x0a') + std::string(66, '\0')));
    auto t = texts(FDPL_MAIN_TRAVIKPB_META);
    ASSERT_EQ(t.size(), 3u) << out;
    // The builder stores base + 1 to base + 14 in field order, so base 10 gives 11 to 24 and a
    // swapped or misread field shows at once. The datetime is the second of the latest video
    // frame, not a value from the record.
    EXPECT_EQ(t[0],
              "{\"client\":\"car \\\"7\\\"\",\"session\":\"7\",\"datetime\":\"777\",\"type\":\"gps\",\"date\":11,"
              "\"time\":12,\"lat\":13,\"lon\":14,\"speed\":15,\"course\":16,\"mag\":17,\"mag_ew\":18,\"valid\":19,"
              "\"lat_sn\":20,\"lon_ew\":21,\"mode\":22,\"speed_unit\":23,\"format\":24}");
    EXPECT_EQ(t[1],
              "{\"client\":\"car \\\"7\\\"\",\"session\":\"7\",\"datetime\":\"777\",\"type\":\"gs\",\"gs_x_val\":1,"
              "\"gs_x_dir\":0,\"gs_y_val\":2,\"gs_y_dir\":1,\"gs_z_val\":3,\"gs_z_dir\":0}");
    EXPECT_NE(t[2].find("\"datetime\":\"778\",\"type\":\"gps\",\"date\":31,"), std::string::npos);
    // Each is one valid JSON object whatever the network ID holds.
    for (auto &text : t) {
        // The parser allocates the token array and the test frees it; free accepts the NULL that
        // remains if nothing was allocated.
        jsmntok_t *tok = NULL;
        int n = jsmn_parse_all(text.data(), (int)text.size(), &tok);
        EXPECT_GT(n, 0) << text;
        if (n > 0) {
            // The first token is the outer object, so its end at the text's length rules out stray
            // characters after the closing brace.
            EXPECT_EQ(tok[0].end, (int)text.size());
        }
        free(tok);
    }
    // A record the packet does not hold whole is not read.
    EXPECT_NE(out.find("meta type 2 of 20 bytes too short, ignored"), std::string::npos) << out;
    // The motion record's first two bytes, 0x14 and 0x0a, are read as the grid's width 20 and
    // height 10. It is only printed.
    EXPECT_NE(out.find("ch 1, gd->gridWidth = 20, gd->gridHeight = 10"), std::string::npos) << out;
}

TEST_F(TravikPlaybackTest, NoOverrun)
{
    // Pieces adding up to more than the frame buffer: the frame goes, uncopied.
    std::string piece = bytes(1 << 20, 7);
    // Each piece of 1048576 bytes is within the limit for one packet; only the sum of the three,
    // 3145728, passes the buffer's 2097152.
    std::string big = pbHeader(0x80, 0, 0, 32) + pbVideoHeader(4, 6, 30, 0);
    for (int i = 0; i < 3; i++)
        big += pbHeader(i == 2 ? 0x40 : 0, 0, 0, (uint32_t)piece.size()) + piece;
    // The oversized frame costs only itself: the result must not be negative, and the following
    // frame of the same channel must arrive whole.
    EXPECT_GE(feed(big + pbVideo(4, 7, 30, 40, "after"), 65536), 0);
    EXPECT_NE(out.find("playback frame of ch 4 passes 2097152 bytes, dropped"), std::string::npos) << out;
    ASSERT_EQ(video().size(), 1u);
    EXPECT_EQ(frameOf(video()[0]), "after");
    // Channels beyond 31 index nothing.
    sent.clear();
    // The channel is a single byte on the wire, so 200 can arrive. It is no protocol error: the
    // packets are used up and the session goes on.
    EXPECT_GE(feed(pbVideo(200, 6, 31, 0, "v") + pbAudio(200, bytes(160, 1)) + pbMeta(META_TYPE_GPS, 200, gps(1))),
              0);
    EXPECT_TRUE(video().empty());
    EXPECT_TRUE(audio().empty());
    EXPECT_NE(out.find("playback video ch 200 out of range, frame dropped"), std::string::npos) << out;
    EXPECT_NE(out.find("playback audio ch 200 out of range, block dropped"), std::string::npos) << out;
}
