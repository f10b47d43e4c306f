// The camera HTTP helpers and the PSIA operations against the PSIA camera
// fixture (tests/support/psia_camera.py): addresses, connects, replies of
// every size and shape, the exact bytes of each operation, Basic
// credentials, and what reaches the log.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_psia_ptz.h"
#include "log_capture.h"
#include "onvif_fixture.h"
#include "psia_test_util.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class PsiaHelpers : public PsiaCameraTest {
protected:
    // Only the sentinel request, made last, reached the camera: any earlier
    // connection would have been accepted before it.
    void expectOnlySentinel()
    {
        ASSERT_TRUE(cam_->route("GET", "/sentinel", "\"auth\": \"none\""));
        RawReply r = rawExchange(cam_->port(), "/sentinel");
        EXPECT_GT(r.result, 0);
        std::vector<PsiaConnection> conns = cam_->connections(1);
        ASSERT_EQ(conns.size(), 1u);
        EXPECT_EQ(conns[0].path, "/sentinel");
    }
};

class PsiaOperations : public PsiaClientTest {};

// ---- Addresses ----

TEST_F(PsiaHelpers, OnlyAPlainDottedAddressConnects)
{
    const char *bad[] = {"127.0.0.1 ", "127.0.0.1\r\nX-A: b", "127.0.0.1\n", " 127.0.0.1", "localhost",
                         "127.1",      "::1",                "",            "127.0.0.256"};
    for (const char *text : bad) {
        EXPECT_EQ(nw_tcp_bind(text, cam_->port()), -1) << text;
        CAMERA_INFO cam = cam_->camera();
        snprintf(cam.ip, sizeof cam.ip, "%s", text);
        EXPECT_EQ(PSIA_PTZ_Move_Up(&cam, 1), -1) << text;
        EXPECT_EQ(PSIA_QMO_Zoom(&cam, 10), -1) << text;
    }
    EXPECT_EQ(nw_tcp_bind(NULL, cam_->port()), -1);
    EXPECT_EQ(nw_tcp_bind("127.0.0.1", 0), -1);
    EXPECT_EQ(nw_tcp_bind("127.0.0.1", 65536), -1);
    // An address field without a NUL is read to its width, never beyond.
    CAMERA_INFO full = cam_->camera();
    memset(full.ip, '1', sizeof full.ip);
    memcpy(full.ip, "127.0.0.1", 9);
    EXPECT_EQ(PSIA_PTZ_Move_Up(&full, 1), -1);
    expectOnlySentinel();

    CAMERA_INFO good = cam_->camera();
    EXPECT_EQ(PSIA_PTZ_Move_Up(&good, 1), 0);
}

// ---- Connects ----

TEST_F(PsiaHelpers, RefusedPortFailsAtTheConnect)
{
    int port = refusedPort();
    int fd = 0;
    std::string out = stdoutOf([&] { fd = nw_tcp_bind("127.0.0.1", port); });
    EXPECT_EQ(fd, -1);
    EXPECT_NE(out.find("Error when connecting! Connection refused\n"), std::string::npos) << out;
    CAMERA_INFO cam = cam_->camera();
    cam.HttpPort = port;
    EXPECT_EQ(PSIA_PTZ_Comd_Stop(&cam), -1);
    EXPECT_EQ(PSIA_QMO_Focus(&cam, 0), -1);
}

TEST_F(PsiaHelpers, ListenerWithAFullBacklogTimesOutIn100ms)
{
    std::vector<int> held;
    int port = fullBacklogListener(&held);
    ASSERT_GT(port, 0);
    int fd = 0;
    double took = 0;
    std::string out = stdoutOf([&] {
        auto t0 = std::chrono::steady_clock::now();
        fd = nw_tcp_bind("127.0.0.1", port);
        took = secondsSince(t0);
    });
    EXPECT_EQ(fd, -1);
    EXPECT_GE(took, 0.095);
    EXPECT_LT(took, 2.0);
    EXPECT_NE(out.find("Error when connecting! "), std::string::npos) << out;
    for (int d : held)
        close(d);
}

// ---- Receive ----

