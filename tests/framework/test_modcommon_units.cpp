// The module framework's parts that need no loop: options and period rules,
// command rings, event slots and dispatch, the log record and level rule, the
// collector write, the bus frame reader and the clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "mod_common.h"
#include "zur_test_env.h"

namespace {

// Zeroing the whole record empties the rings, disarms the event slots and clears the parsed
// options. It also leaves diagFifoFd at 0, which the log tests treat as not connected because they
// look for a descriptor above 0.
void resetRecord()
{
    memset(&gModConf, 0, sizeof(gModConf));
}

// ---- options and periods ----------------------------------------------------

int parse(std::vector<std::string> args)
{
    // The pointers refer into args, a by-value copy that lives until the parser returns, so the
    // parser gets writable strings as it would from main.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(&a[0]);
    // The closing null is not counted in argc: mod -d 3 passes argc 3 with four pointers.
    argv.push_back(nullptr);
    return mod_parseOptions((int)args.size(), argv.data());
}

// Levels outside 0 to 4 end as 1, so 7 and -2 give the same result. Without -d the level keeps the
// 0 that the reset left: the row with -s alone expects debugMode 0.
TEST(ModOptions, Table)
{
    struct {
        std::vector<std::string> args;
        int rc, debugMode, noSig;
        bool usage;
    } cases[] = {
        {{"mod", "-d", "3"}, 0, 3, 0, false},
        {{"mod", "-d", "7"}, 0, 1, 0, false},
        {{"mod", "-d", "0"}, 0, 0, 0, false},
        {{"mod", "-d", "-2"}, 0, 1, 0, false},
        {{"mod", "-d", "4x"}, 0, 4, 0, false},  // leading digits
        {{"mod", "-s"}, 0, 0, 1, false},
        {{"mod", "-s", "-d", "2"}, 0, 2, 1, false},
        {{"mod", "-x"}, -1, 0, 0, true},
        {{"mod", "-d"}, -1, 0, 0, true},
    };
    for (auto &c : cases) {
        resetRecord();
        testing::internal::CaptureStdout();
        int rc = parse(c.args);
        std::string out = testing::internal::GetCapturedStdout();
        // The label is just the first option, so the rows that begin with -d share it in a failure
        // message.
        std::string what = c.args.size() > 1 ? c.args[1] : "";
        EXPECT_EQ(rc, c.rc) << what;
        // A refused command line is judged by its return code and usage text alone; the zeros in
        // those rows are not compared.
        if (rc == 0) {
            EXPECT_EQ(gModConf.debugMode, c.debugMode) << what;
            EXPECT_EQ(gModConf.noSigHandler, c.noSig) << what;
        }
        // The comparison works both ways: rows with usage false also prove that no usage text
        // opened the output. The name in it must come from argv[0].
        EXPECT_EQ(out.find("Usage: mod [-ds]\n") == 0, c.usage) << what << ": " << out;
    }
}

TEST(ModOptions, UsageText)
{
    testing::internal::CaptureStdout();
    parse({"mod_feedpull", "-q"});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Usage: mod_feedpull [-ds]\n"
              "-d <debugLevel>: set debug level.\n"
              "\t 0 disables debug messages,\n"
              "\t 1 only prints error messages,\n"
              "\t 2 prints error and warning messages,\n"
              "\t 3 prints info, warning and error messages.\n"
              "\t 4 prints all debug messages.\n"
              "\t Default value = 1.\n"
              "-s: disable signal handler.  If you need get backtraces for gdb debugging, use this option.\n");
}

