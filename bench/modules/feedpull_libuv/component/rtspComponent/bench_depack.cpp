// Packets and bytes per second depacketised from 1080p H.264 and H.265
// replays of GStreamer's payloaders. The replays are recorded on first use
// into the build tree (GStreamer's x264enc / x265enc; set ZUR_BENCH_DATA to use
// another folder). Frames go to a counting sink; no shared memory, no bus.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media_depack.h"

namespace {

long g_frames, g_frameBytes;

std::string dataDir()
{
    const char *env = getenv("ZUR_BENCH_DATA");
    return env && *env ? env : DEPACK_BENCH_DATA;
}

// The replay's packets (2-byte length framing), recorded when missing.
std::vector<std::vector<UINT8>> loadPackets(const std::string &name)
{
    std::string path = dataDir() + "/" + name + ".rtp";
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::string cmd = "/usr/bin/python3 '" DEPACK_RECORDER "' --bench '" + dataDir() + "' >/dev/null";
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "recording %s failed\n", path.c_str());
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<UINT8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<UINT8>> packets;
    for (size_t i = 0; i + 2 <= bytes.size();) {
        size_t n = (bytes[i] << 8) | bytes[i + 1];
        if (i + 2 + n > bytes.size())
            break;
        packets.emplace_back(bytes.begin() + i + 2, bytes.begin() + i + 2 + n);
        i += 2 + n;
    }
    return packets;
}

void BM_Depack(benchmark::State &state, const char *replay, int encodeType)
{
    auto packets = loadPackets(replay);
    if (packets.empty()) {
        state.SkipWithError("no replay (GStreamer with x264enc/x265enc needed)");
        return;
    }
    auto *client = (LIBRTSPC_INFO_STRU *)calloc(1, sizeof(LIBRTSPC_INFO_STRU));
    client->rtspPara.sdp_para.video_para.payload = 96;
    client->rtspPara.sdp_para.video_para.encode_type = encodeType;
    client->rtspPara.sdp_para.video_para.frame_rate = 25;
    std::vector<UINT8> scratch(65536);
    size_t bytes = 0;
    for (auto &p : packets)
        bytes += p.size();
    g_frames = g_frameBytes = 0;
    for (auto _ : state) {
        for (auto &p : packets) {
            // The depacketisers rewrite a fragment start in place.
            memcpy(scratch.data(), p.data(), p.size());
            librtspc_RtpGetHeader(client, 1, scratch.data(), (int)p.size());
        }
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * packets.size()));
    state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
    state.counters["frames/s"] = benchmark::Counter((double)g_frames, benchmark::Counter::kIsRate);
    state.counters["packets"] = (double)packets.size();
    free(client);
}

} // namespace

// The benchmark's stand-ins for the frame sink and the presentation time.
int rtspc_saveVideo(LIBRTSPC_INFO_STRU *, int size, const char *data, int, int, int, int, int, int, int, int)
{
    benchmark::DoNotOptimize(data[size - 1]);
    g_frames++;
    g_frameBytes += size;
    return 0;
}

int rtspc_saveAudio(LIBRTSPC_INFO_STRU *, int, const char *, int, int, int, int)
{
    return 0;
}

int librtspc_GetVideoTimeFromTimestamp(LIBRTSPC_INFO_STRU *, UINT32 timestamp, struct timeval *tv)
{
    tv->tv_sec = timestamp / 90000;
    tv->tv_usec = (timestamp % 90000) * 100 / 9;
    return 0;
}

int librtspc_GetAudioTimeFromTimestamp(LIBRTSPC_INFO_STRU *, UINT32 timestamp, struct timeval *tv)
{
    tv->tv_sec = timestamp / 8000;
    tv->tv_usec = (timestamp % 8000) * 125;
    return 0;
}

int __sendDbgLog(int, const char *, const char *, int, const char *, ...)
{
    return 0;
}

BENCHMARK_CAPTURE(BM_Depack, h264_1080p, "h264_1920x1080", VIDEO_VIDEO_ENC_H264)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Depack, h265_1080p, "h265_1920x1080", VIDEO_VIDEO_ENC_H265)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