TEST_F(PsiaHelpers, ReplySizesAgainstTheLimit)
{
    ASSERT_TRUE(cam_->route("GET", "/29999", "\"auth\": \"none\", \"mode\": \"bytes\", \"nbytes\": 29999"));
    ASSERT_TRUE(cam_->route("GET", "/30000", "\"auth\": \"none\", \"mode\": \"bytes\", \"nbytes\": 30000"));
    ASSERT_TRUE(cam_->route("GET", "/150000", "\"auth\": \"none\", \"mode\": \"bytes\", \"nbytes\": 150000"));
    RawReply r = rawExchange(cam_->port(), "/29999");
    EXPECT_EQ(r.result, 29999);
    EXPECT_EQ(strlen(r.buf.data()), 29999u);  // the last byte of the 30000 stays NUL
    EXPECT_EQ(r.buf[29998], 'x');

    r = rawExchange(cam_->port(), "/30000");
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(strlen(r.buf.data()), 29999u);  // the first maxLen bytes stay
    EXPECT_EQ(std::string(r.buf.data(), 15), "HTTP/1.1 200 OK");

    // Larger than one chunk of 65535 bytes.
    r = rawExchange(cam_->port(), "/150000", 200000);
    EXPECT_EQ(r.result, 150000);
    EXPECT_EQ(r.buf[149999], 'x');
    EXPECT_EQ(r.buf[150000], 0);
}

TEST_F(PsiaHelpers, KeptOpenWithContentLengthEndsAtOnce)
{
    ASSERT_TRUE(cam_->route("GET", "/keep", "\"auth\": \"none\", \"mode\": \"keep_open\""));
    RawReply r = rawExchange(cam_->port(), "/keep");
    ASSERT_GT(r.result, 0);
    std::string reply(r.buf.data());
    EXPECT_EQ((int)reply.size(), r.result);
    EXPECT_NE(reply.find("</ResponseStatus>\n"), std::string::npos);
    EXPECT_LT(r.seconds, 0.9);  // no idle second waited
}

TEST_F(PsiaHelpers, ConnectionClosedWithoutReplyFails)
{
    ASSERT_TRUE(cam_->route("GET", "/close", "\"auth\": \"none\", \"mode\": \"close\""));
    EXPECT_EQ(rawExchange(cam_->port(), "/close").result, 0);
    ASSERT_TRUE(cam_->route("PUT", "/PSIA" COMM_URL, "\"mode\": \"close\""));
    ASSERT_TRUE(cam_->route("PUT", "/PSIA/PTZ/channels/0/continuous", "\"mode\": \"close\""));
    CAMERA_INFO cam = cam_->camera();
    EXPECT_EQ(PSIA_PTZ_Move_Left(&cam, 2), -1);
    EXPECT_EQ(PSIA_QMO_Zoom(&cam, 20), -1);
    // Closed as soon as accepted, before the request is read.
    ASSERT_NE(cam_->command("config", "\"on_accept\": \"close\"").find("\"ok\": true"), std::string::npos);
    EXPECT_EQ(PSIA_PTZ_Comd_Stop(&cam), -1);
    EXPECT_EQ(PSIA_QMO_Focus(&cam, 10), -1);
    ASSERT_NE(cam_->command("config", "\"on_accept\": \"serve\"").find("\"ok\": true"), std::string::npos);
    EXPECT_EQ(PSIA_QMO_Focus(&cam, 10), 0);
}

TEST_F(PsiaHelpers, DescriptorsAbove1023Work)
{
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < 1200)
        GTEST_SKIP() << "descriptor limit " << old.rlim_max;
    struct rlimit raised = old;
    raised.rlim_cur = old.rlim_max == RLIM_INFINITY || old.rlim_max > 4096 ? 4096 : old.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    std::vector<int> fill;
    for (int i = 0; i < 1024; i++)
        fill.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GT(fill.back(), 1023);

    ASSERT_TRUE(cam_->route("GET", "/big", "\"auth\": \"none\", \"mode\": \"bytes\", \"nbytes\": 2000"));
    int fd = nw_tcp_bind("127.0.0.1", cam_->port());
    EXPECT_GT(fd, 1023);
    EXPECT_EQ(nw_tcp_send(fd, "GET /big HTTP/1.1\n\n"), 0);
    std::vector<char> buf(CMDMSGSIZE, 0);
    EXPECT_EQ(nw_tcp_recv(fd, CMDMSGSIZE - 1, buf.data()), 2000);
    nw_close_socket(fd);
    CAMERA_INFO cam = cam_->camera();
    EXPECT_EQ(PSIA_PTZ_Move_Up(&cam, 5), 0);
    EXPECT_EQ(PSIA_QMO_Zoom(&cam, 0), 0);

    for (int f : fill)
        close(f);
    setrlimit(RLIMIT_NOFILE, &old);
}