// The task period is whole milliseconds, cut and not rounded: 1 s 999 us gives 1000. A positive
// period under 1 ms becomes 1, so 500 us does not turn into 0, and zero or negative input gives -1
// for no period. The main period is the task period with a floor of 500: 100 ms gives 500, 2500 ms
// stays 2500.
TEST(ModPeriods, Table)
{
    struct {
        int sec, usec, task, main;
    } cases[] = {
        {0, 0, -1, 500},       {0, 500, 1, 500},          {0, 100000, 100, 500}, {0, 500000, 500, 500},
        {1, 0, 1000, 1000},    {1, 999, 1000, 1000},      {2, 500000, 2500, 2500}, {-1, 0, -1, 500},
        {0, -5, -1, 500},
    };
    for (auto &c : cases) {
        EXPECT_EQ(mod_taskPeriodMs(c.sec, c.usec), c.task) << c.sec << "s " << c.usec << "us";
        EXPECT_EQ(mod_mainPeriodMs(c.sec, c.usec), c.main) << c.sec << "s " << c.usec << "us";
    }
}

// ---- command rings -------------------------------------------------------------

struct Ring {
    const char *name;
    // Returns the index of the entry it filled, or -1 when the ring is full.
    int (*add)(int, int, void *);
    // Returns the index of the oldest entry, or -1 when the ring is empty; the caller then reads
    // the entry from the array itself.
    int (*get)(void);
    void (*clean)(void);
    // Points into gModConf, so it stays valid over resetRecord, which clears the contents and does
    // not move them.
    THREAD_TASK_T *entries;
};

std::vector<Ring> rings()
{
    return {
        {"routine", common_addRoutineTaskCommand, common_getRoutineTaskCommand, common_cleanRoutineTaskCommand,
         gModConf.routineTaskCmd},
        {"background", common_addBackgroundTaskCommand, common_getBackgroundTaskCommand,
         common_cleanBackgroundTaskCommand, gModConf.backgroundTaskCmd},
        {"exception", common_addExceptionCommand, common_getExceptionCommand, common_cleanExceptionCommand,
         gModConf.exceptionCmd},
    };
}

// A ring of 4096 entries holds 4095, because one slot stays unused to tell full from empty. The
// test fills it, moves the write index over the end and drains it, so both indexes wrap.
TEST(ModRings, CapacityAndWrapAround)
{
    for (auto &r : rings()) {
        resetRecord();
        EXPECT_EQ(r.get(), -1) << r.name;
        for (int i = 0; i < TASK_CMD_NUM - 1; i++)
            ASSERT_EQ(r.add(i, 0, nullptr), i) << r.name;
        EXPECT_EQ(r.add(9999, 0, nullptr), -1) << r.name << ": the 4096th entry is refused";
        EXPECT_EQ(r.get(), 0) << r.name;
        // The get freed index 0, so the last index, 4095, may now be filled and the write index
        // moves on to 0.
        EXPECT_EQ(r.add(4095, 0, nullptr), 4095) << r.name << ": one get makes room for one";
        // Full again with different indexes: write is at 0 and read at 1, so the full check has to
        // work across the wrap too.
        EXPECT_EQ(r.add(9999, 0, nullptr), -1) << r.name;
        // Everything comes out in order across the wrap.
        for (int want = 1; want <= 4095; want++) {
            int idx = r.get();
            ASSERT_GE(idx, 0) << r.name;
            EXPECT_EQ(r.entries[idx].taskCmd, want) << r.name;
        }
        EXPECT_EQ(r.get(), -1) << r.name;
        // 4096 entries have gone through by now, so both indexes are back at 0 and the returned
        // index shows it.
        EXPECT_EQ(r.add(1, 0, nullptr), 0) << r.name << ": the write index wrapped to 0";
        // One entry is still waiting here, so the -1 that follows comes from the clean and not
        // from an already empty ring.
        r.clean();
        EXPECT_EQ(r.get(), -1) << r.name;
    }
}

// The ring stores the caller's pointer and copies nothing, so a payload has to stay valid until
// its command has been handled. With a length of 0 or less the pointer is dropped and the length
// stored as 0, so a consumer never sees a pointer without a length.
TEST(ModRings, PayloadRules)
{
    resetRecord();
    char payload[8] = "abc";
    int i = common_addBackgroundTaskCommand(7, 3, payload);
    int j = common_addBackgroundTaskCommand(8, 0, payload);
    int k = common_addBackgroundTaskCommand(9, -4, payload);
    EXPECT_EQ(gModConf.backgroundTaskCmd[i].data, payload);
    EXPECT_EQ(gModConf.backgroundTaskCmd[i].dataLen, 3);
    for (int n : {j, k}) {
        EXPECT_EQ(gModConf.backgroundTaskCmd[n].data, nullptr);
        EXPECT_EQ(gModConf.backgroundTaskCmd[n].dataLen, 0);
    }
}

