// The two-way-audio uploader in-process: the protocol by URL, the request
// texts with their Basic and Digest lines (checked against an MD5 of the
// test's own), the challenge items, the probe answers, and the audio of the
// PUT and POST uploads through a write-capturing socket.
#include <gtest/gtest.h>
#include <md5.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base64.h"
#include "comp_twoWayAudio.h"
#include "log_capture.h"

namespace {

// Exercises request building, answer parsing and audio sending on a session record that the
// fixture fills by hand. The fixture installs capture as the writer, so what the uploader sends
// lands in g_writes, one entry per write, and tests can check both the bytes and how they were
// split. The Digest tests first feed a 401 answer to the parser, then build a request and work out
// its response again with param and md5. Only the first test makes its sessions through
// twa_createClient and turns the event loop.
std::vector<std::string> g_writes;
int g_writeResult = 0;

// The bytes are copied by length during the call, so the uploader may reuse its buffer afterwards
// and zero bytes in the audio survive.
int capture(uv_socket, const void *data, int len)
{
    g_writes.emplace_back(static_cast<const char *>(data), (size_t)len);
    return g_writeResult;
}

// Returns the hash as hex text, not raw bytes. Digest authentication hashes that text again, so
// results can be joined straight into the next input.
std::string md5(const std::string &s)
{
    char out[MD5_DIGEST_STRING_LENGTH];
    MD5Data(reinterpret_cast<const uint8_t *>(s.data()), s.size(), out);
    return out;
}

// The value of name="..." (or name=token) in an Authorization line.
std::string param(const std::string &line, const std::string &name)
{
    // A plain search, so the first match wins even inside a longer name: asking for nonce on a
    // line with cnonce= in front would return the client nonce.
    size_t at = line.find(name + "=");
    if (at == std::string::npos)
        return "";
    at += name.size() + 1;
    // A quoted value runs to the next quote, so the realm "cam, 1" keeps its comma. A bare one
    // such as nc=00000002 ends at a comma or at the line end.
    if (line[at] == '"')
        return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    return line.substr(at, line.find_first_of(",\r", at) - at);
}

class Twa : public ::testing::Test {
protected:
    LIBTWA_INFO_STRU *t = nullptr;

    void SetUp() override
    {
        g_writes.clear();
        g_writeResult = 0;
        clearCapturedLogs();
        libhttp_setWriter(capture);
        // Zeroed memory matters: the tests rely on counters such as audio_buffered_size starting
        // at 0. The record is on the heap because TearDown hands it to twa_stopClient, the same
        // call that ends sessions from twa_createClient.
        t = static_cast<LIBTWA_INFO_STRU *>(calloc(1, sizeof(LIBTWA_INFO_STRU)));
        t->dwEID = 4;
        libtwa::HTTP_PARA *p = &t->httpPara;
        snprintf(p->ip_addr, sizeof p->ip_addr, "10.1.1.7");
        snprintf(p->path, sizeof p->path, TWA_PATH_PSIA);
        snprintf(p->agent, sizeof p->agent, TWA_AGENT);
        snprintf(p->username, sizeof p->username, "admin");
        // The password's own colon goes unescaped into both the Basic credentials and the first
        // Digest hash, and the tests expect it in both.
        snprintf(p->password, sizeof p->password, "pa:ss");
    }

    void TearDown() override
    {
        // The capturing writer is taken out first, so nothing that stopping the session may write
        // reaches g_writes.
        libhttp_setWriter(nullptr);
        twa_stopClient(t);
    }

    std::string build(int cmd)
    {
        char out[LIBHTTP_REQUEST_LEN];
        int n = libtwa_buildCommand(t, cmd, out);
        // A negative result means no request was built and becomes an empty string, which a test
        // can compare like any other text.
        return n < 0 ? "" : std::string(out, (size_t)n);
    }

    // A Digest challenge as the probe answer gives it.
    void digest(const char *qop)
    {
        // The comma inside the quoted realm would cut the value to "cam" if the parser split the
        // items at every comma.
        std::string head = std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam, 1\", ") +
                           "nonce=\"abc123\", qop=\"" + qop + "\"\r\n\r\n";
        // A failed ASSERT leaves only this helper; the calling test goes on with whatever the
        // parser stored.
        ASSERT_EQ(libtwa_ParsePutTwoWayAudioRespond(head.c_str(), &t->httpPara), LIBHTTP_ERR_CMD_NEED_AUTH_DIGEST);
        // Set by hand so that build adds the Digest line. With libtwa_consumeProbe this is not
        // needed, since it stores the type itself, as ProbeAnswers checks.
        t->httpPara.auth_type = HTTP_AUTH_DIGEST;
    }

