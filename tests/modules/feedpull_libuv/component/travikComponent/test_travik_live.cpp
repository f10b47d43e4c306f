// The mobile recorders' live stream in-process: chunk heads and ends, the
// packets inside the chunks, splits at every byte, bad input that skips
// only its chunk, the sinks, and the mapping of the recorder's clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data_type/codec_type.h"
#include "handover_test_util.h"
#include "travik_build.h"
#include "travik_media.h"

using namespace travik_build;

namespace {

const uint32_t kSrcSec = 1600000000;  // the recorder's clock, far from ours

class TravikLiveTest : public HandoverTest {
protected:
    void SetUp() override
    {
        HandoverTest::SetUp();
        s = static_cast<LIBTRAVIK_INFO_STRU *>(calloc(1, sizeof(LIBTRAVIK_INFO_STRU)));
        for (int ch = 0; ch < MAX_TRAVIK_CHANNEL_NUM; ch++)
            s->dwEID[ch] = 1000 + (uint32_t)ch;
        s->parsingState = THREAD_RECV_STEP_PACKET_HEADER;
    }
    void TearDown() override
    {
        free(s);
        HandoverTest::TearDown();
    }

    // Feeds bytes as reads of `split` bytes (0: all at once) through a
    // buffer like the connection's; returns what was printed.
    std::string feed(const std::string &bytes, size_t split = 0)
    {
        beginOutput();
        size_t step = split ? split : bytes.size();
        for (size_t at = 0; at < bytes.size(); at += step) {
            pending += bytes.substr(at, step);
            int used = travik_live_process_stream(s, reinterpret_cast<const uint8_t *>(pending.data()),
                                                  (int)pending.size());
            EXPECT_GE(used, 0);
            EXPECT_LE((size_t)used, pending.size());
            pending.erase(0, (size_t)used);
        }
        return endOutput();
    }

    std::vector<RTSPC_STREAM_DATA> video() const { return notices(FDPL_MAIN_VIDEO_RECEIVED); }
    std::vector<RTSPC_STREAM_DATA> audio() const { return notices(FDPL_MAIN_AUDIO_RECEIVED); }

    LIBTRAVIK_INFO_STRU *s = nullptr;
    std::string pending;
};

std::string bytes(size_t n, int seed)
{
    std::string out(n, '\0');
    for (size_t i = 0; i < n; i++)
        out[i] = (char)((i * 7 + (size_t)seed) & 0xFF);
    return out;
}

}  // namespace

TEST_F(TravikLiveTest, ChunkHeads)
{
    struct {
        const char *name;
        std::string head;
        uint32_t size;
        size_t left;  // bytes still buffered
        const char *line;
    } cases[] = {
        {"1a", "1a\r\n", 26, 0, ""},
        {"one byte beyond 2 MiB", "200001\r\n", 0, 0, "Chunk size too large (2097153). skip 8 bytes"},
        {"2 MiB", "200000\r\n", 2097152, 0, ""},
        {"not hex", "zz\r\n", 0, 0, "Chunk head not found. skip 4 bytes"},
        {"an extension", "1a;x=1\r\n", 26, 0, ""},
        {"the last chunk", "0\r\n\r\n", 0, 0, "Chunk head not found. skip 2 bytes"},
        {"longer than 16 bytes", "000000000000001a\r\n", 0, 0, "Chunk head not found. skip 18 bytes"},
        {"no CR LF yet", "1a", 0, 2, ""},
        {"no CR LF in 32 bytes", std::string(32, '1'), 0, 0, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        s->chunk_size = 0;
        pending.clear();
        std::string out = feed(c.head);
        EXPECT_EQ(s->chunk_size, c.size);
        EXPECT_EQ(pending.size(), c.left);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

TEST_F(TravikLiveTest, VideoAndAudioPackets)
{
    std::string frame = bytes(1000, 1), block = bytes(160, 2);
    feed(chunk(liveVideo(3, 1, FRAME_TYPE_H264I, kSrcSec, 250, frame, 640, 360)) + chunk(liveAudio(3, kSrcSec, 260, block)));
    auto v = video();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].magic, RTSPC_STREAM_MSG_MARKER);
    EXPECT_EQ(v[0].ch, 1003u);
    EXPECT_EQ(v[0].frameType, FRAME_TYPE_H264I);
    EXPECT_EQ(v[0].dual, 1);
    EXPECT_EQ(v[0].framerate, 30);
    EXPECT_EQ(v[0].videoWidth, 640);
    EXPECT_EQ(v[0].videoHeight, 360);
    EXPECT_EQ(v[0].dataSize, 1004u);
    EXPECT_EQ(v[0].src_sec, 0u);
    EXPECT_EQ(frameOf(v[0]), frame);
    // The first frame of a channel is stamped with the recorder's time.
    EXPECT_EQ(v[0].sec, 1700000000u);
    EXPECT_EQ(v[0].msec, 0);
    // One block, announced for both streams.
    auto a = audio();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].dual, 0);
    EXPECT_EQ(a[1].dual, 1);
    EXPECT_EQ(a[0].dataOffset, a[1].dataOffset);
    EXPECT_EQ(a[0].frameType, FRAME_TYPE_G711);
    EXPECT_EQ(a[0].framerate, 0);
    EXPECT_EQ(a[0].videoWidth, 0);
    EXPECT_EQ(frameOf(a[0]), block);
    // Its time follows the video's offset: 10 ms after the frame.
    EXPECT_EQ(a[0].sec, 1700000000u);
    EXPECT_EQ(a[0].msec, 10);
    EXPECT_EQ(s->StreamInfo[3][1].videoTimes, 1);
    EXPECT_EQ(s->StreamInfo[3][0].audioTimes, 1);
    EXPECT_EQ(s->StreamInfo[3][1].width, 640);
}

