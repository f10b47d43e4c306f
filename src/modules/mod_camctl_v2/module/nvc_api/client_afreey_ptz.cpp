// The AFREEY camera client (client_afreey_ptz.h).
#include "client_afreey_ptz.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "brevantis.h"
#include "nvc_text.h"
#include "psia_request.h"

namespace {

// The move step of one AFREEY_PTZ_Action_Command, read right after by
// AFREEY_PTZ_Http_Cmd on the same thread.
struct AfreeyStep {
    int move;  // the camera's move code
    int x;     // pan speed
    int y;     // tilt speed
};
// Each thread has its own step, so moves built at the same time on two threads cannot mix their
// codes and speeds. It starts zeroed and keeps the last move, so AFREEY_PTZ_Http_Cmd is only
// meaningful after AFREEY_PTZ_Action_Command on the same thread.
thread_local AfreeyStep m_step;

struct MoveCode {
    int cmd;
    int move;
};
// Looked up by command, so the order of the rows is free, but each command may stand here only
// once because the first match ends the search.
const MoveCode kMoveCodes[] = {
    {PTZ_CMD_TILT_UP, 1},     {PTZ_CMD_PAN_LEFT, 2},      {PTZ_CMD_PAN_RIGHT, 4},      {PTZ_CMD_TILT_DOWN, 5},
    {PTZ_CMD_PAN_LEFT_UP, 9}, {PTZ_CMD_PAN_RIGHT_UP, 10}, {PTZ_CMD_PAN_LEFT_DOWN, 11}, {PTZ_CMD_PAN_RIGHT_DOWN, 12},
};

// Window edges of the 335 x 250 canvas, four columns and four rows.
const int kColumnEdges[5] = {0, 83, 167, 251, 335};
// Five edges bound four windows: row r runs from kRowEdges[r] to kRowEdges[r + 1], so row 3 is 186
// to 250. Window 0's text in afreey_motion_form has its right and bottom edges, 83 and 62, written
// out and must change together with these tables.
const int kRowEdges[5] = {0, 62, 125, 186, 250};
const int kWindowsPerRow = 4;

// The sensitivity level arrives unchecked from the bus; the range of the
// motion record keeps every sent value at two or three digits.
const int kLevelMin = 0;
const int kLevelMax = 10;
// Added to the limited level: 0 is sent as 87, 5 as 92 and 10 as 97.
const int kSensitivityBase = 87;

int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The camera's address and Basic text for the header lines.
struct Credentials {
    // One byte more than the record's field, which leaves room for the terminator when the address
    // fills the whole field.
    char ip[sizeof(CAMERA_INFO::ip) + 1];
    char auth[NW_AUTH_TEXT_SIZE];
    explicit Credentials(const CAMERA_INFO *cam)
    {
        nvc_field_text(ip, sizeof ip, cam->ip, sizeof cam->ip);
        AuthorizationBasic(cam, auth);
    }
    // The Basic text is only encoded, not encrypted, so it is wiped when the object goes out of
    // scope. explicit_bzero is used because a plain memset of a dying buffer may be optimised
    // away. Text that points into ip or auth must be written before then.
    ~Credentials() { explicit_bzero(auth, sizeof auth); }
};

// A request text into a buffer of NW_REQUEST_SIZE bytes (NvcTextWriter:
// one that does not fit leaves the buffer cleared). 0 or -1.
int requestResult(const NvcTextWriter &w)
{
    return w.result() < 0 ? -1 : 0;
}

// One request; any reply bytes succeed. The reply is logged, the request
// (it holds the credentials) is not.
int afreeyRequest(const CAMERA_INFO *cam, const PsiaBuild &build)
{
    // Checked before the exchange because the build callbacks read the camera record without
    // testing it again.
    if (!cam)
        return -1;
    std::unique_ptr<PsiaBuffers> b = psia_buffers();
    // A positive count means some reply arrived. The HTTP status is not looked at here, so a
    // refusal by the camera also gives 0.
    return psia_exchange(cam, *b, build, PSIA_LOG_REPLY) > 0 ? 0 : -1;
}

int afreeyMove(const CAMERA_INFO *cam, int cmd, int speed)
{
    return afreeyRequest(cam, [&](PsiaBuffers &b) {
        AFREEY_PTZ_Action_Command(cam, cmd, speed, 0, b.request);
        // AFREEY_PTZ_Action_Command returns nothing, so the first byte tells whether a text was
        // written: an unknown command leaves the buffer as it was and a text that does not fit
        // leaves it cleared. The test counts on the request buffer starting out empty.
        return b.request[0] ? 0 : -1;
    });
}

// Only the third corner, the one opposite the first, is tested. The first corner and the other two
// have no say in whether the windows are cleared.
bool noRectangle(const CAM_MotionDetect_Param *p)
{
    return p->tGridInfo[2].iPositionX == 0 && p->tGridInfo[2].iPositionY == 0;
}

}  // namespace

