// The framework's clock: every timer rule of the modules (retry back-offs,
// no-data limits, time-outs, log and slot times) reads time through these two
// functions, so a test can replace the clock or move it forward instead of
// waiting out a long period.
//
//   in-process:  zur_clock_set_source() replaces both clocks,
//                zur_clock_advance_us() moves both forward;
//   child process: with ZUR_CLOCK_OFFSET_FILE=path in its environment, the
//                file holds a total forward offset in milliseconds (decimal),
//                taken by zur_clock_poll() on each main tick. The offset only
//                grows, so neither clock ever steps back.
// Unset and unreplaced, the clocks are CLOCK_REALTIME and CLOCK_MONOTONIC.
#pragma once

#include <cstdint>
#include <ctime>

#define ZUR_CLOCK_WALL 0
#define ZUR_CLOCK_MONO 1

// Replacement clock: returns microseconds of the clock `which`.
typedef int64_t (*zur_clock_source)(int which);

// Wall clock, microseconds since the epoch (forward offset included).
int64_t zur_wall_us(void);
// Monotonic clock, microseconds since an arbitrary start (forward offset included).
int64_t zur_mono_us(void);

// Conveniences over the two.
time_t zur_time(void);         // wall-clock seconds
int64_t zur_mono_ms(void);     // monotonic milliseconds

// NULL restores the system clocks. Async-signal-safe to read afterwards.
void zur_clock_set_source(zur_clock_source src);
// Moves both clocks forward by us (negative values are ignored).
void zur_clock_advance_us(int64_t us);
// Re-reads ZUR_CLOCK_OFFSET_FILE when that variable is set; cheap otherwise.
void zur_clock_poll(void);
