// Base64: the RFC 4648 vectors both ways, sized output, hostile text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base64.h"

TEST(Base64, Rfc4648Vectors)
{
    struct {
        const char *plain;
        const char *coded;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto &c : cases) {
        char text[32];
        int n = base64_encode((const unsigned char *)c.plain, (int)strlen(c.plain), text);
        EXPECT_STREQ(text, c.coded);
        EXPECT_EQ(n, (int)strlen(c.coded));
        unsigned char bytes[32];
        memset(bytes, 0xAA, sizeof bytes);
        int m = base64_decode(c.coded, bytes, sizeof bytes);
        EXPECT_EQ(m, (int)strlen(c.plain)) << c.coded;
        EXPECT_EQ(std::string((char *)bytes, m), c.plain);
        EXPECT_EQ(bytes[m], 0) << "NUL after the bytes";
    }
}

TEST(Base64, EveryByteValueRoundTrips)
{
    unsigned char all[256];
    for (int i = 0; i < 256; i++)
        all[i] = (unsigned char)i;
    char text[4 * 86 + 1];
    EXPECT_EQ(base64_encode(all, 256, text), 344);
    unsigned char back[257];
    EXPECT_EQ(base64_decode(text, back, sizeof back), 256);
    EXPECT_EQ(memcmp(all, back, 256), 0);
}

TEST(Base64, DecodeNeverWritesPastItsOutput)
{
    // "Zm9vYmFy" is "foobar": each size keeps room for the NUL.
    struct {
        int size;
        const char *want;
    } cases[] = {{1, ""}, {2, "f"}, {4, "foo"}, {6, "fooba"}, {7, "foobar"}, {64, "foobar"}};
    for (auto &c : cases) {
        unsigned char buf[80];
        memset(buf, 0xAA, sizeof buf);
        int n = base64_decode("Zm9vYmFy", buf, c.size);
        EXPECT_EQ(n, (int)strlen(c.want)) << c.size;
        EXPECT_STREQ((char *)buf, c.want);
        EXPECT_EQ(buf[c.size], 0xAA) << "byte past the output touched, size " << c.size;
    }
    unsigned char untouched = 0xAA;
    EXPECT_EQ(base64_decode("Zm9v", &untouched, 0), 0);
    EXPECT_EQ(untouched, 0xAA);
}

TEST(Base64, CharactersOutsideTheAlphabetAreSkipped)
{
    unsigned char buf[16];
    // High-bit bytes are negative chars here: they must not index the table.
    EXPECT_EQ(base64_decode("\xff\x80Zm\r\n9v\xe9", buf, sizeof buf), 3);
    EXPECT_STREQ((char *)buf, "foo");
    EXPECT_EQ(base64_decode("Zg==Zm9v", buf, sizeof buf), 1);  // decoding ends at the pad
    EXPECT_EQ(base64_decode(nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ((char *)buf, "");
}
