// XML helpers: node readers, the 20-slot document table (no leaks on bad
// input, the 21st document refused, safe across threads), bounded copies.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ixml_func.h"

namespace {

// Parses one fixed document per test and reads it back through the node readers, then works on the
// document table directly with refused texts, with as many documents as it holds and with racing
// threads. xmlinit hands out a slot index and the root node, and the nodes are read before
// free_DocPtr gives that index back. The table is shared by the whole process, so a slot left in
// use by one test would upset the index and count checks of later ones.
const char kDoc[] =
    "<?xml version=\"1.0\"?>\n"
    "<Root>\n"
    "  <A>12</A>\n"
    "  <a>lower</a>\n"
    "  <A>second</A>\n"
    "  <Neg> -7 </Neg>\n"
    "  <Plus>+3x</Plus>\n"
    "  <Word>abc</Word>\n"
    "  <Big>99999999999</Big>\n"
    "  <Small>-99999999999</Small>\n"
    "  <Nest><Inner>x</Inner></Nest>\n"
    "  <Empty></Empty>\n"
    "  <Long>0123456789abcdef</Long>\n"
    "</Root>\n";

class XmlDoc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The length is passed without the terminating NUL. A failed assertion here skips the test
        // body, but TearDown still runs.
        idx_ = xmlinit(kDoc, (int)strlen(kDoc), &root_);
        ASSERT_GE(idx_, 0);
        ASSERT_NE(root_, nullptr);
    }
    void TearDown() override
    {
        free_DocPtr(idx_);
        // The fixture holds one document at a time, so a count above zero after the release means
        // that a slot leaked.
        EXPECT_EQ(xml_docs_in_use(), 0);
    }
    // -1 lies outside the table, so TearDown after a failed parse releases nothing.
    int idx_ = -1;
    IXML_Node *root_ = nullptr;
};

}  // namespace

