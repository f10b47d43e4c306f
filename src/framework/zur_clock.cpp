#include "zur_clock.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

// Atomics only: the fatal-signal handler reads the clock too.
std::atomic<zur_clock_source> g_source{nullptr};
std::atomic<int64_t> g_advanceUs{0};
std::atomic<int64_t> g_fileOffsetUs{0};

int64_t systemClock(int which)
{
    struct timespec ts;
    clock_gettime(which == ZUR_CLOCK_MONO ? CLOCK_MONOTONIC : CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

int64_t readClock(int which)
{
    zur_clock_source src = g_source.load(std::memory_order_acquire);
    int64_t base = src ? src(which) : systemClock(which);
    return base + g_advanceUs.load(std::memory_order_relaxed) + g_fileOffsetUs.load(std::memory_order_relaxed);
}

}  // namespace

int64_t zur_wall_us(void)
{
    return readClock(ZUR_CLOCK_WALL);
}

int64_t zur_mono_us(void)
{
    return readClock(ZUR_CLOCK_MONO);
}

time_t zur_time(void)
{
    int64_t us = zur_wall_us();
    return (time_t)(us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000));
}

int64_t zur_mono_ms(void)
{
    return zur_mono_us() / 1000;
}

void zur_clock_set_source(zur_clock_source src)
{
    g_source.store(src, std::memory_order_release);
}

void zur_clock_advance_us(int64_t us)
{
    if (us > 0)
        g_advanceUs.fetch_add(us, std::memory_order_relaxed);
}

void zur_clock_poll(void)
{
    // The variable names a test's file directly; it is a test seam, not one of
    // the system's fixed paths, and without it nothing is read.
    const char *path = getenv("ZUR_CLOCK_OFFSET_FILE");
    if (!path || !*path)
        return;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buf[32];
    ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    if (n <= 0)
        return;
    buf[n] = '\0';
    char *end = nullptr;
    long long ms = strtoll(buf, &end, 10);
    // Beyond 30 years is a typo, not a test.
    if (end == buf || ms <= 0 || ms > 1000000000000LL)
        return;
    int64_t us = (int64_t)ms * 1000;
    int64_t cur = g_fileOffsetUs.load(std::memory_order_relaxed);
    while (us > cur && !g_fileOffsetUs.compare_exchange_weak(cur, us, std::memory_order_relaxed)) {
    }
}