    // Puts the session straight into the uploading state, with no connection or probe. Without it
    // twa_audioInputFunc turns audio away with -1.
    void start(int protocol)
    {
        t->protocol = protocol;
        t->startFlag = 1;
        t->status = TWA_STATUS_START;
    }
};

TEST_F(Twa, ProtocolAndPathByTheMainStreamUrl)
{
    DEVICE_SETTING_T in = {};
    in.dwEID = 8;
    snprintf(in.ipAddress, sizeof in.ipAddress, "127.0.0.1");
    in.httpPort = 1;  // nobody listens: the connect fails later, the session is made all the same
    // A URL naming stream.sdp, with or without a query behind it, gives the POST protocol and the
    // CGI path. The other rows, the empty URL included, fall back to the PUT protocol and the PSIA
    // path.
    struct {
        const char *url;
        int protocol;
        const char *path;
    } cases[] = {
        {"rtsp://10.0.0.1/live/stream.sdp", TWA_PROTOCOL_RUNO, TWA_PATH_CGI},
        {"rtsp://10.0.0.1/stream.sdp?x=1", TWA_PROTOCOL_RUNO, TWA_PATH_CGI},
        {"rtsp://10.0.0.1/live/ch0", TWA_PROTOCOL_BREVANTIS, TWA_PATH_PSIA},
        {"", TWA_PROTOCOL_BREVANTIS, TWA_PATH_PSIA},
    };
    for (auto &k : cases) {
        snprintf(in.Stream[0].url, sizeof in.Stream[0].url, "%s", k.url);
        LIBTWA_INFO_STRU *s = static_cast<LIBTWA_INFO_STRU *>(twa_createClient(&in));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->protocol, k.protocol) << k.url;
        EXPECT_STREQ(s->httpPara.path, k.path) << k.url;
        EXPECT_STREQ(s->connectType, "HTTP");
        EXPECT_EQ(s->dwEID, 8u);
        EXPECT_EQ(twa_getStatus(s), TWA_STATUS_CONNECTING);
        EXPECT_EQ(twa_audioInputFunc(s, "abc", 3), -1) << "audio before the upload is dropped";
        EXPECT_EQ(twa_stopClient(s), 0);
    }
    // libuv completes connects and closes only while its loop runs, so these non-blocking turns
    // let the stopped sessions finish within this test.
    for (int i = 0; i < 20; i++)
        uv_run(socketLoop(), UV_RUN_NOWAIT);
}