TEST(ModRings, OneProducerOneConsumerThread)
{
    resetRecord();
    // About 48 times the ring size, so the indexes wrap often and the producer can run into a full
    // ring.
    const int total = 200000;
    std::thread producer([&] {
        for (int i = 0; i < total;) {
            // The counter moves only when the ring took the command; a refused one is tried again
            // with the same number, so no number is missing from the sequence.
            if (common_addBackgroundTaskCommand(i, 0, nullptr) >= 0)
                i++;
            else
                std::this_thread::yield();
        }
    });
    int next = 0;
    // Order errors are collected here and checked after the join. A fatal assertion inside the
    // loop would return while the thread is still joinable, which ends the process.
    bool ordered = true;
    while (next < total) {
        int idx = common_getBackgroundTaskCommand();
        if (idx < 0) {
            std::this_thread::yield();
            continue;
        }
        if (gModConf.backgroundTaskCmd[idx].taskCmd != next)
            ordered = false;
        next++;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(common_getBackgroundTaskCommand(), -1);
}

// ---- event slots and dispatch ------------------------------------------------------

struct Seen {
    int msgID;
    SIMPLE_BUS_MESSAGE_T h;
    // Kept only to compare addresses; the tests do not read through it.
    void *payload;
    // A copy made during the callback, because an expired slot's own data is zeroed by the time
    // the test looks.
    std::string data;
};
// The callbacks are plain functions that can carry no test object, so they report through these
// globals, which SetUp empties before the next test.
std::vector<Seen> g_hook, g_reply, g_timeout;

int hook(SIMPLE_BUS_MESSAGE_T h, void *p)
{
    g_hook.push_back({h.msgID, h, p, ""});
    return 0;
}
int onReply(void *d, SIMPLE_BUS_MESSAGE_T h, void *p)
{
    // The full slot length is given because the context holds zero bytes; building the string from
    // the pointer alone would stop at the first one.
    g_reply.push_back({h.msgID, h, p, std::string((char *)d, EVENT_SLOT_DATA_LEN)});
    return 0;
}
int onTimeout(void *d, SIMPLE_BUS_MESSAGE_T h, void *p)
{
    g_timeout.push_back({h.msgID, h, p, std::string((char *)d, EVENT_SLOT_DATA_LEN)});
    return 0;
}

class ModEvents : public testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the hook is set, since the reset would wipe the handler pointer
        // again.
        resetRecord();
        gModConf.moduleMessageHandlerFunc = hook;
        g_hook.clear();
        g_reply.clear();
        g_timeout.clear();
        clearCapturedLogs();
        zur_clock_set_source(nullptr);
        // The pattern runs 0, 3, 6 and so on. It starts with a zero byte, so a slot that copied
        // its context as text would keep nothing and fail the comparisons.
        for (int i = 0; i < EVENT_SLOT_DATA_LEN; i++)
            ctx[i] = (char)(i * 3);
    }
    void TearDown() override { zur_clock_set_source(nullptr); }
    static SIMPLE_BUS_MESSAGE_T msg(int id, int len = 4)
    {
        SIMPLE_BUS_MESSAGE_T h{MODULE_MAIN, 31, id, len, 0};
        // Computed after the other fields are filled, because it is derived from them.
        h.chksum = vorxGenerateMsgChksum(&h);
        return h;
    }
    char ctx[EVENT_SLOT_DATA_LEN];
    char payload[4] = {1, 2, 3, 4};
};

