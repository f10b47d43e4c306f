// The log collector: record framing, the line format, per-module files,
// flood control, rotation and flushing, driven directly; then the listener
// over a real socket.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log.h"
#include "log_capture.h"
#include "mod_common.h"
#include "vigil_test_util.h"
#include "zur_test_env.h"

using namespace vigil_test;

namespace {

class Collector : public ::testing::Test {
protected:
    ZurTestEnv env;
    std::string buf;  // what the socket layer would still hold
    LOG_MODULE_T conn{};

    void SetUp() override
    {
        useFakeClock();
        log_collectorReset();
        clearCapturedLogs();
    }
    void TearDown() override
    {
        log_collectorReset();
        zur_clock_set_source(nullptr);
    }

    std::string path(const std::string &proc, int suffix = 0)
    {
        std::string p = env.path("/var/log/zur_") + proc + ".log";
        return suffix ? p + "." + std::to_string(suffix) : p;
    }
    // The file as a reader sees it once the pending writes are flushed.
    std::string contents(const std::string &proc)
    {
        advanceMs(LOG_FLUSH_DEFER_MS + 1);
        log_routineTask();
        return readFile(path(proc));
    }
    // One read of the socket layer: the bytes are appended, the collector
    // consumes what it can, the rest stays.
    int feed(const std::string &bytes, bool eof = false)
    {
        buf += bytes;
        int used = logs_consume(&conn, buf.data(), (int)buf.size(), eof);
        buf.erase(0, (size_t)used);
        return used;
    }
};

TEST_F(Collector, LineFormat)
{
    // 2024-01-02 03:04:05 UTC, 678901 us.
    feed(record(32, 3, "mod_feedpull.cpp", "fdpl_routine", 42, "hello\n", 1704164645, 678901));
    EXPECT_EQ(contents("mod_feedpull"), "[L3][2024/01/02-03:04:05.678][mod_feedpull.cpp:42][fdpl_routine]:hello\n");
    EXPECT_EQ(conn.moduleID, 32);
    EXPECT_TRUE(buf.empty());
}

TEST_F(Collector, OneFilePerModule)
{
    feed(record(8, 1, "a.cpp", "f", 1, "to liveserve\n"));
    feed(record(11, 2, "b.cpp", "g", 2, "to camctl\n"));
    feed(record(20, 4, "c.cpp", "h", 3, "to vigil\n"));
    EXPECT_NE(contents("mod_liveserve").find("[L1]"), std::string::npos);
    EXPECT_NE(contents("mod_camctl.x86").find("to camctl\n"), std::string::npos);
    EXPECT_NE(contents("sys_vigil").find("to vigil\n"), std::string::npos);
    EXPECT_EQ(conn.moduleID, 8);  // the first record's ID stays the connection's
}

TEST_F(Collector, TextLengthLimit)
{
    std::string t4000(4000, 'x');
    feed(record(32, 1, "f.cpp", "fn", 7, t4000));
    EXPECT_NE(contents("mod_feedpull").find(t4000), std::string::npos);

    // 4001: refused, and everything buffered behind it is lost with it.
    testing::internal::CaptureStderr();
    int used = feed(record(32, 1, "f.cpp", "fn", 8, std::string(4001, 'y')) + record(32, 1, "f.cpp", "fn", 9, "after\n"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Message length too large 4001.\n");
    EXPECT_GT(used, 0);
    EXPECT_TRUE(buf.empty());
    std::string c = contents("mod_feedpull");
    EXPECT_EQ(c.find("yyyy"), std::string::npos);
    EXPECT_EQ(c.find("after"), std::string::npos);

    // The connection stays usable.
    feed(record(32, 1, "f.cpp", "fn", 10, "next\n"));
    EXPECT_NE(contents("mod_feedpull").find("[f.cpp:10][fn]:next\n"), std::string::npos);
}

TEST_F(Collector, NegativeLengthDiscardsTheBuffer)
{
    testing::internal::CaptureStderr();
    feed(record(32, 1, "f.cpp", "fn", 1, "", 0, 0, -1) + "trailing text");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Message length too large -1.\n");
    EXPECT_TRUE(buf.empty());
    EXPECT_FALSE(exists(path("mod_feedpull")));
}

TEST_F(Collector, RecordSplitAcrossReads)
{
    std::string r = record(32, 2, "split.cpp", "fn", 5, "split record\n");
    // Cut inside the magic, inside the header and inside the text.
    for (size_t cut : {(size_t)2, (size_t)50, (size_t)LOGS_HEADER_SIZE + 3}) {
        SCOPED_TRACE(cut);
        log_collectorReset();
        unlink(path("mod_feedpull").c_str());
        conn = LOG_MODULE_T{};
        buf.clear();
        EXPECT_EQ(feed(r.substr(0, cut)), 0);
        EXPECT_FALSE(exists(path("mod_feedpull")));
        feed(r.substr(cut));
        EXPECT_TRUE(buf.empty());
        EXPECT_EQ(countOf(contents("mod_feedpull"), "split record\n"), 1);
    }
}

TEST_F(Collector, PlainTextBeforeAnyRecordGoesToModuleZero)
{
    feed("Module x Receiving signal 11...\n");
    EXPECT_EQ(contents("vorx.x86"), "Module x Receiving signal 11...\n");
    EXPECT_EQ(conn.moduleID, 0);
}

TEST_F(Collector, TextAndRecordsBackToBack)
{
    // A crashing module: its last record, then in one read the signal line, a
    // record and the backtrace.
    feed(record(32, 1, "m.cpp", "fn", 1, "last words\n"));
    feed("Module mod_feedpull Receiving signal 11...\n" + record(32, 1, "m.cpp", "sig", 2, "Simple bus unregistered.\n") +
         "./mod_feedpull(+0x1234)[0x5555]\n");
    std::string c = contents("mod_feedpull");
    EXPECT_EQ(c,
              "[L1][2023/11/14-22:13:20.000][m.cpp:1][fn]:last words\n"
              "Module mod_feedpull Receiving signal 11...\n"
              "[L1][2023/11/14-22:13:20.000][m.cpp:2][sig]:Simple bus unregistered.\n"
              "./mod_feedpull(+0x1234)[0x5555]\n");
}

TEST_F(Collector, PlainTextKeepsAPossibleMagicForTheNextRead)
{
    feed(record(32, 1, "m.cpp", "fn", 1, "x\n"));
    std::string r = record(32, 1, "m.cpp", "fn", 2, "y\n");
    feed("text" + r.substr(0, 3));  // "sgo" could start a record
    EXPECT_EQ(buf, r.substr(0, 3));
    feed(r.substr(3));
    std::string c = contents("mod_feedpull");
    EXPECT_NE(c.find("x\ntext[L1]"), std::string::npos) << c;
    EXPECT_NE(c.find("[m.cpp:2][fn]:y\n"), std::string::npos);
    // At the end of the stream nothing is held back.
    feed("ab", true);
    EXPECT_TRUE(buf.empty());
    EXPECT_EQ(contents("mod_feedpull").substr(contents("mod_feedpull").size() - 2), "ab");
}

TEST_F(Collector, ModuleIdsOutsideTheTable)
{
    // Never an index, never the connection's ID; the records are dropped.
    for (int id : {64, 70, -1, -5, 1 << 30}) {
        SCOPED_TRACE(id);
        feed(record(id, 1, "bad.cpp", "fn", 1, "bad id\n"));
        EXPECT_TRUE(buf.empty());
        EXPECT_EQ(conn.moduleID, 0);
    }
    EXPECT_EQ(countCapturedLogs("dropped: no such module"), 5);
    EXPECT_EQ(logfp_check(64), -1);
    EXPECT_EQ(logfp_check(-1), -1);
    // ID 0 is written to module 0's file but not adopted.
    feed(record(0, 1, "vorx.cpp", "fn", 1, "from zero\n"));
    EXPECT_EQ(conn.moduleID, 0);
    feed("plain\n");
    EXPECT_EQ(contents("vorx.x86"), "[L1][2023/11/14-22:13:20.000][vorx.cpp:1][fn]:from zero\nplain\n");
}

TEST_F(Collector, NameFieldsWithoutNul)
{
    std::string f40(40, 'F'), g40(40, 'G');
    // The record's own 40 bytes bound each field, NUL or not.
    feed(record(32, 1, f40, g40, 3, "t\n"));
    EXPECT_EQ(contents("mod_feedpull"), "[L1][2023/11/14-22:13:20.000][" + f40 + ":3][" + g40 + "]:t\n");
}

// ---- flood control -------------------------------------------------------------------

struct FloodCase {
    const char *what;
    int calls;          // records of one call site within the first minute
    int nextSecond;     // sender time of one more record, relative to the first
    int lines;          // lines written in all
    int summaryCount;   // the summary's count, 0 = no summary
};

class Flood : public Collector, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(Flood, Lines)
{
    const FloodCase &c = GetParam();
    const int32_t t0 = 1700000000;
    for (int i = 0; i < c.calls; i++)
        feed(record(32, 1, "flood.cpp", "spin", 77, "again\n", t0 + i * 59 / (c.calls > 1 ? c.calls - 1 : 1)));
    feed(record(32, 1, "flood.cpp", "spin", 77, "again\n", t0 + c.nextSecond));
    std::string text = contents("mod_feedpull");
    EXPECT_EQ(countOf(text, "]:again\n"), c.lines);
    std::string summary = "[L1][flood.cpp:77][spin]:accumulate " + std::to_string(c.summaryCount) + " error in a minute.\n";
    EXPECT_EQ(countOf(text, "accumulate"), c.summaryCount ? 1 : 0);
    if (c.summaryCount) {
        // The summary follows the first line of the new minute.
        EXPECT_EQ(text.substr(text.size() - summary.size()), summary);
    }
}

INSTANTIATE_TEST_SUITE_P(Collector, Flood,
                         ::testing::Values(FloodCase{"100 in a minute", 100, 60, 60, 100},
                                           FloodCase{"exactly 60", 60, 60, 60, 0},
                                           FloodCase{"61", 61, 60, 60, 61},
                                           FloodCase{"59", 59, 60, 60, 0},
                                           FloodCase{"still the same minute", 100, 59, 59, 0},
                                           // The sender's clock stepped back: a new minute.
                                           FloodCase{"clock stepped back", 100, -3600, 60, 100}),
                         [](const ::testing::TestParamInfo<FloodCase> &i) {
                             std::string n = i.param.what;
                             for (char &ch : n)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return n;
                         });

TEST_F(Collector, FloodCountersPerCallSite)
{
    // Module, file and line make the call site: each has its own 59.
    for (int i = 0; i < 70; i++) {
        feed(record(32, 1, "a.cpp", "f", 1, "a1\n"));
        feed(record(32, 1, "a.cpp", "f", 2, "a2\n"));
        feed(record(32, 1, "b.cpp", "f", 1, "b1\n"));
        feed(record(8, 1, "a.cpp", "f", 1, "lv\n"));
    }
    std::string c = contents("mod_feedpull");
    EXPECT_EQ(countOf(c, "a1\n"), 59);
    EXPECT_EQ(countOf(c, "a2\n"), 59);
    EXPECT_EQ(countOf(c, "b1\n"), 59);
    EXPECT_EQ(countOf(contents("mod_liveserve"), "lv\n"), 59);
}

TEST(LogHash, Djb2)
{
    EXPECT_EQ(hash(""), 5381u);
    EXPECT_EQ(hash("a"), 5381u * 33 + 'a');
    // 32-bit wrap-around.
    unsigned int h = 5381;
    for (const char *p = "mod_feedpull_connection_manager.cpp"; *p; p++)
        h = h * 33 + (unsigned char)*p;
    EXPECT_EQ(hash("mod_feedpull_connection_manager.cpp"), h);
}

// ---- rotation ----------------------------------------------------------------------

TEST_F(Collector, RotationAtTwentyMiB)
{
    // Five old files and a sparse current file of exactly 20 MiB.
    for (int i = 1; i <= 5; i++) {
        std::ofstream(path("mod_feedpull", i)) << "old " << i << "\n";
    }
    int fd = open(path("mod_feedpull").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, LOG_FILE_ROTATE_SIZE), 0);
    close(fd);

    feed(record(32, 1, "r.cpp", "fn", 1, "first after rotation\n"));
    EXPECT_EQ(contents("mod_feedpull"), "[L1][2023/11/14-22:13:20.000][r.cpp:1][fn]:first after rotation\n");
    struct stat st;
    ASSERT_EQ(stat(path("mod_feedpull", 1).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, LOG_FILE_ROTATE_SIZE);
    for (int i = 2; i <= 5; i++)
        EXPECT_EQ(readFile(path("mod_feedpull", i)), "old " + std::to_string(i - 1) + "\n") << i;
    EXPECT_FALSE(exists(path("mod_feedpull", 6)));
}

TEST_F(Collector, RotationByWhatWasWritten)
{
    // Just below the limit: no rotation; the line that crosses it is the
    // last one in the file, the next one opens a new file.
    int fd = open(path("mod_feedpull").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, LOG_FILE_ROTATE_SIZE - 1), 0);
    close(fd);
    feed(record(32, 1, "r.cpp", "fn", 1, "crosses\n"));
    EXPECT_FALSE(exists(path("mod_feedpull", 1)));
    EXPECT_GE(log_fileSize(32), LOG_FILE_ROTATE_SIZE);
    feed(record(32, 1, "r.cpp", "fn", 2, "new file\n"));
    EXPECT_TRUE(exists(path("mod_feedpull", 1)));
    EXPECT_NE(readFile(path("mod_feedpull", 1)).find("crosses\n"), std::string::npos);
    EXPECT_EQ(countOf(contents("mod_feedpull"), "\n"), 1);
    // Fewer old files than five: only what exists moves.
    EXPECT_FALSE(exists(path("mod_feedpull", 2)));
}

TEST_F(Collector, SharedFileRotatesAtTheLimitWhoeverWrites)
{
    // Module IDs 34 to 63 have no process name: all of them write zur_.log.
    // 26 MiB over them rotate it once, as one module's file would.
    const std::string text(3990, 'z');
    long long written = 0, records = 0;
    int32_t t = 1700000000;
    for (int i = 0; written < 26LL * 1024 * 1024; i++, records++) {
        int id = 34 + i % 30;
        std::string r = record(id, 1, "shared.cpp", "fn", 7, text + "\n", t + i * 60);
        feed(r);
        written += (long long)r.size() - LOGS_HEADER_SIZE;
    }
    std::string current = contents("");
    struct stat st;
    ASSERT_EQ(stat(path("", 1).c_str(), &st), 0) << "the shared file rotated";
    EXPECT_GE(st.st_size, LOG_FILE_ROTATE_SIZE);
    EXPECT_LT(st.st_size, LOG_FILE_ROTATE_SIZE + 4096) << "at the limit, not later";
    EXPECT_FALSE(exists(path("", 2)));
    EXPECT_LT((long long)current.size(), LOG_FILE_ROTATE_SIZE);
    // Every line is in one of the two (all lines are as long).
    EXPECT_EQ((long long)current.size() + st.st_size, records * (long long)(current.find('\n') + 1));
    EXPECT_EQ(log_fileSize(40), log_fileSize(63)) << "one size for the one file";
}

TEST_F(Collector, FloodCountersAreBoundedAndKeepTheirDecisions)
{
    const int32_t t0 = 1700000000;
    // A sender that makes up a new call site for every record.
    for (int i = 0; i < 146700; i++)
        feed(record(32, 1, "made_up.cpp", "fn", 100000 + i, "x\n", t0));
    EXPECT_LE(log_statisticCount(), LOG_STAT_MAX_ENTRIES);
    // A module with a few hundred call sites, one of them flooding while
    // made-up sites keep coming: the same 59 lines a minute per site.
    for (int round = 0; round < 70; round++) {
        for (int site = 0; site < 300; site++)
            feed(record(8, 1, "real.cpp", "fn", site, "r\n", t0 + round / 2));
        for (int k = 0; k < 100; k++)
            feed(record(32, 1, "made_up.cpp", "fn", 300000 + round * 100 + k, "x\n", t0 + round / 2));
    }
    EXPECT_LE(log_statisticCount(), LOG_STAT_MAX_ENTRIES);
    std::string lv = contents("mod_liveserve");
    EXPECT_EQ(countOf(lv, "]:r\n"), 300 * 59);
    for (int site : {0, 150, 299})
        EXPECT_EQ(countOf(lv, "[real.cpp:" + std::to_string(site) + "]"), 59) << site;
}

// ---- flushing ------------------------------------------------------------------------

TEST_F(Collector, LinesReachTheFileWithinTwoTicks)
{
    feed(record(32, 1, "f.cpp", "fn", 1, "soon\n"));
    EXPECT_EQ(readFile(path("mod_feedpull")), "");  // buffered
    advanceMs(1000);
    log_routineTask();  // exactly one second: not yet
    EXPECT_EQ(readFile(path("mod_feedpull")), "");
    advanceMs(1000);
    log_routineTask();
    EXPECT_NE(readFile(path("mod_feedpull")).find("soon\n"), std::string::npos);
}

TEST_F(Collector, BusyFileIsFlushedByItsWrites)
{
    // Without routine ticks a write more than a second after the oldest
    // pending one flushes the file.
    feed(record(32, 1, "f.cpp", "fn", 1, "one\n"));
    advanceMs(1500);
    feed(record(32, 1, "f.cpp", "fn", 2, "two\n"));
    std::string c = readFile(path("mod_feedpull"));
    EXPECT_NE(c.find("two\n"), std::string::npos);
}

TEST_F(Collector, FilesAreCloseOnExec)
{
    feed(record(32, 1, "f.cpp", "fn", 1, "x\n"));
    std::string want = path("mod_feedpull");
    int found = 0;
    DIR *d = opendir("/proc/self/fd");
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d)) {
        char link[4096];
        std::string p = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(p.c_str(), link, sizeof(link) - 1);
        if (n <= 0)
            continue;
        link[n] = '\0';
        if (want == link) {
            found++;
            EXPECT_TRUE(fcntl(atoi(e->d_name), F_GETFD) & FD_CLOEXEC);
        }
    }
    closedir(d);
    EXPECT_EQ(found, 1);
}

