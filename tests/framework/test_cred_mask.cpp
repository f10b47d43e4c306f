// Credentials never reach a log or the console: the masking helper as a table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cred_mask.h"

TEST(CredMask, Urls)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"rtsp://admin:secret@192.168.1.10:554/live", "rtsp://***@192.168.1.10:554/live"},
        {"rtsp://admin@10.0.0.1/", "rtsp://***@10.0.0.1/"},
        {"http://u:p@ss@cam/x", "http://***@cam/x"},          // '@' in the password
        {"rtsp://u:pa/ss@cam/x", "rtsp://***@cam/x"},         // unencoded '/' in the password
        {"rtsp://u:p%40w@[::1]:554/s", "rtsp://***@[::1]:554/s"},
        {"rtsp://192.168.1.10/live", "rtsp://192.168.1.10/live"},
        {"rtsp://@cam/", "rtsp://@cam/"},                     // nothing to hide
        {"admin:secret@10.0.0.1/live", "***@10.0.0.1/live"},  // no scheme
        {"10.0.0.1/live", "10.0.0.1/live"},
        {"u:p@cam/?next=rtsp://x", "***@cam/?next=rtsp://x"},  // a scheme later on is not this URL's
        {"", ""},
    };
    for (auto &c : cases) {
        char out[128];
        EXPECT_EQ(zur_mask_url(c.in, out, sizeof out), (int)strlen(c.out)) << c.in;
        EXPECT_STREQ(out, c.out);
    }
}

TEST(CredMask, Texts)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"connect rtsp://admin:pw@cam/live failed (user x@y)", "connect rtsp://***@cam/live failed (user x@y)"},
        {"a rtsp://u:p@h/1 and http://v:q@k/2", "a rtsp://***@h/1 and http://***@k/2"},
        {"DESCRIBE rtsp://cam/live RTSP/1.0\r\nCSeq: 2\r\nAuthorization: Basic YWRtaW46c2VjcmV0\r\n\r\n",
         "DESCRIBE rtsp://cam/live RTSP/1.0\r\nCSeq: 2\r\nAuthorization: ***\r\n\r\n"},
        {"Authorization: Digest username=\"admin\", realm=\"r\", nonce=\"n\", uri=\"rtsp://c/\", "
         "response=\"0123456789abcdef\"\r\nCSeq: 3\r\n",
         "Authorization: ***\r\nCSeq: 3\r\n"},
        {"authorization:Basic eA==", "authorization:***"},
        {"Proxy-Authorization: Basic eA==\nnext", "Proxy-Authorization: ***\nnext"},
        {"digest: response=\"abc123\", nonce=\"n\"", "digest: response=\"***\", nonce=\"n\""},
        {"Response=\"abc", "Response=\"***"},  // cut off before its closing quote
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\""},
        {"Authorization failed", "Authorization failed"},
        {"plain text", "plain text"},
    };
    for (auto &c : cases) {
        char out[512];
        EXPECT_EQ(zur_mask_credentials(c.in, out, sizeof out), (int)strlen(c.out)) << c.in;
        EXPECT_STREQ(out, c.out);
    }
}

TEST(CredMask, TruncatedResultStaysMasked)
{
    const char *url = "rtsp://admin:topsecret@cam/live";
    for (size_t size = 1; size <= 32; size++) {
        char out[64];
        memset(out, 'Z', sizeof out);
        int r = zur_mask_url(url, out, size);
        std::string full = "rtsp://***@cam/live";
        if (size > full.size()) {
            EXPECT_EQ(r, (int)full.size());
            EXPECT_EQ(out, full);
        } else {
            EXPECT_EQ(r, -1) << size;
            EXPECT_EQ(out, full.substr(0, size - 1)) << size;
        }
        EXPECT_EQ(std::string(out).find("top"), std::string::npos);
        EXPECT_EQ(out[size], 'Z') << "nothing written past size";
    }
    char out[4];
    EXPECT_EQ(zur_mask_credentials("Authorization: Basic abc", out, 0), -1);
    EXPECT_EQ(zur_mask_credentials("x", nullptr, 4), -1);
    EXPECT_EQ(zur_mask_credentials(nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}
