// The checks salvage2 puts a rebuilt file through: the sum fed in pieces,
// the prefix copy, and the read-backs, including a page that cannot be read
// (SIGBUS) failing the check instead of the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "checked_file.h"

namespace {

class CheckedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/checked.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        bytes.resize(300000);
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = (uint8_t)(i * 2654435761u >> 13);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string file(const std::string &name, const std::vector<uint8_t> &data) const
    {
        std::string p = dir + "/" + name;
        std::ofstream(p, std::ios::binary).write((const char *)data.data(), (std::streamsize)data.size());
        return p;
    }

    std::string dir;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
};

TEST_F(CheckedFile, SumOfPiecesIsTheSumOfTheWhole)
{
    CHECKED_SUM whole = {};
    checked_sum_update(&whole, bytes.data(), bytes.size());
    for (size_t step : {1, 7, 31, 32, 33, 4096, 100000}) {
        CHECKED_SUM s = {};
        for (size_t off = 0; off < bytes.size(); off += step)
            checked_sum_update(&s, bytes.data() + off, std::min(step, bytes.size() - off));
        EXPECT_EQ(checked_sum_final(s), checked_sum_final(whole)) << step;
    }
    // Two words swapped, one bit flipped, one byte more: all differ.
    std::vector<uint8_t> swapped = bytes, flipped = bytes, longer = bytes;
    std::swap_ranges(swapped.begin() + 64, swapped.begin() + 72, swapped.begin() + 72);
    flipped[123456] ^= 0x10;
    longer.push_back(0);
    for (auto *v : {&swapped, &flipped, &longer}) {
        CHECKED_SUM s = {};
        checked_sum_update(&s, v->data(), v->size());
        EXPECT_NE(checked_sum_final(s), checked_sum_final(whole));
    }
}

TEST_F(CheckedFile, CopyPrefixAndReadBack)
{
    std::string src = file("src", bytes);
    int from = open(src.c_str(), O_RDONLY);
    ASSERT_GE(from, 0);
    std::string dst = dir + "/dst";
    int to = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(to, 0);
    EXPECT_EQ(checked_copy_prefix(from, to, 200001, buf, sizeof(buf)), 0);
    close(to);
    EXPECT_TRUE(checked_verify_same(dst.c_str(), bytes.data(), 200001, buf, sizeof(buf)));
    EXPECT_FALSE(checked_verify_same(dst.c_str(), bytes.data(), 200000, buf, sizeof(buf))) << "length";
    std::vector<uint8_t> other(bytes.begin(), bytes.begin() + 200001);
    other[199999] ^= 1;
    EXPECT_FALSE(checked_verify_same(dst.c_str(), other.data(), 200001, buf, sizeof(buf))) << "a byte";
    CHECKED_SUM s = {};
    checked_sum_update(&s, bytes.data(), 200001);
    EXPECT_TRUE(checked_verify_sum(dst.c_str(), &s, buf, sizeof(buf)));
    s = {};
    checked_sum_update(&s, other.data(), 200001);
    EXPECT_FALSE(checked_verify_sum(dst.c_str(), &s, buf, sizeof(buf)));
    EXPECT_FALSE(checked_verify_same((dir + "/missing").c_str(), bytes.data(), 1, buf, sizeof(buf)));

    to = open(dst.c_str(), O_WRONLY | O_TRUNC);
    EXPECT_EQ(checked_copy_prefix(from, to, bytes.size() + 1, buf, sizeof(buf)), -1) << "source too short";
    close(to);
    close(from);
}

TEST_F(CheckedFile, UnreadablePageFailsTheCheck)
{
    // The expected bytes are a map of a file that is cut short behind our back:
    // reading them raises SIGBUS, which must fail the check, not the program.
    std::string src = file("src", bytes), dst = file("dst", bytes);
    int fd = open(src.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void *map = mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    EXPECT_FALSE(checked_verify_same(dst.c_str(), (const uint8_t *)map, bytes.size(), buf, sizeof(buf)));
    munmap(map, bytes.size());
    close(fd);
    EXPECT_TRUE(checked_verify_same(dst.c_str(), bytes.data(), bytes.size(), buf, sizeof(buf))) << "still works";
}

}  // namespace
