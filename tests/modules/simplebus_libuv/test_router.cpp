// The routing-table grammar, one small fixture table per case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "router.h"
#include "zur_test_env.h"

namespace {

// Loads small routing tables with vorx_loadMsgRoutingTable and compares the stored actions and the
// logged lines with what each case expects. The grammar cases are data: grammarCases() lists them
// and one parameterized test writes their files, loads t.tbl and looks the entries up. Further
// tests cover a missing top file, the module names and the choice of table by switch files. The
// router's tables are shared by the process, so the fixture frees them around each test and works
// inside the folder of its own ZurTestEnv.
typedef std::vector<std::pair<int, int>> Actions;  // (module, message) in order

// An empty list is a real check: lookup() returns an empty list for a missing entry, so the
// comparison proves that nothing was stored.
struct Entry {
    int src;
    int msg;
    Actions actions;  // empty: no entry for (src, msg)
};

// The name becomes part of the test's name, so it may hold only letters, digits and underscores. A
// log count of 0 demands that the text was not logged.
struct GrammarCase {
    const char *name;
    std::map<std::string, std::string> files;  // "t.tbl" is the top file
    std::vector<Entry> entries;
    std::vector<std::pair<std::string, int>> logs;  // text, how many lines contain it
};

// src is used twice, to choose the tree and inside the key. The 1 is the destination under which
// the table's entries are stored. The actions are copied, so the result outlives a later
// vorx_router_free().
Actions lookup(int src, int msg)
{
    Actions out;
    for (const act_list_node *a = vorx_routerLookup(src, vorx_routerKey(src, 1, msg)); a; a = a->next)
        out.push_back({a->moduleID, a->msgID});
    return out;
}

// t.tbl includes d1.tbl, which includes d2.tbl, ... down to d<deepest>.tbl;
// each has its own group for message 100 + its level.
std::map<std::string, std::string> nestedFiles(int deepest)
{
    std::map<std::string, std::string> f;
    f["t.tbl"] = "include d1.tbl\n";
    for (int i = 1; i <= deepest; i++) {
        // The empty line at the end closes the group; without it the include that follows would be
        // refused as inside a group. Level 5 gives "src=FDPL:105" and "dst=LVSV:5".
        std::string body = "src=FDPL:" + std::to_string(100 + i) + "\ndst=LVSV:" + std::to_string(i) + "\n\n";
        if (i < deepest)
            body += "include d" + std::to_string(i + 1) + ".tbl\n";
        f["d" + std::to_string(i) + ".tbl"] = body;
    }
    return f;
}

const std::string kLong254 = "#" + std::string(253, 'x');  // 254 characters
const std::string kLong255 = "#" + std::string(254, 'x');  // 255: one over the limit

// A src line opens a group, dst lines add actions to it, and an empty line or the end of the file
// stores it. The first group stored for a key wins, also across included files. A second src
// inside an open group keeps that group but ends the reading of the file, while a bad dst or a
// refused include costs just its own line.
std::vector<GrammarCase> grammarCases()
{
    // FDPL is 32, LVSV 8, DIAG 20 and MAIN 1. A destination in one number holds the module above
    // bit 16: 0x82003 is module 8, message 0x2003, and 1310725 is 20 * 65536 + 5. Messages keep
    // their low 16 bits, so 0x10002 becomes 2. Modules are not cut that way: 0x100000020 would be
    // 32 in its low 32 bits, yet it must be refused. A leading 0 means octal, so 040 is 32 and 017
    // is 15.
    return {
        {"names", {{"t.tbl", "src=FDPL:2\ndst=LVSV:0x2003\ndst=DIAG:5\n\n"}},
         {{32, 2, {{8, 0x2003}, {20, 5}}}}, {}},
        {"names_any_case_and_numbers_same_key",
         {{"t.tbl", "src=fdpl:2\ndst=lvsv:0x2003\n\nsrc=32:2\ndst=9:1\n\n"}},
         {{32, 2, {{8, 0x2003}}}}, {}},
        {"dst_one_number", {{"t.tbl", "src=FDPL:2\ndst=0x82003\ndst=1310725\n\n"}},
         {{32, 2, {{8, 0x2003}, {20, 5}}}}, {}},
        {"octal_and_masks", {{"t.tbl", "src=040:0x10002\ndst=010:017\ndst=DIAG:0x1ffff\n\n"}},
         {{32, 2, {{8, 15}, {20, 0xffff}}}}, {}},
        {"last_group_without_empty_line", {{"t.tbl", "src=FDPL:3\ndst=LVSV:0x2004"}},
         {{32, 3, {{8, 0x2004}}}}, {}},
        {"comments_crlf_other_lines",
         {{"t.tbl", "# head\r\nsrc=FDPL:2\r\n# inside a group\r\ndst=LVSV:1\r\nnoise line\r\n   \r\ndst=DIAG:2\r\n\r\n"}},
         {{32, 2, {{8, 1}, {20, 2}}}}, {}},
        {"empty_group_not_entered", {{"t.tbl", "src=FDPL:2\n\nsrc=FDPL:3\ndst=LVSV:1\n\n"}},
         {{32, 2, {}}, {32, 3, {{8, 1}}}}, {}},
        {"src_inside_open_group_ends_file",
         {{"t.tbl", "src=FDPL:2\ndst=LVSV:1\nsrc=FDPL:3\ndst=LVSV:2\n\nsrc=FDPL:4\ndst=LVSV:3\n\n"}},
         {{32, 2, {{8, 1}}}, {32, 3, {}}, {32, 4, {}}},
         {{"There should be an empty line between different \"src\" identifier", 1}, {"Contain errors", 1}}},
        {"src_without_colon", {{"t.tbl", "src=FDPL\ndst=LVSV:1\n\n"}},
         {},
         {{"src should contain module and message ID, delimited by ':'", 1}, {"No \"src\" defined", 1}}},
        {"dst_without_group", {{"t.tbl", "dst=LVSV:1\nsrc=FDPL:2\ndst=LVSV:2\n\n"}},
         {{32, 2, {{8, 2}}}}, {{"No \"src\" defined.  Will ignore it.", 1}}},
        {"source_zero_opens_no_group", {{"t.tbl", "src=VORX:2\ndst=LVSV:1\n\n"}},
         {{0, 2, {}}}, {{"No \"src\" defined", 1}}},
        {"source_outside_range",
         {{"t.tbl", "src=256:2\ndst=LVSV:1\n\nsrc=-1:2\ndst=LVSV:1\n\nsrc=0x100000020:2\ndst=LVSV:1\n\n"
                    "src=FDPL:2\ndst=LVSV:7\n\n"}},
         {{32, 2, {{8, 7}}}, {0, 2, {}}, {255, 2, {}}},
         {{"Format error.  Module", 3}, {"No \"src\" defined", 3}}},
        {"destination_outside_range", {{"t.tbl", "src=FDPL:2\ndst=300:1\ndst=-8:1\ndst=LVSV:1\n\n"}},
         {{32, 2, {{8, 1}}}}, {{"Format error.  Module", 2}}},
        {"include", {{"t.tbl", "include b.tbl\nsrc=FDPL:2\ndst=LVSV:1\n\n"}, {"b.tbl", "src=DIAG:5\ndst=MAIN:5\n"}},
         {{32, 2, {{8, 1}}}, {20, 5, {{1, 5}}}}, {}},
        {"include_first_group_wins",
         {{"t.tbl", "include b.tbl\nsrc=FDPL:2\ndst=LVSV:1\n\n"}, {"b.tbl", "src=FDPL:2\ndst=DIAG:9\n"}},
         {{32, 2, {{20, 9}}}}, {}},
        {"include_inside_group_refused",
         {{"t.tbl", "src=FDPL:2\ninclude b.tbl\ndst=LVSV:1\n\n"}, {"b.tbl", "src=DIAG:5\ndst=MAIN:5\n"}},
         {{32, 2, {{8, 1}}}, {20, 5, {}}},
         {{"\"include\" should not be inside src/dst group.  Will ignore it.", 1}}},
        {"include_missing_file_goes_on", {{"t.tbl", "INCLUDE nothere.tbl\nsrc=FDPL:2\ndst=LVSV:1\n\n"}},
         {{32, 2, {{8, 1}}}}, {{"failed to load message routing table file nothere.tbl", 1}}},
        {"include_five_deep_read", nestedFiles(5),
         {{32, 101, {{8, 1}}}, {32, 105, {{8, 5}}}}, {{"Recursive too deep", 0}}},
        {"include_six_deep_refused", nestedFiles(6),
         {{32, 105, {{8, 5}}}, {32, 106, {}}}, {{"Recursive too deep.  Ignoring it.", 1}}},
        {"line_of_254_characters_inside_group", {{"t.tbl", "src=FDPL:2\n" + kLong254 + "\ndst=LVSV:1\n\n"}},
         {{32, 2, {{8, 1}}}}, {{"No \"src\" defined", 0}}},
        // The rest of an over-long line is not a line of its own: an empty
        // rest must not close the group.
        {"over_long_line_inside_group", {{"t.tbl", "src=FDPL:2\n" + kLong255 + "\ndst=LVSV:1\n\n"}},
         {{32, 2, {{8, 1}}}}, {{"No \"src\" defined", 0}}},
    };
}

class RouterGrammar : public ::testing::TestWithParam<GrammarCase> {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
        // Tables and includes are given by bare names, so they resolve in this folder.
        ASSERT_EQ(chdir(env_.root().c_str()), 0);
        vorx_router_free();
        clearCapturedLogs();
    }
    void TearDown() override
    {
        vorx_router_free();
        // Members are destroyed after TearDown, so the process has left the folder before env_
        // goes away.
        EXPECT_EQ(chdir(oldCwd_), 0);
    }
    static void write(const std::string &name, const std::string &text)
    {
        // Binary mode keeps the \r\n of the CRLF case as written. The temporary stream closes at
        // the end of the statement, so the file is complete before it is loaded.
        std::ofstream(name, std::ios::binary) << text;
    }
    ZurTestEnv env_;
    char oldCwd_[4096];
};

