// The diagnostics module's tick, handler and beeper, driven directly with a
// recording command runner, bus sender and beeper device, and a clock that
// moves one second per tick.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "common.h"
#include "log.h"
#include "log_capture.h"
#include "mod_common.h"
#include "sys_vigil.h"
#include "vigil_test_util.h"
#include "zur_test_env.h"

using namespace vigil_test;

namespace {

// Drives the diagnostics module without real processes, bus or sound hardware: the fixture
// installs functions that append commands, sent messages and device calls to global lists, and the
// tests compare these with what is due at a given tick. SetUp clears the lists and installs the
// recorders before it initialises the module. A tick notes poll_sec, runs the routine once and
// then moves the fake clock, so a recorded command or message carries the tick it came from.
// Answers of watched modules go in through the message handler.
struct Command {
    int tick;  // poll_sec when it ran
    std::string cmd;
};
struct Sent {
    int tick;
    int dst, msgID, len;
};

// The recorders are plain functions with no access to the fixture, so their records are global and
// SetUp must clear them for each test.
std::vector<Command> g_cmds;
std::vector<Sent> g_sent;
std::map<std::string, int> g_status;  // exit status by command, 0 otherwise
int g_tick;

int recordCommand(const char *cmd)
{
    g_cmds.push_back({g_tick, cmd});
    // Looked up with find, since indexing the map would add an entry for each command that has no
    // status set.
    auto it = g_status.find(cmd);
    return it == g_status.end() ? 0 : it->second;
}

int recordSend(int dst, int msgID, int len, const void *)
{
    g_sent.push_back({g_tick, dst, msgID, len});
    return 20 + len;
}

// ---- the beeper device ----------------------------------------------------------

struct DeviceCall {
    // An ioctl fills request and arg, a write fills bytes; what a call doesn't use stays 0 or
    // empty.
    std::string what;  // "open <path>", "ioctl", "write", "close"
    unsigned long request, arg;
    std::string bytes;
};
std::vector<DeviceCall> g_dev;
std::vector<std::string> g_devPaths;  // paths that open
bool g_inputDevice;

int devOpen(const char *path)
{
    // Recorded before the path is looked up, so failed attempts count too and tests can check the
    // order in which devices are tried.
    g_dev.push_back({std::string("open ") + path, 0, 0, ""});
    for (auto &p : g_devPaths)
        if (p == path)
            return 42;
    return -1;
}

int devIoctl(int, unsigned long request, unsigned long arg)
{
    // EVIOCGSND(0) is the probe that tells the two kinds of device apart: it succeeds on an input
    // device and fails on a console. Other requests succeed.
    g_dev.push_back({"ioctl", request, arg, ""});
    if (request == (unsigned long)EVIOCGSND(0))
        return g_inputDevice ? 0 : -1;
    return 0;
}

ssize_t devWrite(int, const void *data, size_t len)
{
    g_dev.push_back({"write", 0, 0, std::string((const char *)data, len)});
    return (ssize_t)len;
}

int devClose(int)
{
    g_dev.push_back({"close", 0, 0, ""});
    return 0;
}

const DIAG_BEEP_DEVICE_T kFakeDevice = {devOpen, devIoctl, devWrite, devClose};

// The tones sounded, in order: the KIOCSOUND arguments or the event values.
std::vector<int> tones()
{
    // A console gets its tone as an ioctl argument, which is a timer divisor, while an input
    // device gets an event whose value is the frequency. The same 1000 Hz thus shows as 1193 on
    // one and 1000 on the other.
    std::vector<int> out;
    for (auto &c : g_dev) {
        if (c.what == "ioctl" && c.request == KIOCSOUND)
            out.push_back((int)c.arg);
        if (c.what == "write" && c.bytes.size() == sizeof(struct input_event)) {
            struct input_event ev;
            // Copied out because the bytes of a string need not be aligned for the struct.
            memcpy(&ev, c.bytes.data(), sizeof(ev));
            out.push_back(ev.value);
        }
    }
    return out;
}

class Vigil : public ::testing::Test {
protected:
    ZurTestEnv env;
    char oldCwd[4096];

