// libFuzzer target: the auto-tracking settings reader on a whole reply, as
// PSIA_PTZ_Get_AutoTrack reads it: at most four masks, every text field
// NUL-terminated within its 16 bytes, the index fields within their codes,
// the result 0 or -1, and the document released.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_psia_ptz.h"
#include "ixml_func.h"

namespace {

void terminated(const char *field, size_t width)
{
    if (!memchr(field, 0, width))
        abort();
}

bool boolean(int v)
{
    return v == 0 || v == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string reply((const char *)data, size);
    PTZ_AutoTrack_Param p;
    memset(&p, 0, sizeof p);
    int rc = psia_read_autotrack(reply.c_str(), &p);
    if (rc != 0 && rc != -1)
        abort();
    // Untouched fields stay 0; read ones take their codes.
    if (p.iZoomCtlIndex < 0 || p.iZoomCtlIndex > 2 || p.iObjLostIndex < 0 || p.iObjLostIndex > 3)
        abort();
    if (!boolean(p.iEnAutoTrackFlg) || !boolean(p.iEnPanTiltLimitsFlg) || !boolean(p.iPositionMaskFlg) ||
        !boolean(p.iScheduleFlg) || !boolean(p.iFrameFlg))
        abort();
    terminated(p.cSensitivity, sizeof p.cSensitivity);
    terminated(p.cStartDirection, sizeof p.cStartDirection);
    terminated(p.cPanLimit, sizeof p.cPanLimit);
    terminated(p.cTiltLimit, sizeof p.cTiltLimit);
    for (const PTZ_AutoTrack_MaskInfoList &m : p.tMaskInfoList)
        terminated(m.cStatus, sizeof m.cStatus);
    if (xml_docs_in_use() != 0)
        abort();
    return 0;
}
