// The AFREEY and JVT camera clients against the PSIA camera fixture's
// vendor paths (tests/support/psia_camera.py): the exact request texts with
// their quirks, the sixteen-window form and its bounded sensitivity, the
// single window, the JVT document read by json.loads with the credentials
// inside it, and what reaches the log and the console.
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client_afreey_ptz.h"
#include "client_jvt_ptz.h"
#include "onvif_fixture.h"
#include "psia_test_util.h"

namespace {

// The text stops before its line feed, so each expected request adds its own line ending after it.
// The AFREEY moves follow it with the empty line, while the motion requests put more headers
// there.
const char kBasic[] = "Authorization: Basic YWRtaW46c2VjcmV0";  // admin:secret

// Adds nothing to the base fixture but a suite name for the tests that talk to the fixture camera.
// The AfreeyForm and JvtBody tests check text building alone and need no camera.
class VendorClients : public PsiaClientTest {};

// Builds the form in a buffer of the client's own size and checks that the returned length is the
// length of the text. A refusal returns a negative number, which no strlen can equal, so it is
// reported here, and the caller then gets an empty string to compare.
std::string form(const CAM_MotionDetect_Param &m)
{
    char out[AFREEY_FORM_SIZE];
    int n = afreey_motion_form(&m, out, sizeof out);
    EXPECT_EQ(n, (int)strlen(out));
    return n < 0 ? "" : out;
}

// Counts the places where the needle starts. An empty needle would match at every position, so
// callers pass real text.
int count(const std::string &text, const std::string &needle)
{
    int n = 0;
    // The search resumes one character after the last hit, so overlapping matches would count too.
    // The field texts searched for here cannot overlap themselves.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// "w<n>_" fields of one window, as the form names them.
std::string activeWindow(int w, int left, int top, int right, int bottom, int sens, int obj)
{
    // The longest window used here, number 15 with three-digit edges, takes 131 characters, so
    // snprintf cuts nothing off. A cut text would make a find fail for the wrong reason.
    char text[256];
    // Field prefixes count from 0 but window names count from 1: window 5 gives w5_name=window6.
    // The arguments repeat w before each value, in the order of the format, so a new field needs
    // both added at the same place.
    snprintf(text, sizeof text,
             "w%d_active=1&w%d_select=1&w%d_name=window%d&w%d_left=%d&w%d_top=%d&w%d_right=%d&w%d_bottom=%d&"
             "w%d_sensitivity=%d&w%d_objsize=%d&",
             w, w, w, w + 1, w, left, w, top, w, right, w, bottom, w, sens, w, obj);
    return text;
}

// ---- AFREEY moves ----

TEST_F(VendorClients, AfreeyMovesSendTheirCodesAtFiveTimesTheSpeed)
{
    // Speed 3 must arrive as 15 for pan and tilt alike. This first move is compared byte by byte,
    // including the bare line feeds and the order of the headers; the table below then needs to
    // compare request lines only.
    CAMERA_INFO cam = cam_->camera();
    EXPECT_EQ(AFREEY_PTZ_Move_Left(&cam, 3), 0);
    PsiaConnection c = only();
    EXPECT_EQ(c.data, std::string("GET /cgi-bin/camctrl.cgi?move=2&speedpan=15&speedtilt=15 HTTP/1.1\n"
                                  "Host: 127.0.0.1\n"
                                  "User-Agent: Mozilla/5.0\n"
                                  "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\n"
                                  "Accept-Language: en-us,en;q=0.5\n"
                                  "Accept-Encoding: gzip, deflate\n"
                                  "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\n"
                                  "Connection: keep-alive\n") +
                          kBasic + "\n\n");
    EXPECT_TRUE(c.authOk);

    // std::function lets the move functions share one loop. Each row holds the move code and five
    // times its speed, for example 10 becoming 50.
    struct {
        std::function<int(const CAMERA_INFO *, int)> run;
        int speed;
        const char *line;
    } moves[] = {
        {AFREEY_PTZ_Move_Up, 1, "move=1&speedpan=5&speedtilt=5"},
        {AFREEY_PTZ_Move_Down, 10, "move=5&speedpan=50&speedtilt=50"},
        {AFREEY_PTZ_Move_Right, 2, "move=4&speedpan=10&speedtilt=10"},
        {AFREEY_PTZ_Move_Left_Up, 4, "move=9&speedpan=20&speedtilt=20"},
        {AFREEY_PTZ_Move_Right_Up, 5, "move=10&speedpan=25&speedtilt=25"},
        {AFREEY_PTZ_Move_Left_Down, 6, "move=11&speedpan=30&speedtilt=30"},
        {AFREEY_PTZ_Move_Right_Down, 7, "move=12&speedpan=35&speedtilt=35"},
    };
    for (auto &m : moves) {
        // The recorded connections must go before each move, as only() expects a single one.
        ASSERT_TRUE(cam_->clear());
        EXPECT_EQ(m.run(&cam, m.speed), 0) << m.line;
        EXPECT_EQ(requestLine(only().data), std::string("GET /cgi-bin/camctrl.cgi?") + m.line + " HTTP/1.1\n");
    }
    // A code that is not a move builds nothing.
    char request[NW_REQUEST_SIZE] = "untouched";
    // The buffer starts with known text, so a write of even an empty string would show. Zoom and
    // stop are valid commands elsewhere but have no move code here.
    AFREEY_PTZ_Action_Command(&cam, PTZ_CMD_ZOOM_IN, 3, 0, request);
    AFREEY_PTZ_Action_Command(&cam, PTZ_CMD_STOP, 3, 0, request);
    EXPECT_STREQ(request, "untouched");
}

// ---- AFREEY motion form ----

TEST(AfreeyForm, WindowsTheRectangleCovers)
{
    // (0,0)-(4,4): all sixteen windows, window 0's first field twice.
    std::string all = form(motionRectangle(0, 0, 4, 4, 10, 1));
    // Level 10 is sent as sensitivity 97 and object size 1 is raised to 3. The match at position 0
    // shows that nothing comes before the first window.
    EXPECT_EQ(all.rfind("w0_active=1&w0_active=1&w0_select=1&w0_name=window1&w0_left=0&w0_top=0&w0_right=83&"
                        "w0_bottom=62&w0_sensitivity=97&w0_objsize=3&w1_active=1&",
                        0),
              0u)
        << all;
    // Sixteen windows and the repeated first field of window 0 make 17.
    EXPECT_EQ(count(all, "_active=1&"), 17);
    // Windows are numbered row by row, four to a row: 5 is row 1, column 1, and 10 is row 2,
    // column 2. The column edges are 0, 83, 167, 251 and 335, the row edges 0, 62, 125, 186 and
    // 250.
    EXPECT_NE(all.find(activeWindow(5, 83, 62, 167, 125, 97, 3)), std::string::npos);
    EXPECT_NE(all.find(activeWindow(10, 167, 125, 251, 186, 97, 3)), std::string::npos);
    size_t last = all.find("w15_active");
    ASSERT_NE(last, std::string::npos);
    // Comparing everything from the last window to the end also shows that nothing follows it.
    EXPECT_EQ(all.substr(last), activeWindow(15, 251, 186, 335, 250, 97, 3));
    EXPECT_LT(all.size(), 2000u);

    // (1,1)-(3,2): windows 5 and 6 (row 1, columns 1 and 2) only.
    std::string two = form(motionRectangle(1, 1, 3, 2, 5, 9));
    // Window 0 is inactive here, so its repeated field adds nothing to the count of active ones.
    EXPECT_EQ(count(two, "_active=1&"), 2);
    // Joining both windows into one needle checks that they are adjacent as well as correct. Level
    // 5 gives 92, and object size 9 is lowered to 7.
    EXPECT_NE(two.find(activeWindow(5, 83, 62, 167, 125, 92, 7) + activeWindow(6, 167, 62, 251, 125, 92, 7)),
              std::string::npos)
        << two;
    // An inactive window in this form has zero edges but keeps select=1 and its own name. The
    // clearing form differs in both.
    EXPECT_EQ(two.rfind("w0_active=0&w0_active=0&w0_select=1&w0_name=window1&w0_left=0&w0_top=0&w0_right=0&"
                        "w0_bottom=0&w0_sensitivity=0&w0_objsize=0&w1_active=0&w1_select=1&w1_name=window2&"
                        "w1_left=0&w1_top=0&w1_right=0&w1_bottom=0&w1_sensitivity=0&w1_objsize=0&w2_active=0&",
                        0),
              0u)
        << two;
    EXPECT_EQ(count(two, "_select=1&"), 16);
}

TEST(AfreeyForm, ClearingFormWhenTheThirdCornerIsZero)
{
    // The last two arguments set the third corner to zero, which alone selects the clearing form.
    // The first corner stays at 3,3, and the second is set to 9,9 below to show that neither has a
    // say.
    CAM_MotionDetect_Param m = motionRectangle(3, 3, 0, 0);
    m.tGridInfo[1] = {9, 9};
    std::string clear = form(m);
    std::string want = "w0_active=0&w0_active=0&w0_select=0&w0_name=window1&w0_left=0&w0_top=0&w0_right=0&"
                       "w0_bottom=0&w0_sensitivity=0&w0_objsize=0&";
    // Unlike the normal form, the clearing form repeats the active field in every window, sets
    // select to 0 and names them all window1. Windows 1 to 15 follow one pattern, so the loop
    // builds them.
    for (int n = 1; n < 16; n++) {
        std::string w = "w" + std::to_string(n) + "_";
        want += w + "active=0&" + w + "active=0&" + w + "select=0&" + w + "name=window1&" + w + "left=0&" + w +
                "top=0&" + w + "right=0&" + w + "bottom=0&" + w + "sensitivity=0&" + w + "objsize=0&";
    }
    EXPECT_EQ(clear, want);
    // Windows 0 to 9 take 124 characters each and windows 10 to 15, with a two-digit number in ten
    // fields, take 134: 1240 + 804 = 2044. The terminating NUL brings the space needed to 2045
    // bytes.
    EXPECT_EQ(clear.size(), 2044u);
    // It fits the form buffer, and one byte less is refused whole.
    char small[2044];
    EXPECT_EQ(afreey_motion_form(&m, small, sizeof small), -1);
    // A refused form leaves an empty string, so a caller that misses the -1 cannot send half a
    // form.
    EXPECT_STREQ(small, "");
    EXPECT_EQ(afreey_motion_form(NULL, small, sizeof small), -1);
    EXPECT_EQ(afreey_motion_form(&m, NULL, 0), -1);
}

TEST(AfreeyForm, SensitivityAndObjectSizeAreBounded)
{
    // The level is bounded to 0..10 and sent as 87 plus that: 5 gives 92, and 11 gives 97 like 10.
    // The bounding has to come before the addition, since INT_MAX + 87 does not fit an int.
    struct {
        int level;
        int sent;
    } levels[] = {{10, 97}, {11, 97}, {1000000, 97}, {-100000, 87}, {INT_MAX, 97}, {INT_MIN, 87}, {0, 87}, {5, 92}};
    for (auto &l : levels) {
        std::string f = form(motionRectangle(0, 0, 4, 4, l.level));
        // The first and the last window are checked, so the bound must hold at both ends of the
        // form.
        EXPECT_NE(f.find("w0_sensitivity=" + std::to_string(l.sent) + "&"), std::string::npos) << l.level;
        EXPECT_NE(f.find("w15_sensitivity=" + std::to_string(l.sent) + "&"), std::string::npos) << l.level;
    }
    // Object sizes are bounded to 3..7: 5 passes unchanged, 0 becomes 3 and 65535 becomes 7.
    struct {
        int target;
        int sent;
    } sizes[] = {{0, 3}, {1, 3}, {3, 3}, {5, 5}, {7, 7}, {9, 7}, {65535, 7}};
    for (auto &s : sizes)
        EXPECT_NE(form(motionRectangle(0, 0, 4, 4, 5, s.target)).find("w9_objsize=" + std::to_string(s.sent) + "&"),
                  std::string::npos)
            << s.target;
    // Corners far outside the grid only decide which windows are active.
    EXPECT_EQ(count(form(motionRectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX)), "_active=1&"), 17);
    // Corners given in reverse are not put in order. A left edge beyond the right one covers no
    // window, so not even the repeated field of window 0 is active.
    EXPECT_EQ(count(form(motionRectangle(INT_MAX, INT_MAX, INT_MIN, INT_MIN)), "_active=1&"), 0);
}

TEST_F(VendorClients, AfreeyMotionEnablesTheEventThenPostsTheForm)
{
    CAMERA_INFO cam = cam_->camera();
    CAM_MotionDetect_Param m = motionRectangle(1, 1, 3, 2, 7, 4);
    // The call runs inside the capture so that its console output can be checked further down.
    std::string out = stdoutOf([&] { EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param(&cam, &m), 0); });
    std::vector<PsiaConnection> conns = cam_->connections(2);
    // This must stop the test on a mismatch, because both entries are indexed next: the enabling
    // request first, the form second.
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_EQ(conns[0].data, std::string("GET /cgi-bin/config_application.cgi?Act=2&AppEvent=1&Event=1 HTTP/1.1\n"
                                         "Host: 127.0.0.1\n"
                                         "Connection: keep-alive\n"
                                         "Cache-Control: max-age=0\n") +
                                 kBasic +
                                 "\n"
                                 "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8\n"
                                 "User-Agent: Mozilla/5.0 (Windows NT 5.1) AppleWebKit/537.36 (KHTML, like Gecko) "
                                 "Chrome/33.0.1750.154 Safari/537.36\n"
                                 "Accept-Encoding: gzip,deflate,sdch\n"
                                 "Accept-Language: zh-TW,zh;q=0.8,en-US;q=0.6,en;q=0.4\n"
                                 "\n\n");
    // The expected form comes from the same builder the AfreeyForm tests check, so this test is
    // about the request around it and its length.
    std::string f = form(m);
    // One line feed more than the empty line before the form; the length
    // counts the form alone.
    EXPECT_EQ(conns[1].data, std::string("POST /cgi-bin/setmotion.cgi HTTP/1.1\n"
                                         "Host: 127.0.0.1\n"
                                         "Connection: keep-alive\n") +
                                 kBasic +
                                 "\n"
                                 "Accept: text/plain, */*; q=0.01\n"
                                 "x-requested-with: XMLHttpRequest\n"
                                 "User-Agent: Mozilla/5.0\n"
                                 "Content-Type: text/xml\n"
                                 "Accept-Encoding: gzip, deflate\n"
                                 "Accept-Language: zh-tw\n"
                                 "Content-Length: " +
                                 std::to_string(f.size()) + "\n\n\n" + f);
    // The body starts after the first empty line, so the extra line feed counts as its first
    // character. What arrives is therefore one byte longer than Content-Length says.
    EXPECT_EQ(bodyOf(conns[1].data), "\n" + f);
    for (const PsiaConnection &c : conns) {
        EXPECT_TRUE(c.authOk);
        // Both requests end their lines with a bare line feed; a single carriage return would
        // change the texts the cameras are sent.
        EXPECT_EQ(c.data.find('\r'), std::string::npos);
    }
    // The console shows the form and its length, but must not show the password, which is sent
    // encoded in the header and in clear nowhere.
    EXPECT_NE(out.find("Motion setting-> " + f + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("m_strTmp length=" + std::to_string(f.size()) + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("secret"), std::string::npos);
    EXPECT_EQ(countCapturedLogs("clear all function"), 0);

    // The clearing form, and the logged line that announces it.
    ASSERT_TRUE(cam_->clear());
    // Zeroing the third corner turns the same setting into a clearing request; the enabling
    // request is still sent before it.
    m.tGridInfo[2] = {0, 0};
    EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param(&cam, &m), 0);
    conns = cam_->connections(2);
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_NE(conns[1].data.find("Content-Length: 2044\n\n\nw0_active=0&w0_active=0&w0_select=0&"), std::string::npos);
    // 2044 characters of form and the extra line feed in front give 2045.
    EXPECT_EQ(bodyOf(conns[1].data).size(), 2045u);
    int announced = 0;
    // The text is compared whole, with its line feed, and together with its level. The earlier
    // check found no such line, so the one counted here belongs to the clearing call.
    for (const CapturedLog &l : capturedLogs())
        if (l.text == "clear all function\n" && l.level == 3)
            announced++;
    EXPECT_EQ(announced, 1);
}

TEST_F(VendorClients, AfreeyLevelsOutOfRangeAreSentBounded)
{
    CAMERA_INFO cam = cam_->camera();
    const int levels[] = {1000000, INT_MAX, -100000};
    const char *sent[] = {"97", "97", "87"};
    // The two arrays are read in step: level i must arrive as sent[i].
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(cam_->clear());
        CAM_MotionDetect_Param m = motionRectangle(0, 0, 4, 4, levels[i]);
        EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param(&cam, &m), 0);
        std::vector<PsiaConnection> conns = cam_->connections(2);
        ASSERT_EQ(conns.size(), 2u);
        std::string body = bodyOf(conns[1].data);
        // All sixteen windows are active and no sensitivity field is repeated, so the bounded
        // value must appear exactly 16 times.
        EXPECT_EQ(count(body, std::string("_sensitivity=") + sent[i] + "&"), 16) << levels[i];
    }
}