    void SetUp() override
    {
        // The start log lives in the working directory, beside the programs.
        ASSERT_NE(getcwd(oldCwd, sizeof(oldCwd)), nullptr);
        ASSERT_EQ(chdir(env.path("/zur").c_str()), 0);
        useFakeClock();
        g_cmds.clear();
        g_sent.clear();
        g_status.clear();
        g_dev.clear();
        g_devPaths = {env.path("/dev/tty0")};
        g_inputDevice = false;
        g_tick = 0;
        clearCapturedLogs();
        // The recorders go in before modDiag_init, so whatever the module runs, sends or opens
        // from its start on is recorded and doesn't reach the system.
        modDiag_setCommandRunner(recordCommand);
        modDiag_setBusSender(recordSend);
        modDiag_setBeepDevice(&kFakeDevice);
        modDiag_resetState();
        log_collectorReset();
        // Started before modDiag_init so that its output is captured as well; out() and TearDown
        // both rely on a capture being active.
        testing::internal::CaptureStdout();
        ASSERT_EQ(modDiag_init(), 0);
    }

    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        log_serverStop();
        // One pass of the loop lets the close callbacks of the stopped server run before the
        // collector and module state are reset.
        uv_run(socketLoop(), UV_RUN_NOWAIT);
        log_collectorReset();
        modDiag_resetState();
        modDiag_setCommandRunner(nullptr);
        modDiag_setBusSender(nullptr);
        modDiag_setBeepDevice(nullptr);
        zur_clock_set_source(nullptr);
        ASSERT_EQ(chdir(oldCwd), 0);
    }

    // The console lines since the last call.
    std::string captured;
    std::string out()
    {
        // The text is added to what earlier calls collected and the whole is returned, so counts
        // over it cover the test from SetUp on. Reading ends the capture, hence the new one on the
        // next line.
        captured += testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return captured;
    }

    // One routine tick, one second later than the one before.
    void tick()
    {
        // Read before the routine runs, because the routine moves poll_sec on; commands and
        // messages are then filed under the tick that caused them.
        g_tick = poll_sec;
        modDiag_routineTask();
        advanceMs(1000);
    }
    // Ticks until poll_sec reaches t (the next tick then runs with t).
    void tickTo(int t, std::vector<int> answering = {})
    {
        // Ends only because the routine raises poll_sec. tickTo(47) from 31 runs ticks 31 to 46,
        // and the modules in answering reply after each of them, so a reply counts from the
        // following tick.
        while (poll_sec < t) {
            tick();
            for (int m : answering)
                answer(m);
        }
    }
    void answer(int32_t m)
    {
        // The length of 4 is the size of m, the module ID that makes up the whole payload.
        SIMPLE_BUS_MESSAGE_T h{MODULE_MAIN, MODULE_DIAG, MAIN_DIAG_REMAIN_ALIVE, 4, 0};
        modDiag_messageHandler(h, &m);
    }
    void message(int msgID, const std::string &payload)
    {
        SIMPLE_BUS_MESSAGE_T h{MODULE_MAIN, MODULE_DIAG, msgID, (int32_t)payload.size(), 0};
        std::string copy = payload;
        // An empty payload is passed as a null pointer with length 0. Otherwise the handler gets a
        // modifiable copy, which leaves the caller's text alone.
        modDiag_messageHandler(h, copy.empty() ? nullptr : &copy[0]);
    }
    std::vector<Command> commandsAt(int t)
    {
        std::vector<Command> v;
        for (auto &c : g_cmds)
            if (c.tick == t)
                v.push_back(c);
        return v;
    }
    int sentCount(int msgID)
    {
        int n = 0;
        for (auto &s : g_sent)
            n += s.msgID == msgID;
        return n;
    }
    void writeSwitch(const std::string &text, time_t mtime)
    {
        std::string p = env.path(ZUR_ALIVE_TIMEOUT_SWITCH);
        std::ofstream(p, std::ios::trunc) << text;
        // The time is set by hand because the module reads the file again only when its time
        // changes, and two real writes within a second could look the same.
        struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimes(p.c_str(), tv), 0);
    }
};

// A restart of module 32 runs these in order: the signal while the process can still receive it,
// then the kill, then the start. The trailing & lets the shell return at once instead of waiting
// for the new process.
const std::vector<std::string> kFdplRestart = {"killall -s SIGUSR1 mod_feedpull", "killall -9 mod_feedpull",
                                               "./mod_feedpull &"};

