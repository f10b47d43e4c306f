// One 32-channel mobile recorder (30 fps per channel at about 1 Mbit/s,
// an intra frame a second four times the size of the others, 50 G.711
// blocks a second per channel) through the live and the playback parsers
// with their sinks (frame ring on the heap, no bus), beside a plain copy of
// the same bytes in the same reads. Each iteration is one second of the
// recorder's stream, so the rate "recorders/core" is how many such
// recorders one core keeps up with. Run by hand: build/bench/bench_travik
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "feedpull_shm.h"
#include "travik_build.h"
#include "travik_media.h"
#include "travik_playback_media.h"

using namespace travik_build;

namespace {

const int kChannels = 32, kFps = 30, kAudioBlocks = 50;
const size_t kFrameBytes = 1000000 / 8 / kFps;  // 1 Mbit/s
const size_t kRead = 65536;                     // what one read of the connection brings at most

std::vector<char> g_ring(64 << 20);

std::string frame(int n)
{
    return std::string(n % kFps ? kFrameBytes * kFps / (kFps + 3) : 4 * kFrameBytes * kFps / (kFps + 3),
                       (char)(n & 0x7F));
}

// One second of the recorder: frames and blocks of every channel in time order.
std::string second(bool playback)
{
    std::string out, block(160, 'a');
    for (int k = 0; k < kAudioBlocks; k++) {
        const int ms = k * 1000 / kAudioBlocks;
        for (int ch = 0; ch < kChannels; ch++) {
            // 30 frames spread over the 50 audio slots of the second.
            if (k == 0 || k * kFps / kAudioBlocks != (k - 1) * kFps / kAudioBlocks) {
                int n = k * kFps / kAudioBlocks;
                int type = n ? 7 : 6;
                out += playback ? pbVideo(ch, type, 1700000000, (uint32_t)ms, frame(n), 3)
                                : chunk(liveVideo(ch, 0, type, 1700000000, (uint32_t)ms, frame(n)));
            }
            out += playback ? pbAudio(ch, block) : chunk(liveAudio(ch, 1700000000, (uint32_t)ms, block));
        }
    }
    return out;
}

LIBTRAVIK_INFO_STRU *session(int state)
{
    auto *s = static_cast<LIBTRAVIK_INFO_STRU *>(calloc(1, sizeof(LIBTRAVIK_INFO_STRU)));
    for (int ch = 0; ch < MAX_TRAVIK_CHANNEL_NUM; ch++)
        s->dwEID[ch] = 100 + (uint32_t)ch;
    s->sessionID = 1;
    s->parsingState = state;
    return s;
}

void report(benchmark::State &state, size_t bytes)
{
    state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
    state.counters["recorders/core"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Live(benchmark::State &state)
{
    std::string bytes = second(false);
    LIBTRAVIK_INFO_STRU *s = session(THREAD_RECV_STEP_PACKET_HEADER);
    feedpull_shm_setArea(g_ring.data(), (int32_t)g_ring.size());
    std::string pending;
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += kRead) {
            pending.append(bytes, at, kRead);
            int used = travik_live_process_stream(s, reinterpret_cast<const uint8_t *>(pending.data()),
                                                  (int)pending.size());
            pending.erase(0, (size_t)used);
        }
    }
    report(state, bytes.size());
    free(s);
}

void BM_Playback(benchmark::State &state)
{
    std::string bytes = second(true);
    LIBTRAVIK_INFO_STRU *s = session(THREAD_RECV_STEP_SYNC_HEADER);
    feedpull_shm_setArea(g_ring.data(), (int32_t)g_ring.size());
    std::string pending;
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += kRead) {
            pending.append(bytes, at, kRead);
            size_t used = 0;
            int r;
            while (used < pending.size() &&
                   (r = travik_playback_process_packet(s, reinterpret_cast<const uint8_t *>(pending.data()) + used,
                                                       (int)(pending.size() - used))) > 0)
                used += (size_t)r;
            pending.erase(0, used);
        }
    }
    report(state, bytes.size());
    free(s);
}

// The same bytes copied twice, as the parsers copy each frame (into the
// frame buffer, then into the ring), in the same reads.
void BM_PlainCopy(benchmark::State &state, bool playback)
{
    std::string bytes = second(playback);
    std::vector<char> assembly(MAX_FRAME_SIZE), ring(g_ring.size());
    size_t at = 0;
    for (auto _ : state) {
        for (size_t off = 0; off < bytes.size(); off += kRead) {
            size_t n = bytes.size() - off < kRead ? bytes.size() - off : kRead;
            memcpy(assembly.data(), bytes.data() + off, n);
            if (at + n > ring.size())
                at = 0;
            memcpy(ring.data() + at, assembly.data(), n);
            at += (n + 7) & ~(size_t)7;
            benchmark::ClobberMemory();
        }
    }
    report(state, bytes.size());
}

// Prints the console table, then each parser beside the plain copy.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration)
                perSecond[r.benchmark_name()] = r.real_accumulated_time / (double)r.iterations;
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const char *pairs[][2] = {{"BM_Live", "BM_PlainCopy/live"}, {"BM_Playback", "BM_PlainCopy/playback"}};
        for (auto &p : pairs) {
            if (!perSecond.count(p[0]) || !perSecond.count(p[1]))
                continue;
            double parse = perSecond[p[0]], copy = perSecond[p[1]];
            fprintf(stderr, "%-12s %.2f times the plain copy; %.0f recorders of 32 channels per core (goal: 10)\n", p[0],
                   parse / copy, 1.0 / parse);
        }
    }
    std::map<std::string, double> perSecond;  // seconds per iteration (one second of stream)
};

}  // namespace

// The parsers log only through the console here.
int __sendDbgLog(int, const char *, const char *, int, const char *, ...)
{
    return 0;
}

BENCHMARK(BM_Live)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Playback)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainCopy, live, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainCopy, playback, true)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The parsers' console lines (first sync of each channel) go nowhere.
    if (!freopen("/dev/null", "w", stdout))
        return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