TEST_F(PsiaHelpers, SendOnClosedSocketGivesMinusOne)
{
    EXPECT_EQ(nw_tcp_send(-1, "x"), -1);
    char b[4];
    EXPECT_EQ(nw_tcp_recv(-1, 4, b), -1);
    EXPECT_EQ(nw_tcp_recv(3, 0, b), -1);
    EXPECT_EQ(nw_tcp_recv(3, 4, NULL), -1);
    nw_close_socket(-1);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]);
    // The peer is gone: an error, and no SIGPIPE ends the test.
    int rc = 0;
    for (int i = 0; i < 3 && rc == 0; i++)
        rc = nw_tcp_send(sv[0], "request");
    EXPECT_EQ(rc, -1);
    close(sv[0]);
}

// ---- Operations ----

struct SerialOp {
    const char *name;
    std::function<int(const CAMERA_INFO *)> run;
    int cmd;
    int speed;
};

TEST_F(PsiaOperations, MovesLensIrisAndStopSendTheirCommands)
{
    const SerialOp ops[] = {
        {"up", [](const CAMERA_INFO *c) { return PSIA_PTZ_Move_Up(c, 3); }, PTZ_CMD_TILT_UP, 3},
        {"down", [](const CAMERA_INFO *c) { return PSIA_PTZ_Move_Down(c, 3); }, PTZ_CMD_TILT_DOWN, 3},
        {"left", [](const CAMERA_INFO *c) { return PSIA_PTZ_Move_Left(c, 1); }, PTZ_CMD_PAN_LEFT, 1},
        {"right", [](const CAMERA_INFO *c) { return PSIA_PTZ_Move_Right(c, 10); }, PTZ_CMD_PAN_RIGHT, 10},
        {"left up", [](const CAMERA_INFO *c) { return PSIA_PTZ_Move_Left_Up(c, 3); }, PTZ_CMD_PAN_LEFT_UP, 3},
        {"right up", [](const CAMERA_INFO *c) { return PSIA_PTZ_Move_Right_Up(c, 3); }, PTZ_CMD_PAN_RIGHT_UP, 3},
        {"left down", [](const CAMERA_INFO *c) { return PSIA_PTZ_Move_Left_Down(c, 3); }, PTZ_CMD_PAN_LEFT_DOWN, 3},
        {"right down", [](const CAMERA_INFO *c) { return PSIA_PTZ_Move_Right_Down(c, 3); }, PTZ_CMD_PAN_RIGHT_DOWN,
         3},
        {"zoom in", PSIA_PTZ_Zoom_In, PTZ_CMD_ZOOM_IN, 0},
        {"zoom out", PSIA_PTZ_Zoom_Out, PTZ_CMD_ZOOM_OUT, 0},
        {"focus near", PSIA_PTZ_Focus_Near, PTZ_CMD_FOCUS_NEAR, 0},
        {"focus far", PSIA_PTZ_Focus_Far, PTZ_CMD_FOCUS_FAR, 0},
        {"iris open", PSIA_PTZ_IRIS_Open, PTZ_CMD_IRIS_OPEN, 0},
        {"iris close", PSIA_PTZ_IRIS_Close, PTZ_CMD_IRIS_CLOSE, 0},
        {"stop", PSIA_PTZ_Comd_Stop, PTZ_CMD_STOP, 0},
    };
    CAMERA_INFO cam = cam_->camera();
    for (const SerialOp &op : ops) {
        ASSERT_TRUE(cam_->clear());
        EXPECT_EQ(op.run(&cam), 0) << op.name;
        char expected[NW_REQUEST_SIZE];
        PSIA_PTZ_Action_Command(&cam, op.cmd, op.speed, 0, expected);
        PsiaConnection c = only();
        EXPECT_EQ(c.data, expected) << op.name;
        EXPECT_TRUE(c.authOk) << op.name;
    }
}