TEST_F(Twa, RequestTexts)
{
    // The GET asks for the root even though httpPara.path is set; the PUT and POST below use that
    // path.
    EXPECT_EQ(build(HTTP_CMD_GET_STREAM),
              "GET / HTTP/1.1\r\nHost: 10.1.1.7\r\nConnection: keep-alive\r\n"
              "User-Agent: Libhttp/0.0.0 (Brevantis Streaming Media v2013.03.12)\r\n\r\n");
    EXPECT_EQ(build(HTTP_CMD_PUT_TWOWAY_AUDIO),
              "PUT /PSIA/Custom/Brevantis/uploadAudio HTTP/1.1\r\nContent-Type:application/octet-stream\r\n"
              "Content-Length: 15436800\r\n\r\n");
    snprintf(t->httpPara.path, sizeof t->httpPara.path, TWA_PATH_CGI);
    EXPECT_EQ(build(HTTP_CMD_POST_TWOWAY_AUDIO),
              "POST /cgi-bin/transmit.cgi HTTP/1.1\r\nContent-Type:audio/basic\r\nContent-Length: 15436800\r\n\r\n");
    t->httpPara.auth_type = HTTP_AUTH_BASIC;
    char basic[64];
    // 11 is the length of the credentials without the terminator. They encode to 16 characters, so
    // 64 leaves ample room.
    base64_encode((const unsigned char *)"admin:pa:ss", 11, basic);
    EXPECT_EQ(build(HTTP_CMD_POST_TWOWAY_AUDIO), std::string("POST /cgi-bin/transmit.cgi HTTP/1.1\r\nAuthorization: Basic ") +
                                                     basic + "\r\nContent-Type:audio/basic\r\nContent-Length: 15436800\r\n\r\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(build(9), "");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("unknow HTTP command...9\n"), std::string::npos);
}

TEST_F(Twa, DigestWithQopAuthAndAFreshClientNonce)
{
    // The plain auth item has to be found alone, first or last in the list, with or without a
    // space before it. The request then names just "auth", not the offered list.
    for (const char *qop : {"auth", "auth,auth-int", "auth-int, auth"}) {
        digest(qop);
        std::vector<std::string> cnonces;
        // cSeq supplies the nonce count: 2 becomes nc=00000002 and 3 becomes nc=00000003. Both
        // requests use the same server nonce, so the count has to differ between them.
        for (int cseq : {2, 3}) {
            t->httpPara.cSeq = cseq;
            std::string req = build(cseq == 2 ? HTTP_CMD_GET_STREAM : HTTP_CMD_PUT_TWOWAY_AUDIO);
            const char *method = cseq == 2 ? "GET" : "PUT";
            std::string uri = cseq == 2 ? "/" : TWA_PATH_PSIA;
            size_t a = req.find("Authorization: Digest ");
            ASSERT_NE(a, std::string::npos) << req;
            std::string line = req.substr(a, req.find("\r\n", a) - a);
            char nc[9];
            snprintf(nc, sizeof nc, "%08x", cseq);
            std::string cnonce = param(line, "cnonce");
            // The client nonce and the response are cut out of the line itself, so this check
            // covers only the order, quoting and fixed values. The response is checked separately
            // below.
            EXPECT_EQ(line, "Authorization: Digest username=\"admin\",realm=\"cam, 1\",nonce=\"abc123\",uri=\"" + uri +
                                "\",cnonce=\"" + cnonce + "\",nc=" + nc + ",response=\"" + param(line, "response") +
                                "\",qop=\"auth\"")
                << qop;
            // The expected response is computed apart from the uploader: one hash over user, realm
            // and password, one over method and URI, then a third joining both with nonce, count,
            // client nonce and qop.
            std::string ha1 = md5("admin:cam, 1:pa:ss"), ha2 = md5(std::string(method) + ":" + uri);
            EXPECT_EQ(param(line, "response"), md5(ha1 + ":abc123:" + nc + ":" + cnonce + ":auth:" + ha2)) << qop;
            EXPECT_EQ(cnonce.size(), 32u);
            EXPECT_EQ(cnonce.find_first_not_of("0123456789abcdef"), std::string::npos);
            cnonces.push_back(cnonce);
        }
        EXPECT_NE(cnonces[0], cnonces[1]) << "each request has its own client nonce";
    }
}

TEST_F(Twa, DigestWithoutQopAuthUsesTheResponseWithoutQop)
{
    // "auth-int" begins with "auth", so a bare substring search would take it for a match. The
    // request must fall back to the older form, which hashes only the first hash, the nonce and
    // the second hash, and sends neither qop nor client nonce.
    digest("auth-int");
    t->httpPara.cSeq = 2;
    std::string req = build(HTTP_CMD_GET_STREAM);
    size_t a = req.find("Authorization: Digest ");
    ASSERT_NE(a, std::string::npos);
    std::string line = req.substr(a, req.find("\r\n", a) - a);
    EXPECT_EQ(line.find("qop="), std::string::npos) << line;
    EXPECT_EQ(line.find("cnonce="), std::string::npos) << line;
    EXPECT_EQ(param(line, "response"), md5(md5("admin:cam, 1:pa:ss") + ":abc123:" + md5("GET:/")));
}

TEST_F(Twa, LoggedRequestsLeaveOutTheAuthorizationLine)
{
    digest("auth");
    t->httpPara.cSeq = 2;
    ASSERT_EQ(libtwa_httpSendCommand(t, HTTP_CMD_PUT_TWOWAY_AUDIO), 0);
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_NE(g_writes[0].find("Authorization: Digest "), std::string::npos);
    EXPECT_EQ(countCapturedLogs("SEND HTTP COMMAND(2) : "), 1);
    // The logged text goes from the request line straight to Content-Type, so the Authorization
    // line is cut out entirely, not masked.
    EXPECT_EQ(countCapturedLogs("PUT /PSIA/Custom/Brevantis/uploadAudio HTTP/1.1\r\nContent-Type:"), 1);
    EXPECT_EQ(countCapturedLogs("Authorization"), 0);
    // Looking for the response value itself also catches a log entry that shows the hash without
    // its header name.
    EXPECT_EQ(countCapturedLogs(param(g_writes[0], "response")), 0);
}

TEST_F(Twa, ChallengeItems)
{
    // In the row whose realm lacks a closing quote, the quote before n ends the value. The realm
    // becomes ", nonce=", and the rest has no equals sign, so nonce stays empty.
    struct Case {
        const char *challenge;
        const char *realm, *nonce, *qop;
    } cases[] = {
        {"realm=\"a b\", nonce=\"n1\", qop=\"auth,auth-int\"", "a b", "n1", "auth,auth-int"},
        {",,,realm=\"r\",,nonce=\"n\",", "r", "n", ""},
        // Values shorter than two characters or without quotes are taken as
        // they stand or left, never copied with a negative length.
        {"realm=\"\", nonce=x, qop=auth", "", "x", "auth"},
        {"realm=\", nonce=\"n\"", ", nonce=", "", ""},
        {"realm=\"", "", "", ""},
        {"realm=", "", "", ""},
        // An item without "=" ends the scan.
        {"realm=\"r\", stale, nonce=\"n\"", "r", "", ""},
        // Names are matched by what they contain.
        {"Xrealm=\"r\", cnonce=\"c\", qopx=\"q\"", "r", "c", "q"},
    };
    for (const Case &k : cases) {
        libtwa::HTTP_PARA p = {};
        EXPECT_EQ(libtwa_HttpGetAuthenticateDigest(k.challenge, &p), 0);
        EXPECT_STREQ(p.realm, k.realm) << k.challenge;
        EXPECT_STREQ(p.nonce, k.nonce) << k.challenge;
        EXPECT_STREQ(p.qop, k.qop) << k.challenge;
    }
    // A value longer than its field is refused whole.
    libtwa::HTTP_PARA p = {};
    // The old value tells a refusal apart from a cut copy or a cleared field, both of which would
    // change it.
    snprintf(p.nonce, sizeof p.nonce, "old");
    std::string longer = "nonce=\"" + std::string(300, 'n') + "\"";
    libtwa_HttpGetAuthenticateDigest(longer.c_str(), &p);
    EXPECT_STREQ(p.nonce, "old");
    EXPECT_EQ(countCapturedLogs("challenge nonce of 300 characters refused"), 1);
}

TEST_F(Twa, ProbeAnswers)
{
    // The plain 200 head is 19 bytes: 15 of status line and 4 of line ends. With 7 body bytes
    // behind it, only those 19 are consumed and done stays 0; with 8, all 27 go and done becomes
    // 1. A head without its blank line consumes nothing.
    struct Case {
        std::string bytes;
        int done, consumed, authStatus, authType;  // consumed -1: all of it
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 0, 19, HTTP_AUTH_PASS, HTTP_AUTH_NONE},
        {"HTTP/1.1 200 OK\r\n\r\n1234567", 0, 19, HTTP_AUTH_PASS, HTTP_AUTH_NONE},
        {"HTTP/1.1 200 OK\r\n\r\n12345678", 1, -1, HTTP_AUTH_PASS, HTTP_AUTH_NONE},
        {"HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"c\"\r\n\r\n<html>401</html>", 1, -1, HTTP_AUTH_FAIL,
         HTTP_AUTH_BASIC},
        {"HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=\"c\", nonce=\"n\"\r\n\r\nUnauthorized", 1, -1,
         HTTP_AUTH_FAIL, HTTP_AUTH_DIGEST},
        // Another result leaves what is known as it is.
        {"HTTP/1.1 200 OK\r\nX: Invalid Operation\r\n\r\n<html>no</html>", 1, -1, 0, HTTP_AUTH_NONE},
        {"HTTP/1.1 200", 0, 0, 0, HTTP_AUTH_NONE},
    };
    for (const Case &k : cases) {
        // The rows share one session, so each must forget the last. A row that stopped while
        // waiting for a body would otherwise have the next head counted as body bytes.
        t->httpPara.auth_type = HTTP_AUTH_NONE;
        t->httpPara.auth_status = 0;
        t->httpPara.recevie_state = HTTP_STAT_HEADER;
        // Starting at -1 shows that the parser writes done itself, also in the rows that expect 0.
        int done = -1;
        EXPECT_EQ(libtwa_consumeProbe(t, k.bytes.data(), (int)k.bytes.size(), &done),
                  k.consumed < 0 ? (int)k.bytes.size() : k.consumed)
            << k.bytes;
        EXPECT_EQ(done, k.done) << k.bytes;
        EXPECT_EQ(t->httpPara.auth_status, k.authStatus) << k.bytes;
        EXPECT_EQ(t->httpPara.auth_type, k.authType) << k.bytes;
    }
    // The body that was waiting completes the answer once more than 7 bytes are there.
    t->httpPara.recevie_state = HTTP_STAT_BODY;
    int done = 0;
    // Nothing is consumed, so the caller must keep these 7 bytes and offer them again together
    // with what arrives next.
    EXPECT_EQ(libtwa_consumeProbe(t, "1234567", 7, &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(libtwa_consumeProbe(t, "12345678", 8, &done), 8);
    EXPECT_EQ(done, 1);
    // No head within 4096 bytes: all of it goes, and the head is looked for again.
    t->httpPara.recevie_state = HTTP_STAT_HEADER;
    std::string junk(5000, 'j');
    EXPECT_EQ(libtwa_consumeProbe(t, junk.data(), (int)junk.size(), &done), 5000);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(t->httpPara.recevie_state, HTTP_STAT_HEADER);
}

TEST_F(Twa, PostHoldsFiveThousandBytesAndWritesThemInPieces)
{
    start(TWA_PROTOCOL_RUNO);
    std::string blocks;
    // Five blocks fill the 5000-byte buffer exactly and stay there. The sixth does not fit, so the
    // held bytes go out as three writes of 1460 and one of 620, and the sixth takes their place.
    for (int i = 0; i < 6; i++) {
        std::string b(1000, (char)('a' + i));
        blocks += b;
        EXPECT_EQ(twa_audioInputFunc(t, b.data(), 1000), 0);
        if (i < 5) {
            EXPECT_TRUE(g_writes.empty()) << "block " << i + 1 << " is held";
        }
    }
    ASSERT_EQ(g_writes.size(), 4u);
    EXPECT_EQ(g_writes[0].size(), 1460u);
    EXPECT_EQ(g_writes[1].size(), 1460u);
    EXPECT_EQ(g_writes[2].size(), 1460u);
    EXPECT_EQ(g_writes[3].size(), 620u);
    EXPECT_EQ(g_writes[0] + g_writes[1] + g_writes[2] + g_writes[3], blocks.substr(0, 5000));
    EXPECT_EQ(t->audio_buffered_size, 1000) << "the sixth is held";
    // A block larger than the buffer flushes what is held and is dropped.
    g_writes.clear();
    std::string huge(5001, 'z');
    // The result is still 0, so the caller cannot tell from it that the block was dropped.
    EXPECT_EQ(twa_audioInputFunc(t, huge.data(), (int)huge.size()), 0);
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0], blocks.substr(5000));
    EXPECT_EQ(t->audio_buffered_size, 0);
}

