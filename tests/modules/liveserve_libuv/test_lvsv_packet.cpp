// The request cutter and the tunnel decoder: tables of byte streams.
#include <gtest/gtest.h>

#include <string>

#include "liveHandle/rtsp_packet.h"

namespace {

// Feeds hand-made byte streams to the functions that split a connection's input: one measures a
// plain RTSP request, one an interleaved frame, one tells HTTP from RTSP, and the rest parse a
// tunnel's HTTP header and cut Base64 requests out of its body. The measuring functions share a
// convention: a positive result is the number of bytes to take, 0 means wait for more, and -1
// means the stream cannot be used. This 31-byte request is the common building block, alone,
// doubled or encoded with b64.
const std::string kOptions = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";

// Encodes three bytes to four characters and pads the rest, so "OPTIONS" (7 bytes) ends in "Uw=="
// for its last byte. The casts to unsigned char keep bytes from 0x80 up from being sign-extended
// into the neighbouring bits.
std::string b64(const std::string &in)
{
    static const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap round for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += a[v >> 18 & 63], out += a[v >> 12 & 63], out += a[v >> 6 & 63], out += a[v & 63];
    }
    if (in.size() - i == 1) {
        unsigned v = (unsigned char)in[i] << 16;
        out += a[v >> 18 & 63], out += a[v >> 12 & 63], out += "==";
    } else if (in.size() - i == 2) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += a[v >> 18 & 63], out += a[v >> 12 & 63], out += a[v >> 6 & 63], out += "=";
    }
    return out;
}

struct UnitCase {
    const char *name;
    std::string bytes;
    int expected;
};

