// The module uptime clock: the monotonic time since start, read when asked.
// Its readers (playback time-outs, SDP origin numbers, the per-second
// statistics roll-over) ask a few times a second at most, and a read of the
// monotonic clock costs no system call, so no thread wakes every millisecond
// to keep a copy fresh. One 64-bit value holds both halves, so a reader never
// mixes seconds and microseconds of different reads, and the clock never runs
// slow or steps back.
#include <atomic>

#include "lvsv_module.h"
#include "zur_clock.h"

namespace {

// Microseconds of uptime before the start and at it: {0, 1000}.
const int64_t kFirstUs = 1000;

std::atomic<bool> gClockStarted{false};
std::atomic<int64_t> gStartUs{0};
// The latest value handed out: a replaced test clock may step back, the uptime never does.
std::atomic<int64_t> gLastUs{kFirstUs};

int64_t uptimeUs(void)
{
    if (!gClockStarted.load(std::memory_order_acquire))
        return gLastUs.load(std::memory_order_relaxed);
    int64_t up = zur_mono_us() - gStartUs.load(std::memory_order_relaxed) + kFirstUs;
    int64_t prev = gLastUs.load(std::memory_order_relaxed);
    while (up > prev && !gLastUs.compare_exchange_weak(prev, up, std::memory_order_relaxed)) {
    }
    return up > prev ? up : prev;
}

}  // namespace

int lvsvStartClock(void)
{
    if (gClockStarted.load(std::memory_order_acquire))
        return 0;
    gStartUs.store(zur_mono_us(), std::memory_order_relaxed);
    gClockStarted.store(true, std::memory_order_release);
    return 0;
}

LVSV_TIME *getTimeOfLiveserve(LVSV_TIME *t)
{
    if (!t)
        return t;
    int64_t us = uptimeUs();
    t->tv_sec = (int32_t)(us / 1000000);
    t->tv_usec = (int32_t)(us % 1000000);
    return t;
}