TEST_F(TravikLiveTest, SplitsAtEveryByte)
{
    std::string stream;
    for (int i = 0; i < 6; i++) {
        stream += chunk(liveVideo(i % 3, i % 2, i ? FRAME_TYPE_H264P : FRAME_TYPE_H264I, kSrcSec, (uint32_t)(40 * i),
                                  bytes(300 + (size_t)i * 50, i)));
        stream += chunk(liveAudio(i % 3, kSrcSec, (uint32_t)(40 * i + 5), bytes(160, 100 + i)) +
                        liveAudio(i % 3, kSrcSec, (uint32_t)(40 * i + 25), bytes(160, 200 + i)));
    }
    std::string out = feed(stream);
    auto whole = sent;
    ASSERT_EQ(video().size(), 6u) << out;
    ASSERT_EQ(audio().size(), 24u);
    for (size_t split : {1, 2, 7, 23, 100}) {
        SCOPED_TRACE(split);
        sent.clear();
        free(s);
        SetUp();
        feed(stream, split);
        ASSERT_EQ(sent.size(), whole.size());
        for (size_t i = 0; i < sent.size(); i++) {
            EXPECT_EQ(sent[i].msgID, whole[i].msgID);
            EXPECT_EQ(sent[i].payload, whole[i].payload) << "message " << i;
        }
        EXPECT_TRUE(pending.empty());
    }
}