TEST_F(VendorClients, AfreeySingleWindowOfTheQir7718)
{
    CAMERA_INFO cam = cam_->camera();
    // Object size 5 becomes detection 100 (times 20) and level 7 becomes sensitivity 70 (times
    // 10). The corners fit a scale of 39/20 across and 29/10 down, cut toward zero: 2 and 1 give 3
    // and 2, 10 and 5 give 19 and 14.
    CAM_MotionDetect_Param m = motionRectangle(2, 1, 10, 5, 7, 5);
    EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param_Ev(&cam, &m), 0);
    EXPECT_EQ(only().data, std::string("GET /cgi-bin/motiondetect.cgi?active=1&sample=1&detection=100&sensitivity=70"
                                       "&interval=1&submit=save&en_win0=1&win0=3_2_19_14 HTTP/1.1\n"
                                       "Host: 127.0.0.1\n"
                                       "Accept: image/jpeg, application/x-ms-application, image/gif, "
                                       "application/xaml+xml, image/pjpeg, application/x-ms-xbap, */*\n"
                                       "Accept-Language: en-us,en;q=0.5\n"
                                       "User-Agent: Mozilla/5.0\n"
                                       "Accept-Encoding: gzip, deflate\n"
                                       "Connection: keep-alive\n") +
                               kBasic + "\n\n");
    // The level is bounded to 0..10 before the scaling, so 12 gives 100 and -5 gives 0. Detection
    // and corners are not bounded: 65535 gives 1310700, negative corners stay negative, and
    // INT_MAX gives numbers beyond 32 bits, which need a wider type than int.
    struct {
        CAM_MotionDetect_Param m;
        const char *query;
    } cases[] = {
        {motionRectangle(0, 0, 20, 10, 3, 1),
         "detection=20&sensitivity=30&interval=1&submit=save&en_win0=1&win0=0_0_39_29 "},
        {motionRectangle(-1, -1, 1, 1, 12, 0),
         "detection=0&sensitivity=100&interval=1&submit=save&en_win0=1&win0=-1_-2_1_2 "},
        {motionRectangle(0, 0, INT_MAX, INT_MAX, -5, 65535),
         "detection=1310700&sensitivity=0&interval=1&submit=save&en_win0=1&win0=0_0_4187593111_6227702576 "},
    };
    for (auto &c : cases) {
        ASSERT_TRUE(cam_->clear());
        EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param_Ev(&cam, &c.m), 0);
        // Each query ends with the space before the protocol name, so a longer last number could
        // not pass as a match.
        EXPECT_NE(requestLine(only().data).find(c.query), std::string::npos) << c.query;
    }
}