// Finds the camera's code, stores the step for this thread and lets AFREEY_PTZ_Http_Cmd turn it
// into text. Tilt up at speed 3 becomes /cgi-bin/camctrl.cgi?move=1&speedpan=15&speedtilt=15.
void AFREEY_PTZ_Action_Command(const CAMERA_INFO *pCamInfo, int cmd, int speed, int num, char *request)
{
    (void)num;
    if (!pCamInfo || !request)
        return;
    for (const MoveCode &m : kMoveCodes) {
        if (m.cmd != cmd)
            continue;
        m_step.move = m.move;
        // Wraps instead of overflowing for speeds far outside 1..10.
        m_step.x = m_step.y = (int)(unsigned)((long long)speed * 5);
        // Has to come after the step is stored, since the code and speeds reach the request
        // through m_step and not through the arguments.
        AFREEY_PTZ_Http_Cmd(pCamInfo, "camctrl", "move", request);
        return;
    }
}

void AFREEY_PTZ_Http_Cmd(const CAMERA_INFO *pCamInfo, const char *cgi, const char *param, char *request)
{
    if (!pCamInfo || !cgi || !param || !request)
        return;
    Credentials c(pCamInfo);
    NvcTextWriter w(request, NW_REQUEST_SIZE);
    // The Authorization value has no line feed of its own, so the closing "\n\n" ends that line
    // and adds the one empty line that finishes the header.
    w.add("GET /cgi-bin/%s.cgi?%s=%d&speedpan=%d&speedtilt=%d HTTP/1.1\n"
          "Host: %s\n"
          "User-Agent: Mozilla/5.0\n"
          "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\n"
          "Accept-Language: en-us,en;q=0.5\n"
          "Accept-Encoding: gzip, deflate\n"
          "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\n"
          "Connection: keep-alive\n"
          "Authorization: Basic %s"
          "\n\n",
          cgi, param, m_step.move, m_step.x, m_step.y, c.ip, c.auth);
}

int AFREEY_PTZ_Move_Up(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return afreeyMove(pCamInfo, PTZ_CMD_TILT_UP, mSpeed);
}

int AFREEY_PTZ_Move_Down(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return afreeyMove(pCamInfo, PTZ_CMD_TILT_DOWN, mSpeed);
}

int AFREEY_PTZ_Move_Left(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return afreeyMove(pCamInfo, PTZ_CMD_PAN_LEFT, mSpeed);
}

int AFREEY_PTZ_Move_Right(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return afreeyMove(pCamInfo, PTZ_CMD_PAN_RIGHT, mSpeed);
}

// A diagonal is a single request with a code of its own, 9 here, and not two straight moves sent
// together.
int AFREEY_PTZ_Move_Left_Up(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return afreeyMove(pCamInfo, PTZ_CMD_PAN_LEFT_UP, mSpeed);
}

int AFREEY_PTZ_Move_Right_Up(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return afreeyMove(pCamInfo, PTZ_CMD_PAN_RIGHT_UP, mSpeed);
}

int AFREEY_PTZ_Move_Left_Down(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return afreeyMove(pCamInfo, PTZ_CMD_PAN_LEFT_DOWN, mSpeed);
}

int AFREEY_PTZ_Move_Right_Down(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return afreeyMove(pCamInfo, PTZ_CMD_PAN_RIGHT_DOWN, mSpeed);
}