std::vector<std::string> texts(const std::vector<Command> &v)
{
    std::vector<std::string> out;
    for (auto &c : v)
        out.push_back(c.cmd);
    return out;
}

TEST_F(Vigil, InitWatchesFourModules)
{
    for (int m = 0; m < MODULE_MAX_NUM; m++)
        EXPECT_EQ(alive_checking_module[m], m == 3 || m == 8 || m == 11 || m == 32) << m;
    EXPECT_EQ(alive_check_enable, 1);
    struct stat st;
    EXPECT_EQ(stat(env.path(FIFO_FILE_SOCK).c_str(), &st), 0);  // the log server listens
}

TEST_F(Vigil, PowerOnOnceOnThe31stTick)
{
    // Runs ticks 0 to 29, which is 30 ticks, so the single tick below is the 31st and runs with
    // poll_sec at 30.
    tickTo(30);
    EXPECT_EQ(sentCount(DIAG_MAIN_POWER_ON), 0);
    EXPECT_TRUE(g_sent.empty());  // no query before watching starts
    tick();                       // the 31st
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].dst, MODULE_MAIN);
    EXPECT_EQ(g_sent[0].msgID, DIAG_MAIN_POWER_ON);
    EXPECT_EQ(g_sent[0].len, 0);
    EXPECT_NE(out().find("[DIAG] DVR Power On ... Start checking alive modules\n"), std::string::npos);
    tickTo(200, {3, 8, 11, 32});
    EXPECT_EQ(sentCount(DIAG_MAIN_POWER_ON), 1);
    // One query a tick from tick 32 on, to MODULE_MAIN, no payload.
    EXPECT_EQ(sentCount(DIAG_MAIN_ALIVE_QUERY), 200 - 31);
    for (auto &s : g_sent)
        EXPECT_TRUE(s.dst == MODULE_MAIN && s.len == 0);
}

TEST_F(Vigil, AnsweringModulesAreNeverRestarted)
{
    tickTo(300, {3, 8, 11, 32});
    EXPECT_TRUE(g_cmds.empty());
    // Each module's check line is logged again after every answer.
    EXPECT_EQ(countCapturedLogs("[DIAG] Check module mod_feedpull\n"), 300 - 31);
}

TEST_F(Vigil, SilentModuleRestartedOnThe17thTickThenEvery16)
{
    tickTo(31, {3, 8, 11});
    // Watching starts at t = 31 and module 32 never answers.
    tickTo(47, {3, 8, 11});
    EXPECT_TRUE(g_cmds.empty());
    // Ticks 31 to 46 went unanswered, 16 in all, and that is still tolerated; tick 47 is the 17th
    // and restarts.
    EXPECT_EQ(wait_alive_response[32], 16);
    tickTo(48, {3, 8, 11});
    EXPECT_EQ(texts(commandsAt(47)), kFdplRestart);
    tickTo(63, {3, 8, 11});
    EXPECT_EQ(g_cmds.size(), 3u);
    tickTo(64, {3, 8, 11});
    EXPECT_EQ(texts(commandsAt(63)), kFdplRestart);
    std::string o = out();
    EXPECT_EQ(countOf(o, "[DIAG] Detect module mod_feedpull no response ...\n"), 2);
    EXPECT_EQ(countOf(o, "killall -9 mod_feedpull\n./mod_feedpull &\n"), 2);
}

TEST_F(Vigil, RestartCountsFromTheLastAnswer)
{
    tickTo(100, {3, 8, 11, 32});
    // Last answer after tick 99: the 17th tick after it (t = 116) restarts.
    tickTo(116, {3, 8, 11});
    EXPECT_TRUE(g_cmds.empty());
    tick();
    EXPECT_EQ(texts(commandsAt(116)), kFdplRestart);
}