TEST_F(VendorClients, AfreeyFailuresAndRefusedLogins)
{
    CAM_MotionDetect_Param m = motionRectangle(0, 0, 4, 4);
    // Missing arguments must be refused before a connection is made; the single connection found
    // further down depends on it.
    EXPECT_EQ(AFREEY_PTZ_Move_Up(NULL, 1), -1);
    EXPECT_EQ(AFREEY_Set_Application_MotionDetectEnable(NULL), -1);
    EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param(NULL, &m), -1);
    CAMERA_INFO cam = cam_->camera();
    EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param(&cam, NULL), -1);
    EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param_Ev(&cam, NULL), -1);
    EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param_Ev(NULL, &m), -1);
    // Only the enable request below reached the camera.
    EXPECT_EQ(AFREEY_Set_Application_MotionDetectEnable(&cam), 0);
    EXPECT_EQ(only().path, "/cgi-bin/config_application.cgi");

    // A refused login still answers: any reply bytes are a success.
    ASSERT_TRUE(cam_->clear());
    // Success here means that reply bytes came back, not that the camera accepted the request. A
    // caller cannot tell a wrong password from the return value.
    CAMERA_INFO wrong = cam_->camera("admin", "wrong");
    EXPECT_EQ(AFREEY_PTZ_Move_Right(&wrong, 2), 0);
    EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param_Ev(&wrong, &m), 0);
    for (const PsiaConnection &c : cam_->connections(2))
        EXPECT_FALSE(c.authOk);

    // No reply, no camera: -1.
    ASSERT_TRUE(cam_->route("*", "/cgi-bin/camctrl.cgi", "\"mode\": \"close\""));
    ASSERT_TRUE(cam_->route("*", "/cgi-bin/setmotion.cgi", "\"mode\": \"close\", \"read\": \"pause\""));
    EXPECT_EQ(AFREEY_PTZ_Move_Down(&cam, 1), -1);
    EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param(&cam, &m), -1);  // the enable is answered, the form is not
    // From here on the connection itself fails, which gives the same -1 as a connection closed
    // without a reply.
    cam.HttpPort = refusedPort();
    EXPECT_EQ(AFREEY_PTZ_Move_Left_Down(&cam, 1), -1);
    EXPECT_EQ(AFREEY_Set_Application_MotionDetectEnable(&cam), -1);
    EXPECT_EQ(AFREEY_PTZ_Set_MotionDetect_Param_Ev(&cam, &m), -1);
}