// The query is fixed and only the address and credentials vary, so repeating the call sends the
// same request again.
int AFREEY_Set_Application_MotionDetectEnable(const CAMERA_INFO *pCamInfo)
{
    return afreeyRequest(pCamInfo, [&](PsiaBuffers &b) {
        Credentials c(pCamInfo);
        // The request ends in "\n\n" after the last header line's own line
        // feed, as the camera's page sends it.
        NvcTextWriter w(b.request, sizeof b.request);
        w.add("GET /cgi-bin/config_application.cgi?Act=2&AppEvent=1&Event=1 HTTP/1.1\n"
              "Host: %s\n"
              "Connection: keep-alive\n"
              "Cache-Control: max-age=0\n"
              "Authorization: Basic %s\n"
              "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8\n"
              "User-Agent: Mozilla/5.0 (Windows NT 5.1) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/33.0.1750.154 Safari/537.36\n"
              "Accept-Encoding: gzip,deflate,sdch\n"
              "Accept-Language: zh-TW,zh;q=0.8,en-US;q=0.6,en;q=0.4\n"
              "\n\n",
              c.ip, c.auth);
        return requestResult(w);
    });
}

// Builds text only and sends nothing. The windows are written in number order, and a form that
// outgrows out comes back as a negative result from the writer, so the loops need no length
// checks.
int afreey_motion_form(const CAM_MotionDetect_Param *pMotionParam, char *out, size_t size)
{
    NvcTextWriter w(out, size);
    if (!pMotionParam) {
        if (out && size)
            out[0] = 0;
        return -1;
    }
    const CAM_MotionDetect_Param &p = *pMotionParam;
    if (noRectangle(&p)) {
        w.add("w0_active=0&w0_active=0&w0_select=0&w0_name=window1&w0_left=0&w0_top=0&w0_right=0&w0_bottom=0&"
              "w0_sensitivity=0&w0_objsize=0&");
        // Window 0 is written above because it alone repeats its first field; this covers windows
        // 1 to 15. The %1$d positions let the single argument n fill every field name.
        for (int n = 1; n < kWindowsPerRow * kWindowsPerRow; n++)
            w.add("w%1$d_active=0&w%1$d_active=0&w%1$d_select=0&w%1$d_name=window1&w%1$d_left=0&w%1$d_top=0&"
                  "w%1$d_right=0&w%1$d_bottom=0&w%1$d_sensitivity=0&w%1$d_objsize=0&",
                  n);
        return w.result();
    }
    // Corner 0 is the top left and corner 2 the bottom right, in window units: 0 to 4 spans the
    // full canvas in either direction.
    int left = p.tGridInfo[0].iPositionX;
    int top = p.tGridInfo[0].iPositionY;
    int right = p.tGridInfo[2].iPositionX;
    int bottom = p.tGridInfo[2].iPositionY;
    int sensitivity = clampInt(p.iSensitivityLevel, kLevelMin, kLevelMax) + kSensitivityBase;
    // A target size of 0 is sent as 3 and one of 9 as 7.
    int objsize = clampInt(p.target_size, 3, 7);
    for (int r = 0; r < kWindowsPerRow; r++) {
        for (int c = 0; c < kWindowsPerRow; c++) {
            // Windows are numbered row by row from 0 while their names count from 1: r 1 and c 2
            // give window 6, named window7, from 167 to 251 across and 62 to 125 down.
            int win = kWindowsPerRow * r + c;
            // A window counts only when it lies wholly inside the rectangle, as right and bottom
            // are edges and not window indexes. Corners (1, 0) and (3, 2) switch on windows 1, 2,
            // 5 and 6.
            bool active = left <= c && top <= r && c + 1 <= right && r + 1 <= bottom;
            if (win == 0 && active)
                w.add("w0_active=1&w0_active=1&w0_select=1&w0_name=window1&w0_left=0&w0_top=0&w0_right=83&"
                      "w0_bottom=62&w0_sensitivity=%d&w0_objsize=%d&",
                      sensitivity, objsize);
            else if (win == 0)
                w.add("w0_active=0&w0_active=0&w0_select=1&w0_name=window1&w0_left=0&w0_top=0&w0_right=0&"
                      "w0_bottom=0&w0_sensitivity=0&w0_objsize=0&");
            else if (active)
                w.add("w%1$d_active=1&w%1$d_select=1&w%1$d_name=window%2$d&w%1$d_left=%3$d&w%1$d_top=%4$d&"
                      "w%1$d_right=%5$d&w%1$d_bottom=%6$d&w%1$d_sensitivity=%7$d&w%1$d_objsize=%8$d&",
                      win, win + 1, kColumnEdges[c], kRowEdges[r], kColumnEdges[c + 1], kRowEdges[r + 1], sensitivity,
                      objsize);
            else
                w.add("w%1$d_active=0&w%1$d_select=1&w%1$d_name=window%2$d&w%1$d_left=0&w%1$d_top=0&"
                      "w%1$d_right=0&w%1$d_bottom=0&w%1$d_sensitivity=0&w%1$d_objsize=0&",
                      win, win + 1);
        }
    }
    return w.result();
}

