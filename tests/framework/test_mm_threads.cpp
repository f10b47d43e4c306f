// The block pool used from several threads at once (run under TSan too).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "mm.h"

// Six threads allocate, check, fill and free blocks of mixed sizes at once. Problems are counted
// in an atomic and asserted only after the join, when no thread can still change it.
TEST(BlockPoolThreads, ConcurrentAllocAndFreeKeepBlocksApartAndZeroed)
{
    ASSERT_EQ(mm_init("NVC"), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++) {
        threads.emplace_back([t, &failures] {
            std::vector<unsigned char *> mine;
            for (int i = 0; i < 400; i++) {
                // Sizes run from 1 to 3000: i = 100 in thread 2 gives 1 + 3702 % 3000 = 703.
                int n = 1 + (i * 37 + t) % 3000;
                auto *p = static_cast<unsigned char *>(zkr_malloc(n));
                if (!p || (uintptr_t)p % MM_ALIGN) {
                    failures++;
                    continue;
                }
                for (int k = 0; k < n; k++)
                    if (p[k])
                        failures++;
                // The fill value is 1 to 6, never 0, so a reused block that was not zeroed fails
                // the check above.
                memset(p, t + 1, (size_t)n);
                mine.push_back(p);
                // With every third round freeing one, a thread holds at most 267 blocks, 1602 for
                // all six, well below the table's 10000 entries.
                if (i % 3 == 2) {  // free some early, in a different order
                    zkr_free(mine.front());
                    mine.erase(mine.begin());
                }
            }
            // Nobody else wrote into this thread's blocks.
            for (auto *p : mine) {
                if (p[0] != t + 1)
                    failures++;
                zkr_free(p);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mm_find_empty(), 0) << "every block was given back";
}