// ---- JVT ----

// The motionScope rows of a JVT body, each as 22 characters '0'/'1'.
std::vector<std::string> scope(const std::string &body)
{
    std::vector<std::string> rows;
    size_t at = body.find("\"motionScope\":[");
    // A body without the field gives no rows, which equals none of the expected grids.
    if (at == std::string::npos)
        return rows;
    // Skipping the outer bracket with the name means that the first closing bracket ends a row.
    // For [1,0],[0,1]] the rows are 10 and 01, and the last bracket, met with no cells gathered,
    // ends the scan.
    at += strlen("\"motionScope\":[");
    std::string row;
    for (; at < body.size(); at++) {
        char c = body[at];
        if (c == '0' || c == '1')
            row += c;
        else if (c == ']' && !row.empty()) {
            rows.push_back(row);
            row.clear();
        } else if (c == ']')
            break;
    }
    return rows;
}

// Gives the full grid of 18 rows by 22 columns with the cells inside the bounds set, both ends
// included. Bounds must lie inside the grid, as nothing checks them; a bottom of -1 runs no loop
// and leaves every cell 0.
std::vector<std::string> grid(int top, int bottom, int left, int right)
{
    std::vector<std::string> rows(JVT_GRID_ROWS, std::string(JVT_GRID_COLUMNS, '0'));
    for (int r = top; r <= bottom; r++)
        for (int c = left; c <= right; c++)
            rows[r][c] = '1';
    return rows;
}

