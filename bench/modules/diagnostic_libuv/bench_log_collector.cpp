// Log collector throughput: a stream of records from one module, fed to the
// collector's framing in reads of 64 KiB as the socket layer would deliver
// them, against the limit of a plain loop that formats and writes the same
// lines with stdio. Both end with the file closed (everything written).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "log.h"

namespace {

const int kCallSites = 100;       // distinct (file, line) pairs
const int kRecordsPerSecond = 50;  // sender time moves on by one second per 50 records
const char *kFile = "mod_feedpull_connection.cpp";
const char *kFunc = "fdpl_connectionManager";

// One log record, the common input of both runs: stream() packs it for the collector and runStdio
// formats it directly.
struct Rec {
    int line;
    int32_t sec, usec;
    std::string text;
};

std::vector<Rec> makeRecords(int n)
{
    std::vector<Rec> v;
    v.reserve((size_t)n);
    for (int i = 0; i < n; i++) {
        char text[128];
        snprintf(text, sizeof(text), "channel %d stream %d: frame rate %d fps, bit rate %d kbps\n", i % 16, i % 2,
                 25 + i % 5, 2000 + i % 977);
        v.push_back({100 + i % kCallSites, 1700000000 + i / kRecordsPerSecond, (i * 7919) % 1000000, text});
    }
    return v;
}

std::string stream(const std::vector<Rec> &recs)
{
    std::string s;
    for (auto &r : recs) {
        LOGS_T h;
        // With the header zeroed first, the strncpy calls below, which stop one byte short, leave
        // both names terminated.
        memset(&h, 0, LOGS_HEADER_SIZE);
        h.magic = LOGS_MAGIC;
        strncpy(h.filename, kFile, sizeof(h.filename) - 1);
        strncpy(h.function, kFunc, sizeof(h.function) - 1);
        h.lineNo = r.line;
        h.moduleID = MODULE_FDPL;
        h.msgLevel = 3;
        h.msgLen = (int)r.text.size();
        h.logTime.tv_sec = r.sec;
        h.logTime.tv_usec = r.usec;
        s.append((const char *)&h, LOGS_HEADER_SIZE);
        s += r.text;
    }
    return s;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Plays the socket layer: buf holds what the collector hasn't consumed yet, and conn is the same
// for all calls. A record cut by a 64 KiB boundary stays in buf until the next read completes it.
double runCollector(const std::string &bytes)
{
    LOG_MODULE_T conn{};
    std::string buf;
    const size_t kRead = 65536;
    auto t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at < bytes.size(); at += kRead) {
        buf.append(bytes, at, kRead);
        int used = logs_consume(&conn, buf.data(), (int)buf.size(), 0);
        buf.erase(0, (size_t)used);
    }
    // Must stay ahead of the second clock reading, so that closing the file is part of the
    // measured time.
    log_collectorReset();
    return seconds(t0, std::chrono::steady_clock::now());
}

// Returns -1 if the file can't be opened, which main treats as a failed run.
double runStdio(const std::vector<Rec> &recs, const std::string &path)
{
    auto t0 = std::chrono::steady_clock::now();
    FILE *fp = fopen(path.c_str(), "a");
    if (!fp)
        return -1;
    for (auto &r : recs) {
        time_t sec = r.sec;
        struct tm tm;
        gmtime_r(&sec, &tm);
        char when[64];
        snprintf(when, sizeof(when), "%04u/%02u/%02u-%02d:%02d:%02d.%03d", (unsigned)(tm.tm_year + 1900),
                 (unsigned)(tm.tm_mon + 1), (unsigned)tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, r.usec / 1000);
        // Record 977 starts [L3][2023/11/14-22:13:39.736][mod_feedpull_connection.cpp:177]. The
        // text brings its own newline.
        fprintf(fp, "[L%d][%s][%s:%d][%s]:", 3, when, kFile, r.line, kFunc);
        fwrite(r.text.data(), 1, r.text.size(), fp);
    }
    fclose(fp);
    return seconds(t0, std::chrono::steady_clock::now());
}

}  // namespace

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 150000;
    if (n <= 0)
        n = 150000;
    char tmpl[] = "/tmp/bench_log_collector.XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        return 1;
    }
    std::string root = tmpl;
    std::filesystem::create_directories(root + "/var/log");
    // Set before the collector's first call, so its files land in the temporary tree.
    setenv("ZUR_ROOT", root.c_str(), 1);

    std::vector<Rec> recs = makeRecords(n);
    std::string bytes = stream(recs);
    // The collector prints when it opens a file; keep the report readable.
    fflush(stdout);
    int saved = dup(1);
    FILE *quiet = freopen("/dev/null", "w", stdout);
    double tc = runCollector(bytes);
    // Flushed while stdout still points at /dev/null; otherwise buffered collector lines would
    // appear in the report after dup2.
    fflush(stdout);
    if (quiet)
        dup2(saved, 1);
    close(saved);

    double ts = runStdio(recs, root + "/var/log/plain.log");
    std::error_code ec;
    // Runs before the check for failure, so the tree is removed in both cases; the error code
    // keeps a failed removal from throwing.
    std::filesystem::remove_all(root, ec);
    if (tc <= 0 || ts <= 0) {
        fprintf(stderr, "bench_log_collector: a run failed\n");
        return 1;
    }
    printf("records: %d (%zu bytes on the socket)\n", n, bytes.size());
    printf("collector: %.0f records/s (%.3f s)\n", n / tc, tc);
    printf("stdio loop: %.0f records/s (%.3f s)\n", n / ts, ts);
    // Both runs handle n records, so the inverted times give the ratio of rates: 0.30 s against
    // 0.15 s prints 0.50, half the loop's speed.
    printf("collector / stdio: %.2f\n", ts / tc);
    return 0;
}