TEST_F(Twa, PutWritesEachBlockAsItComes)
{
    start(TWA_PROTOCOL_BREVANTIS);
    // No buffer and no splitting here: the 4000-byte block goes out as one write, unlike in the
    // POST upload.
    for (int n : {160, 4000, 1})
        EXPECT_EQ(twa_audioInputFunc(t, std::string((size_t)n, 'p').data(), n), 0);
    ASSERT_EQ(g_writes.size(), 3u);
    EXPECT_EQ(g_writes[1].size(), 4000u);
    t->startFlag = 0;
    EXPECT_EQ(twa_audioInputFunc(t, "x", 1), -1);
    EXPECT_EQ(g_writes.size(), 3u);
}

TEST_F(Twa, TheDeclaredBodyIsNeverExceeded)
{
    start(TWA_PROTOCOL_BREVANTIS);
    // Leaves room for exactly 1000 bytes. The next block fills it to the last byte and is written;
    // the single byte after that is not, yet its call returns 0 and stops the session, and only
    // the call after it gets -1.
    t->uploaded = TWA_UPLOAD_LENGTH - 1000;
    EXPECT_EQ(twa_audioInputFunc(t, std::string(1000, 'a').data(), 1000), 0);
    ASSERT_EQ(g_writes.size(), 1u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(twa_audioInputFunc(t, "b", 1), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(twa_getStatus(t), TWA_STATUS_STOP) << "the upload ends; the supervision starts the next";
    EXPECT_EQ(twa_audioInputFunc(t, "c", 1), -1);
}

}  // namespace
