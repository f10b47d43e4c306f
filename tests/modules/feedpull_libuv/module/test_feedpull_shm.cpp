// The frame ring: block sizes and placement, the wrap, the frame-sink steps,
// the per-second counters, and the bounded bus send.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device_info.h"
#include "feedpull_shm.h"
#include "zur_clock.h"

namespace {

std::vector<char> g_area;

void useArea(int size)
{
    g_area.assign((size_t)size, '\0');
    feedpull_shm_setArea(g_area.data(), size);
}

int offsetOf(char *p)
{
    return p ? (int)(p - g_area.data()) : -1;
}

TEST(FrameRing, BlockSizes)
{
    struct {
        int size, start, next;
    } cases[] = {{0, 0, 8}, {8, 8, 24}, {16, 24, 48}, {13, 48, 64}, {7, 64, 72}};
    useArea(1024);
    for (auto &k : cases) {
        SCOPED_TRACE(k.size);
        EXPECT_EQ(offsetOf(feedpull_shm_get(k.size)), k.start);
        EXPECT_EQ(gRawDataBufferOffset, k.next);
    }
}

TEST(FrameRing, ExactFitThenWrap)
{
    useArea(64);
    EXPECT_EQ(offsetOf(feedpull_shm_get(39)), 0);   // 40 bytes
    EXPECT_EQ(offsetOf(feedpull_shm_get(20)), 40);  // 24 bytes: fits exactly
    EXPECT_EQ(gRawDataBufferOffset, 64);
    EXPECT_EQ(offsetOf(feedpull_shm_get(0)), 0);    // wraps
    EXPECT_EQ(offsetOf(feedpull_shm_get(60)), 0);   // 64 > 64 - 8: wraps again
    EXPECT_EQ(feedpull_shm_get(64), nullptr);       // 72 > the whole area
    EXPECT_EQ(feedpull_shm_get(-1), nullptr);
    feedpull_shm_setArea(nullptr, 0);
    EXPECT_EQ(feedpull_shm_get(1), nullptr);
}

TEST(FrameRing, AreaFollowsTheCodecArea)
{
    std::vector<UINT8> raw(4096);
    gDeviceInfo.ram.shm.codec_buffer_size = 1024;
    gDeviceInfo.ram.shm.rtspc_buffer_size = 2048;
    feedpull_shm_init(raw.data());
    EXPECT_EQ(gRawDataBuffer, reinterpret_cast<char *>(raw.data()) + 1024);
    EXPECT_EQ(gRawDataBufferSize, 2048);
    EXPECT_EQ(gRawDataBufferOffset, 0);
    memset(&gDeviceInfo.ram.shm, 0, sizeof gDeviceInfo.ram.shm);
}

TEST(FrameRing, FrameWriteMarkerAndNoticeFields)
{
    useArea(256);
    feedpull_shm_get(3);  // the next block starts at 8
    RTSPC_STREAM_DATA n;
    memset(&n, 0, sizeof n);
    ASSERT_EQ(feedpull_frame_write("hello", 5, &n), 0);
    EXPECT_EQ(n.dataSize, 9u);
    EXPECT_EQ(n.dataOffset, 8u);
    const unsigned char marker[4] = {0x4D, 0x52, 0x7A, 0x51};
    EXPECT_EQ(memcmp(g_area.data() + 8, marker, 4), 0);
    EXPECT_EQ(memcmp(g_area.data() + 12, "hello", 5), 0);
    int before = gRawDataBufferOffset;
    EXPECT_EQ(feedpull_frame_write(nullptr, 5, &n), -1);
    EXPECT_EQ(feedpull_frame_write("x", 300, &n), -1);  // no block that large
    EXPECT_EQ(gRawDataBufferOffset, before);
}

int64_t g_wall;
int64_t fake(int which)
{
    return which == ZUR_CLOCK_WALL ? g_wall : 0;
}

TEST(FrameRing, TimeDefaults)
{
    g_wall = 1700000005LL * 1000000 + 678900;
    zur_clock_set_source(fake);
    RTSPC_STREAM_DATA n;
    memset(&n, 0, sizeof n);
    feedpull_notice_defaultTimes(&n);
    EXPECT_EQ(n.sec, 1700000005u);
    EXPECT_EQ(n.msec, 678);
    EXPECT_EQ(n.src_sec, 1700000005u);
    EXPECT_EQ(n.src_msec, 678);
    n.sec = 10;
    n.msec = 0;
    n.src_sec = 0;
    n.src_msec = 5;
    feedpull_notice_defaultTimes(&n);
    EXPECT_EQ(n.sec, 10u);
    EXPECT_EQ(n.src_msec, 5);
    zur_clock_set_source(nullptr);
}

TEST(FrameRing, CountersPerSecond)
{
    int total = 0, times = 0, above = 0, rate = 0, bitrate = 0;
    FEEDPULL_STAT_T st = {&total, &times, &above, &rate, &bitrate};
    feedpull_stat_count(&st, 1024, 100);
    feedpull_stat_count(&st, 1024, 100);
    EXPECT_EQ(above, 100);
    EXPECT_EQ(rate, 0);
    feedpull_stat_count(&st, 1024, 101);  // counted into the second it closes
    EXPECT_EQ(rate, 3);
    EXPECT_EQ(bitrate, 24);
    EXPECT_EQ(times, 0);
    EXPECT_EQ(above, 101);
    feedpull_stat_rollover(&st, 101);
    EXPECT_EQ(rate, 3);
    feedpull_stat_rollover(&st, 102);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(bitrate, 0);
    int aTotal = 0, aTimes = 0, aAbove = 0;
    FEEDPULL_STAT_T audio = {&aTotal, &aTimes, &aAbove, nullptr, &bitrate};
    feedpull_stat_count(&audio, 2048, 103);
    feedpull_stat_rollover(&audio, 104);
    EXPECT_EQ(bitrate, 16);
}

int g_seen;
void observer(int, int, int, const char *)
{
    g_seen++;
}

TEST(FrameRing, BusSendIsBounded)
{
    feedpull_setSendObserver(observer);
    std::vector<char> big(4096);
    testing::internal::CaptureStdout();
    EXPECT_EQ(feedpull_vorxSendMessage(1, 2, 4096, big.data()), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("msgID = 2 data too large dataLen = 4096"),
              std::string::npos);
    EXPECT_EQ(g_seen, 0);
    // Not connected to a bus here: the framework drops it and says 0.
    EXPECT_EQ(feedpull_vorxSendMessage(1, 2, 41, big.data()), 0);
    EXPECT_EQ(g_seen, 1);
    feedpull_setSendObserver(nullptr);
}

}  // namespace