// A matching slot takes the message before the module's own handler sees it, and is used up by
// that: the counter drops and enabled is cleared. The state value given at push, here 5, stays
// readable in the freed slot.
TEST_F(ModEvents, MatchedReplyDoesNotReachTheHook)
{
    ASSERT_EQ(common_pushEventSlot(0x2101, onReply, onTimeout, 30, ctx, 5), 0);
    EXPECT_EQ(gModConf.eventSlotNum, 1);
    common_messageHandler(msg(0x2101), payload, zur_time());
    ASSERT_EQ(g_reply.size(), 1u);
    EXPECT_EQ(g_reply[0].payload, payload);
    EXPECT_EQ(g_reply[0].data, std::string(ctx, sizeof(ctx)));
    EXPECT_TRUE(g_hook.empty());
    EXPECT_EQ(gModConf.eventSlotNum, 0);
    EXPECT_EQ(gModConf.eventSlot[0].enabled, 0);
    EXPECT_EQ(gModConf.eventSlot[0].state, 5);
    EXPECT_EQ(countCapturedLogs("event 0x2101 found.\n"), 1);
    // The next message with that ID is the module's.
    common_messageHandler(msg(0x2101), payload, zur_time());
    ASSERT_EQ(g_hook.size(), 1u);
    EXPECT_EQ(g_reply.size(), 1u);
}

// With no reply callback the slot still consumes its message, but is not released: two messages
// with ID 0x10 vanish and the slot stays counted. Message 0x11 then reaches the hook, which shows
// that the hook was in place all along.
TEST_F(ModEvents, SlotWithoutHandlerSwallowsAndStaysArmed)
{
    ASSERT_EQ(common_pushEventSlot(0x10, nullptr, nullptr, 30, ctx, 0), 0);
    common_messageHandler(msg(0x10), payload, zur_time());
    common_messageHandler(msg(0x10), payload, zur_time());
    EXPECT_TRUE(g_hook.empty());
    EXPECT_EQ(gModConf.eventSlotNum, 1);
    common_messageHandler(msg(0x11), payload, zur_time());
    EXPECT_EQ(g_hook.size(), 1u);
}

TEST_F(ModEvents, TenSlotsThenFull)
{
    for (int i = 0; i < EVENT_SLOT_NUM; i++)
        ASSERT_EQ(common_pushEventSlot(0x100 + i, onReply, nullptr, 30, nullptr, 0), 0);
    EXPECT_EQ(common_pushEventSlot(0x200, onReply, nullptr, 30, nullptr, 0), -1);
    // The slots were filled from index 0 upwards, so ID 0x104 sits at index 4 and its reply frees
    // exactly that one.
    common_messageHandler(msg(0x104), payload, zur_time());
    EXPECT_EQ(gModConf.eventSlotNum, EVENT_SLOT_NUM - 1);
    // The lowest free slot is taken again.
    ASSERT_EQ(common_pushEventSlot(0x300, onReply, nullptr, 30, nullptr, 0), 0);
    EXPECT_EQ(gModConf.eventSlot[4].msgID, 0x300);
}

int64_t g_fakeWallUs;
int64_t fakeClock(int which)
{
    // The monotonic side stands still at 5 s; tests move only the wall side, through g_fakeWallUs.
    return which == ZUR_CLOCK_WALL ? g_fakeWallUs : 5000000;
}

