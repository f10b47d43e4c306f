// Reply heads: captured ones from gst-rtsp-server and VLC, challenge orders,
// Content-Length, Session and Transport, and malformed or oversized lines.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "rtspc_test_util.h"

namespace {

// Each head comes from a fixture file and goes through the parser for that reply, and the test
// then reads the RTSP parameter struct the parser filled. A struct is reused where the fields
// under test are overwritten by the second head, and a new one is made where a leftover value
// could hide a miss.
TEST(RtspcResponse, CapturedHeads)
{
    auto p = newRtspPara();
    std::string head = rtspcFixture("heads/gst_options_200.txt");
    EXPECT_EQ(librtspc_ParseGenericRespond(head.c_str(), p.get()), 0);
    EXPECT_EQ(p->response_content_length, 0);

    head = rtspcFixture("heads/gst_describe_200.txt");
    EXPECT_EQ(librtspc_ParseDescribeRespond(head.c_str(), p.get()), 0);
    EXPECT_GT(p->response_content_length, 400);
    // rfind with position 0 can match only at the start, so this is a prefix test. The port after
    // the colon belongs to the capture and is left out of the comparison.
    EXPECT_EQ(std::string(p->base_url).rfind("rtsp://127.0.0.1:", 0), 0u);
    EXPECT_STREQ(p->base_url, p->sdp_para.fContentBase);
    EXPECT_STREQ(p->servername, "GStreamer RTSP serv");  // cut to its 20-byte field

    auto v = newRtspPara();
    head = rtspcFixture("heads/vlc_describe_200.txt");
    EXPECT_EQ(librtspc_ParseDescribeRespond(head.c_str(), v.get()), 0);
    EXPECT_EQ(v->response_content_length, 694);
    EXPECT_STREQ(v->servername, "VLC/3.0.24");

    // The struct has already taken a 200 from VLC. A later challenge must still fill auth_type,
    // realm and nonce on it.
    head = rtspcFixture("heads/gst_describe_401_digest.txt");
    EXPECT_EQ(librtspc_ParseDescribeRespond(head.c_str(), v.get()), LIBRTSPC_ERR_CMD_NEED_AUTH);
    EXPECT_EQ(v->auth_type, AUTH_DIGEST);
    EXPECT_STREQ(v->realm, "GStreamer RTSP Server");
    EXPECT_STREQ(v->nonce, "350a71ef1d57504f");

    // A new struct is needed here: v still holds the nonce of the digest head, and the check for
    // an empty nonce below would fail on it.
    auto b = newRtspPara();
    head = rtspcFixture("heads/gst_describe_401_basic.txt");
    EXPECT_EQ(librtspc_ParseGenericRespond(head.c_str(), b.get()), LIBRTSPC_ERR_CMD_NEED_AUTH);
    EXPECT_EQ(b->auth_type, AUTH_BASIC);
    EXPECT_STREQ(b->realm, "GStreamer RTSP Server");
    EXPECT_STREQ(b->nonce, "");

    auto s = newRtspPara();
    head = rtspcFixture("heads/gst_setup_udp.txt");
    EXPECT_EQ(librtspc_ParseSetupRespond(head.c_str(), s.get(), RTSP_MEDIUM_VIDEO), 0);
    EXPECT_STREQ(s->sdp_para.str_session, "Ms7M3fWf3VbMUEgQ");
    // This reference points into the struct, so the checks through it have to read the video
    // medium's own fields. The audio SETUP further down writes to audio_para instead.
    const RTSP_SUBSESSION_PARA &m = s->sdp_para.video_para;
    EXPECT_EQ(m.mediaTransport, 0);
    EXPECT_EQ(m.response_rtp_port, 40000);
    EXPECT_EQ(m.response_rtcp_port, 40001);
    EXPECT_EQ(m.server_rtp_port, 54140);
    EXPECT_EQ(m.server_rtcp_port, 54141);
    head = rtspcFixture("heads/gst_setup_tcp.txt");
    EXPECT_EQ(librtspc_ParseSetupRespond(head.c_str(), s.get(), RTSP_MEDIUM_AUDIO), 0);
    EXPECT_EQ(s->sdp_para.audio_para.mediaTransport, 1);
    // Both media share one session field. The ID from the second SETUP reply replaces the one from
    // the first.
    EXPECT_STREQ(s->sdp_para.str_session, "yFI-5kK9lSN1K5NP");
}

// One challenge and what must be taken from it. The headers text has to end each of its lines with
// CRLF itself, because the test adds only the blank line that closes the head. An empty nonce is
// expected where only Basic is offered.
struct ChallengeCase {
    const char *name;
    const char *headers;
    int authType;
    const char *realm, *nonce;
};

// Digest is taken whenever the camera offers it, so the password does not go
// out in clear to a camera that can take a digest.
const ChallengeCase kChallenges[] = {
    {"Basic line first", "WWW-Authenticate: Basic realm=\"cam\"\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\n",
     AUTH_DIGEST, "cam", "n1"},
    {"Digest line first", "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n2\"\r\nWWW-Authenticate: Basic realm=\"b\"\r\n",
     AUTH_DIGEST, "cam", "n2"},
    {"both on one line, Basic first", "WWW-Authenticate: Basic realm=\"b\", Digest realm=\"d\", nonce=\"n3\"\r\n",
     AUTH_DIGEST, "d", "n3"},
    {"both on one line, Digest first", "WWW-Authenticate: Digest realm=\"d\", nonce=\"n4\", Basic realm=\"b\"\r\n",
     AUTH_DIGEST, "d", "n4"},
    {"Basic only", "WWW-Authenticate: Basic realm=\"only basic\"\r\n", AUTH_BASIC, "only basic", ""},
    {"unquoted algorithm before realm", "WWW-Authenticate: Digest algorithm=MD5, realm=\"r5\", nonce=\"n5\"\r\n",
     AUTH_DIGEST, "r5", "n5"},
    {"qop list before realm", "WWW-Authenticate: Digest qop=\"auth,auth-int\", realm=\"r6\", nonce=\"n6\", stale=FALSE\r\n",
     AUTH_DIGEST, "r6", "n6"},
    {"scheme word inside a quoted value",
     "WWW-Authenticate: Basic realm=\"a Digest b\"\r\n", AUTH_BASIC, "a Digest b", ""},
    {"header name in lower case", "www-authenticate: digest realm=\"r7\",nonce=\"n7\"\r\n", AUTH_DIGEST, "r7", "n7"},
    {"opaque does not count as realm", "WWW-Authenticate: Digest opaque=\"realmish\", realm=\"r8\", nonce=\"n8\"\r\n",
     AUTH_DIGEST, "r8", "n8"},
};

TEST(RtspcResponse, ChallengeOrders)
{
    for (const auto &c : kChallenges) {
        SCOPED_TRACE(c.name);
        std::string head = std::string("RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\n") + c.headers + "\r\n";
        auto p = newRtspPara();
        // Preset to a value that is no scheme, so the check on auth_type passes only if the parser
        // writes the field. With a zeroed struct, a scheme constant of 0 would match by accident.
        p->auth_type = -1;
        EXPECT_EQ(librtspc_ParseGenericRespond(head.c_str(), p.get()), LIBRTSPC_ERR_CMD_NEED_AUTH);
        EXPECT_EQ(p->auth_type, c.authType);
        EXPECT_STREQ(p->realm, c.realm);
        EXPECT_STREQ(p->nonce, c.nonce);
        // The DESCRIBE parser gets its own struct, otherwise the realm left by the generic parser
        // would satisfy the check.
        auto d = newRtspPara();
        EXPECT_EQ(librtspc_ParseDescribeRespond(head.c_str(), d.get()), LIBRTSPC_ERR_CMD_NEED_AUTH);
        EXPECT_STREQ(d->realm, c.realm);
    }
}

// Feeds the parameter text that follows the scheme word straight to librtspc_RtspGetAuthenticate.
// The function returns 1 for each of these inputs, even the empty one, so its result does not tell
// whether a realm was found; that shows only in the fields.
TEST(RtspcResponse, MalformedChallenges)
{
    // Parameters read before the fault are kept and those after it are not. With an unterminated
    // realm the earlier nonce "n" stays and the realm is empty; with junk after realm "abc" the
    // realm stays and the nonce behind the junk is not read. A line end also ends the challenge,
    // so a nonce on the next line does not count.
    struct Case {
        const char *name, *challenge, *realm, *nonce;
    } cases[] = {
        {"unterminated quote", "nonce=\"n\", realm=\"abc", "", "n"},
        {"realm taken, then garbage", "realm=\"abc\" junk, nonce=\"n\"", "abc", ""},
        {"no value", "realm", "", ""},
        {"empty", "", "", ""},
        {"ends at the line end", "realm=\"a\"\r\nnonce=\"n\"", "a", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = newRtspPara();
        EXPECT_EQ(librtspc_RtspGetAuthenticate(c.challenge, p.get()), 1);
        EXPECT_STREQ(p->realm, c.realm);
        EXPECT_STREQ(p->nonce, c.nonce);
    }
    // A realm that does not fit is refused rather than cut; one that fits is kept.
    auto p = newRtspPara();
    // The realm sits at the limit with 255 characters and is kept whole. The nonce is one longer,
    // at 256, and leaves its field empty.
    std::string fits = "realm=\"" + std::string(255, 'r') + "\", nonce=\"" + std::string(256, 'n') + "\"";
    librtspc_RtspGetAuthenticate(fits.c_str(), p.get());
    EXPECT_EQ(strlen(p->realm), 255u);
    EXPECT_STREQ(p->nonce, "");
}

// Covers results that depend on the status line alone. Text without a readable status, an empty
// head and a plain 404 all give -1.
TEST(RtspcResponse, StatusCodes)
{
    auto p = newRtspPara();
    EXPECT_EQ(librtspc_ParseGenericRespond("RTSP/1.0 404 Not Found\r\n\r\n", p.get()), -1);
    EXPECT_EQ(librtspc_ParseGenericRespond("garbage\r\n\r\n", p.get()), -1);
    EXPECT_EQ(librtspc_ParseGenericRespond("", p.get()), -1);
    // A 401 that carries no WWW-Authenticate line gives 0 and not LIBRTSPC_ERR_CMD_NEED_AUTH. A
    // caller therefore can't read 0 from the generic parser as proof of a 200.
    EXPECT_EQ(librtspc_ParseGenericRespond("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n", p.get()), 0);
    // The DESCRIBE parser reports 551 with a code of its own, while other refusals such as the 454
    // below end in the general -1.
    EXPECT_EQ(librtspc_ParseDescribeRespond("RTSP/1.0 551 Option not supported\r\nCSeq: 2\r\n\r\n", p.get()),
              LIBRTSPC_ERR_OPTION_NOT_SUPPORT);
    EXPECT_EQ(librtspc_ParseDescribeRespond("RTSP/1.0 454 Session Not Found\r\n\r\n", p.get()), -1);
    EXPECT_EQ(librtspc_ParseDescribeRespond(nullptr, p.get()), -1);
    EXPECT_EQ(librtspc_GetResponseCode("RTSP/1.0 200 OK\r\n"), 200);
}

TEST(RtspcResponse, ContentLengthOfEveryReply)
{
    // The length column is checked twice: in the struct after the generic parser, and as the
    // direct result of librtspc_GetContentLength. An absent header means 0, but a header whose
    // value is no number, is negative or exceeds an int gives -1 and makes the whole reply fail.
    struct Case {
        const char *name, *head;
        int generic, length;
    } cases[] = {
        // A challenge's body must be consumed before the next reply parses.
        {"401 with a body", "RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 27\r\n\r\n",
         LIBRTSPC_ERR_CMD_NEED_AUTH, 27},
        {"lower case name", "RTSP/1.0 200 OK\r\ncontent-length: 12\r\n\r\n", 0, 12},
        {"no blank", "RTSP/1.0 200 OK\r\nContent-Length:5\r\n\r\n", 0, 5},
        {"not a number", "RTSP/1.0 200 OK\r\nContent-Length: many\r\n\r\n", -1, -1},
        {"negative", "RTSP/1.0 200 OK\r\nContent-Length: -4\r\n\r\n", -1, -1},
        {"too large", "RTSP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n", -1, -1},
        {"absent", "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = newRtspPara();
        EXPECT_EQ(librtspc_ParseGenericRespond(c.head, p.get()), c.generic);
        // When the parser refuses the reply, what it leaves in response_content_length is not part
        // of the contract tested here.
        if (c.generic != -1) {
            EXPECT_EQ(p->response_content_length, c.length);
        }
        EXPECT_EQ(librtspc_GetContentLength(c.head), c.length);
    }
}

// Header names are matched in any letter case, and each value is cut to the size of the field it
// goes to.
TEST(RtspcResponse, DescribeHeaders)
{
    auto p = newRtspPara();
    std::string longBase(300, 'b');
    std::string head = "RTSP/1.0 200 OK\r\ncontent-base: rtsp://" + longBase +
                       "\r\nSERVER: A very long server name indeed\r\nContent-Length: 10\r\n\r\n";
    EXPECT_EQ(librtspc_ParseDescribeRespond(head.c_str(), p.get()), 0);
    // One Content-Base value lands in two fields of different size: base_url keeps 255 characters
    // and fContentBase 127. The two are therefore equal only for bases of up to 127 characters.
    EXPECT_EQ(strlen(p->base_url), 255u);
    EXPECT_EQ(strlen(p->sdp_para.fContentBase), 127u);
    // The cut is by length alone, so the 19 characters kept here end in a blank.
    EXPECT_STREQ(p->servername, "A very long server ");
    // Location fills base_url but not fContentBase, unlike Content-Base, which fills both.
    auto l = newRtspPara();
    EXPECT_EQ(librtspc_ParseDescribeRespond("RTSP/1.0 200 OK\r\nLocation: rtsp://10.0.0.2/moved\r\n\r\n", l.get()), 0);
    EXPECT_STREQ(l->base_url, "rtsp://10.0.0.2/moved");
    EXPECT_STREQ(l->sdp_para.fContentBase, "");
}

// A SETUP reply is good only with a 2xx status and a session ID that is not empty. The ID ends at
// the semicolon, so "47112344;timeout=60" gives "47112344", and ";timeout=5" has no ID at all and
// fails. An ID of 43 characters is cut to 39 and still accepted.
TEST(RtspcResponse, SetupSession)
{
    struct Case {
        const char *name, *head;
        int result;
        const char *session;
        // The ID read as a number. 0 in this column means that the number is not checked, as for
        // "abc" or the ID that was cut.
        long value;
    } cases[] = {
        {"timeout parameter", "RTSP/1.0 200 OK\r\nSession: 47112344;timeout=60\r\n\r\n", 0, "47112344", 47112344},
        // A refusal that still names a session is a refusal.
        {"454 with a session", "RTSP/1.0 454 Session Not Found\r\nSession: 99\r\n\r\n", -1, "", 0},
        {"201 with a session", "RTSP/1.0 201 Created\r\nSession: 98\r\n\r\n", 0, "98", 98},
        {"no status code", "RTSP/1.0\r\nSession: 97\r\n\r\n", -1, "", 0},
        {"lower case name", "RTSP/1.0 200 OK\r\nsession: abc\r\n\r\n", 0, "abc", 0},
        {"cut to 39", "RTSP/1.0 200 OK\r\nSession: 0123456789012345678901234567890123456789xyz\r\n\r\n", 0,
         "012345678901234567890123456789012345678", 0},
        {"no session", "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n", -1, "", 0},
        {"empty session", "RTSP/1.0 200 OK\r\nSession: ;timeout=5\r\n\r\n", -1, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = newRtspPara();
        EXPECT_EQ(librtspc_ParseSetupRespond(c.head, p.get(), RTSP_MEDIUM_BACKCHANNEL), c.result);
        EXPECT_STREQ(p->sdp_para.str_session, c.session);
        if (c.value) {
            EXPECT_EQ(p->sdp_para.session, c.value);
        }
    }
    // The head itself is good, so the -1 comes from the medium index: 3 lies past
    // RTSP_MEDIUM_BACKCHANNEL.
    auto p = newRtspPara();
    EXPECT_EQ(librtspc_ParseSetupRespond("RTSP/1.0 200 OK\r\nSession: 1\r\n\r\n", p.get(), 3), -1);
}

// Every SETUP answer but 2xx is a refusal, for each medium, with one
// level-1 line that names the medium, the status and the request URI.
TEST(RtspcResponse, SetupRefusals)
{
    // This string has to outlive the loop below, because the table keeps a c_str() pointer into
    // it.
    const std::string longReason = "404 " + std::string(100, 'x');
    // The status goes into the reply and the line is how the log must show it. Bytes that can't be
    // printed become "?". The literal with \x01 is split because the hex escape would otherwise
    // take in the B of "Busy" as a further digit. A null line marks the long reason, whose cut
    // text is built in the loop.
    struct Case {
        const char *status;
        const char *line;
    } cases[] = {
        {"400 Bad Request", "400 Bad Request"},
        {"454 Session Not Found", "454 Session Not Found"},
        {"461 Unsupported transport", "461 Unsupported transport"},
        {"500 Internal Server Error", "500 Internal Server Error"},
        {"302 Moved", "302 Moved"},
        // What the camera writes is shown printable and short.
        {"503 \x01" "Busy\x7f", "503 ?Busy?"},
        {longReason.c_str(), nullptr},
    };
    const char *media[3][2] = {{"video", "rtsp://192.168.1.10:554/live/ch0/track1"},
                               {"audio", "rtsp://***@192.168.1.10/ch0/audio"},
                               {"backchannel", "rtsp://192.168.1.10:554/live/ch0/track3"}};
    for (const auto &c : cases) {
        for (int m = RTSP_MEDIUM_VIDEO; m <= RTSP_MEDIUM_BACKCHANNEL; m++) {
            SCOPED_TRACE(std::string(c.status).substr(0, 20) + " " + media[m][0]);
            auto p = newRtspPara();
            // Must come before the SETUP reply is parsed, since the address and path stored here
            // are what the relative control names are joined to in the log line.
            ASSERT_EQ(librtspc_ParseNetURL("rtsp://admin:pw@192.168.1.10/live/ch0", p.get()), 0);
            strcpy(p->sdp_para.video_para.url, "track1");
            // An absolute control URL with a login in it is shown masked.
            strcpy(p->sdp_para.audio_para.fControlPath, "rtsp://admin:pw@192.168.1.10/ch0/audio");
            strcpy(p->sdp_para.backchannel_para.url, "track3");
            // Transport and Session are both well formed on purpose. Only the status can then
            // cause the refusal, and a parser that stored the session first would be caught.
            std::string head = std::string("RTSP/1.0 ") + c.status +
                               "\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 77;timeout=60\r\n\r\n";
            // Cleared right before the call, so that the count of exactly one line below covers
            // the SETUP parser alone.
            clearCapturedLogs();
            EXPECT_EQ(librtspc_ParseSetupRespond(head.c_str(), p.get(), m), -1);
            EXPECT_STREQ(p->sdp_para.str_session, "") << "a refused SETUP grants no session";
            auto logs = capturedLogs();
            ASSERT_EQ(logs.size(), 1u);
            EXPECT_EQ(logs[0].level, 1);
            std::string want = std::string("SETUP ") + media[m][0] + " refused: ";
            if (c.line) {
                EXPECT_EQ(logs[0].text, want + c.line + " " + media[m][1] + "\n");
            } else {
                // The reason is cut to 64 characters, not counting the code and the blank in front
                // of it: 100 x's become 64.
                EXPECT_EQ(logs[0].text, want + "404 " + std::string(64, 'x') + " " + media[m][1] + "\n");
            }
            EXPECT_EQ(logs[0].text.find("pw"), std::string::npos);
        }
    }
    // Interleaved channels other than those asked for are taken as they are.
    auto p = newRtspPara();
    EXPECT_EQ(librtspc_ParseSetupRespond("RTSP/1.0 200 OK\r\nTransport: RTP/AVP/TCP;unicast;interleaved=6-7\r\n"
                                         "Session: 5\r\n\r\n",
                                         p.get(), RTSP_MEDIUM_VIDEO),
              0);
    EXPECT_EQ(p->sdp_para.video_para.mediaTransport, 1);
}

// One Transport value and the fields it must produce. The result is 0 for unicast and 1 for
// multicast. In mediaTransport, 0 stands for RTP over UDP, 1 for TCP and 2 for raw UDP. The rtp
// and rtcp columns come from client_port, or from port in the multicast case.
struct TransportCase {
    const char *name;
    const char *value;
    int result;
    int mediaTransport, multicast;
    const char *destination;
    int ttl;
    unsigned rtp, rtcp, serverRtp, serverRtcp;
};

// A single RTP port implies the next one for RTCP, so 5000 gives 5000 and 5001; raw UDP has no
// RTCP and leaves that port 0. Ports above 65535 are ignored and stay 0. A destination of 52
// characters is cut to 45, and the ttl behind it is still read.
const TransportCase kTransports[] = {
    {"udp pair", "RTP/AVP;unicast;client_port=5000-5001;server_port=6000-6001", 0, 0, 0, "", 0, 5000, 5001, 6000, 6001},
    {"single ports", "RTP/AVP;unicast;client_port=5000;server_port=6000", 0, 0, 0, "", 0, 5000, 5001, 6000, 6001},
    {"raw udp single ports", "RAW/RAW/UDP;unicast;client_port=5000;server_port=6000", 0, 2, 0, "", 0, 5000, 0, 6000, 0},
    {"tcp", "RTP/AVP/TCP;unicast;interleaved=0-1", 0, 1, 0, "", 0, 0, 0, 0, 0},
    {"multicast", "RTP/AVP;multicast;destination=239.1.2.3;port=7000-7001;ttl=16", 1, 0, 1, "239.1.2.3", 16, 7000,
     7001, 0, 0},
    {"ttl without =", "RTP/AVP;multicast;destination=239.1.2.3;ttl5", 1, 0, 1, "239.1.2.3", 5, 0, 0, 0, 0},
    {"any case", "rtp/avp/tcp;DESTINATION=10.1.1.1;Client_Port=1-2", 0, 1, 0, "10.1.1.1", 0, 1, 2, 0, 0},
    {"port out of range", "RTP/AVP;client_port=70000-70001", 0, 0, 0, "", 0, 0, 0, 0, 0},
    {"long destination cut", "RTP/AVP;destination=0123456789012345678901234567890123456789012345678901;ttl=1", 0, 0,
     0, "012345678901234567890123456789012345678901234", 1, 0, 0, 0, 0},
    {"runs of semicolons", ";;RTP/AVP/TCP;;;interleaved=2-3;;", 0, 1, 0, "", 0, 0, 0, 0, 0},
};

TEST(RtspcResponse, TransportHeader)
{
    for (const auto &c : kTransports) {
        SCOPED_TRACE(c.name);
        std::string head = std::string("RTSP/1.0 200 OK\r\nCSeq: 3\r\nTransport: ") + c.value + "\r\nSession: 1\r\n\r\n";
        RTSP_SUBSESSION_PARA m;
        memset(&m, 0, sizeof m);
        // Set to a value that is no transport, so an expected 0 has to be written by the parser
        // and can't be left over from the memset.
        m.mediaTransport = 9;
        EXPECT_EQ(parseTransportHeader(head.c_str(), &m), c.result);
        EXPECT_EQ(m.mediaTransport, c.mediaTransport);
        EXPECT_EQ(m.multicastEnable, c.multicast);
        EXPECT_STREQ(m.destinationIp, c.destination);
        EXPECT_EQ(m.destinationTTL, c.ttl);
        EXPECT_EQ(m.response_rtp_port, c.rtp);
        EXPECT_EQ(m.response_rtcp_port, c.rtcp);
        EXPECT_EQ(m.server_rtp_port, c.serverRtp);
        EXPECT_EQ(m.server_rtcp_port, c.serverRtcp);
    }
    // A reply without a Transport header gives -1, which sets it apart from the 0 and 1 of a
    // parsed one.
    RTSP_SUBSESSION_PARA m;
    memset(&m, 0, sizeof m);
    EXPECT_EQ(parseTransportHeader("RTSP/1.0 200 OK\r\nSession: 1\r\n\r\n", &m), -1);
}

// A 1000-character value in every header the parsers read.
TEST(RtspcResponse, OversizedLines)
{
    std::string big(1000, 'x');
    std::string head = "RTSP/1.0 200 OK " + big + "\r\nServer: " + big + "\r\nContent-Base: " + big +
                       "\r\nLocation: " + big + "\r\nSession: " + big + "\r\nTransport: destination=" + big +
                       ";client_port=" + big + "\r\nWWW-Authenticate: Digest realm=\"" + big + "\", nonce=\"" + big +
                       "\"\r\nContent-Length: " + big + "\r\n" + big + ": " + big + "\r\n\r\n";
    auto p = newRtspPara();
    EXPECT_EQ(librtspc_ParseDescribeRespond(head.c_str(), p.get()), -1);  // the length does not scan
    EXPECT_EQ(librtspc_ParseGenericRespond(head.c_str(), p.get()), -1);
    // The same head passes here: the SETUP parser does not fail on the Content-Length that stopped
    // the other two. Session and destination are cut to their fields.
    EXPECT_EQ(librtspc_ParseSetupRespond(head.c_str(), p.get(), RTSP_MEDIUM_VIDEO), 0);
    EXPECT_EQ(strlen(p->sdp_para.str_session), 39u);
    EXPECT_EQ(strlen(p->sdp_para.video_para.destinationIp), 45u);
    // librtspc_RtspGetAuthenticate expects the text after the scheme word, so the head is cut at
    // the first "realm=".
    std::string challenge = head.substr(head.find("realm="));
    librtspc_RtspGetAuthenticate(challenge.c_str(), p.get());
    EXPECT_STREQ(p->realm, "");  // refused, not cut

    // This head has no Content-Length, so parsing reaches the challenge. The answer is still
    // LIBRTSPC_ERR_CMD_NEED_AUTH although a realm of this length is refused.
    head = "RTSP/1.0 401 x\r\nServer: " + big + "\r\nContent-Base: " + big + "\r\nWWW-Authenticate: Basic realm=\"" +
           big + "\"\r\n\r\n";
    EXPECT_EQ(librtspc_ParseDescribeRespond(head.c_str(), p.get()), LIBRTSPC_ERR_CMD_NEED_AUTH);
    EXPECT_EQ(strlen(p->servername), 19u);
    EXPECT_EQ(strlen(p->base_url), 255u);
}

// CRLF, a lone LF and a lone CR each count as one line break. An empty string means that a break
// was found with nothing after it, while a null pointer means that there was no break.
TEST(RtspcResponse, Lines)
{
    EXPECT_STREQ(getLine2("a\r\nb"), "b");
    EXPECT_STREQ(getLine2("a\nb"), "b");
    EXPECT_STREQ(getLine2("a\rb"), "b");
    EXPECT_STREQ(getLine2("a\r\n"), "");
    EXPECT_EQ(getLine2("a"), nullptr);
    EXPECT_EQ(getLine2(nullptr), nullptr);
    // A writable array is needed because getLine ends the first line in place, which would be
    // undefined on a string literal.
    char text[] = "one\r\ntwo";
    char *next = getLine(text);
    EXPECT_STREQ(text, "one");
    EXPECT_STREQ(next, "two");
    // The last line returns null although it holds text, so a caller's loop has to handle the line
    // in hand before it tests the pointer.
    EXPECT_EQ(getLine(next), nullptr);
}

}  // namespace