int AFREEY_PTZ_Set_MotionDetect_Param(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam)
{
    if (!pCamInfo || !pMotionParam)
        return -1;
    // Goes out as a request on its own before the windows are sent; a failure here does not stop
    // them.
    AFREEY_Set_Application_MotionDetectEnable(pCamInfo);
    return afreeyRequest(pCamInfo, [&](PsiaBuffers &b) {
        // Only logs the case; afreey_motion_form makes the same test itself and writes the
        // clearing form.
        if (noRectangle(pMotionParam))
            infomsg("clear all function\n");
        // n is the exact length of the form and becomes the Content-Length below, so the body must
        // not be changed after this call.
        int n = afreey_motion_form(pMotionParam, b.body, AFREEY_FORM_SIZE);
        if (n < 0)
            return -1;
        // The form holds window settings and no credentials, so it can be printed, unlike the
        // request.
        printf("Motion setting-> %s\n", b.body);
        printf("m_strTmp length=%d\n", n);
        Credentials c(pCamInfo);
        // "\n\n" after the length line: the empty line and one line feed
        // more, which the Content-Length (the form's) does not count.
        NvcTextWriter w(b.request, sizeof b.request);
        w.add("POST /cgi-bin/setmotion.cgi HTTP/1.1\n"
              "Host: %s\n"
              "Connection: keep-alive\n"
              "Authorization: Basic %s\n"
              "Accept: text/plain, */*; q=0.01\n"
              "x-requested-with: XMLHttpRequest\n"
              "User-Agent: Mozilla/5.0\n"
              "Content-Type: text/xml\n"
              "Accept-Encoding: gzip, deflate\n"
              "Accept-Language: zh-tw\n"
              "Content-Length: %d\n"
              "\n\n"
              "%s",
              c.ip, c.auth, n, b.body);
        return requestResult(w);
    });
}

int AFREEY_PTZ_Set_MotionDetect_Param_Ev(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam)
{
    if (!pCamInfo || !pMotionParam)
        return -1;
    const CAM_MotionDetect_Param &p = *pMotionParam;
    // Wide, so corners far outside the grid cannot overflow.
    long long left = (long long)p.tGridInfo[0].iPositionX * 39 / 20;
    // Integer division drops the fraction: y 5 gives 145 / 10 = 14, and y 10 gives 29, the full
    // height.
    long long top = (long long)p.tGridInfo[0].iPositionY * 29 / 10;
    long long right = (long long)p.tGridInfo[2].iPositionX * 39 / 20;
    long long bottom = (long long)p.tGridInfo[2].iPositionY * 29 / 10;
    int detection = p.target_size * 20;
    // Level 7 is sent as 70; the limit keeps the value within 0 to 100.
    int sensitivity = clampInt(p.iSensitivityLevel, kLevelMin, kLevelMax) * 10;
    return afreeyRequest(pCamInfo, [&](PsiaBuffers &b) {
        Credentials c(pCamInfo);
        NvcTextWriter w(b.request, sizeof b.request);
        // win0 takes the corners as left, top, right, bottom: (0, 0) and (20, 10) are sent as
        // win0=0_0_39_29. The rectangle goes out as one window, so no clearing form exists on this
        // path.
        w.add("GET /cgi-bin/motiondetect.cgi?active=1&sample=1&detection=%d&sensitivity=%d&interval=1&"
              "submit=save&en_win0=1&win0=%lld_%lld_%lld_%lld HTTP/1.1\n"
              "Host: %s\n"
              "Accept: image/jpeg, application/x-ms-application, image/gif, application/xaml+xml, "
              "image/pjpeg, application/x-ms-xbap, */*\n"
              "Accept-Language: en-us,en;q=0.5\n"
              "User-Agent: Mozilla/5.0\n"
              "Accept-Encoding: gzip, deflate\n"
              "Connection: keep-alive\n"
              "Authorization: Basic %s"
              "\n\n",
              detection, sensitivity, left, top, right, bottom, c.ip, c.auth);
        return requestResult(w);
    });
}