TEST_F(Collector, MalformedInputs)
{
    // Each must leave the collector standing; what is written does not matter.
    std::vector<std::string> inputs = {
        "s", "sg", "sgo", "sgol", std::string("sgol") + std::string(103, '\0'),
        record(32, 1, "f", "g", 1, "short", 0, 0, 4000),
        record(32, 1, "f", "g", 1, "", 0, 0, INT32_MAX),
        record(32, 1, "f", "g", 1, "", 0, 0, INT32_MIN + 1),
        record(32, 7, "f", "g", -9, "odd level and line\n", -1, -1),
        record(32, 1, "f", "g", 1, std::string("\0\0\0", 3) + "nul bytes\n", INT32_MAX, 999999999),
        std::string(5000, 's'),
        "sgolsgolsgolsgol" + std::string(200, 'z'),
    };
    testing::internal::CaptureStderr();
    for (auto &in : inputs) {
        log_collectorReset();
        conn = LOG_MODULE_T{};
        buf.clear();
        for (size_t i = 0; i < in.size(); i += 7)
            feed(in.substr(i, 7));
        feed("", true);
        EXPECT_TRUE(buf.size() < (size_t)LOGS_HEADER_SIZE + LOGS_MAX_DATA_LEN);
    }
    testing::internal::GetCapturedStderr();
}