TEST_F(Vigil, TwoSilentModulesOnConsecutiveTicksLowerIdFirst)
{
    // Modules 8 and 32 stay silent and both are due at tick 47, but one tick restarts one module,
    // so 32 follows at 48. Each comes round again 16 ticks later, at 63 and 64. Stopping before
    // tick 79, when 8 would be due a third time, leaves four restarts of three commands, the 12
    // expected here.
    tickTo(79, {3, 11});
    ASSERT_EQ(g_cmds.size(), 12u);
    EXPECT_EQ(g_cmds[0].cmd, "killall -s SIGUSR1 mod_liveserve");
    EXPECT_EQ(g_cmds[0].tick, 47);
    EXPECT_EQ(g_cmds[3].cmd, "killall -s SIGUSR1 mod_feedpull");
    EXPECT_EQ(g_cmds[3].tick, 48);
    EXPECT_EQ(g_cmds[6].cmd, "killall -s SIGUSR1 mod_liveserve");
    EXPECT_EQ(g_cmds[6].tick, 63);
    EXPECT_EQ(g_cmds[9].cmd, "killall -s SIGUSR1 mod_feedpull");
    EXPECT_EQ(g_cmds[9].tick, 64);
}

TEST_F(Vigil, StartCommands)
{
    struct {
        int m;
        const char *cmd;
    } cases[] = {{3, "cd qzv_vfs;./fs &"}, {8, "./mod_liveserve &"}, {11, "./mod_camctl.x86 &"}, {32, "./mod_feedpull &"}};
    for (auto &c : cases) {
        char buf[128];
        ASSERT_GT(modDiag_startCommand(c.m, buf, sizeof(buf)), 0);
        EXPECT_STREQ(buf, c.cmd);
    }
    char tiny[8];
    // The command has 16 characters and can't fit in 8 bytes; it is refused, not cut short.
    EXPECT_EQ(modDiag_startCommand(32, tiny, sizeof(tiny)), -1);
}

TEST_F(Vigil, StartLogGetsTheKillStatusAndFailuresArePrinted)
{
    g_status["killall -9 mod_feedpull"] = 1;  // nothing was left to kill
    g_status["./mod_feedpull &"] = 127;
    modDiag_restartModule(32);
    g_status["killall -9 mod_feedpull"] = 0;
    g_status.erase("./mod_feedpull &");
    modDiag_restartModule(32);
    // One entry per restart, holding the status of the kill -9 command; the 127 of the failed
    // start is printed instead. A failed kill doesn't stop the sequence, so both restarts run all
    // three commands.
    EXPECT_EQ(readFile(env.path("/zur/.start.log")), "1 0 ");
    std::string o = out();
    EXPECT_EQ(countOf(o, "command [./mod_feedpull &] fail!\n"), 1);
    EXPECT_EQ(g_cmds.size(), 6u);
}

TEST_F(Vigil, SwitchFileStopsAndAllowsRestarts)
{
    tickTo(31, {3, 8, 11});
    writeSwitch("0\n", 1000);
    tickTo(100, {3, 8, 11});
    EXPECT_EQ(alive_check_enable, 0);
    EXPECT_TRUE(g_cmds.empty());
    // Module 32 has missed ticks 31 to 99, 69 in all, so it is far past its limit when restarts
    // are allowed again and needs no further wait.
    EXPECT_GT(wait_alive_response[32], 60);  // counting goes on
    EXPECT_EQ(sentCount(DIAG_MAIN_ALIVE_QUERY), 100 - 31);

    // Values of 2 and above are ignored; the file is read again only when its
    // time changes.
    writeSwitch("2", 1001);
    tickTo(104, {3, 8, 11});
    EXPECT_EQ(alive_check_enable, 0);
    writeSwitch("1", 1001);
    tickTo(108, {3, 8, 11});
    EXPECT_EQ(alive_check_enable, 0);

    // 1 with a newer time: the next tick after the check restarts.
    writeSwitch("1", 1002);
    // The file isn't looked at on each tick, so up to four are allowed for the new value to be
    // seen. The tick that reads it must not restart anything yet.
    int before = poll_sec;
    while (alive_check_enable == 0 && poll_sec < before + 4)
        tick();
    ASSERT_EQ(alive_check_enable, 1);
    EXPECT_TRUE(g_cmds.empty());
    tick();
    EXPECT_EQ(g_cmds.size(), 3u);
    EXPECT_NE(out().find("set alive time out check to 0\n"), std::string::npos);
}

