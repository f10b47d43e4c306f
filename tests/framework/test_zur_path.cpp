// The path and key override: defaults when unset, prefix and offset when set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zur_path.h"

namespace {
// Checks zur_path, zur_shm_key and zur_path_format against ZUR_ROOT and ZUR_SHM_KEY_OFFSET. Each
// test creates the guard first, so values from the caller's shell can't change the result, and its
// destructor unsets both for the next test.
struct EnvGuard {
    EnvGuard() { unsetenv("ZUR_ROOT"); unsetenv("ZUR_SHM_KEY_OFFSET"); }
    ~EnvGuard() { unsetenv("ZUR_ROOT"); unsetenv("ZUR_SHM_KEY_OFFSET"); }
};
}  // namespace

TEST(ZurPath, UnsetIsIdentity)
{
    EnvGuard g;
    const char *p = "/tmp/simple_bus.sock";
    // Compares pointers, not text: with no root set the argument itself comes back.
    EXPECT_EQ(zur_path(p), p);
    EXPECT_EQ(zur_shm_key(5002), 5002);
    char buf[64];
    EXPECT_EQ(zur_path_format(buf, sizeof buf, "/var/log/zur_%s.log", "fs"), 19);
    EXPECT_STREQ(buf, "/var/log/zur_fs.log");
}

TEST(ZurPath, PrefixAndOffset)
{
    EnvGuard g;
    setenv("ZUR_ROOT", "/run/x/", 1);
    setenv("ZUR_SHM_KEY_OFFSET", "1000", 1);
    EXPECT_STREQ(zur_path("/zur/DeviceInfo.xml"), "/run/x/zur/DeviceInfo.xml");
    EXPECT_STREQ(zur_path("vorx.log"), "vorx.log");  // relative paths stay
    EXPECT_EQ(zur_path("/dev/tty0"), zur_path("/dev/tty0"));  // interned
    EXPECT_EQ(zur_shm_key(200), 1200);
    char buf[64];
    zur_path_format(buf, sizeof buf, "/tmp/%s_dbglog.level", "FDPL");
    EXPECT_STREQ(buf, "/run/x/tmp/FDPL_dbglog.level");
}

TEST(ZurPath, FormatRefusesWhatDoesNotFit)
{
    EnvGuard g;
    setenv("ZUR_ROOT", "/a/very/long/root", 1);
    char buf[20];
    // The prefix takes 17 characters and "/tmp/x" 6, so 23 plus the NUL exceed the 20 bytes.
    EXPECT_EQ(zur_path_format(buf, sizeof buf, "/tmp/%s", "x"), -1);
    EXPECT_STREQ(buf, "");
}