// The deadline is the wall time at push plus the timeout, in seconds. Armed at 1700000000 with 60,
// the slot survives a check at 1700000060 and expires at 1700000061, because the deadline must lie
// strictly before the time given.
TEST_F(ModEvents, ExpiredOnTheMainTick)
{
    g_fakeWallUs = 1700000000LL * 1000000;
    zur_clock_set_source(fakeClock);
    ASSERT_EQ(common_pushEventSlot(0x1234, onReply, onTimeout, 60, ctx, 9), 0);
    common_expireEventSlots(zur_time() + 60);  // not earlier than now: still armed
    EXPECT_TRUE(g_timeout.empty());
    g_fakeWallUs += 61LL * 1000000;
    common_expireEventSlots(zur_time());
    ASSERT_EQ(g_timeout.size(), 1u);
    // No message exists for a timeout, so the callback gets a header with only the ID filled in, a
    // zero checksum and a null payload.
    const SIMPLE_BUS_MESSAGE_T &h = g_timeout[0].h;
    EXPECT_EQ(h.msgID, 0x1234);
    EXPECT_EQ(h.srcModuleID, 0);
    EXPECT_EQ(h.dstModuleID, 0);
    EXPECT_EQ(h.dataLen, 0);
    EXPECT_EQ(h.chksum, 0u);
    EXPECT_EQ(g_timeout[0].payload, nullptr);
    EXPECT_EQ(g_timeout[0].data, std::string(ctx, sizeof(ctx)));
    EXPECT_EQ(countCapturedLogs("event 0x1234 timed out.\n"), 1);
    // An expired slot is wiped, ID, timeout and data included, but the state value 9 remains as it
    // does after a reply.
    const MODULE_EVENT_SLOT_T &s = gModConf.eventSlot[0];
    EXPECT_EQ(s.enabled, 0);
    EXPECT_EQ(s.msgID, 0);
    EXPECT_EQ(s.timeout, 0);
    EXPECT_EQ(s.state, 9);
    EXPECT_EQ(std::string(s.data, sizeof(s.data)), std::string(EVENT_SLOT_DATA_LEN, '\0'));
    EXPECT_EQ(gModConf.eventSlotNum, 0);
}

TEST_F(ModEvents, ExpiredWhenAnotherMessageArrives)
{
    // A timeout of 0 makes the deadline the current second, so a message stamped one second later
    // finds it expired without the test having to wait. The second slot, with 100 s, must survive
    // the same pass.
    ASSERT_EQ(common_pushEventSlot(0x50, onReply, onTimeout, 0, ctx, 0), 0);
    ASSERT_EQ(common_pushEventSlot(0x51, onReply, onTimeout, 100, ctx, 0), 0);
    // One message does two jobs here: it triggers the expiry of 0x50 and is then delivered to the
    // hook under its own ID.
    common_messageHandler(msg(0x99), payload, zur_time() + 1);
    ASSERT_EQ(g_timeout.size(), 1u);
    EXPECT_EQ(g_timeout[0].msgID, 0x50);
    EXPECT_EQ(g_timeout[0].payload, nullptr);  // not the unrelated message's payload
    EXPECT_EQ(g_hook.size(), 1u);
    EXPECT_EQ(gModConf.eventSlotNum, 1);
}

// A reply callback may arm the next wait.
int rearm(void *, SIMPLE_BUS_MESSAGE_T h, void *)
{
    // Runs while the dispatcher is still busy with the slot that matched, so releasing the old
    // slot must not wipe the new one.
    return common_pushEventSlot(h.msgID + 1, onReply, nullptr, 30, nullptr, 0);
}

TEST_F(ModEvents, CallbackMayArmASlot)
{
    ASSERT_EQ(common_pushEventSlot(0x70, rearm, nullptr, 30, nullptr, 0), 0);
    common_messageHandler(msg(0x70), payload, zur_time());
    // The count nets out at one: the wait for 0x70 was released and the one for 0x71 was added
    // during the same dispatch.
    EXPECT_EQ(gModConf.eventSlotNum, 1);
    common_messageHandler(msg(0x71), payload, zur_time());
    EXPECT_EQ(g_reply.size(), 1u);
    EXPECT_TRUE(g_hook.empty());
}

// ---- log level, record and collector write ------------------------------------------

TEST(ModLog, LevelFilter)
{
    // rows: debug level 0..4; columns: message level 1..4
    const int pass[5][4] = {
        {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 1, 1},
    };
    // A message passes when its level is not above the debug level, with 1 as the lowest limit:
    // debug 0 gives the same row as debug 1, so level 1 still gets through.
    for (int d = 0; d <= 4; d++)
        for (int l = 1; l <= 4; l++)
            EXPECT_EQ(mod_logLevelPasses(d, l), pass[d][l - 1]) << "debug " << d << " level " << l;
}