TEST_F(Vigil, SwitchFileValues)
{
    struct {
        const char *text;
        int enable;
    } cases[] = {{"0", 0}, {"1", 1}, {"-3", -3}, {"", -1}, {"off", -1}, {"7", 0}, {" 0 trailing", 0}, {"2", 0}};
    time_t mtime = 5000;
    for (auto &c : cases) {
        // Starting from 0 shows which values are refused: 2 and 7 leave the 0 in place, while
        // negative numbers are taken as they are and text without a number gives -1.
        alive_check_enable = 0;
        writeSwitch(c.text, ++mtime);
        // Without this step the check would return early, as it looks at the file only once per
        // DIAG_SWITCH_CHECK_MS.
        advanceMs(DIAG_SWITCH_CHECK_MS);
        aliveTimeoutFlagCheck();
        EXPECT_EQ(alive_check_enable, c.enable) << "'" << c.text << "'";
    }
    // At most every 2 s.
    writeSwitch("1", ++mtime);
    advanceMs(DIAG_SWITCH_CHECK_MS - 1);
    aliveTimeoutFlagCheck();
    EXPECT_EQ(alive_check_enable, 0);
    advanceMs(1);
    aliveTimeoutFlagCheck();
    EXPECT_EQ(alive_check_enable, 1);
}

TEST_F(Vigil, FirmwareUpgradeStopsChecksButNotQueries)
{
    tickTo(40);
    int checks = countCapturedLogs("[DIAG] Check module");
    // Nobody answers here, and a check line is repeated only after an answer, so the nine ticks
    // from 31 to 39 give one line for each of the four modules.
    EXPECT_EQ(checks, 4);
    message(MAIN_DIAG_FW_UPGRADE, "");
    EXPECT_NE(out().find("[DIAG] Stop checking alive modules\n"), std::string::npos);
    int queries = sentCount(DIAG_MAIN_ALIVE_QUERY);
    tickTo(100);
    EXPECT_EQ(countCapturedLogs("[DIAG] Check module"), checks);
    // Ticks 40 to 99 send one query each. Without the upgrade message the silent modules would
    // have been restarted from tick 47 on.
    EXPECT_EQ(sentCount(DIAG_MAIN_ALIVE_QUERY), queries + 60);
    EXPECT_TRUE(g_cmds.empty());
}

TEST_F(Vigil, AliveAnswers)
{
    tickTo(40);
    ASSERT_EQ(wait_alive_response[32], 9);
    struct {
        std::string payload;
        bool clears;
    } cases[] = {
        {std::string("\x46\0\0\0", 4), false},         // 70: outside the table
        {std::string("\x20\0", 2), false},             // too short for an ID
        {"", false},
        {std::string("\x14\0\0\0", 4), false},         // 20: not watched
        {std::string("\xff\xff\xff\xff", 4), false},   // -1
        {std::string("\x20\0\0\0\x01", 5), true},      // 32, with a byte more
    };
    for (auto &c : cases) {
        // Put back for each case, since an accepted answer sets it to 0. The other watched modules
        // must keep their 9, which shows that an answer clears its own module only.
        wait_alive_response[32] = 9;
        message(MAIN_DIAG_REMAIN_ALIVE, c.payload);
        EXPECT_EQ(wait_alive_response[32] == 0, c.clears) << c.payload.size();
        for (int m = 0; m < MODULE_MAX_NUM; m++)
            if (m != 32) {
                EXPECT_EQ(wait_alive_response[m], alive_checking_module[m] ? 9 : 0) << m;
            }
    }
    EXPECT_EQ(countCapturedLogs("Module 32 remain alive!!!\n"), 1);
    // Other messages change nothing.
    message(0x1234, std::string("\x20\0\0\0", 4));
    EXPECT_EQ(wait_alive_response[3], 9);
}

TEST_F(Vigil, BannerEvery15Ticks)
{
    tickTo(46, {3, 8, 11, 32});
    // t = 0, 15, 30, 45
    EXPECT_EQ(countOf(out(), "*********** "), 4);
}

// ---- beep requests ---------------------------------------------------------------------

