// The maintenance tools' helpers: strings, lists and sets, folders and files,
// time-stamped lines. Runs in the namespace runner's private /tmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "myapi.h"

namespace {

std::vector<std::string> names(myapi_list_t *l)
{
    std::vector<std::string> out;
    for (myapi_list_node_t *n = l->head; n; n = n->next)
        out.push_back(n->name);
    return out;
}

class MyApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/myapi.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    std::string p(const std::string &rel) const { return root + "/" + rel; }
    void file(const std::string &rel, const std::string &bytes) const
    {
        std::ofstream(p(rel), std::ios::binary) << bytes;
    }
    void dir(const std::string &rel) const { ASSERT_EQ(myapi_file_Make_dir(p(rel).c_str(), 0777), 0) << rel; }
    bool exists(const std::string &rel) const
    {
        struct stat st;
        return lstat(p(rel).c_str(), &st) == 0;
    }
    std::string root;
};

// The helper library's edge cases, one row each.
TEST_F(MyApi, EdgeCases)
{
    auto left = [](const char *text, int n) {
        char out[64];
        memset(out, 'x', sizeof(out));
        myapi_string_Left(out, text, n);
        return std::string(out);
    };
    auto make = [&](const std::string &rel) { return myapi_file_Make_dir(p(rel).c_str(), 0777); };
    auto isDir = [&](const std::string &rel) { return myapi_file_Is_folder(p(rel).c_str()) == 1; };
    auto emptyFolders = [&](const std::string &rel) {
        myapi_file_Delete_sub_dir_if_sub_dir_is_empty_R(p(rel).c_str());
        return true;
    };
    std::string tooLong = root + "/" + std::string(1100 - root.size(), 'd');
    myapi_set_t set;
    myapi_set_Init(&set);
    myapi_list_t list;
    myapi_list_Init(&list);

    struct {
        const char *name;
        std::function<bool()> check;
    } cases[] = {
        {"Left 3 of a minute path", [&] { return left("2016_12/14/01/10", 3) == "201"; }},
        {"Left beyond the text gives the text", [&] { return left("2016_12/14/01/10", 100) == "2016_12/14/01/10"; }},
        {"Left of all of it", [&] { return left("2016_12/14/01/10", 16) == "2016_12/14/01/10"; }},
        {"Left 0, and of an empty text", [&] { return left("abc", 0).empty() && left("", 5).empty(); }},
        {"Make_dir creates three levels from the top",
         [&] { return make("a/b/c") == 0 && isDir("a") && isDir("a/b") && isDir("a/b/c"); }},
        {"Make_dir on levels that all exist", [&] { return make("a/b/c") == 0 && make("a/b/c/") == 0; }},
        {"Make_dir refuses no path, an empty one, one over 1022 characters",
         [&] {
             return myapi_file_Make_dir(nullptr, 0777) == -1 && myapi_file_Make_dir("", 0777) == -1 &&
                    myapi_file_Make_dir(tooLong.c_str(), 0777) == -1;
         }},
        {"Make_dir with a file in the way", [&] {
             file("plain", "x");
             return make("plain") == -1 && make("plain/x") == -1;
         }},
        {"an empty folder tree goes, the folder stays", [&] {
             return make("lf/#12/#13/#14") == 0 && make("lf/#20") == 0 && emptyFolders("lf") && exists("lf") &&
                    !exists("lf/#12") && !exists("lf/#20");
         }},
        {"a branch holding a file stays", [&] {
             make("lf/#30/#31");
             file("lf/#30/#31/ch001.data", "kept");
             return emptyFolders("lf") && exists("lf/#30/#31/ch001.data");
         }},
        {"a link to a folder outside is neither followed nor emptied", [&] {
             make("outside/empty");
             return symlink(p("outside").c_str(), p("lf/#40").c_str()) == 0 && emptyFolders("lf") &&
                    exists("outside/empty") && exists("lf/#40");
         }},
        {"set_Insert of one text twice leaves one node", [&] {
             return myapi_set_Insert(&set, "2016_12/14/01/10") == 1 && myapi_set_Insert(&set, "2016_12/14/01/10") == 1 &&
                    myapi_set_Insert(&set, "2016_12/14/01/11") == 1 && set.count == 2 &&
                    myapi_set_Find(&set, "2016_12/14/01/11") == 1 && myapi_set_Find(&set, "2016_12/14/01/12") == 0;
         }},
        {"set_Free empties the set", [&] {
             myapi_set_Free(&set);
             return set.count == 0 && set.head == nullptr && set.tail == nullptr;
         }},
        {"a list keeps order and repeats", [&] {
             for (const char *t : {"b", "a", "b"})
                 if (myapi_list_Insert(&list, t) != 0)
                     return false;
             bool ok = names(&list) == std::vector<std::string>{"b", "a", "b"};
             myapi_list_Free(&list);
             return ok && list.count == 0;
         }},
    };
    for (auto &c : cases)
        EXPECT_TRUE(c.check()) << c.name;
}

