// The recorded-data records read from bytes laid out as the recorder writes them.
#include <gtest/gtest.h>
#include <regex.h>

#include <cstring>

#include "fs_record.h"

namespace {

TEST(FsRecord, FrameInfoFromBytes)
{
    // The fields are little-endian: bytes 4 to 7 give 0x76543210, and e7 03 gives 999. length
    // starts at byte 14, so the struct must carry no padding, and its size must not exceed these
    // 32 bytes.
    const uint8_t raw[32] = {3,    6,    0x00, 0x03, 0x10, 0x32, 0x54, 0x76, 0xe7, 0x03, 0x80, 0x07, 0x38, 0x04, 0x00, 0x01,
                             0x00, 0x00, 0x20, 0x04, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xf4, 0x01, 0,    0,    0,    0};
    FS_FRAME_INFO f;
    memcpy(&f, raw, sizeof(f));
    EXPECT_EQ(f.type, FS_FRAME_TYPE_AUDIO);
    EXPECT_EQ(f.type2, 6);
    EXPECT_EQ(f.sec, 0x76543210u);
    EXPECT_EQ(f.msec, 999);
    EXPECT_EQ(f.width, 1920);
    EXPECT_EQ(f.height, 1080);
    EXPECT_EQ(f.length, 256u);
    EXPECT_EQ(f.offset, 1056u);
    EXPECT_EQ(f.seq, 0x04030201u);
    // The first two reserved bytes, f4 01, hold a second millisecond value, 0x01f4 = 500.
    uint16_t srcMsec;
    memcpy(&srcMsec, f.resv, 2);
    EXPECT_EQ(srcMsec, 500);
    FS_REC_FLAG flag;
    flag.value = f.flag;
    EXPECT_TRUE(flag.bits.v_rec);
    EXPECT_TRUE(flag.bits.a_rec);
    EXPECT_FALSE(flag.bits.m_rec);
    EXPECT_EQ(flag.value & FS_REC_FLAG_SLOT_MASK, FS_REC_FLAG_V_REC | FS_REC_FLAG_A_REC);
}

TEST(FsRecord, FlagBitsInOrder)
{
    // One bit is set in a cleared union at a time, so the value read back shows exactly where the
    // compiler placed it.
    FS_REC_FLAG f;
    f.value = 0;
    f.bits.motion = 1;
    EXPECT_EQ(f.value, FS_REC_FLAG_MOTION);
    f.value = 0;
    f.bits.m_rec = 1;
    EXPECT_EQ(f.value, FS_REC_FLAG_M_REC);
    f.value = 0;
    f.bits.w7_recv4 = 1;
    EXPECT_EQ(f.value, 0x8000);
}

TEST(FsRecord, MonthFolderPattern)
{
    // The anchors make the pattern cover the whole name. It checks the shape, not the month
    // number, so 2016_13 matches.
    regex_t re;
    ASSERT_EQ(regcomp(&re, "^" FS_MONTH_DIR_REGEX "$", REG_EXTENDED | REG_NOSUB), 0);
    struct {
        const char *name;
        bool match;
    } cases[] = {{"2016_12", true}, {"2016_13", true}, {"1999_01", true}, {"2016_1", false}, {"16_12", false},
                 {"3016_12", false}, {"2016-12", false}};
    for (auto &c : cases)
        EXPECT_EQ(regexec(&re, c.name, 0, nullptr, 0) == 0, c.match) << c.name;
    regfree(&re);
    char path[64];
    snprintf(path, sizeof(path), FS_MINUTE_DIR_FMT, 2016u, 3u, 7u, 9, 5);
    EXPECT_STREQ(path, "2016_03/07/09/05");
}

TEST(FsRecord, MinimapLevels)
{
    // The sizes are written as plain numbers, so a change to a record's layout fails here.
    EXPECT_EQ(minimapRecordSize(MINIMAP_LEVEL_MINUTE), 184);
    EXPECT_EQ(minimapRecordSize(MINIMAP_LEVEL_DAY), 112);
    EXPECT_EQ(minimapRecordSize(MINIMAP_LEVEL_MONTH), 128);
    EXPECT_EQ(minimapSlotCount(MINIMAP_LEVEL_HOUR), 60);
    EXPECT_EQ(minimapSlotCount(MINIMAP_LEVEL_MONTH), 31);
}

}  // namespace
