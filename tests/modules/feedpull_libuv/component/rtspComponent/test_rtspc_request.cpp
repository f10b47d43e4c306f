// Request texts byte for byte, their credentials, and the masked copies that
// go to the log and the console.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log_capture.h"
#include "socket_test_util.h"
#include "rtspc_test_util.h"

namespace {

std::unique_ptr<RTSP_PARA> camera(const char *url = "rtsp://192.168.1.10/live/ch0")
{
    auto p = newRtspPara();
    EXPECT_EQ(librtspc_ParseNetURL(url, p.get()), 0);
    strcpy(p->agent, RTSP_AGENT);
    p->connect_type = RTSP_CONNECT_TYPE_TCP;
    return p;
}

std::string build(int cmd, RTSP_PARA *p, int opt = 0)
{
    char out[MAXDATA];
    int n = librtspc_RtspBuildCommand(cmd, p, opt, out, sizeof out);
    if (n < 0)
        return "<refused>";
    EXPECT_EQ((size_t)n, strlen(out));
    return out;
}

void setMedia(RTSP_PARA *p)
{
    RTSP_SDP_PARA &s = p->sdp_para;
    strcpy(s.video_para.fControlPath, "trackID=1");
    strcpy(s.video_para.url, "trackID=1");
    s.video_para.client_rtp_port = 0;
    s.video_para.client_rtcp_port = 1;
    strcpy(s.audio_para.fControlPath, "rtsp://192.168.1.10:554/live/ch0/trackID=2");
    strcpy(s.audio_para.url, s.audio_para.fControlPath);
    s.audio_para.client_rtp_port = 2;
    s.audio_para.client_rtcp_port = 3;
    strcpy(s.backchannel_para.fControlPath, "trackID=3");
    strcpy(s.backchannel_para.url, "trackID=3");
    s.backchannel_para.client_rtp_port = 4;
    s.backchannel_para.client_rtcp_port = 5;
}

std::string pythonDigest(const std::string &method, const std::string &user, const std::string &realm,
                         const std::string &password, const std::string &uri, const std::string &nonce);

TEST(RtspcRequest, GoldenTexts)
{
    auto p = camera();
    setMedia(p.get());
    p->cSeq = 1;
    EXPECT_EQ(build(RTSP_CMD_OPTIONS, p.get()),
              "OPTIONS rtsp://192.168.1.10:554/live/ch0 RTSP/1.0\r\n"
              "CSeq: 1\r\n"
              "User-Agent: Brevantis Reelport\r\n\r\n");
    p->cSeq = 2;
    EXPECT_EQ(build(RTSP_CMD_DESCRIBE, p.get()),
              "DESCRIBE rtsp://192.168.1.10:554/live/ch0 RTSP/1.0\r\n"
              "CSeq: 2\r\n"
              "User-Agent: Brevantis Reelport\r\n"
              "Accept: application/sdp\r\n\r\n");
    p->back_channel_support = -1;
    EXPECT_EQ(build(RTSP_CMD_DESCRIBE, p.get()),
              "DESCRIBE rtsp://192.168.1.10:554/live/ch0 RTSP/1.0\r\n"
              "CSeq: 2\r\n"
              "User-Agent: Brevantis Reelport\r\n"
              "Require: www.onvif.org/ver20/backchannel\r\n"
              "Accept: application/sdp\r\n\r\n");
    p->back_channel_support = 0;
    p->cSeq = 3;
    EXPECT_EQ(build(RTSP_CMD_SETUP, p.get(), RTSP_MEDIUM_VIDEO),
              "SETUP rtsp://192.168.1.10:554/live/ch0/trackID=1 RTSP/1.0\r\n"
              "CSeq: 3\r\n"
              "User-Agent: Brevantis Reelport\r\n"
              "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
              "\r\n");
    strcpy(p->sdp_para.str_session, "12345678");
    p->cSeq = 4;
    // An absolute control URL is the request URI as it stands.
    EXPECT_EQ(build(RTSP_CMD_SETUP, p.get(), RTSP_MEDIUM_AUDIO),
              "SETUP rtsp://192.168.1.10:554/live/ch0/trackID=2 RTSP/1.0\r\n"
              "CSeq: 4\r\n"
              "User-Agent: Brevantis Reelport\r\n"
              "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"
              "Session: 12345678\r\n"
              "\r\n");
    p->cSeq = 5;
    EXPECT_EQ(build(RTSP_CMD_SETUP, p.get(), RTSP_MEDIUM_BACKCHANNEL),
              "SETUP rtsp://192.168.1.10:554/live/ch0/trackID=3 RTSP/1.0\r\n"
              "CSeq: 5\r\n"
              "User-Agent: Brevantis Reelport\r\n"
              "Transport: RTP/AVP/TCP;unicast;interleaved=4-5\r\n"
              "Session: 12345678\r\n"
              "Require: www.onvif.org/ver20/backchannel\r\n"
              "\r\n");
    p->cSeq = 6;
    EXPECT_EQ(build(RTSP_CMD_PLAY, p.get()),
              "PLAY rtsp://192.168.1.10:554/live/ch0 RTSP/1.0\r\n"
              "CSeq: 6\r\n"
              "User-Agent: Brevantis Reelport\r\n"
              "Session: 12345678\r\n"
              "Range: npt=0.000-\r\n\r\n");
    strcpy(p->base_url, "rtsp://192.168.1.10:554/live/ch0/");
    p->back_channel_support = 1;
    EXPECT_EQ(build(RTSP_CMD_PLAY, p.get()),
              "PLAY rtsp://192.168.1.10:554/live/ch0/ RTSP/1.0\r\n"
              "CSeq: 6\r\n"
              "User-Agent: Brevantis Reelport\r\n"
              "Session: 12345678\r\n"
              "Require: www.onvif.org/ver20/backchannel\r\n"
              "Range: npt=0.000-\r\n\r\n");
    p->cSeq = 7;
    EXPECT_EQ(build(RTSP_CMD_GET_PARAMETER, p.get()),
              "GET_PARAMETER rtsp://192.168.1.10:554/live/ch0/ RTSP/1.0\r\n"
              "CSeq: 7\r\n"
              "User-Agent: Brevantis Reelport\r\n"
              "Session: 12345678\r\n\r\n");
    // Once the camera asked for a login the keep-alive carries it too, signed
    // for its own method.
    p->need_auth = 1;
    strcpy(p->username, "admin");
    strcpy(p->password, "pw");
    strcpy(p->realm, "r");
    strcpy(p->nonce, "n");
    strcpy(p->sdp_para.fContentBase, "rtsp://192.168.1.10:554/live/ch0/");
    EXPECT_EQ(build(RTSP_CMD_GET_PARAMETER, p.get()),
              "GET_PARAMETER rtsp://192.168.1.10:554/live/ch0/ RTSP/1.0\r\n"
              "CSeq: 7\r\n"
              "Authorization: Digest username=\"admin\", realm=\"r\", nonce=\"n\", "
              "uri=\"rtsp://192.168.1.10:554/live/ch0/\", response=\"" +
                  pythonDigest("GET_PARAMETER", "admin", "r", "pw", "rtsp://192.168.1.10:554/live/ch0/", "n") +
                  "\"\r\n"
                  "User-Agent: Brevantis Reelport\r\n"
                  "Session: 12345678\r\n\r\n");
    p->auth_type = AUTH_BASIC;
    EXPECT_NE(build(RTSP_CMD_GET_PARAMETER, p.get()).find("CSeq: 7\r\nAuthorization: Basic YWRtaW46cHc=\r\n"),
              std::string::npos);
}

TEST(RtspcRequest, TransportsAndUris)
{
    auto p = camera("rtsp://10.0.0.7:8554");
    setMedia(p.get());
    p->cSeq = 3;
    p->sdp_para.video_para.client_rtp_port = 50000;
    p->sdp_para.video_para.client_rtcp_port = 50007;
    p->connect_type = RTSP_CONNECT_TYPE_UDP;
    // With an empty path the control attribute follows the port directly.
    EXPECT_EQ(build(RTSP_CMD_SETUP, p.get(), RTSP_MEDIUM_VIDEO),
              "SETUP rtsp://10.0.0.7:8554/trackID=1 RTSP/1.0\r\n"
              "CSeq: 3\r\n"
              "User-Agent: Brevantis Reelport\r\n"
              "Transport: RTP/AVP;unicast;client_port=50000-50007\r\n"
              "\r\n");
    p->connect_type = RTSP_CONNECT_TYPE_MULTICAST;
    EXPECT_NE(build(RTSP_CMD_SETUP, p.get(), RTSP_MEDIUM_VIDEO)
                  .find("Transport: RTP/AVP;multicast;client_port=50000-50007\r\n"),
              std::string::npos);
    p->connect_type = RTSP_CONNECT_TYPE_HTTP;
    EXPECT_NE(build(RTSP_CMD_SETUP, p.get(), RTSP_MEDIUM_VIDEO)
                  .find("Transport: RTP/AVP/TCP;unicast;interleaved=50000-50007\r\n"),
              std::string::npos);

    // IPv6 literals are bracketed in every request URI.
    auto v6 = camera("rtsp://[fe80::1]:8554/live/");
    setMedia(v6.get());
    EXPECT_EQ(build(RTSP_CMD_OPTIONS, v6.get()).substr(0, 45), "OPTIONS rtsp://[fe80::1]:8554/live RTSP/1.0\r\n");
    EXPECT_EQ(build(RTSP_CMD_SETUP, v6.get()).substr(0, 53), "SETUP rtsp://[fe80::1]:8554/live/trackID=1 RTSP/1.0\r\n");
    EXPECT_EQ(build(RTSP_CMD_PLAY, v6.get()).substr(0, 42), "PLAY rtsp://[fe80::1]:8554/live RTSP/1.0\r\n");
}

TEST(RtspcRequest, CommandsNeverSent)
{
    auto p = camera();
    setMedia(p.get());
    for (int cmd : {RTSP_CMD_TEARDOWN, RTSP_CMD_PAUSE, RTSP_CMD_SET_PARAMETER, 8, -1})
        EXPECT_EQ(build(cmd, p.get()), "<refused>") << cmd;
    EXPECT_EQ(build(RTSP_CMD_SETUP, p.get(), 3), "<refused>");
    EXPECT_EQ(build(RTSP_CMD_PLAY, p.get(), 1), "<refused>");
}

// Expected Digest response computed by Python's hashlib.
std::string pythonDigest(const std::string &method, const std::string &user, const std::string &realm,
                         const std::string &password, const std::string &uri, const std::string &nonce)
{
    char path[] = "/tmp/rtspc_digest_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::string args = method + "\n" + user + "\n" + realm + "\n" + password + "\n" + uri + "\n" + nonce + "\n";
    EXPECT_EQ(write(fd, args.data(), args.size()), (ssize_t)args.size());
    close(fd);
    std::string cmd = std::string("/usr/bin/python3 -c 'import hashlib,sys\n"
                                  "m,u,r,p,uri,n=open(sys.argv[1]).read().split(\"\\n\")[:6]\n"
                                  "h=lambda s: hashlib.md5(s.encode()).hexdigest()\n"
                                  "print(h(h(u+\":\"+r+\":\"+p)+\":\"+n+\":\"+h(m+\":\"+uri)))' ") +
                      path;
    FILE *f = popen(cmd.c_str(), "r");
    char line[64] = "";
    if (f) {
        if (!fgets(line, sizeof line, f))
            line[0] = '\0';
        pclose(f);
    }
    unlink(path);
    std::string s(line);
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

TEST(RtspcRequest, DigestAgainstHashlib)
{
    static const std::string longUri(254, 'u'), longNonce(255, 'n');
    struct Case {
        const char *method, *user, *realm, *password, *uri, *nonce;
    } cases[] = {
        {"DESCRIBE", "admin", "GStreamer RTSP Server", "pass", "rtsp://127.0.0.1:8554/test", "350a71ef1d57504f"},
        {"OPTIONS", "user", "IP Camera(C1234)", "12345", "rtsp://192.168.1.64:554/Streaming/Channels/101",
         "a4b2c3d4e5f60718293a4b5c6d7e8f90"},
        {"SETUP", "op", "LIVE555 Streaming Media", "s3cr:t", "rtsp://[fe80::1]:554/live/", "0123"},
        {"PLAY", "ü", "realm with \"quote\"", "p@ss word", longUri.c_str(), longNonce.c_str()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        char got[33];
        ASSERT_EQ(compute_digest_response(c.method, c.user, c.realm, c.password, c.uri, c.nonce, got), 0);
        EXPECT_EQ(got, pythonDigest(c.method, c.user, c.realm, c.password, c.uri, c.nonce));
    }
    char out[33];
    EXPECT_EQ(compute_digest_response(nullptr, "u", "r", "p", "uri", "n", out), 1);
    EXPECT_EQ(compute_digest_response("PLAY", "u", "r", "p", "uri", nullptr, out), 1);
}

TEST(RtspcRequest, DigestAuthorizationLine)
{
    auto p = camera("rtsp://[fe80::1]:8554/live/");
    setMedia(p.get());
    p->cSeq = 2;
    p->need_auth = 1;
    p->auth_type = AUTH_DIGEST;
    strcpy(p->username, "admin");
    strcpy(p->password, "secret");
    strcpy(p->realm, "cam");
    strcpy(p->nonce, "abc123");
    std::string uri = "rtsp://[fe80::1]:8554/live";
    std::string want = "Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"abc123\", uri=\"" + uri +
                       "\", response=\"" + pythonDigest("DESCRIBE", "admin", "cam", "secret", uri, "abc123") + "\"\r\n";
    std::string text = build(RTSP_CMD_DESCRIBE, p.get());
    EXPECT_EQ(text,
              "DESCRIBE rtsp://[fe80::1]:8554/live RTSP/1.0\r\nCSeq: 2\r\n" + want +
                  "User-Agent: Brevantis Reelport\r\nAccept: application/sdp\r\n\r\n");

    // SETUP and PLAY sign the Content-Base when the reply gave one.
    strcpy(p->sdp_para.fContentBase, "rtsp://[fe80::1]:8554/live/");
    text = build(RTSP_CMD_PLAY, p.get());
    EXPECT_NE(text.find("uri=\"rtsp://[fe80::1]:8554/live/\", response=\"" +
                        pythonDigest("PLAY", "admin", "cam", "secret", "rtsp://[fe80::1]:8554/live/", "abc123")),
              std::string::npos);
    // OPTIONS and DESCRIBE never do.
    EXPECT_NE(build(RTSP_CMD_OPTIONS, p.get()).find("uri=\"rtsp://[fe80::1]:8554/live\""), std::string::npos);

    // Without a nonce, a realm, a user or a password no line is written.
    for (char *field : {p->nonce, p->realm, p->username, p->password}) {
        std::string keep = field;
        field[0] = '\0';
        EXPECT_EQ(build(RTSP_CMD_DESCRIBE, p.get()).find("Authorization"), std::string::npos);
        strcpy(field, keep.c_str());
    }
    p->need_auth = 0;
    EXPECT_EQ(build(RTSP_CMD_DESCRIBE, p.get()).find("Authorization"), std::string::npos);
}

TEST(RtspcRequest, BasicAuthorizationLine)
{
    auto p = camera();
    p->cSeq = 1;
    p->need_auth = 1;
    p->auth_type = AUTH_BASIC;
    strcpy(p->username, "Aladdin");
    strcpy(p->password, "open sesame");
    strcpy(p->realm, "WallyWorld");
    EXPECT_EQ(build(RTSP_CMD_OPTIONS, p.get()),
              "OPTIONS rtsp://192.168.1.10:554/live/ch0 RTSP/1.0\r\nCSeq: 1\r\n"
              "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
              "User-Agent: Brevantis Reelport\r\n\r\n");
    // Longest credentials still fit.
    memset(p->username, 'u', 63);
    memset(p->password, 'p', 63);
    std::string text = build(RTSP_CMD_OPTIONS, p.get());
    EXPECT_NE(text.find("Authorization: Basic "), std::string::npos);
    EXPECT_NE(text.find("\r\nUser-Agent: "), std::string::npos);
}

TEST(RtspcRequest, LongRequestIsCutNotOverrun)
{
    auto p = camera();
    setMedia(p.get());
    memset(p->path, 'p', sizeof p->path - 1);
    memset(p->agent, 'a', sizeof p->agent - 1);
    memset(p->base_url, 'b', sizeof p->base_url - 1);
    memset(p->sdp_para.str_session, 's', sizeof p->sdp_para.str_session - 1);
    p->need_auth = 1;
    memset(p->username, 'u', 63);
    memset(p->password, 'w', 63);
    memset(p->realm, 'r', 255);
    memset(p->nonce, 'n', 255);
    memset(p->sdp_para.fContentBase, 'c', 127);
    memset(p->sdp_para.video_para.url, 'v', sizeof p->sdp_para.video_para.url - 1);
    for (int cmd : {RTSP_CMD_OPTIONS, RTSP_CMD_DESCRIBE, RTSP_CMD_SETUP, RTSP_CMD_PLAY, RTSP_CMD_GET_PARAMETER}) {
        std::string text = build(cmd, p.get());
        EXPECT_LE(text.size(), (size_t)MAXDATA - 1) << cmd;
    }
    char small[16];
    EXPECT_EQ(librtspc_RtspBuildCommand(RTSP_CMD_OPTIONS, p.get(), 0, small, sizeof small), 15);
    EXPECT_EQ(strlen(small), 15u);
}

// The request goes out whole on a real connection; the log and console
// copies show neither the password nor the user name.
TEST(RtspcRequest, SendQueuesTextAndMasksItsCopies)
{
    int port = 0;
    int lfd = sockt::rawListen(1, &port);
    ASSERT_GE(lfd, 0);
    uv_socket s = createSocket(SOCKET_TYPE_TCP);
    ASSERT_NE(s, nullptr);
    static int connected;
    connected = 0;
    ASSERT_EQ(socketConnect(s, "127.0.0.1", port, [](uv_socket, int status) { connected = status >= 0 ? 1 : -1; }),
              0);
    ASSERT_TRUE(sockt::runUntil([] { return connected != 0; }));
    ASSERT_EQ(connected, 1);
    int peer = accept(lfd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    sockt::setTimeouts(peer);

    auto p = camera();
    p->socket_fd = s;
    p->cSeq = 2;
    p->need_auth = 1;
    strcpy(p->username, "admin");
    strcpy(p->password, "Secr3tPw");
    strcpy(p->realm, "cam");
    strcpy(p->nonce, "abc");
    for (int type : {AUTH_DIGEST, AUTH_BASIC}) {
        SCOPED_TRACE(type);
        p->auth_type = type;
        std::string want = build(RTSP_CMD_DESCRIBE, p.get());
        clearCapturedLogs();
        testing::internal::CaptureStdout();
        ASSERT_EQ(librtspc_RtspSendCommand(RTSP_CMD_DESCRIBE, p.get(), 0), 0);
        std::string console = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(sockt::runUntil([&] { return socketQueuedSize(s) == 0; }));
        std::string got(want.size(), '\0');
        size_t n = 0;
        while (n < want.size()) {
            ssize_t r = recv(peer, &got[n], want.size() - n, 0);
            ASSERT_GT(r, 0);
            n += (size_t)r;
        }
        EXPECT_EQ(got, want);
        std::string logged;
        for (const auto &l : capturedLogs())
            logged += l.text;
        for (const std::string &copy : {console, logged}) {
            EXPECT_NE(copy.find("SEND RTSP COMMAND(1) : \n"), std::string::npos);
            EXPECT_NE(copy.find("DESCRIBE rtsp://192.168.1.10:554/live/ch0 RTSP/1.0\r\n"), std::string::npos);
            EXPECT_NE(copy.find("Authorization: ***"), std::string::npos);
            EXPECT_EQ(copy.find("Secr3tPw"), std::string::npos);
            EXPECT_EQ(copy.find("admin"), std::string::npos);
            EXPECT_EQ(copy.find("YWRtaW46U2VjcjN0UHc="), std::string::npos);  // Base64 of admin:Secr3tPw
        }
    }
    EXPECT_EQ(librtspc_RtspSendCommand(RTSP_CMD_OPTIONS, nullptr, 0), -1);
    EXPECT_EQ(librtspc_RtspSendCommand(8, p.get(), 0), -1);
    EXPECT_EQ(librtspc_RtspSendCommand(RTSP_CMD_TEARDOWN, p.get(), 0), -1);
    close(peer);
    close(lfd);
    closeSocket(s);
    EXPECT_TRUE(sockt::drainLoop());
}

}  // namespace