TEST_F(PsiaOperations, StopIsByteExactWithItsProgressLines)
{
    CAMERA_INFO cam = cam_->camera();
    EXPECT_EQ(PSIA_PTZ_Comd_Stop(&cam), 0);
    PsiaConnection c = only();
    EXPECT_EQ(requestLine(c.data), "PUT /PSIA/System/Serial/ports/0/command HTTP/1.1\n");
    EXPECT_NE(c.data.find("Referer: http://127.0.0.1/videoPTZControl.htm\nAccept-Encoding"), std::string::npos);
    EXPECT_NE(c.data.find("\nHost: 127.0.0.1\nContent-Length: 156\nConnection: Keep-Alive\n"
                          "Cache-Control: no-cache\nAuthorization: Basic YWRtaW46c2VjcmV0\n\n"),
              std::string::npos);
    EXPECT_EQ(bodyOf(c.data),
              "<SerialCommand version=\"1.0\" xmlns=\"urn:psialliance-org\"><serialPortId></serialPortId>"
              "<chainNo>0</chainNo><command>fa01200000001b</command></SerialCommand>\n");
    EXPECT_EQ(c.data.find('\r'), std::string::npos);

    std::vector<std::string> lines;
    for (const CapturedLog &l : capturedLogs())
        if (l.level == 1 && l.text.find("PSIA_PTZ_Comd_Stop") != std::string::npos)
            lines.push_back(l.text);
    std::vector<std::string> want = {"PSIA_PTZ_Comd_Stop-1\n", "PSIA_PTZ_Comd_Stop-2\n", "PSIA_PTZ_Comd_Stop-3\n",
                                     "PSIA_PTZ_Comd_Stop-4\n", "PSIA_PTZ_Comd_Stop-5\n", "PSIA_PTZ_Comd_Stop-6\n"};
    ASSERT_EQ(lines.size(), 10u);
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(lines[i], want[i]);
    EXPECT_EQ(lines[6].rfind("\t[PSIA_PTZ_Comd_Stop]RecvSize= ", 0), 0u) << lines[6];
    EXPECT_EQ(lines[7].rfind("\t[PSIA_PTZ_Comd_Stop]RecvBuf: HTTP/1.1 200 OK", 0), 0u) << lines[7];
    EXPECT_EQ(lines[8], "PSIA_PTZ_Comd_Stop-7\n");
    EXPECT_EQ(lines[9], "PSIA_PTZ_Comd_Stop-8\n");
}

TEST_F(PsiaOperations, QmoZoomThenStopSendsThirtyThenZero)
{
    CAMERA_INFO cam = cam_->camera();
    EXPECT_EQ(PSIA_QMO_Zoom(&cam, 30), 0);
    EXPECT_EQ(PSIA_QMO_Zoom(&cam, 0), 0);
    std::vector<PsiaConnection> conns = cam_->connections(2);
    ASSERT_EQ(conns.size(), 2u);
    const char *zooms[] = {"30", "0"};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(requestLine(conns[i].data), "PUT /PSIA/PTZ/channels/0/continuous HTTP/1.1\n");
        EXPECT_NE(conns[i].data.find("Referer: http://127.0.0.1/mainMenu.htm\n"), std::string::npos);
        std::string body = std::string("<PTZData version=\"1.0\" xmlns=\"urn:psialliance-org\"><zoom>") + zooms[i] +
                           "</zoom></PTZData>";
        EXPECT_EQ(bodyOf(conns[i].data), body);
        EXPECT_NE(conns[i].data.find("Content-Length: " + std::to_string(body.size()) + "\n"), std::string::npos);
    }
}

TEST_F(PsiaOperations, QmoFocusAndTenXSteps)
{
    CAMERA_INFO cam = cam_->camera();
    EXPECT_EQ(PSIA_QMO_Focus(&cam, -20), 0);
    EXPECT_EQ(PSIA_QMO_10x_Zoom(&cam, 1, 1), 0);
    EXPECT_EQ(PSIA_QMO_10x_Zoom(&cam, -1, 99), 0);
    std::vector<PsiaConnection> conns = cam_->connections(3);
    ASSERT_EQ(conns.size(), 3u);
    EXPECT_EQ(requestLine(conns[0].data), "PUT /PSIA/System/Video/inputs/channels/0/focus HTTP/1.1\n");
    EXPECT_EQ(bodyOf(conns[0].data),
              "<FocusData version=\"1.0\" xmlns=\"urn:psialliance-org\"><focus>-20</focus></FocusData>");
    EXPECT_EQ(requestLine(conns[1].data), "PUT /PSIA/PTZ/channels/0/relative HTTP/1.1\n");
    EXPECT_EQ(bodyOf(conns[1].data), "<PTZData version=\"1.0\" xmlns=\"urn:psialliance-org\"><Relative><relativeZoom>1"
                                     "</relativeZoom></Relative></PTZData>");
    EXPECT_NE(bodyOf(conns[2].data).find("<relativeZoom>-1</relativeZoom>"), std::string::npos);
    for (const PsiaConnection &c : conns)
        EXPECT_EQ(c.data.find('\r'), std::string::npos);
}

