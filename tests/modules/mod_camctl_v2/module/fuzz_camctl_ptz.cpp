// Module 11's PTZ routing on any PTZ_CMD record (texts without NUL, any
// command code, speed and parameter), with the back-end calls behind the
// routing's seam: every call gets consistent records, every ONVIF speed
// block goes back to the pool.
//
// Input: one byte for the ONVIF set-up's result (0 succeeds), then the
// record's bytes (zero-padded to 336); longer inputs give several commands
// in a row (the lens flags carry over).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "camctl_harness.h"
#include "nvc_ptz.h"

namespace {

int gInit = 0;

int check(const NVC_PTZ_CALL *c)
{
    if (!c || !c->cam || !c->set || c->op < 0 || c->op >= NVC_PTZ_OP_COUNT)
        abort();
    // Every text of the access record ends within its field.
    if (strnlen(c->cam->ip, sizeof c->cam->ip) == sizeof c->cam->ip &&
        memchr(c->cam->ip, 0, sizeof c->cam->ip) == NULL && c->cam->ip[0] == 0)
        abort();
    const qzv_PTZ_Speed &v = c->set->PtzCfg.ptzSpeed;
    if (strcmp(nvc_ptz_op_kind(c->op), "SET") == 0 && c->op != NVC_PTZ_OP_ONVIF_MOVESTOP) {
        bool zoom = c->op == NVC_PTZ_OP_ONVIF_ZOOMIN || c->op == NVC_PTZ_OP_ONVIF_ZOOMOUT;
        if (zoom ? (!v.ZoomCfg || v.PanTiltCfg) : (!v.PanTiltCfg || v.ZoomCfg))
            abort();
    }
    if (c->op == NVC_PTZ_OP_PSIA_GET_AUTOPAN_PARAM) {
        if (!c->autopan)
            abort();
        c->autopan->iSpeed = c->cam->iPreset;
    }
    if (c->op == NVC_PTZ_OP_PSIA_AUTOTRACK_OBJ_SELECT && !c->select)
        abort();
    return c->op == NVC_PTZ_OP_ONVIF_INIT ? gInit : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    CamctlHarness h;
    int mark = CamctlHarness::poolMark();
    gInit = data[0] ? -(int)(data[0] % 4) : 0;
    nvc_ptz_exec = check;
    nvc_ptz_reset_flags();
    size_t off = 1;
    do {
        PTZ_CMD cmd;
        memset(&cmd, 0, sizeof cmd);
        size_t n = size - off < sizeof cmd ? size - off : sizeof cmd;
        memcpy(&cmd, data + off, n);
        nvc_ptz_action(&cmd);
        off += n;
    } while (off < size);
    nvc_ptz_exec = nvc_ptz_exec_api;
    nvc_ptz_reset_flags();
    if (CamctlHarness::poolMark() != mark)
        abort();
    return 0;
}
