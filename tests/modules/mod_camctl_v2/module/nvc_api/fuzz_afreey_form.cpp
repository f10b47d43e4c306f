// libFuzzer target: the AFREEY sixteen-window form (and the JVT document of
// the same motion record) over any CAM_MotionDetect_Param and any buffer
// size. Input: the record's bytes, then two bytes of buffer size. The
// buffer is exactly that size, so a write past it is caught; a form that
// does not fit gives -1 and an empty buffer; in the request's 2048 bytes
// every form fits, with 16 windows whose sensitivity is 0 or 87..97.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client_afreey_ptz.h"
#include "client_jvt_ptz.h"
#include "network_api.h"

namespace {

void checkForm(const std::string &form)
{
    int windows = 0;
    for (size_t at = form.find("_sensitivity="); at != std::string::npos; at = form.find("_sensitivity=", at + 1)) {
        int v = atoi(form.c_str() + at + strlen("_sensitivity="));
        if (v != 0 && (v < 87 || v > 97))
            abort();
        windows++;
    }
    if (windows != 16)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CAM_MotionDetect_Param p;
    memset(&p, 0, sizeof p);
    if (size)
        memcpy(&p, data, size < sizeof p ? size : sizeof p);
    size_t bufSize = AFREEY_FORM_SIZE;
    if (size >= sizeof p + 2)
        bufSize = (size_t)(data[sizeof p] | data[sizeof p + 1] << 8) % (2 * AFREEY_FORM_SIZE);

    std::vector<char> buf(bufSize);
    int n = afreey_motion_form(&p, buf.data(), bufSize);
    if (n >= 0) {
        if ((size_t)n >= bufSize || strlen(buf.data()) != (size_t)n)
            abort();
        checkForm(buf.data());
    } else if (n != -1 || (bufSize && buf[0] != 0) || bufSize >= AFREEY_FORM_SIZE) {
        abort();
    }

    CAMERA_INFO cam;
    memset(&cam, 0, sizeof cam);
    if (size > sizeof p + 2)
        memcpy(&cam, data + sizeof p + 2, size - sizeof p - 2 < sizeof cam ? size - sizeof p - 2 : sizeof cam);
    std::vector<char> body(NW_REQUEST_SIZE);
    int m = jvt_motion_body(&cam, &p, body.data(), body.size());
    if (m < 0 || strlen(body.data()) != (size_t)m)
        abort();
    return 0;
}