TEST_P(RouterGrammar, Table)
{
    const GrammarCase &c = GetParam();
    for (auto &f : c.files)
        write(f.first, f.second);
    // Holds for the cases with errors too: a faulty line is logged, but the load still succeeds.
    EXPECT_EQ(vorx_loadMsgRoutingTable(0, "t.tbl"), 0);
    for (auto &e : c.entries)
        EXPECT_EQ(lookup(e.src, e.msg), e.actions) << "src " << e.src << " msg " << e.msg;
    for (auto &l : c.logs)
        EXPECT_EQ(countCapturedLogs(l.first), l.second) << l.first;
}

INSTANTIATE_TEST_SUITE_P(Cases, RouterGrammar, ::testing::ValuesIn(grammarCases()),
                         [](const ::testing::TestParamInfo<GrammarCase> &i) { return std::string(i.param.name); });

// Only the top file's absence is a failure; a missing included file is logged and reading goes on.
TEST_F(RouterGrammar, MissingTopFileFails)
{
    EXPECT_EQ(vorx_loadMsgRoutingTable(0, "absent.tbl"), -1);
    EXPECT_EQ(countCapturedLogs("failed to load message routing table file absent.tbl"), 1);
}

TEST_F(RouterGrammar, ModuleNamesAndNumbers)
{
    // Names match in any case, and numbers may be decimal, hexadecimal or octal. Unknown and empty
    // names give 0, which is also VORX, so the result alone cannot tell them apart.
    const std::vector<std::pair<const char *, int>> cases = {
        {"VORX", 0}, {"main", 1}, {"Lvsv", 8}, {"NVC", 11}, {"DIAG", 20}, {"FDPL", 32}, {"fdpl5", 39},
        {"METAMGR", 42}, {"32", 32}, {"0x20", 32}, {"040", 32}, {"nonsense", 0}, {"", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(vorx_getModID(c.first), c.second) << c.first;
}

// The switch files choose the table; the first one present wins.
TEST_F(RouterGrammar, SwitchFilesChooseTable)
{
    struct Choice {
        std::vector<int> switches;
        int expectedModule;  // the table's only group sends message 2 of FDPL there
    };
    // The lowest switch present decides: 2 and 3 together give 12, from benchmark2.tbl. With none,
    // msg_router.tbl gives 1.
    const std::vector<Choice> cases = {{{}, 1}, {{1}, 11}, {{2}, 12}, {{3}, 13}, {{2, 3}, 12}, {{1, 2, 3}, 11}};
    write("msg_router.tbl", "src=FDPL:2\ndst=1:2\n");
    for (int i = 1; i <= 3; i++)
        write("benchmark" + std::to_string(i) + ".tbl", "src=FDPL:2\ndst=" + std::to_string(10 + i) + ":2\n");
    for (auto &c : cases) {
        // Switches of the previous round would otherwise still count.
        for (int i = 1; i <= 3; i++)
            unlink(env_.path("/tmp/benchmark" + std::to_string(i)).c_str());
        // An empty file is enough, as only its presence matters.
        for (int i : c.switches)
            write(env_.path("/tmp/benchmark" + std::to_string(i)), "");
        clearCapturedLogs();
        // Runs again without a free in between. Since the first group of a key wins, a table kept
        // from the round before would show up as the old module in the lookup.
        ASSERT_EQ(vorx_router_init(), 0);
        EXPECT_EQ(countCapturedLogs("Enter Router Mode"), 1);
        EXPECT_EQ(lookup(32, 2), (Actions{{c.expectedModule, 2}}));
    }
    vorx_router_free();
    unlink("msg_router.tbl");
    for (int i = 1; i <= 3; i++)
        unlink(env_.path("/tmp/benchmark" + std::to_string(i)).c_str());
    // With no switch and no msg_router.tbl there is nothing to load, although the benchmark tables
    // still exist.
    EXPECT_EQ(vorx_router_init(), -1);
}

}  // namespace