TEST_F(Vigil, BeepRequests)
{
    // The cases share the module's state, so their order matters. The count is the number of
    // modules that want the beeper: 3 and 5 make 2, 3 off leaves 1, 7 makes 2 and stays 2 when
    // asked again, 9 makes 3. Refused input and IDs outside the table leave it at 3, until the
    // last case switches 9 off. An unquoted no is accepted as a value and doesn't enable.
    struct {
        const char *json;
        int result;
        int module;  // the flag to look at, -1 none
        int flag;
        int count;
    } cases[] = {
        {"{\"moduleID\": 3, \"enable\": true}", 0, 3, 1, 1},
        {"{\"moduleID\": \"5\", \"enable\": \"yes\"}", 0, 5, 1, 2},
        {"{\"moduleID\": 3, \"enable\": false}", 0, 3, 0, 1},
        {"{\"moduleID\": 6, \"enable\": 1}", 0, 6, 0, 1},              // only true or yes enable
        {"{\"moduleIDx\": 7, \"enabled\": \"true\"}", 0, 7, 1, 2},      // keys by their beginning
        {"{\"enable\": true, \"moduleID\": 7}", 0, 7, 1, 2},
        {"{\"x\": {\"a\": [1, {\"b\": 2}]}, \"moduleID\": 9, \"enable\": \"yes\"}", 0, 9, 1, 3},
        {"{\"moduleID\": 70, \"enable\": true}", 0, -1, 0, 3},
        {"{\"moduleID\": -1, \"enable\": true}", 0, -1, 0, 3},
        {"{\"enable\": true}", 0, -1, 0, 3},
        {"{}", 0, -1, 0, 3},
        {"[1, 2]", -1, -1, 0, 3},
        {"\"moduleID\"", -1, -1, 0, 3},
        {"", -1, -1, 0, 3},
        {"{\"moduleID\": 9", -1, -1, 0, 3},
        {"{3: 1}", -1, -1, 0, 3},
        {"{\"moduleID\"}", -1, -1, 0, 3},
        {"{\"a\": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30]}", -1, -1, 0, 3},
        {"{\"moduleID\": 9, \"enable\": no}", 0, 9, 0, 2},
    };
    for (auto &c : cases) {
        EXPECT_EQ(parse_play_beep(c.json, (int)strlen(c.json)), c.result) << c.json;
        if (c.module >= 0) {
            EXPECT_EQ(beep_playing_module[c.module], c.flag) << c.json;
        }
        EXPECT_EQ(beep_playing_count, c.count) << c.json;
    }
    std::string o = out();
    EXPECT_NE(o.find("moduleID = -1, enable = 0\n"), std::string::npos);  // the empty object
    EXPECT_NE(o.find("moduleID = 70, enable = 1\n"), std::string::npos);
}

TEST_F(Vigil, BeepMessageIsPrintedAndParsed)
{
    message(MAIN_DIAG_PLAY_BEEP, "{\"moduleID\": 12, \"enable\": true}");
    EXPECT_EQ(beep_playing_module[12], 1);
    EXPECT_NE(out().find("MAIN_DIAG_PLAY_BEEP .. {\"moduleID\": 12, \"enable\": true}\n"), std::string::npos);
    // Only the first 1023 bytes count.
    std::string big = "{\"moduleID\": 13, \"enable\": true, \"pad\": \"" + std::string(2000, 'p') + "\"}";
    message(MAIN_DIAG_PLAY_BEEP, big);
    // The cut falls inside the padding, so the closing quote and brace are gone, parsing fails and
    // the flag stays 0 although both keys came first.
    EXPECT_EQ(beep_playing_module[13], 0);
    EXPECT_NE(out().find("MAIN_DIAG_PLAY_BEEP .. " + big.substr(0, 1023) + "\n"), std::string::npos);
}

