// The block pool: alignment, zeroing on a dirtied heap, the entry limit,
// reported double and foreign frees.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mm.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {
bool aligned(void *p)
{
    return ((uintptr_t)p % MM_ALIGN) == 0;
}
bool allZero(const void *p, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; i++)
        if (b[i])
            return false;
    return true;
}
}  // namespace

// Runs first (definition order): the pool is not started yet.
TEST(BlockPool, RefusesEverythingBeforeStart)
{
    // Both calls print their warning to stdout, so one capture spans them. Passing a stack address
    // shows that the start check comes first: the expected complaint is about the marker, not
    // about an unknown pointer.
    CaptureStdout();
    EXPECT_EQ(zkr_malloc(16), nullptr);
    int x;
    zkr_free(&x);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("[zkr_malloc] WARNING : mm's marker is wrong\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[zkr_free] WARNING : mm's marker is wrong\n"), std::string::npos) << out;
}

TEST(BlockPool, StartPrintsTheTableSize)
{
    CaptureStdout();
    // This has to be the first start in the process, because the check below compares the whole
    // output with the start line. Later tests call mm_init again, so each has a started pool even
    // when run alone, and they share the one table.
    ASSERT_EQ(mm_init("FDPL"), 0);
    EXPECT_EQ(GetCapturedStdout(), "[FDPL][mm_init] MM_MAX_ENTRY = 10000\n");
    EXPECT_EQ(mm_init("FDPL"), 0);  // a second start keeps the table
    EXPECT_EQ(mm_find_empty(), 0);
}

TEST(BlockPool, BlocksAreAlignedAndZeroedOnADirtiedHeap)
{
    ASSERT_EQ(mm_init("FDPL"), 0);
    // 511, 512 and 513 lie on either side of a 512-byte boundary; 1 << 20 is 1 MiB.
    for (int n : {1, 7, 511, 512, 513, 4096, 100000, 1 << 20}) {
        SCOPED_TRACE(n);
        // Leave dirty memory behind in the heap, then take blocks of that size.
        void *dirty = malloc((size_t)n + MM_ALIGN);
        memset(dirty, 0xA5, (size_t)n + MM_ALIGN);
        free(dirty);
        // The second round can be handed the memory that the first one filled with 0x5A, so
        // zeroing is also tried on the pool's own leftovers.
        for (int round = 0; round < 2; round++) {
            unsigned char *p = static_cast<unsigned char *>(zkr_malloc(n));
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(aligned(p));
            MM_ENTRY_T *e = mm_find_addr512(p);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->size, n);
            // p lies 1 to MM_ALIGN bytes past the raw pointer. A raw address already on a boundary
            // moves up a whole MM_ALIGN, and one a single byte below it moves by 1, so p never
            // equals raw.
            uintptr_t in = (uintptr_t)p - (uintptr_t)e->raw;
            EXPECT_GE(in, 1u);
            EXPECT_LE(in, (uintptr_t)MM_ALIGN);
            EXPECT_TRUE(allZero(p, (size_t)n));
            memset(p, 0x5A, (size_t)n);  // dirty it for the next round
            zkr_free(p);
        }
    }
}

TEST(BlockPool, SizesThatAreNotPositiveIntsGiveNull)
{
    ASSERT_EQ(mm_init("FDPL"), 0);
    struct Case {
        // The last three products overflow a 32-bit int: 65536 x 65536 is 2^32 and would wrap to
        // 0, 0x7fffffff x 2 would wrap to -2, and 3 x 0x40000000 is 3221225472, which would turn
        // negative.
        int count, size;
    } cases[] = {{0, 1}, {1, 0}, {-1, 8}, {8, -1}, {65536, 65536}, {0x7fffffff, 2}, {3, 0x40000000}};
    CaptureStdout();
    EXPECT_EQ(zkr_malloc(0), nullptr);
    EXPECT_EQ(zkr_malloc(-5), nullptr);
    for (auto &c : cases)
        EXPECT_EQ(zkr_calloc(c.count, c.size), nullptr) << c.count << " x " << c.size;
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(mm_find_empty(), 0) << "no entry used";
    void *p = zkr_calloc(3, 5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(mm_find_addr512(p)->size, 15);
    zkr_free(p);
}

TEST(BlockPool, The10001stBlockIsRefusedUntilOneIsFreed)
{
    ASSERT_EQ(mm_init("FDPL"), 0);
    std::vector<void *> blocks;
    // Filling every entry needs an empty table, so the earlier tests must have freed all their
    // blocks.
    for (int i = 0; i < MM_MAX_ENTRY; i++) {
        void *p = zkr_malloc(8);
        ASSERT_NE(p, nullptr) << i;
        blocks.push_back(p);
    }
    CaptureStdout();
    EXPECT_EQ(zkr_malloc(8), nullptr);
    EXPECT_EQ(mm_find_empty(), -1);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("[FDPL] [mm_find_empty] WARNING : entry is full\n"), std::string::npos) << out;

    CaptureStdout();
    mm_dump();
    out = GetCapturedStdout();
    EXPECT_NE(out.find("[FDPL] [mm_dump]\n"), std::string::npos);
    // The total counts requested bytes, 10000 x 8, without alignment padding.
    EXPECT_NE(out.find("total_cnt = 10000, total_size = 80000\n"), std::string::npos) << out;

    zkr_free(blocks[1234]);
    // The table was filled from empty, so block i sits in entry i and the freed index comes back.
    EXPECT_EQ(mm_find_empty(), 1234);
    // Refilled so that the loop below does not free a stale pointer.
    blocks[1234] = zkr_malloc(8);
    EXPECT_NE(blocks[1234], nullptr);
    for (void *p : blocks)
        zkr_free(p);
    EXPECT_EQ(mm_find_empty(), 0);
}

TEST(BlockPool, DoubleAndForeignFreesAreReportedAndIgnored)
{
    ASSERT_EQ(mm_init("FDPL"), 0);
    char *a = static_cast<char *>(zkr_malloc(1000));
    char *b = static_cast<char *>(zkr_malloc(1000));
    ASSERT_TRUE(a && b);
    int onStack;
    void *heap = malloc(16);
    struct Case {
        const char *what;
        void *p;
    } cases[] = {{"inside a block", a + 1}, {"inside a block, last byte", a + 999}, {"stack", &onStack},
                 {"heap", heap}};
    for (auto &c : cases) {
        // A fresh capture per case keeps one case's warning from satisfying the next.
        CaptureStdout();
        zkr_free(c.p);
        std::string out = GetCapturedStdout();
        EXPECT_NE(out.find("[FDPL] [mm_find_addr512] WARNING : entry not find, for ptr("), std::string::npos)
            << c.what << ": " << out;
    }
    // The refused free must have left this memory to malloc, or this would release it twice.
    free(heap);
    zkr_free(a);
    CaptureStdout();
    zkr_free(a);  // the second free of the same block
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("entry not find"), std::string::npos);
    // b was not disturbed by any of it.
    memset(b, 1, 1000);
    EXPECT_NE(mm_find_addr512(b), nullptr);
    zkr_free(b);
    zkr_free(nullptr);  // ignored without a word
    CaptureStdout();
    mm_dump();
    out = GetCapturedStdout();
    EXPECT_NE(out.find("total_cnt = 0, total_size = 0\n"), std::string::npos) << out;
}