TEST(ModLog, RecordLayoutAndCuts)
{
    LOGS_T rec;
    // Longer than a record holds, so the text is cut to 3998 bytes.
    std::string text(5000, 'x');
    std::string longName(45, 'f');
    int len = mod_buildLogRecord(&rec, 2, ("/build/machine/src/" + longName).c_str(), "some_function", 77, 32,
                                 1700000123LL * 1000000 + 456789, text.c_str(), (int)text.size());
    // The return value is the number of bytes to send, the 108-byte header plus the cut text,
    // which makes 4106 here and not the size of the whole struct.
    EXPECT_EQ(len, 108 + 3998);
    EXPECT_EQ(rec.msgLen, 3998);
    EXPECT_EQ(rec.magic, LOGS_MAGIC);
    // The directory part is dropped first, then the 45 characters left are cut to 39 so that the
    // terminator fits at index 39.
    EXPECT_EQ(std::string(rec.filename), longName.substr(0, 39));
    EXPECT_EQ(rec.filename[39], '\0');
    EXPECT_STREQ(rec.function, "some_function");
    EXPECT_EQ(rec.lineNo, 77);
    EXPECT_EQ(rec.moduleID, 32);
    EXPECT_EQ(rec.msgLevel, 2);
    // The time is passed as one count of microseconds and split into seconds and the remainder,
    // 456789.
    EXPECT_EQ(rec.logTime.tv_sec, 1700000123);
    EXPECT_EQ(rec.logTime.tv_usec, 456789);

    // The same record is used again on purpose: the shorter name must be terminated itself, or the
    // rest of the long one would show behind it.
    mod_buildLogRecord(&rec, 1, "src/framework/mod_vorx.cpp", "f", 1, 1, 0, "hi\n", 3);
    EXPECT_STREQ(rec.filename, "mod_vorx.cpp");
    EXPECT_EQ(std::string(rec.data, 3), "hi\n");
    EXPECT_EQ(std::string(mod_baseName("plain.cpp")), "plain.cpp");
}