// ---- the listener over a real socket ------------------------------------------------

int connectTo(const std::string &p)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a;
    memset(&a, 0, sizeof(a));
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, p.c_str(), sizeof(a.sun_path) - 1);
    if (connect(fd, (struct sockaddr *)&a, sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Runs the loop until pred holds or about 10 s of polling have passed.
template <typename P>
bool runUntil(P pred)
{
    for (int i = 0; i < 10000 && !pred(); i++) {
        uv_run(socketLoop(), UV_RUN_NOWAIT);
        usleep(1000);
    }
    return pred();
}

void spin(int rounds)
{
    for (int i = 0; i < rounds; i++) {
        uv_run(socketLoop(), UV_RUN_NOWAIT);
        usleep(1000);
    }
}

TEST_F(Collector, ListenerOverASocket)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(log_serverStart(), 0);
    std::string sock = env.path(FIFO_FILE_SOCK);
    struct stat st;
    ASSERT_EQ(stat(sock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    int a = connectTo(sock), b = connectTo(sock);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    std::string r1 = record(32, 3, "a.cpp", "fa", 1, "from a\n");
    std::string r2 = record(8, 3, "b.cpp", "fb", 2, "from b\n");
    // Each record in two writes, the two connections interleaved.
    ASSERT_EQ(write(a, r1.data(), 60), 60);
    ASSERT_EQ(write(b, r2.data(), 30), 30);
    spin(50);  // the first halves arrive alone
    ASSERT_EQ(write(a, r1.data() + 60, r1.size() - 60), (ssize_t)(r1.size() - 60));
    ASSERT_EQ(write(b, r2.data() + 30, r2.size() - 30), (ssize_t)(r2.size() - 30));
    std::string tail = "Module mod_feedpull Receiving signal 10...\n";
    ASSERT_EQ(write(a, tail.data(), tail.size()), (ssize_t)tail.size());
    close(a);
    close(b);
    ASSERT_TRUE(runUntil([] { return log_fileSize(32) > 0 && log_fileSize(8) > 0; }));
    std::string out;
    runUntil([&] {
        advanceMs(LOG_FLUSH_DEFER_MS + 1);
        log_routineTask();
        return readFile(path("mod_feedpull")).find("signal 10") != std::string::npos &&
               readFile(path("mod_liveserve")).find("from b") != std::string::npos;
    });
    log_serverStop();
    uv_run(socketLoop(), UV_RUN_NOWAIT);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(path("mod_feedpull")), "[L3][2023/11/14-22:13:20.000][a.cpp:1][fa]:from a\n" + tail);
    EXPECT_EQ(readFile(path("mod_liveserve")), "[L3][2023/11/14-22:13:20.000][b.cpp:2][fb]:from b\n");
    EXPECT_EQ(countOf(out, "Incoming log socket connected.\n"), 2);
    EXPECT_EQ(countOf(out, "Incoming log socket disconnected.\n"), 2);
}

}  // namespace