TEST_F(TravikLiveTest, BadInputSkipsItsChunkOnly)
{
    std::string good = liveVideo(0, 0, FRAME_TYPE_H264I, kSrcSec, 0, bytes(100, 9));
    struct {
        const char *name;
        std::string bad;
        const char *line;
    } cases[] = {
        {"wrong magic", liveVideo(0, 0, FRAME_TYPE_H264I, kSrcSec, 0, bytes(100, 1), 320, 240, 0x52A7A753u),
         "invalid magic 52a7a753. Should be 52a7a752. skip 132 bytes"},
        {"media type 3", be(kMagic, 4) + be(3, 1) + be(0, 4) + bytes(20, 1), "Invalid media type 3."},
        {"frame beyond 2 MiB", be(kMagic, 4) + be(1, 1) + be(23, 4) + be(kSrcSec, 4) + be(0, 4) + be(2097153, 4) +
                                   std::string(11, '\0') + bytes(40, 1),
         "frame size exceed 2097152."},
        // A chunk that ends inside a header can never complete it.
        {"ends inside the packet header", be(kMagic, 4) + be(1, 1), "Unknown data skip 5 bytes"},
        {"ends inside the video header", liveVideo(0, 0, 6, kSrcSec, 0, "").substr(0, 20), "Unknown data skip 11 bytes"},
        // A frame cut by its chunk's end is lost; the next chunk is read anew.
        {"frame longer than its chunk", liveVideo(0, 0, 6, kSrcSec, 0, bytes(100, 1)).substr(0, 80), ""},
        {"channel 40", liveVideo(40, 0, 6, kSrcSec, 0, bytes(100, 1)), "travik video ch 40 stream 0 out of range"},
        {"stream 2", liveVideo(1, 2, 6, kSrcSec, 0, bytes(100, 1)), "travik video ch 1 stream 2 out of range"},
        {"audio channel 32", liveAudio(32, kSrcSec, 0, bytes(160, 1)), "travik audio ch 32 out of range"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        std::string out = feed(chunk(c.bad) + chunk(good));
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        auto v = video();
        ASSERT_EQ(v.size(), 1u) << out;
        EXPECT_EQ(frameOf(v[0]), bytes(100, 9));
        EXPECT_TRUE(audio().empty());
        EXPECT_TRUE(pending.empty());
    }
    // Nothing out of range reached the per-channel clock state.
    EXPECT_EQ(s->video_sync_time[1].tv_sec, 0);
    EXPECT_EQ(s->audio_sync_time[0].tv_sec, 0);
}

TEST_F(TravikLiveTest, ChunkEnds)
{
    std::string body = liveAudio(0, kSrcSec, 0, bytes(160, 1));
    std::string head = chunk(body).substr(0, chunk(body).size() - 2);
    struct {
        const char *name;
        std::string tail;
        const char *line;
        size_t left;
    } cases[] = {
        {"CR LF", "\r\n", "", 0},
        {"late CR LF", "xy\r\n", "new line at 2 bytes", 0},
        {"no CR LF", "xyz", "new line not found, skip 3 bytes", 0},
        {"one byte so far", "\r", "", 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        pending.clear();
        s->chunk_size = 0;
        std::string out = feed(head + c.tail);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(pending.size(), c.left);
        EXPECT_EQ(audio().size(), 2u);
    }
}

TEST_F(TravikLiveTest, ClockMapping)
{
    // (clock move in ms, source time in ms after kSrcSec) -> the notice's
    // time in ms after our start; each step one video frame on channel 2.
    struct {
        const char *name;
        int64_t clockMs;
        int64_t srcMs;
        int64_t want;
        const char *line;
    } steps[] = {
        {"first frame: our time", 0, 500, 0, "Set initial video frame diff time(99999999,500) id=2."},
        {"offset kept", 40, 540, 40, ""},
        {"offset kept across our clock", 1000, 3540, 3040, ""},
        {"source ahead 80 s: kept", 0, 83540, 83040, ""},
        {"source back before the sync point: resync", 0, -2000, 1040, "Time offset(4) change too large resync id=2."},
        {"our clock 90 s on: resync", 90000, 0, 91040, "Time offset(88) change too large resync id=2."},
    };
    int64_t clock = 0;
    for (auto &c : steps) {
        SCOPED_TRACE(c.name);
        sent.clear();
        clock += c.clockMs;
        setNow(1700000000 + clock / 1000, (int)(clock % 1000));
        int64_t src = (int64_t)kSrcSec * 1000 + c.srcMs;
        std::string out = feed(chunk(liveVideo(2, 0, 7, (uint32_t)(src / 1000), (uint32_t)(src % 1000), "x")));
        auto v = video();
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ((int64_t)v[0].sec * 1000 + v[0].msec, 1700000000000LL + c.want);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    // Audio: near the video's sync point it takes the video's offset; far
    // from it, its own sync point at our time.
    sent.clear();
    int64_t src = (int64_t)kSrcSec * 1000 + 1500;
    std::string out = feed(chunk(liveAudio(2, (uint32_t)(src / 1000), (uint32_t)(src % 1000), "a")));
    EXPECT_NE(out.find(", same of video."), std::string::npos) << out;
    EXPECT_EQ((int64_t)audio()[0].sec * 1000 + audio()[0].msec, 1700000000000LL + clock + 1500);
    sent.clear();
    out = feed(chunk(liveAudio(5, kSrcSec + 50, 0, "a")));
    EXPECT_NE(out.find("Set initial audio frame diff time("), std::string::npos) << out;
    EXPECT_EQ(out.find("same of video"), std::string::npos);
    EXPECT_EQ((int64_t)audio()[0].sec * 1000 + audio()[0].msec, 1700000000000LL + clock);
}