class ModLogSocket : public testing::Test {
protected:
    void SetUp() override
    {
        resetRecord();
        // A stream pair stands in for the connection: sv[0] is the module's end and sv[1] the
        // collector's. A stream keeps no record boundaries, so the tests see cut records as the
        // collector would.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // Without this a full buffer would block the sender and the test would hang.
        fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
        gModConf.diagFifoFd = sv[0];
        // Writing to a closed peer can raise SIGPIPE, whose default action ends the process.
        oldPipe = signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override
    {
        // A failed send closes sv[0] and stores -1, so what the record still holds is closed here
        // instead of sv[0], which avoids closing it twice.
        if (gModConf.diagFifoFd > 0)
            close(gModConf.diagFifoFd);
        if (sv[1] >= 0)
            close(sv[1]);
        signal(SIGPIPE, oldPipe);
    }
    std::string drain()
    {
        std::string got;
        char buf[65536];
        ssize_t n;
        // Ends at an empty buffer as well as at a closed peer, so it returns what has arrived and
        // does not wait for more.
        while ((n = recv(sv[1], buf, sizeof(buf), MSG_DONTWAIT)) > 0)
            got.append(buf, (size_t)n);
        return got;
    }
    int sv[2];
    sighandler_t oldPipe;
};

TEST_F(ModLogSocket, OneRecordOneWrite)
{
    LOGS_T rec;
    int len = mod_buildLogRecord(&rec, 1, "a.cpp", "f", 1, 8, 0, "hello\n", 6);
    mod_sendLogRecord(&rec, len);
    EXPECT_EQ(drain(), std::string((char *)&rec, (size_t)len));
    EXPECT_EQ(gModConf.diagFifoFd, sv[0]);
}

TEST_F(ModLogSocket, BrokenConnectionIsClosed)
{
    close(sv[1]);
    // Keeps TearDown from closing the same number a second time.
    sv[1] = -1;
    LOGS_T rec;
    int len = mod_buildLogRecord(&rec, 1, "a.cpp", "f", 1, 8, 0, "x\n", 2);
    testing::internal::CaptureStderr();
    mod_sendLogRecord(&rec, len);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Log server disconnected.\n");
    EXPECT_EQ(gModConf.diagFifoFd, -1);
    EXPECT_EQ(fcntl(sv[0], F_GETFD), -1) << "the descriptor is closed, not leaked";
}

TEST_F(ModLogSocket, FullBufferNeverBreaksTheFraming)
{
    // Nobody reads: records are lost or the connection goes, but what reached
    // the collector is always whole records.
    int small = 8192;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    LOGS_T rec;
    std::string text(3000, 'r');
    // 3108 bytes with the header, a size that need not fit evenly into the send buffer, so a
    // partial write is possible near the end.
    int len = mod_buildLogRecord(&rec, 1, "a.cpp", "f", 1, 8, 0, text.c_str(), (int)text.size());
    testing::internal::CaptureStderr();
    // 200 records are 621600 bytes, far more than the reduced buffer takes. The loop also stops
    // once the sender has dropped the connection.
    for (int i = 0; i < 200 && gModConf.diagFifoFd > 0; i++)
        mod_sendLogRecord(&rec, len);
    testing::internal::GetCapturedStderr();
    std::string got = drain();
    EXPECT_GT(got.size(), 0u);
    // A record cut in the middle would leave a remainder here, and the collector would take later
    // bytes for the wrong fields.
    EXPECT_EQ(got.size() % (size_t)len, 0u) << got.size() << " bytes";
}

// ---- bus frame reader ----------------------------------------------------------------

std::vector<std::pair<SIMPLE_BUS_MESSAGE_T, std::string>> g_frames;
int collect(SIMPLE_BUS_MESSAGE_T h, void *p, time_t)
{
    // The length comes from the header because the payload has no terminator.
    g_frames.push_back({h, std::string((char *)p, (size_t)h.dataLen)});
    return 0;
}

std::string frame(int src, int dst, int id, const std::string &payload, int lenOverride = -99, int flip = 0)
{
    // -99 means that the true payload size is used; -1 could not serve for that, as it is itself a
    // length under test.
    SIMPLE_BUS_MESSAGE_T h{src, dst, id, lenOverride == -99 ? (int)payload.size() : lenOverride, 0};
    // The checksum covers the overridden length, so a frame with length 4097 is refused for its
    // length and not for its checksum. A nonzero flip damages the finished checksum.
    h.chksum = vorxGenerateMsgChksum(&h) ^ (uint32_t)flip;
    return std::string((char *)&h, sizeof(h)) + payload;
}

// The reader returns how many bytes it used. An incomplete frame stays for the next read: a
// 23-byte frame followed by 22 bytes of another gives 23. A bad length or checksum discards the
// rest of the buffer, because the next frame start can no longer be known: of three 21-byte frames
// with a damaged second one, all 63 bytes are used and only the first is dispatched.
TEST(ModFrames, Table)
{
    std::string p4096(4096, 'p'), p10(10, 'a');
    struct {
        const char *name;
        std::string bytes;
        int consumed;  // -1: everything
        size_t dispatched;
        // Null means that nothing at all may be logged for the row.
        const char *logLine;
    } cases[] = {
        {"4096-byte payload", frame(1, 32, 5, p4096), -1, 1, nullptr},
        {"length 4097", frame(1, 32, 5, "", 4097), -1, 0, "Message length too large 4097.\n"},
        {"negative length", frame(1, 32, 5, "", -1), -1, 0, "Message length too large -1.\n"},
        {"two in one read", frame(1, 32, 5, "one") + frame(1, 32, 6, "second"), -1, 2, nullptr},
        {"payload not complete", frame(1, 32, 5, p10).substr(0, 25), 0, 0, nullptr},
        {"header not complete", frame(1, 32, 5, p10).substr(0, 19), 0, 0, nullptr},
        {"one and a half", frame(1, 32, 5, "one") + frame(1, 32, 6, p10).substr(0, 22), 23, 1, nullptr},
        {"checksum one bit off", frame(1, 32, 5, p10, -99, 1), -1, 0, "Message checksum error.\n"},
        {"good, then bad checksum, then good",
         frame(1, 32, 5, "a") + frame(1, 32, 6, "b", -99, 0x100) + frame(1, 32, 7, "c"), -1, 1,
         "Message checksum error.\n"},
    };
    for (auto &c : cases) {
        g_frames.clear();
        clearCapturedLogs();
        std::string buf = c.bytes;
        int used = vorx_readFrames(&buf[0], (int)buf.size(), 0, collect);
        EXPECT_EQ(used, c.consumed < 0 ? (int)buf.size() : c.consumed) << c.name;
        EXPECT_EQ(g_frames.size(), c.dispatched) << c.name;
        if (c.logLine)
            EXPECT_EQ(countCapturedLogs(c.logLine), 1) << c.name;
        else
            EXPECT_TRUE(capturedLogs().empty()) << c.name;
    }
}

TEST(ModFrames, OrderAndPayloads)
{
    g_frames.clear();
    // The frame in the middle has no payload, so its 20 header bytes are the whole frame and
    // reading must carry on right behind them.
    std::string buf = frame(1, 32, 5, "one") + frame(7, 32, 0xFFFF, "") + frame(1, 32, 6, "second");
    vorx_readFrames(&buf[0], (int)buf.size(), 0, collect);
    ASSERT_EQ(g_frames.size(), 3u);
    EXPECT_EQ(g_frames[0].second, "one");
    EXPECT_EQ(g_frames[1].first.srcModuleID, 7);
    EXPECT_EQ(g_frames[1].first.msgID, 0xFFFF);
    EXPECT_EQ(g_frames[2].second, "second");
}

// ---- clock ---------------------------------------------------------------------------

TEST(ZurClock, ReplaceAndFastForward)
{
    g_fakeWallUs = 1000LL * 1000000;
    zur_clock_set_source(fakeClock);
    EXPECT_EQ(zur_wall_us(), 1000LL * 1000000);
    EXPECT_EQ(zur_time(), 1000);
    EXPECT_EQ(zur_mono_ms(), 5000);
    // One advance moves both clocks: wall time goes from 1000 to 1061 s and monotonic time from
    // 5000 to 66000 ms.
    zur_clock_advance_us(61LL * 1000000);
    EXPECT_EQ(zur_time(), 1061);
    EXPECT_EQ(zur_mono_ms(), 66000);
    zur_clock_advance_us(-5);  // never back
    EXPECT_EQ(zur_mono_ms(), 66000);
    zur_clock_set_source(nullptr);
    int64_t wall = zur_wall_us();
    // The advance outlives the change of source, so the real clock now runs 61 s ahead. The bound
    // asks for only 59 s, which leaves room for time() counting whole seconds and being read a
    // moment later.
    EXPECT_GT(wall, (int64_t)time(nullptr) * 1000000 + 60LL * 1000000 - 1000000);
}

TEST(ZurClock, OffsetFileForChildProcesses)
{
    ZurTestEnv env;
    std::string file = env.path("/tmp/clock.offset");
    setenv("ZUR_CLOCK_OFFSET_FILE", file.c_str(), 1);
    g_fakeWallUs = 0;
    zur_clock_set_source(fakeClock);
    // Taken before the file exists; the later expectations are relative to it.
    int64_t base = zur_mono_us();
    zur_clock_poll();  // no file yet
    EXPECT_EQ(zur_mono_us(), base);
    // The temporary stream is closed at the end of the statement, so the number is on disk before
    // the poll. It is in milliseconds: 120000 moves the clock by 120 s.
    std::ofstream(file) << "120000\n";
    zur_clock_poll();
    EXPECT_EQ(zur_mono_us(), base + 120000LL * 1000);
    std::ofstream(file) << "1000\n";  // smaller: the clocks never step back
    zur_clock_poll();
    EXPECT_EQ(zur_mono_us(), base + 120000LL * 1000);
    // Text that is not a number leaves the last offset in force.
    std::ofstream(file) << "junk\n";
    zur_clock_poll();
    EXPECT_EQ(zur_mono_us(), base + 120000LL * 1000);
    // Otherwise a later test in the same process would still point at this test's file.
    unsetenv("ZUR_CLOCK_OFFSET_FILE");
    zur_clock_set_source(nullptr);
}

}  // namespace
