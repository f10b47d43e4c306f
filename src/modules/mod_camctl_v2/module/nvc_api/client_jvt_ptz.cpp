// The JVT camera client (client_jvt_ptz.h).
#include "client_jvt_ptz.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "json_escape.h"
#include "nvc_text.h"
#include "psia_request.h"

namespace {

// One alarm time span from 0:00 to 23:59 and seven empty ones, per day.
const char kAlarmDay[] = "[[0,0,23,59],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]]";
const int kDays = 7;

// A text field of the camera record (at most 64 bytes, read to its width)
// as the inside of a JSON string: each byte escapes to at most 6.
struct JsonField {
    // 64 bytes at 6 characters each make 384, which leaves room for the terminator in these 390.
    char text[65 * 6];
    JsonField(const char *field, size_t width)
    {
        char raw[65];
        nvc_field_text(raw, sizeof raw, field, width);
        jsonEscape(text, (int)sizeof text, raw, (int)sizeof text - 1);
        // The raw copy may be the password, so it is wiped as soon as the escaped text exists; the
        // destructor wipes that one.
        explicit_bzero(raw, sizeof raw);
    }
    ~JsonField() { explicit_bzero(text, sizeof text); }
};

}  // namespace

// Writes the whole JSON body in order: credentials, the alarm times of seven days, then one row of
// 0 and 1 cells per grid row. Returns the length, or a negative value when it does not fit.
int jvt_motion_body(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam, char *out, size_t size)
{
    if (!pCamInfo || !pMotionParam) {
        if (out && size)
            out[0] = 0;
        return -1;
    }
    const CAM_MotionDetect_Param &p = *pMotionParam;
    // Wide, so corners far outside the grid cannot overflow.
    long long left = (long long)p.tGridInfo[0].iPositionX * JVT_GRID_COLUMNS / 20;
    // The corners come on a grid of 20 columns by 10 rows and are scaled to the camera's own,
    // rounding down; y 10 becomes JVT_GRID_ROWS.
    long long top = (long long)p.tGridInfo[0].iPositionY * JVT_GRID_ROWS / 10;
    long long right = (long long)p.tGridInfo[2].iPositionX * JVT_GRID_COLUMNS / 20;
    long long bottom = (long long)p.tGridInfo[2].iPositionY * JVT_GRID_ROWS / 10;

    NvcTextWriter w(out, size);
    {
        // The inner block ends the life of the three escaped copies, and so wipes them, right
        // after they are written.
        JsonField ip(pCamInfo->ip, sizeof pCamInfo->ip);
        JsonField user(pCamInfo->username, sizeof pCamInfo->username);
        JsonField pwd(pCamInfo->password, sizeof pCamInfo->password);
        w.add("{\"type\":1,\"ch\":1,\"param\":{\"ip\":\"%s\",\"username\":\"%s\",\"pwd\":\"%s\"}", ip.text, user.text,
              pwd.text);
    }
    w.add(",\"data\":{\"byEnable\":1,\"bySensitive\":3,\"dwHandleType\":12,\"struAlarmTime\":[");
    for (int d = 0; d < kDays; d++)
        w.add("%s%s", d ? "," : "", kAlarmDay);
    w.add("],\"SnapCount\":1,\"SnapInterval\":1,\"presetEnable\":0,\"presetNo\":1,\"motionScope\":[");
    for (int r = 0; r < JVT_GRID_ROWS; r++) {
        w.add("%s", r ? ",[" : "[");
        // Both ends of the rectangle are included, so two corners that scale to the same cell
        // still mark it. A right or bottom equal to the grid size lies one past the last cell,
        // which the loop bounds cut off.
        for (int c = 0; c < JVT_GRID_COLUMNS; c++)
            w.add("%s%d", c ? "," : "", left <= c && c <= right && top <= r && r <= bottom ? 1 : 0);
        w.add("]");
    }
    w.add("]}}");
    return w.result();
}

int JVT_PTZ_Set_MotionDetect_Param_QIR932M(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam)
{
    if (!pCamInfo || !pMotionParam)
        return -1;
    // The buffers are held here and not in a helper so that they can be wiped after the exchange.
    std::unique_ptr<PsiaBuffers> b = psia_buffers();
    // PSIA_LOG_REPLY only: the request holds the password.
    int n = psia_exchange(
        pCamInfo, *b,
        [&](PsiaBuffers &x) {
            // The body is built first because the header has to state its length. The credentials
            // travel inside it, so the request has no Authorization line.
            int len = jvt_motion_body(pCamInfo, pMotionParam, x.body, sizeof x.body);
            if (len < 0)
                return -1;
            char ip[sizeof pCamInfo->ip + 1];
            nvc_field_text(ip, sizeof ip, pCamInfo->ip, sizeof pCamInfo->ip);
            int total = snprintf(x.request, sizeof x.request,
                                 "POST /goform/frmMotionDetParaV2 HTTP/1.1\n"
                                 "Host: %s\n"
                                 "Accept: image/jpeg, application/x-ms-application, image/gif, "
                                 "application/xaml+xml, image/pjpeg, application/x-ms-xbap, */*\n"
                                 "Accept-Language: en-us,en;q=0.5\n"
                                 "User-Agent: Mozilla/5.0\n"
                                 "Accept-Encoding: gzip, deflate\n"
                                 "Content-Type: application/json\n"
                                 "X-Requested-With: XMLHttpRequest\n"
                                 "Content-Length: %d\n"
                                 "Connection: keep-alive\n"
                                 "\n"
                                 "%s",
                                 ip, len, x.body);
            // snprintf returns the length it needed, so a value at or above the buffer size means
            // the text was cut. The cut request would not match its Content-Length and may hold
            // the password, so it is wiped and given up.
            if (total < 0 || (size_t)total >= sizeof x.request) {
                explicit_bzero(x.request, sizeof x.request);
                return -1;
            }
            return 0;
        },
        PSIA_LOG_REPLY);
    // The password is in both texts; nothing keeps it once the call is done.
    explicit_bzero(b->body, sizeof b->body);
    explicit_bzero(b->request, sizeof b->request);
    return n > 0 ? 0 : -1;
}

// Sends nothing and fails for every input, so a caller cannot take the setting as applied.
int JVT_PTZ_Set_MotionDetect_Param_QOT5936(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam)
{
    (void)pCamInfo;
    (void)pMotionParam;
    return -1;
}
