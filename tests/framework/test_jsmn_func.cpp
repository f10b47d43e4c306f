// JSON token copy: escapes, UTF-8 against small outputs, escapes cut off by
// the token's end, and tokens as jsmn produces them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jsmn_func.h"

namespace {

// Copies the token covering all of text (start 0, end its length); size <= 64.
std::string copyAll(const std::string &text, int size)
{
    jsmntok_t tok{JSMN_STRING, 0, (int)text.size(), 0};
    char out[80];
    memset(out, 'Z', sizeof out);
    int n = jsmn_get_token(text.c_str(), &tok, out, size);
    EXPECT_EQ(out[size], 'Z') << "wrote past size " << size;
    EXPECT_EQ((int)strlen(out), n);
    return std::string(out, n);
}

}  // namespace

TEST(JsmnGetToken, Escapes)
{
    struct {
        const char *in;
        const char *want;
    } cases[] = {
        {"plain", "plain"},
        {"a\\\"b", "a\"b"},
        {"a\\/b", "a/b"},
        {"a\\\\b", "a\\b"},
        {"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
        {"a\\qb", "ab"},           // an unknown escape drops both characters
        {"\\u0041", "A"},
        {"a\\u00e9b", "a\xc3\xa9" "b"},
        {"\\u00E9", "\xc3\xa9"},
        {"\\u07ff", "\xdf\xbf"},
        {"\\u0800", "\xe0\xa0\x80"},
        {"\\u20AC", "\xe2\x82\xac"},
        {"\\uffff", "\xef\xbf\xbf"},
        {"a\\u0000b", "ab"},       // code point 0 produces nothing
        {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},  // a surrogate pair is one code point
        {"\\u12x4z", "12x4z"},     // not four hex digits: dropped like an unknown escape
    };
    for (auto &c : cases)
        EXPECT_EQ(copyAll(c.in, 64), c.want) << c.in;
}

TEST(JsmnGetToken, MultiByteAgainstSmallOutputs)
{
    // a\u00e9b is 61 C3 A9 62; the copy stops at the first character that does not fit.
    struct {
        const char *in;
        int size;
        const char *want;
    } cases[] = {
        {"a\\u00e9b", 1, ""},
        {"a\\u00e9b", 2, "a"},
        {"a\\u00e9b", 3, "a"},
        {"a\\u00e9b", 4, "a\xc3\xa9"},
        {"a\\u00e9b", 5, "a\xc3\xa9" "b"},
        {"\\u20ac!", 3, ""},
        {"\\u20ac!", 4, "\xe2\x82\xac"},
        {"x\\ud83d\\ude00", 5, "x"},
        {"x\\ud83d\\ude00", 6, "x\xf0\x9f\x98\x80"},
        {"abcdef", 4, "abc"},
        {"a\\nb", 2, "a"},
    };
    for (auto &c : cases)
        EXPECT_EQ(copyAll(c.in, c.size), c.want) << c.in << " size " << c.size;
    char out[4] = "xyz";
    jsmntok_t tok{JSMN_STRING, 0, 3, 0};
    EXPECT_EQ(jsmn_get_token("abc", &tok, out, 0), 0);
    EXPECT_STREQ(out, "xyz");  // no room even for the NUL: untouched
}

TEST(JsmnGetToken, EscapeCutOffByTheTokensEnd)
{
    // The bytes after the token would complete each escape; they must not be read.
    struct {
        const char *json;
        int end;
        const char *want;
    } cases[] = {
        {"ab\\n", 3, "ab"},
        {"ab\\u0041", 3, "ab"},
        {"ab\\u0041", 4, "ab"},
        {"ab\\u0041", 7, "ab"},
        {"ab\\u0041", 8, "abA"},
        {"\\ud83d\\ude00", 6, "\xed\xa0\xbd"},   // the low half lies outside: the high one alone
        {"\\ud83d\\ude00", 11, "\xed\xa0\xbd"},  // the low half is cut off: it ends the copy
    };
    for (auto &c : cases) {
        jsmntok_t tok{JSMN_STRING, 0, c.end, 0};
        char out[32];
        int n = jsmn_get_token(c.json, &tok, out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.want) << c.json << " end " << c.end;
    }
}

TEST(JsmnGetToken, TokensFromTheParser)
{
    const char *js = "{\"user\":\"adm\\u00efn\",\"pass\":\"\",\"n\":42,\"list\":[\"a\\\"b\"]}";
    jsmn_parser p;
    jsmn_init(&p);
    jsmntok_t t[16];
    int n = jsmn_parse(&p, js, strlen(js), t, 16);
    ASSERT_EQ(n, 10);
    char out[32];
    struct {
        int tok;
        const char *want;
    } cases[] = {{1, "user"}, {2, "adm\xc3\xafn"}, {4, ""}, {6, "42"}, {9, "a\"b"}};
    for (auto &c : cases) {
        jsmn_get_token(js, &t[c.tok], out, sizeof out);
        EXPECT_STREQ(out, c.want) << "token " << c.tok;
    }
    jsmntok_t bad{JSMN_STRING, -1, -1, 0};
    strcpy(out, "x");
    EXPECT_EQ(jsmn_get_token(js, &bad, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}
