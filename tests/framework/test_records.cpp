// Layout of the records every process shares, and the bus checksum.
#include <gtest/gtest.h>

#include <cstring>

#include "brevantis.h"
#include "data_type/codec_type.h"
#include "module.h"
#include "simple_bus_extern.h"

TEST(Records, BusChecksumExample)
{
    // Source 32, destination 1, message 2, length 41: s = 76, checksum 0x13004C.
    SIMPLE_BUS_MESSAGE_T h{32, 1, 2, 41, 0};
    // The four fields add up to 76, or 0x4C. Shifted left by 14 bits that is 0x130000, and the sum
    // itself fills the low bits.
    EXPECT_EQ(vorxGenerateMsgChksum(&h), 0x13004Cu);
    EXPECT_NE(vorxCheckMsg(&h), 0);
    // The checksum field is not part of its own sum, so storing the value does not change the
    // result.
    h.chksum = 0x13004C;
    EXPECT_EQ(vorxCheckMsg(&h), 0);
    h.chksum ^= 1;
    EXPECT_NE(vorxCheckMsg(&h), 0);
}

TEST(Records, BusChecksumWraps)
{
    SIMPLE_BUS_MESSAGE_T h{-1, 1, 0, 0, 0};  // s wraps to 0
    EXPECT_EQ(vorxGenerateMsgChksum(&h), 0u);
    // 0x40000 is bit 18; shifted by 14 it would be bit 32, which a 32-bit value cannot hold, so
    // only the sum remains.
    SIMPLE_BUS_MESSAGE_T g{0x40000, 0, 0, 0, 0};  // the shifted bits fall off the top
    EXPECT_EQ(vorxGenerateMsgChksum(&g), 0x40000u);
}

TEST(Records, LogRecordLayout)
{
    EXPECT_EQ(LOGS_HEADER_SIZE, 108);
    EXPECT_EQ(sizeof(LOGS_T), 4108u);
    LOGS_T r;
    memset(&r, 0, sizeof(r));
    r.magic = LOGS_MAGIC;
    unsigned char *b = reinterpret_cast<unsigned char *>(&r);
    EXPECT_EQ(memcmp(b, "sgol", 4), 0);  // little-endian "logs"
}

TEST(Records, ModuleNames)
{
    // Rows without a module hold an empty string and not null, so an ID such as 34 can be printed
    // as it is.
    struct { int id; const char *name; } rows[] = {
        {0, "vorx.x86"}, {1, "main"}, {3, "fs"}, {8, "mod_liveserve"},
        {11, "mod_camctl.x86"}, {20, "sys_vigil"}, {32, "mod_feedpull"}, {34, ""}, {63, ""},
    };
    for (auto &r : rows)
        EXPECT_STREQ(moduleNameList[r.id], r.name) << "row " << r.id;
    EXPECT_EQ(sizeof(moduleNameList), 64u * 48u);
}

TEST(Records, FrameTypes)
{
    EXPECT_EQ(FRAME_TYPE_H264I, 6);
    EXPECT_EQ(FRAME_TYPE_H265I, 8);
    EXPECT_EQ(FRAME_TYPE_G711, 16);
    EXPECT_EQ(FRAME_TYPE_L16, 27);
    EXPECT_EQ(FRAME_TYPE_RAWDATA, 32);
}

#include "rtspc_stream_data.h"

TEST(Records, FrameNoticeMarkersSpellTheirNames)
{
    uint32_t m = RTSPC_SHM_MARKER;
    unsigned char b[4];
    memcpy(b, &m, 4);
    EXPECT_EQ(b[0], 0x4D);  // bytes 4D 52 7A 51 in memory
    EXPECT_EQ(b[3], 0x51);
    // An odd size means that the struct has no alignment padding at its end.
    EXPECT_EQ(sizeof(RTSPC_STREAM_DATA), 41u);
}