TEST_F(XmlDoc, RootAndChildrenByExactName)
{
    EXPECT_STREQ(ixmlNode_getNodeName(root_), "Root");
    IXML_Node *a = getChildNode(root_, "A");
    char out[32];
    // The result is the copied length without the NUL, so "12" gives 2.
    EXPECT_EQ(getNodeStr(a, out, sizeof out), 2);  // the first match wins
    EXPECT_STREQ(out, "12");
    EXPECT_EQ(getNodeStr(getChildNode(root_, "a"), out, sizeof out), 5);  // case counts
    EXPECT_STREQ(out, "lower");
    EXPECT_EQ(getChildNode(root_, "Inner"), nullptr);  // direct children only
    EXPECT_EQ(getChildNode(root_, "Missing"), nullptr);

    // A null parent is reported on standard output, so the output is captured before the call to
    // check the message as well as the null result.
    testing::internal::CaptureStdout();
    EXPECT_EQ(getChildNode(nullptr, "A"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[getChildNode] invalid pointer\n"), std::string::npos);
}

TEST_F(XmlDoc, NodeIntTable)
{
    // An rc of 0 goes with a stored number, even for text without digits: "abc" gives 0, "+3x"
    // stops at the x and gives 3, and numbers outside int are clamped to its limits. With -1 the
    // output keeps its old value, which 555 makes visible.
    struct {
        const char *name;
        int rc;
        int value;
    } cases[] = {
        {"A", 0, 12},          {"Neg", 0, -7},     {"Plus", 0, 3},        {"Word", 0, 0},
        {"Big", 0, INT_MAX},   {"Small", 0, INT_MIN},
        {"Nest", -1, 555},     // the first child is an element, not a text
        {"Empty", -1, 555},    {"Missing", -1, 555},
    };
    for (auto &c : cases) {
        int v = 555;
        // For "Missing" getChildNode returns null, so this also shows that getNodeInt takes a null
        // node and answers -1.
        EXPECT_EQ(getNodeInt(getChildNode(root_, c.name), &v), c.rc) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    EXPECT_EQ(getNodeInt(getChildNode(root_, "A"), nullptr), -1);
}

TEST_F(XmlDoc, NodeStrIsBoundedAndTruncates)
{
    IXML_Node *n = getChildNode(root_, "Long");
    struct {
        int size;
        int rc;
        // The size counts the NUL: 5 leaves room for four characters, 16 cuts the last one off the
        // 16-character text, and 17 is the first size that holds it whole.
        const char *want;
    } cases[] = {{1, 0, ""}, {2, 1, "0"}, {5, 4, "0123"}, {16, 15, "0123456789abcde"}, {17, 16, "0123456789abcdef"},
                 {64, 16, "0123456789abcdef"}};
    for (auto &c : cases) {
        char out[80];
        // The filler makes a write beyond the limit visible at out[c.size]; the array has 80
        // bytes, so that index exists even for size 64.
        memset(out, 'Z', sizeof out);
        EXPECT_EQ(getNodeStr(n, out, c.size), c.rc) << c.size;
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(out[c.size], 'Z') << "wrote past size " << c.size;
    }
    char out[8] = "keep";
    // Size 0 leaves no room for a NUL, so the buffer stays as it was. The element without text
    // below also gives -1, but there the output becomes an empty string.
    EXPECT_EQ(getNodeStr(n, out, 0), -1);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(getNodeStr(getChildNode(root_, "Empty"), out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(getNodeStr(nullptr, out, sizeof out), -1);
}

TEST(XmlTable, MalformedDocumentsLeaveTheSlotFree)
{
    const char *bad[] = {"", "<a>", "<a></b>", "junk", "<a><b></a>", "<a/><b/>"};
    testing::internal::CaptureStderr();
    // The 25 rounds exceed the table's 20 slots, so losing one slot per refusal would fill it and
    // the valid document at the end would be refused.
    for (int i = 0; i < 25; i++) {
        const char *t = bad[i % 6];
        // Starting from a non-null value proves that the failing call itself sets the root to
        // null.
        IXML_Node *root = reinterpret_cast<IXML_Node *>(1);
        EXPECT_EQ(xmlinit(t, (int)strlen(t), &root), -1) << t;
        EXPECT_EQ(root, nullptr);
    }
    EXPECT_EQ(xmlinit(nullptr, 0, nullptr), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("** error : can't load data, error 12 (IXML_SYNTAX_ERR)\n"), std::string::npos) << err;
    EXPECT_EQ(xml_docs_in_use(), 0);
    IXML_Node *root = nullptr;
    int idx = xmlinit("<ok/>", 5, &root);
    EXPECT_EQ(idx, 0);
    free_DocPtr(idx);
}

// Texts that stop inside markup or a reference, or go on after the root
// element, are refused before the library sees them (it reads past such a
// text's end or leaks a node; the ASan pass checks both), and so are
// document types; well-formed documents with comments, CDATA, quoted ">",
// references and blanks still parse.
TEST(XmlTable, IncompleteMarkupIsRefusedBeforeTheLibrary)
{
    const char *bad[] = {"<a>1</a>K", "<?xml version=\"1.0\"?><a/>zz", "<a><b>1</b>x</a>y", "<a>1</a>&amp;",
                         "<a>1</a>K<b/>", "<!-- c --><a b=\">\"/>\n?", "<a/><![CDATA[x", "<a/><?pi", "<a/><!-- c",
                         "<a><b>O&#7", "<a>&#x41", "<a x=\"&amp\">", "<a><!-- c", "<a", "<a><b/>", "<a>&;</a>",
                         "<a/><?>?0?>", "<a/><?x?>z", "<a/><!x>", "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>",
                         "<a</a>><b>0</b></a>", "<a x=\"<\"/>", "<n/><!-->-<></---->", "<a><!-- a -- b --></a>",
                         "<n/><!-->--><!---->", "<a><!--></a><b</b></a>--></a>"};
    testing::internal::CaptureStderr();
    for (const char *t : bad) {
        IXML_Node *root = nullptr;
        EXPECT_EQ(xmlinit(t, (int)strlen(t), &root), -1) << t;
    }
    testing::internal::GetCapturedStderr();
    // An angle bracket inside quotes, or an end tag inside CDATA or a comment, is not markup here;
    // a check that merely counted brackets would refuse the second text.
    const char *good[] = {"<?xml version=\"1.0\"?>\n<a>1</a>\r\n\t ",
                          "<a x='>'><![CDATA[</a>z&]]><!-- </a> & - --><b/></a> <!-- e -->",
                          "<a x=\"&lt;&#65;\">&amp;&#x42;&quot;<?pi & ?></a><?end?>"};
    for (const char *t : good) {
        IXML_Node *root = nullptr;
        int idx = xmlinit(t, (int)strlen(t), &root);
        EXPECT_GE(idx, 0) << t;
        free_DocPtr(idx);
    }
    EXPECT_EQ(xml_docs_in_use(), 0);
}

TEST(XmlTable, ErrorNames)
{
    EXPECT_STREQ(xml_error_name(IXML_SYNTAX_ERR), "IXML_SYNTAX_ERR");
    EXPECT_STREQ(xml_error_name(IXML_FAILED), "IXML_FAILED");
    EXPECT_STREQ(xml_error_name(77), "** UNKNOWN EROR CODE !! **");
}

TEST(XmlTable, TwentyFirstDocumentFails)
{
    int idx[XML_DOC_MAX];
    for (int i = 0; i < XML_DOC_MAX; i++) {
        IXML_Node *root = nullptr;
        // 8 is the length of the text: three characters, one digit and four more.
        idx[i] = xmlinit("<d>1</d>", 8, &root);
        EXPECT_EQ(idx[i], i);  // the lowest free slot
    }
    IXML_Node *root = nullptr;
    EXPECT_EQ(xmlinit("<d>1</d>", 8, &root), -1);
    free_DocPtr(7);
    // If the second release counted, the number in use would drop to 18 instead of 19.
    free_DocPtr(7);   // a second release is ignored
    free_DocPtr(-1);  // outside the table: ignored
    free_DocPtr(XML_DOC_MAX);
    EXPECT_EQ(xml_docs_in_use(), XML_DOC_MAX - 1);
    // Slot 7 is the one free slot, so the new document must land there; idx[7] already holds 7,
    // and the loop below releases it with the rest.
    EXPECT_EQ(xmlinit("<d>2</d>", 8, &root), 7);
    for (int i = 0; i < XML_DOC_MAX; i++)
        free_DocPtr(idx[i]);
    EXPECT_EQ(xml_docs_in_use(), 0);
}

TEST(XmlTable, ThreadsNeverShareASlot)
{
    // More threads than slots, so the table also runs full while they race.
    const int kThreads = 24, kRounds = 60;
    std::vector<std::thread> threads;
    // Each thread writes its own element, which needs no lock with int elements; the results are
    // read after the joins.
    std::vector<int> wrong(kThreads, 0), done(kThreads, 0);
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t, &wrong, &done] {
            // r advances after a successful round, so an attempt refused by a full table is
            // repeated with the same number.
            for (int r = 0; r < kRounds;) {
                // With r below 60, t * 1000 + r differs for each pair of thread and round, so
                // another thread's document would show as a wrong value.
                std::string text = "<R><V>" + std::to_string(t * 1000 + r) + "</V></R>";
                IXML_Node *root = nullptr;
                int idx = xmlinit(text.c_str(), (int)text.size(), &root);
                if (idx < 0) {
                    std::this_thread::yield();
                    continue;
                }
                // Yielding while the slot is held gives other threads a chance to disturb it
                // before the value is read.
                std::this_thread::yield();
                int v = -1;
                getNodeInt(getChildNode(root, "V"), &v);
                if (v != t * 1000 + r)
                    wrong[t]++;
                free_DocPtr(idx);
                r++;
                done[t]++;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < kThreads; t++) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
        EXPECT_EQ(done[t], kRounds);
    }
    EXPECT_EQ(xml_docs_in_use(), 0);
}