TEST(JvtBody, GridWithInclusiveBounds)
{
    CAMERA_INFO cam{};
    snprintf(cam.ip, sizeof cam.ip, "192.0.2.7");
    // The expected cells fit a scale of 22/20 across and 18/10 down, cut to whole cells: corner
    // 10,5 gives column 11, row 9, and 5,5 gives column 5, row 9. A rectangle wholly beyond the
    // grid sets nothing, while one that reaches past it is cut at its edge.
    struct {
        CAM_MotionDetect_Param m;
        std::vector<std::string> want;
    } cases[] = {
        {motionRectangle(0, 0, 20, 10), grid(0, 17, 0, 21)},  // right 22 and bottom 18 lie outside: every cell
        {motionRectangle(10, 5, 20, 10), grid(9, 17, 11, 21)},
        {motionRectangle(5, 5, 5, 5), grid(9, 9, 5, 5)},
        {motionRectangle(0, 0, 0, 0), grid(0, 0, 0, 0)},  // no "no rectangle" case here: one cell
        {motionRectangle(INT_MAX, INT_MAX, INT_MAX, INT_MAX), grid(0, -1, 0, -1)},
        {motionRectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX), grid(0, 17, 0, 21)},
    };
    for (auto &c : cases) {
        char body[NW_REQUEST_SIZE];
        int n = jvt_motion_body(&cam, &c.m, body, sizeof body);
        // The body is read as text next, so a refusal has to stop the test here.
        ASSERT_GT(n, 0);
        EXPECT_EQ(scope(body), c.want) << body;
    }
    char small[100];
    CAM_MotionDetect_Param m = motionRectangle(0, 0, 1, 1);
    // The 396 cells alone exceed 100 bytes. As with the AFREEY form, the buffer is left empty and
    // not partly filled.
    EXPECT_EQ(jvt_motion_body(&cam, &m, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

TEST_F(VendorClients, JvtPostsItsDocumentWithTheCredentialsInside)
{
    CAMERA_INFO cam = cam_->camera();
    CAM_MotionDetect_Param m = motionRectangle(10, 5, 20, 10, 9, 2);
    std::string out = stdoutOf([&] { EXPECT_EQ(JVT_PTZ_Set_MotionDetect_Param_QIR932M(&cam, &m), 0); });
    PsiaConnection c = only();
    EXPECT_TRUE(c.authOk);  // json.loads took it and found admin/secret in param
    std::string body = bodyOf(c.data);
    // The credentials travel in the body, so there is no Authorization header. One empty line ends
    // the headers, and Content-Length equals the whole body, without the extra line feed of the
    // AFREEY form.
    EXPECT_EQ(c.data, "POST /goform/frmMotionDetParaV2 HTTP/1.1\n"
                      "Host: 127.0.0.1\n"
                      "Accept: image/jpeg, application/x-ms-application, image/gif, application/xaml+xml, "
                      "image/pjpeg, application/x-ms-xbap, */*\n"
                      "Accept-Language: en-us,en;q=0.5\n"
                      "User-Agent: Mozilla/5.0\n"
                      "Accept-Encoding: gzip, deflate\n"
                      "Content-Type: application/json\n"
                      "X-Requested-With: XMLHttpRequest\n"
                      "Content-Length: " +
                          std::to_string(body.size()) +
                          "\n"
                          "Connection: keep-alive\n"
                          "\n" +
                          body);
    // Eight slots of four numbers, of which only the first is filled. The same list is sent seven
    // times.
    std::string day = "[[0,0,23,59],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]]";
    std::string days = day;
    // The text already holds the first list, so six more are added, each after its comma.
    for (int i = 1; i < 7; i++)
        days += "," + day;
    // Level 9 arrives as bySensitive 3. The match runs up to the start of the grid, which is
    // checked by itself below.
    EXPECT_EQ(body.rfind("{\"type\":1,\"ch\":1,\"param\":{\"ip\":\"127.0.0.1\",\"username\":\"admin\",\"pwd\":"
                         "\"secret\"},"
                         "\"data\":{\"byEnable\":1,\"bySensitive\":3,\"dwHandleType\":12,\"struAlarmTime\":[" +
                             days +
                             "],\"SnapCount\":1,\"SnapInterval\":1,\"presetEnable\":0,\"presetNo\":1,"
                             "\"motionScope\":[[",
                         0),
              0u)
        << body;
    // These close the last row, the grid, the data object and the document, so the grid must stay
    // the last field.
    EXPECT_EQ(body.substr(body.size() - 4), "]]}}");
    EXPECT_EQ(scope(body), grid(9, 17, 11, 21));
    EXPECT_EQ(c.data.find("Authorization"), std::string::npos);
    EXPECT_EQ(c.data.find('\r'), std::string::npos);
    // The request is neither printed nor logged; the reply is logged.
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;
    EXPECT_EQ(out.find("frmMotionDetParaV2"), std::string::npos) << out;
    // Every log line is searched for the password, its key and the request path, so a partly
    // logged request would show as well. The reply must appear in exactly one line.
    int replies = 0;
    for (const CapturedLog &l : capturedLogs()) {
        EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("pwd"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("frmMotionDetParaV2"), std::string::npos) << l.text;
        if (l.text.find("{\"result\":0}") != std::string::npos)
            replies++;
    }
    EXPECT_EQ(replies, 1);
}

TEST_F(VendorClients, JvtCredentialsStayValidJsonWhateverTheyHold)
{
    // After the C++ escapes the name holds one backslash, and the password holds a quote, a
    // backslash, byte 1, a tab, a slash and byte 127.
    const std::string user = "ad\\min";
    const std::string password = std::string("pa\"ss\\wo\x01rd\t/") + "\x7f";
    // Puts the fixture's usual credentials back when the test leaves, also when an ASSERT returns
    // early. It is set up before the change, and it borrows the fixture pointer without owning it.
    struct Restore {
        PsiaFixture *f;
        ~Restore() { f->command("config", "\"user\": \"admin\", \"password\": \"secret\""); }
    } restore{cam_};
    ASSERT_NE(cam_->command("config", "\"user\": " + jsonText(user) + ", \"password\": " + jsonText(password))
                  .find("\"ok\": true"),
              std::string::npos);
    CAMERA_INFO cam = cam_->camera(user, password);
    CAM_MotionDetect_Param m = motionRectangle(5, 5, 5, 5);
    EXPECT_EQ(JVT_PTZ_Set_MotionDetect_Param_QIR932M(&cam, &m), 0);
    PsiaConnection c = only();
    // The fixture found the configured credentials after parsing, so the escaping survives the
    // round trip.
    EXPECT_TRUE(c.authOk) << c.data;
    EXPECT_NE(c.data.find("\"username\":\"ad\\\\min\",\"pwd\":\"pa\\\"ss\\\\wo\\u0001rd\\u0009/\\u007f\"}"),
              std::string::npos)
        << c.data;
    // A password that fills its field without a NUL is read to its width.
    ASSERT_TRUE(cam_->clear());
    // This leaves no terminator in the field, so reading must stop at its width of 64. The login
    // no longer matches, but the camera's reply still makes the call a success.
    memset(cam.password, 'p', sizeof cam.password);
    EXPECT_EQ(JVT_PTZ_Set_MotionDetect_Param_QIR932M(&cam, &m), 0);
    // The closing quote right after the 64th character shows that no byte of a neighbouring field
    // was taken along.
    EXPECT_NE(only().data.find("\"pwd\":\"" + std::string(64, 'p') + "\"}"), std::string::npos);
}

TEST_F(VendorClients, JvtFailuresAndTheModelWithoutMotion)
{
    CAMERA_INFO cam = cam_->camera();
    CAM_MotionDetect_Param m = motionRectangle(0, 0, 20, 10);
    // This model's function fails for valid arguments just as for null ones, and opens no
    // connection; the single connection below confirms it.
    EXPECT_EQ(JVT_PTZ_Set_MotionDetect_Param_QOT5936(&cam, &m), -1);
    EXPECT_EQ(JVT_PTZ_Set_MotionDetect_Param_QOT5936(NULL, NULL), -1);
    EXPECT_EQ(JVT_PTZ_Set_MotionDetect_Param_QIR932M(NULL, &m), -1);
    EXPECT_EQ(JVT_PTZ_Set_MotionDetect_Param_QIR932M(&cam, NULL), -1);
    // Wrong credentials: the camera still answers, and that is a success.
    CAMERA_INFO wrong = cam_->camera("admin", "wrong");
    EXPECT_EQ(JVT_PTZ_Set_MotionDetect_Param_QIR932M(&wrong, &m), 0);
    PsiaConnection c = only();  // the only connection of all the above
    EXPECT_FALSE(c.authOk);
    // A connection closed without a reply is the failure case, in contrast to the refused login
    // above, which did get an answer.
    ASSERT_TRUE(cam_->route("POST", "/goform/frmMotionDetParaV2", "\"mode\": \"close\""));
    EXPECT_EQ(JVT_PTZ_Set_MotionDetect_Param_QIR932M(&cam, &m), -1);
    cam.HttpPort = refusedPort();
    EXPECT_EQ(JVT_PTZ_Set_MotionDetect_Param_QIR932M(&cam, &m), -1);
}

}  // namespace