TEST_F(Vigil, BeeperFollowsTheRequests)
{
    // 3 by true, 5 by "yes", then 3 off: the beeper goes on for 5, a second
    // on and a second off.
    message(MAIN_DIAG_PLAY_BEEP, "{\"moduleID\": 3, \"enable\": true}");
    message(MAIN_DIAG_PLAY_BEEP, "{\"moduleID\": 5, \"enable\": \"yes\"}");
    message(MAIN_DIAG_PLAY_BEEP, "{\"moduleID\": 3, \"enable\": false}");
    for (int i = 0; i < 6; i++)
        tick();
    // 1193 is 1193180 / 1000 in whole numbers, the divisor for 1000 Hz. Module 5 still wants the
    // beeper, so switching 3 off must not silence it.
    EXPECT_EQ(tones(), (std::vector<int>{1193, 0, 1193, 0, 1193, 0}));
    tick();  // on again
    message(MAIN_DIAG_PLAY_BEEP, "{\"moduleID\": 5, \"enable\": false}");
    tick();  // off within the next tick
    for (int i = 0; i < 5; i++)
        tick();
    // The seventh tick adds a tone and the eighth its silence; the five after that add nothing, as
    // no module is asking any more.
    EXPECT_EQ(tones(), (std::vector<int>{1193, 0, 1193, 0, 1193, 0, 1193, 0}));
    EXPECT_NE(out().find("Play beep 1000 Hz\n"), std::string::npos);
    // The device was opened once, as a console, and stays open.
    int opens = 0;
    for (auto &c : g_dev)
        opens += c.what.rfind("open ", 0) == 0;
    EXPECT_EQ(opens, 1);
}

TEST_F(Vigil, BeepDevices)
{
    // The console: /dev/tty0 missing, /dev/vc/0 there; KIOCSOUND with the
    // timer divisor, 0 for silence.
    g_devPaths = {env.path("/dev/vc/0")};
    EXPECT_EQ(do_beep(1000), 0);
    EXPECT_EQ(do_beep(0), 0);
    ASSERT_GE(g_dev.size(), 3u);
    EXPECT_EQ(g_dev[0].what, "open " + env.path("/dev/tty0"));
    EXPECT_EQ(g_dev[1].what, "open " + env.path("/dev/vc/0"));
    EXPECT_EQ(g_dev[2].request, (unsigned long)EVIOCGSND(0));
    EXPECT_EQ(tones(), (std::vector<int>{1193180 / 1000, 0}));

    // An input device: one native input event per tone.
    modDiag_setBeepDevice(&kFakeDevice);
    // Setting the device again makes the next do_beep open and probe afresh; otherwise the console
    // found above would stay in use.
    g_dev.clear();
    g_devPaths = {env.path("/dev/tty0")};
    g_inputDevice = true;
    // The result is that of the write, which the fake reports as complete.
    EXPECT_EQ(do_beep(1000), (int)sizeof(struct input_event));
    do_beep(0);
    std::vector<struct input_event> evs;
    for (auto &c : g_dev)
        if (c.what == "write") {
            ASSERT_EQ(c.bytes.size(), sizeof(struct input_event));
            struct input_event ev;
            memcpy(&ev, c.bytes.data(), sizeof(ev));
            evs.push_back(ev);
        }
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0].type, EV_SND);
    EXPECT_EQ(evs[0].code, SND_TONE);
    EXPECT_EQ(evs[0].value, 1000);
    EXPECT_EQ(evs[0].input_event_sec, 0);
    EXPECT_EQ(evs[1].value, 0);

    // No device: -1, and the next call tries again.
    modDiag_setBeepDevice(&kFakeDevice);
    g_dev.clear();
    g_devPaths.clear();
    EXPECT_EQ(do_beep(1000), -1);
    EXPECT_EQ(do_beep(1000), -1);
    // The list holds all device calls, so 4 also proves that nothing is probed or written after a
    // failed open.
    EXPECT_EQ(g_dev.size(), 4u);  // two opens each time
}

TEST_F(Vigil, RoutineFlushesTheCollector)
{
    std::string r = record(32, 1, "f.cpp", "fn", 1, "flushed by the tick\n");
    LOG_MODULE_T conn{};
    logs_consume(&conn, r.data(), (int)r.size(), 0);
    // The clock moves after the routine, so the three ticks run 0, 1000 and 2000 ms after the line
    // was written, and only the last is more than a second later.
    tick();
    tick();
    EXPECT_EQ(readFile(env.path("/var/log/zur_mod_feedpull.log")), "");  // a second old: not yet
    tick();
    EXPECT_NE(readFile(env.path("/var/log/zur_mod_feedpull.log")).find("flushed by the tick"), std::string::npos);
}

}  // namespace
