// The module uptime clock: a thread publishes the monotonic time since start
// every millisecond as one 64-bit value, so a reader never mixes seconds and
// microseconds of different ticks, and the clock never runs slow or steps back.
#include <pthread.h>
#include <sys/select.h>

#include <atomic>

#include "lvsv_module.h"
#include "zur_clock.h"

// Microseconds of uptime; the first published value is {0, 1000}.
static std::atomic<int64_t> gUptimeUs{1000};
static int64_t gStartUs;
static bool gClockStarted = false;

static void sleepOneMs(void)
{
    struct timeval tv = {0, 1000};
    select(0, nullptr, nullptr, nullptr, &tv);
}

static void *liveserve_timer(void *arg)
{
    (void)arg;
    sleepOneMs();
    for (;;) {
        int64_t up = zur_mono_us() - gStartUs + 1000;
        int64_t prev = gUptimeUs.load(std::memory_order_relaxed);
        if (up > prev)
            gUptimeUs.store(up, std::memory_order_release);
        sleepOneMs();
    }
    return nullptr;
}

int lvsvStartClock(void)
{
    if (gClockStarted)
        return 0;
    gStartUs = zur_mono_us();
    pthread_t th;
    if (pthread_create(&th, nullptr, liveserve_timer, nullptr) != 0)
        return -1;  // the clock then stays at its start value
    pthread_detach(th);
    gClockStarted = true;
    return 0;
}

LVSV_TIME *getTimeOfLiveserve(LVSV_TIME *t)
{
    if (!t)
        return t;
    int64_t us = gUptimeUs.load(std::memory_order_acquire);
    t->tv_sec = (int32_t)(us / 1000000);
    t->tv_usec = (int32_t)(us % 1000000);
    return t;
}