TEST(RequestCutter, UnitLengths)
{
    const std::string withBody = "SET_PARAMETER * RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 5\r\n\r\nhello";
    // The lower-case case adds up as 14 bytes of request line, 18 of header, 2 of blank line and 3
    // of body, 37 in all; it also has no space after the colon.
    const UnitCase cases[] = {
        {"no blank line yet (first of two reads)", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n", 0},
        {"whole request", kOptions, (int)kOptions.size()},
        {"pipelined: the first only", kOptions + kOptions, (int)kOptions.size()},
        {"body counted by Content-Length", withBody + kOptions, (int)withBody.size()},
        {"body not arrived whole", withBody.substr(0, withBody.size() - 2), 0},
        {"lower-case header name", "X * RTSP/1.0\r\ncontent-length:3\r\n\r\nabc", 37},
        {"Content-Length not a number", "X * RTSP/1.0\r\nContent-Length: ab\r\n\r\n", -1},
        {"Content-Length too large", "X * RTSP/1.0\r\nContent-Length: 70000\r\n\r\n", -1},
        {"empty", "", 0},
    };
    for (const UnitCase &c : cases)
        EXPECT_EQ(rtspRequestUnitLength(c.bytes.data(), (int)c.bytes.size()), c.expected) << c.name;
}

TEST(RequestCutter, InterleavedFrames)
{
    // The explicit length 4 is needed because the header contains a zero byte. Its last two bytes
    // are the data length, high byte first: 0x0190 is 400, plus the 4 header bytes gives 404.
    std::string frame = std::string("$\x00\x01\x90", 4) + std::string(400, 'x');
    EXPECT_EQ(rtspInterleavedLength(frame.data(), (int)frame.size()), 404);
    EXPECT_EQ(rtspInterleavedLength((frame + kOptions).data(), (int)frame.size() + (int)kOptions.size()), 404);
    EXPECT_EQ(rtspInterleavedLength(frame.data(), 3), 0) << "only 3 bytes arrived";
    EXPECT_EQ(rtspInterleavedLength(frame.data(), 403), 0) << "one data byte missing";
    // 0xFFFF must count as 65535 bytes still to come, hence 0; read as a signed 16-bit value it
    // would be -1.
    std::string big = std::string("$\x01\xff\xff", 4);
    EXPECT_EQ(rtspInterleavedLength(big.data(), 4), 0) << "length read unsigned";
}

TEST(RequestCutter, HttpIsRecognisedByTheThirdToken)
{
    // In the URL case the third token is "RTSP/1.0", so a plain search for "HTTP/" would give the
    // wrong answer. A run of blanks separates tokens just as one blank does.
    const UnitCase cases[] = {
        {"tunnel GET", "GET /live/1/0 HTTP/1.0\r\n\r\n", 1},
        {"lower-case version", "POST /x http/1.1\r\n\r\n", 1},
        {"HTTP/ inside an RTSP URL", "OPTIONS rtsp://h/HTTP/1.0 RTSP/1.0\r\nCSeq: 1\r\n\r\n", 0},
        {"HTTP/ in a later line", "OPTIONS * RTSP/1.0\r\nUser-Agent: HTTP/x\r\n\r\n", 0},
        {"two tokens only", "GET /x\r\n\r\n", 0},
        {"extra blanks", "GET   /x   HTTP/1.0\r\n\r\n", 1},
    };
    for (const UnitCase &c : cases)
        EXPECT_EQ(isOverHttpRequest(c.bytes.data(), (int)c.bytes.size()), c.expected) << c.name;
}

TEST(TunnelRequest, Parsing)
{
    HTTP_TUNNEL_REQUEST r;
    std::string get = "GET /live/1/0 HTTP/1.0\r\nx-sessioncookie: abc\r\nAccept: application/x-rtsp-tunnelled\r\n"
                      "Pragma: no-cache\r\n\r\n";
    ASSERT_EQ(parseHttpRequest(get.data(), (int)get.size(), &r), 0);
    EXPECT_EQ(r.method, HTTP_METHOD_GET);
    EXPECT_STREQ(r.cookie, "abc");
    EXPECT_EQ(r.headerLen, (int)get.size());

    std::string post = "POST /live/1/0 HTTP/1.0\r\nX-SessionCookie: abc\r\nContent-Type: application/x-rtsp-tunnelled\r\n"
                       "Content-Length: 32767\r\nExpires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n";
    // Only 44 body characters follow although the header announces 32767; parsing must succeed
    // without waiting for them.
    std::string withBody = post + b64(kOptions);
    ASSERT_EQ(parseHttpRequest(withBody.data(), (int)withBody.size(), &r), 0);
    EXPECT_EQ(r.method, HTTP_METHOD_POST);
    EXPECT_EQ(r.headerLen, (int)post.size()) << "the body is left for the tunnel cutter";

    const UnitCase refused[] = {
        {"text/plain", "GET / HTTP/1.0\r\nx-sessioncookie: a\r\nAccept: text/plain\r\n\r\n", -3},
        {"no cookie", "GET / HTTP/1.0\r\nAccept: application/x-rtsp-tunnelled\r\n\r\n", -3},
        {"cookie of 64 characters",
         "GET / HTTP/1.0\r\nx-sessioncookie: " + std::string(64, 'c') + "\r\nAccept: application/x-rtsp-tunnelled\r\n\r\n",
         -3},
        {"header not complete", "GET / HTTP/1.0\r\nx-sessioncookie: a\r\n", -3},
    };
    for (const UnitCase &c : refused)
        EXPECT_EQ(parseHttpRequest(c.bytes.data(), (int)c.bytes.size(), &r), c.expected) << c.name;
}

TEST(TunnelDecoder, Base64)
{
    char out[64];
    EXPECT_EQ(base64Decode("T1BUSU9OUw==", 12, out, sizeof(out)), 7);
    EXPECT_STREQ(out, "OPTIONS");
    EXPECT_EQ(base64Decode("+/+/", 4, out, sizeof(out)), 3);
    EXPECT_EQ((unsigned char)out[0], 0xFB);
    EXPECT_EQ((unsigned char)out[1], 0xFF);
    EXPECT_EQ(base64Decode("QUJD" "QQ", 6, out, sizeof(out)), 3) << "a tail under four characters is ignored";
    // Four bytes of room hold one decoded group of three; the second group would not fit.
    EXPECT_EQ(base64Decode("QUJDREVG", 8, out, 4), 3) << "never past the output";
    EXPECT_EQ(base64Decode("QQ==QUJD", 8, out, sizeof(out)), 1) << "padding ends the text";
}

TEST(TunnelDecoder, CutsOneRequestAtATime)
{
    char out[RTSP_TUNNEL_DECODE_MAX];
    // Kept across the cases on purpose: the incomplete and the refused input expect 0, so the
    // cutter has to reset a length left by an earlier success.
    int reqLen = 0;
    std::string one = b64(kOptions);
    std::string setp = "SET_PARAMETER * RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 4\r\n\r\nab+/";
    // The first request is 31 bytes, thus 44 characters ending in "==", and the cut must stop
    // there even when another follows. The SET_PARAMETER request is 60 bytes and encodes to 80
    // characters without padding; its body ends in "+/". The first 20 characters decode to 15
    // bytes, short of the blank line.
    struct {
        const char *name;
        std::string data;
        int consumed;
        int reqLen;
    } cases[] = {
        {"one request", one, (int)one.size(), (int)kOptions.size()},
        {"two requests encoded apart", one + b64(kOptions), (int)one.size(), (int)kOptions.size()},
        {"incomplete", one.substr(0, 20), 0, 0},
        {"body inside the tunnel", b64(setp), (int)b64(setp).size(), (int)setp.size()},
        {"not Base64 (a space)", one.substr(0, 8) + " " + one.substr(8), -1, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(rtspTunnelCut(c.data.data(), (int)c.data.size(), out, sizeof(out), &reqLen), c.consumed) << c.name;
        EXPECT_EQ(reqLen, c.reqLen) << c.name;
    }
    // Cut again because the last case in the table failed, so out need not hold a decoded request.
    rtspTunnelCut(one.data(), (int)one.size(), out, sizeof(out), &reqLen);
    EXPECT_EQ(std::string(out, reqLen), kOptions);
}

}  // namespace