TEST_F(MyApi, ListingsAndCounts)
{
    dir("t/30");
    dir("t/05");
    dir("t/10");
    file("t/ch001.data", "d");
    file("t/.minimap", "");
    ASSERT_EQ(mkfifo(p("t/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(p("t/10").c_str(), p("t/link-to-folder").c_str()), 0);
    dir("t/10/deep");
    file("t/10/deep/x", "x");
    file("t/05/y", "y");

    myapi_list_t list;
    myapi_list_Init(&list);
    EXPECT_EQ(myapi_file_Get_sub_dirs(p("t").c_str(), &list), 3);
    EXPECT_EQ(names(&list), (std::vector<std::string>{"05", "10", "30"}));
    myapi_list_Free(&list);
    EXPECT_EQ(myapi_file_Get_files(p("t").c_str(), &list), 4);
    EXPECT_EQ(names(&list), (std::vector<std::string>{".minimap", "ch001.data", "fifo", "link-to-folder"}));
    myapi_list_Free(&list);

    EXPECT_EQ(myapi_file_Get_sub_dir_count(p("t").c_str()), 3);
    EXPECT_EQ(myapi_file_Get_file_count(p("t").c_str()), 4);
    EXPECT_EQ(myapi_file_Get_file_count_R(p("t").c_str()), 6);  // the link is counted, not followed

    struct {
        const char *what;
        int got, want;
    } missing[] = {
        {"sub dirs of a missing folder", myapi_file_Get_sub_dirs(p("none").c_str(), &list), -1},
        {"sub dir count, missing", myapi_file_Get_sub_dir_count(p("none").c_str()), -1},
        {"sub dir count, no path", myapi_file_Get_sub_dir_count(nullptr), 0},
        {"file count, missing", myapi_file_Get_file_count(p("none").c_str()), 0},
        {"file count R, missing", myapi_file_Get_file_count_R(p("none").c_str()), 0},
        {"size, no path", myapi_file_Get_file_size(nullptr), 0},
        {"size, missing", myapi_file_Get_file_size(p("none").c_str()), 0},
        {"size of a file", myapi_file_Get_file_size(p("t/ch001.data").c_str()), 1},
        {"dir exists", myapi_file_Is_dir_exist(p("t/05").c_str()), 1},
        {"file exists, a fifo", myapi_file_Is_file_exist(p("t/fifo").c_str()), 1},
        {"exists, missing", myapi_file_Is_file_exist(p("none").c_str()), 0},
    };
    for (auto &c : missing)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(MyApi, EntryTypeFallsBackToLstat)
{
    dir("k/sub");
    file("k/f", "x");
    ASSERT_EQ(symlink(p("k/sub").c_str(), p("k/l").c_str()), 0);
    struct {
        const char *name;
        int want;
    } cases[] = {{"sub", DT_DIR}, {"f", DT_REG}, {"l", DT_LNK}, {"gone", DT_UNKNOWN}};
    for (auto &c : cases) {
        struct dirent de;
        memset(&de, 0, sizeof(de));
        de.d_type = DT_UNKNOWN;  // as some file systems leave it
        snprintf(de.d_name, sizeof(de.d_name), "%s", c.name);
        EXPECT_EQ(myapi_file_Entry_type(p("k").c_str(), &de), c.want) << c.name;
    }
}

TEST_F(MyApi, CompareFile)
{
    std::string big(3000, 'a'), other = big;
    other[2500] = 'b';
    file("a", big);
    file("b", big);
    file("c", other);
    file("short", "abc");
    file("e1", "");
    file("e2", "");
    struct {
        const char *a, *b;
        int want;
        const char *printed;
    } cases[] = {
        {"a", "a", 0, ""},
        {"a", "b", 0, ""},
        {"a", "c", -1, ""},
        {"a", "short", -1, "[compare_file]: size not match\n"},
        {"e1", "e2", -1, "[compare_file]: 2 files length is zero\n"},
        {"a", "none", -1, ""},
    };
    for (auto &c : cases) {
        testing::internal::CaptureStdout();
        int r = myapi_file_Compare_file(p(c.a).c_str(), p(c.b).c_str());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, c.want) << c.a << " " << c.b;
        EXPECT_EQ(out, c.printed) << c.a << " " << c.b;
    }
}

TEST_F(MyApi, TimeStampedLines)
{
    myapi_time_t t;
    myapi_time_GetCurrentTime(&t);
    char hms[16];
    myapi_time_Parse_HMS(&t, hms);
    ASSERT_EQ(strlen(hms), 8u);
    EXPECT_EQ(hms[2], ':');
    EXPECT_EQ(myapi_time_ParseHour(&t) * 10000 + myapi_time_ParseMinute(&t) * 100 + myapi_time_ParseSecond(&t),
              atoi(std::string(hms, 2).c_str()) * 10000 + atoi(std::string(hms + 3, 2).c_str()) * 100 +
                  atoi(hms + 6));

    std::string path = p("log");
    FILE *f = fopen(path.c_str(), "a");
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStdout();
    myapi_time_WriteFile_and_print_with_time_HMS_type2_work("one\n", f, 1);  // console only
    myapi_time_WriteFile_with_time_HMS_type2("two\n", f);                    // file only
    myapi_time_WriteFile_and_print_with_time_HMS_type2("three\n", f);        // both
    myapi_time_WriteFile_and_print_with_time_HMS_type2("four\n", nullptr);   // no file: console only
    myapi_time_WriteFile_with_time_HMS_type1("five", f);
    myapi_time_Print_with_time_HMS("six: ");
    std::string console = testing::internal::GetCapturedStdout();
    fclose(f);
    std::ifstream in(path);
    std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    auto stripTimes = [](std::string s) {
        // "[HH:MM:SS]" and "(HH:MM:SS)" become "[T]" and "(T)".
        for (size_t i = 0; i + 10 <= s.size(); i++)
            if ((s[i] == '[' && s[i + 9] == ']') || (s[i] == '(' && s[i + 9] == ')'))
                if (s[i + 3] == ':' && s[i + 6] == ':')
                    s.replace(i + 1, 8, "T");
        return s;
    };
    EXPECT_EQ(stripTimes(console), "[T]one\n[T]three\n[T]four\nsix: (T)\n");
    EXPECT_EQ(stripTimes(logged), "[T]two\n[T]three\nfive(T)\n");
}

}  // namespace