TEST_F(PsiaOperations, TenXStepOtherThanOneOpensNoConnection)
{
    CAMERA_INFO cam = cam_->camera();
    EXPECT_EQ(PSIA_QMO_10x_Zoom(&cam, 2, 1), -1);
    EXPECT_EQ(PSIA_QMO_10x_Zoom(&cam, 0, 1), -1);
    EXPECT_EQ(PSIA_QMO_Zoom(&cam, 10), 0);  // the one connection
    std::vector<PsiaConnection> conns = cam_->connections(1);
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].path, "/PSIA/PTZ/channels/0/continuous");
}

TEST_F(PsiaOperations, VerifiedOperationsNeedTheirOwnPathAndOk)
{
    CAMERA_INFO cam = cam_->camera();
    ASSERT_TRUE(cam_->route("PUT", "/PSIA/PTZ/channels/0/continuous",
                            "\"status\": {\"requestURL\": \"/PTZ/channels/0/relative\"}"));
    ASSERT_TRUE(cam_->route("PUT", "/PSIA/PTZ/channels/0/relative",
                            "\"status\": {\"statusString\": \"Device Busy\", \"statusCode\": 2}"));
    ASSERT_TRUE(cam_->route("PUT", "/PSIA/System/Video/inputs/channels/0/focus",
                            "\"status\": {\"requestURL\": \"/PSIA/System/Video/inputs/channels/0/focus\"}"));
    EXPECT_EQ(PSIA_QMO_Zoom(&cam, 10), -1);
    EXPECT_EQ(PSIA_QMO_10x_Zoom(&cam, 1, 0), -1);
    EXPECT_EQ(PSIA_QMO_Focus(&cam, 10), -1);
    // The unverified serial commands take any reply.
    ASSERT_TRUE(cam_->route("PUT", "/PSIA" COMM_URL, "\"status\": {\"statusString\": \"Invalid Operation\"}"));
    EXPECT_EQ(PSIA_PTZ_Zoom_In(&cam), 0);
}

TEST_F(PsiaOperations, WrongCredentialsFailOnlyTheVerifiedOperations)
{
    CAMERA_INFO cam = cam_->camera("admin", "wrong");
    EXPECT_EQ(PSIA_QMO_Zoom(&cam, 10), -1);
    EXPECT_EQ(PSIA_QMO_Focus(&cam, 10), -1);
    EXPECT_EQ(PSIA_QMO_10x_Zoom(&cam, 1, 0), -1);
    EXPECT_EQ(PSIA_PTZ_Move_Up(&cam, 1), 0);
    EXPECT_EQ(PSIA_PTZ_Zoom_Out(&cam), 0);
    EXPECT_EQ(PSIA_PTZ_Comd_Stop(&cam), 0);
    std::vector<PsiaConnection> conns = cam_->connections(6);
    ASSERT_EQ(conns.size(), 6u);
    for (const PsiaConnection &c : conns)
        EXPECT_FALSE(c.authOk);
}

TEST_F(PsiaOperations, NoCredentialReachesTheLog)
{
    CAMERA_INFO cam = cam_->camera();
    EXPECT_EQ(PSIA_PTZ_Move_Right_Down(&cam, 4), 0);
    EXPECT_EQ(PSIA_QMO_Zoom(&cam, 40), 0);
    EXPECT_EQ(PSIA_PTZ_Comd_Stop(&cam), 0);
    int sent = 0;
    for (const CapturedLog &l : capturedLogs()) {
        EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("YWRtaW46c2VjcmV0"), std::string::npos) << l.text;
        if (l.text.find("SendBuf: PUT /PSIA/") != std::string::npos) {
            sent++;
            EXPECT_NE(l.text.find("Authorization: ***\n"), std::string::npos) << l.text;
        }
    }
    EXPECT_EQ(sent, 2);  // the move and the zoom log their requests
}

}  // namespace
