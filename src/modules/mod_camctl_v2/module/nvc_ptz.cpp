// PTZ commands of module 11: the camera-model families and the routing of
// one MAIN_NVC_PTZ_ACTION to the ONVIF, PSIA, lens-command or AFREEY back
// end. Runs on the bus thread: the ONVIF set-up and moves use the short PTZ
// time-outs (NvcOnvifTimeoutCap), so a command to a silent camera costs a
// few seconds at most and alive queries keep being answered.
#include "nvc_ptz.h"

#include <cstdio>
#include <cstring>

#include "mm.h"
#include "mod_camctl.h"
#include "nvc_api.h"
#include "nvc_text.h"
#include "onvif_call.h"

namespace {

// Prefix rule: a model belongs to a family when it starts with one of the
// family's names (case-sensitive), whatever follows.
int startsWithAny(const char *model, const char *const *names, size_t count)
{
    // A null model belongs to no family, so familyOf ends up at kFamilyPsia for it.
    if (!model)
        return 0;
    // The whole family name has to match: "QMO9736" compares 7 characters, so "QMO9736-X" matches,
    // while the shorter "QMO973" fails at its terminator. An empty model matches nothing.
    for (size_t i = 0; i < count; i++)
        if (strncmp(model, names[i], strlen(names[i])) == 0)
            return 1;
    return 0;
}

// No name in these four lists is the start of a name in another one, so a model fits one family at
// most. A new name has to keep that, or the order of the tests in familyOf begins to matter.
const char *const kOnvif[] = {"Onvif", "QXS8746", "QXS8796", "QIR932M", "QMO932M"};
const char *const kAfreey[] = {"QIR7436", "QIR7736", "QIR7836", "QAV7436", "QAV7736", "QAV7734", "QAV7836"};
const char *const kQmo[] = {"QMO9436", "QMO9716", "QMO9736", "QMO9916"};
const char *const k10xZoom[] = {"QEL9734", "QEL9934", "QMO9734", "QMO9934"};

// The lens series' running zoom and focus: one pair for the whole module
// (not per camera), touched on the bus thread only.
int QmoFocusActionFlg = 0;
// Set when a zoom starts and read by stop() to decide whether a zoom step of 0 has to be sent. It
// says what was requested, not what the camera did, since the call's result is not looked at.
int QmoZoomActionFlg = 0;

// Indexed directly by command id, so the order has to follow the PTZ_CMD_* values. An entry left
// out at the end would be a null pointer, and one left out earlier would shift the names after it.
const char *const kCmdNames[PTZ_CMD_COUNT] = {
    "PTZ_CMD_STOP", "PTZ_CMD_PTSTOP", "PTZ_CMD_TILT_UP", "PTZ_CMD_TILT_DOWN", "PTZ_CMD_PAN_LEFT",
    "PTZ_CMD_PAN_RIGHT", "PTZ_CMD_PAN_LEFT_UP", "PTZ_CMD_PAN_LEFT_DOWN", "PTZ_CMD_PAN_RIGHT_UP",
    "PTZ_CMD_PAN_RIGHT_DOWN", "PTZ_CMD_ZOOM_IN", "PTZ_CMD_ZOOM_OUT", "PTZ_CMD_ZOOM_STOP", "PTZ_CMD_FOCUS_NEAR",
    "PTZ_CMD_FOCUS_FAR", "PTZ_CMD_FOCUS_STOP", "PTZ_CMD_IRIS_OPEN", "PTZ_CMD_IRIS_CLOSE", "PTZ_CMD_IRIS_STOP",
    "PTZ_CMD_SET_PRESET", "PTZ_CMD_CLR_PRESET", "PTZ_CMD_GOTO_PRESET", "PTZ_CMD_AUTO_PAN_RUN",
    "PTZ_CMD_AUTO_PAN_SET_LEFT_POS", "PTZ_CMD_AUTO_PAN_SET_RIGHT_POS", "PTZ_CMD_PAN_AB", "PTZ_CMD_TOUR_RUN",
    "PTZ_CMD_PATTERN_SET_START", "PTZ_CMD_PATTERN_SET_STOP", "PTZ_CMD_PATTERN_CLEAR", "PTZ_CMD_PATTERN_RUN",
    "PTZ_CMD_UPLEFT_ENHANCE", "PTZ_CMD_DOWNLEFT_ENHANCE", "PTZ_CMD_UPRIGHT_ENHANCE", "PTZ_CMD_DOWNRIGHT_ENHANCE",
    "PTZ_CMD_SETPRESET_TITLE", "PTZ_CMD_AUTOTRACK_SET_POINT", "PTZ_CMD_AUTOTRACK_POINT_CLEAR",
    "PTZ_CMD_AUTOTRACK_POINT_RUN", "PTZ_CMD_AUTOTRACK_SET_LIMIT_UP", "PTZ_CMD_AUTOTRACK_SET_LIMIT_DOWN",
    "PTZ_CMD_AUTOTRACK_SET_LIMIT_LEFT", "PTZ_CMD_AUTOTRACK_SET_LIMIT_RIGHT", "PTZ_CMD_AUTOTRACK_LIMIT_CLEAR",
    "PTZ_CMD_AUTOTRACK_SELECT", "PTZ_CMD_AUTOTRACK_ON", "PTZ_CMD_AUTOTRACK_OFF", "PTZ_CMD_AUTO_PAN_RUN_T",
    "PTZ_CMD_TOUR_RUN_T",
};

// ---- the op table ----

typedef int (*OpFn)(const NVC_PTZ_CALL *c);

// One row per op: the texts and the back end serve the nvc_ptz_op_* queries, fn makes the call for
// nvc_ptz_exec_api.
struct OpInfo {
    const char *name;
    const char *kind;
    int backend;
    OpFn fn;
};

// The adapters give API functions of different signatures the one OpFn shape. The lambdas capture
// nothing, which is what lets them convert to plain function pointers; each picks from the call
// record just the members its kind needs.
#define NVC_PTZ_CALL_CAM(fn) [](const NVC_PTZ_CALL *c) { return fn(c->cam); }
#define NVC_PTZ_CALL_SPEED(fn) [](const NVC_PTZ_CALL *c) { return fn(c->cam, c->a); }
#define NVC_PTZ_CALL_TWO(fn) [](const NVC_PTZ_CALL *c) { return fn(c->cam, c->a, c->b); }
#define NVC_PTZ_CALL_SET(fn) [](const NVC_PTZ_CALL *c) { return fn(c->set); }
#define NVC_PTZ_CALL_INIT(fn) [](const NVC_PTZ_CALL *c) { return fn(c->cam, c->set); }
#define NVC_PTZ_CALL_AUTOPAN(fn) [](const NVC_PTZ_CALL *c) { return fn(c->cam, c->autopan); }
#define NVC_PTZ_CALL_SELECT(fn) [](const NVC_PTZ_CALL *c) { return fn(c->cam, c->select); }
// The kind is used twice: pasted onto NVC_PTZ_CALL_ to choose the adapter, and turned into text
// for nvc_ptz_op_kind. A new kind in the op list therefore needs an adapter of the same name
// above.
#define NVC_PTZ_ROW(op, backend, kind, fn) {#fn, #kind, backend, NVC_PTZ_CALL_##kind(fn)},
// Table and NVC_PTZ_OP_* enum expand from the same NVC_PTZ_OPS list, so an op's value is its row
// number without any further upkeep.
const OpInfo kOps[NVC_PTZ_OP_COUNT] = {NVC_PTZ_OPS(NVC_PTZ_ROW)};
#undef NVC_PTZ_ROW

// One direction of the eight moves: the ONVIF vector's signs and the call
// per back end.
struct Move {
    // Signs only, up and right being positive; onvifMove scales them by the speed.
    int dx, dy;
    int onvif, afreey, psia;
};
// Rows stand in command order from PTZ_CMD_TILT_UP on, because nvc_ptz_action uses the distance
// from that command as the index. PTZ_CMD_PAN_LEFT is two further, which gives row 2 and the
// vector (-1, 0).
const Move kMoves[] = {
    /* PTZ_CMD_TILT_UP */ {0, 1, NVC_PTZ_OP_ONVIF_MOVEUP, NVC_PTZ_OP_AFREEY_MOVE_UP, NVC_PTZ_OP_PSIA_MOVE_UP},
    /* PTZ_CMD_TILT_DOWN */ {0, -1, NVC_PTZ_OP_ONVIF_MOVEDOWN, NVC_PTZ_OP_AFREEY_MOVE_DOWN, NVC_PTZ_OP_PSIA_MOVE_DOWN},
    /* PTZ_CMD_PAN_LEFT */ {-1, 0, NVC_PTZ_OP_ONVIF_MOVELEFT, NVC_PTZ_OP_AFREEY_MOVE_LEFT, NVC_PTZ_OP_PSIA_MOVE_LEFT},
    /* PTZ_CMD_PAN_RIGHT */
    {1, 0, NVC_PTZ_OP_ONVIF_MOVERIGHT, NVC_PTZ_OP_AFREEY_MOVE_RIGHT, NVC_PTZ_OP_PSIA_MOVE_RIGHT},
    /* PTZ_CMD_PAN_LEFT_UP */
    {-1, 1, NVC_PTZ_OP_ONVIF_MOVELEFTUP, NVC_PTZ_OP_AFREEY_MOVE_LEFT_UP, NVC_PTZ_OP_PSIA_MOVE_LEFT_UP},
    /* PTZ_CMD_PAN_LEFT_DOWN */
    {-1, -1, NVC_PTZ_OP_ONVIF_MOVELEFTDOWN, NVC_PTZ_OP_AFREEY_MOVE_LEFT_DOWN, NVC_PTZ_OP_PSIA_MOVE_LEFT_DOWN},
    /* PTZ_CMD_PAN_RIGHT_UP */
    {1, 1, NVC_PTZ_OP_ONVIF_MOVERIGHTUP, NVC_PTZ_OP_AFREEY_MOVE_RIGHT_UP, NVC_PTZ_OP_PSIA_MOVE_RIGHT_UP},
    /* PTZ_CMD_PAN_RIGHT_DOWN */
    {1, -1, NVC_PTZ_OP_ONVIF_MOVERIGHTDOWN, NVC_PTZ_OP_AFREEY_MOVE_RIGHT_DOWN, NVC_PTZ_OP_PSIA_MOVE_RIGHT_DOWN},
};

// The PSIA-only commands: the call, whether iPreset carries param, and the
// range param must be in (0 when any value goes).
struct PsiaCommand {
    int cmd, op;
    bool preset;
    // Upper end of the range; the lower end is 1. With 192, params 1 to 192 pass, while 0 and 193
    // send nothing.
    int maxParam;
};
const PsiaCommand kPsia[] = {
    {PTZ_CMD_IRIS_OPEN, NVC_PTZ_OP_PSIA_IRIS_OPEN, false, 0},
    {PTZ_CMD_IRIS_CLOSE, NVC_PTZ_OP_PSIA_IRIS_CLOSE, false, 0},
    {PTZ_CMD_SET_PRESET, NVC_PTZ_OP_PSIA_PRESET_SET, true, 192},
    {PTZ_CMD_CLR_PRESET, NVC_PTZ_OP_PSIA_PRESET_CLEAR, true, 192},
    {PTZ_CMD_GOTO_PRESET, NVC_PTZ_OP_PSIA_PRESET_RUN, true, 192},
    {PTZ_CMD_AUTO_PAN_SET_LEFT_POS, NVC_PTZ_OP_PSIA_SET_AUTOPAN_LEFT_POS, false, 0},
    {PTZ_CMD_AUTO_PAN_SET_RIGHT_POS, NVC_PTZ_OP_PSIA_SET_AUTOPAN_RIGHT_POS, false, 0},
    {PTZ_CMD_TOUR_RUN, NVC_PTZ_OP_PSIA_TOUR_RUN, true, 16},
    {PTZ_CMD_TOUR_RUN_T, NVC_PTZ_OP_PSIA_TOUR_RUN_T, true, 16},
    {PTZ_CMD_PATTERN_SET_START, NVC_PTZ_OP_PSIA_PATTERN_SET, true, 0},
    {PTZ_CMD_PATTERN_SET_STOP, NVC_PTZ_OP_PSIA_PATTERN_COPMLETE, true, 0},
    {PTZ_CMD_PATTERN_CLEAR, NVC_PTZ_OP_PSIA_PATTERN_CLEAR, true, 0},
    {PTZ_CMD_PATTERN_RUN, NVC_PTZ_OP_PSIA_PATTERN_RUN, true, 0},
    {PTZ_CMD_AUTOTRACK_SET_POINT, NVC_PTZ_OP_PSIA_AUTOTRACK_STARTPOINT_SET, false, 0},
    {PTZ_CMD_AUTOTRACK_POINT_CLEAR, NVC_PTZ_OP_PSIA_AUTOTRACK_STARTPOINT_CLEAR, false, 0},
    {PTZ_CMD_AUTOTRACK_POINT_RUN, NVC_PTZ_OP_PSIA_AUTOTRACK_STARTPOINT_RUN, false, 0},
    {PTZ_CMD_AUTOTRACK_SET_LIMIT_UP, NVC_PTZ_OP_PSIA_AUTOTRACK_LIMIT_UP, false, 0},
    {PTZ_CMD_AUTOTRACK_SET_LIMIT_DOWN, NVC_PTZ_OP_PSIA_AUTOTRACK_LIMIT_DOWN, false, 0},
    {PTZ_CMD_AUTOTRACK_SET_LIMIT_LEFT, NVC_PTZ_OP_PSIA_AUTOTRACK_LIMIT_LEFT, false, 0},
    {PTZ_CMD_AUTOTRACK_SET_LIMIT_RIGHT, NVC_PTZ_OP_PSIA_AUTOTRACK_LIMIT_RIGHT, false, 0},
    {PTZ_CMD_AUTOTRACK_LIMIT_CLEAR, NVC_PTZ_OP_PSIA_AUTOTRACK_LIMIT_CLEAR, false, 0},
    {PTZ_CMD_AUTOTRACK_ON, NVC_PTZ_OP_PSIA_AUTOTRACK_OBJ_ON, false, 0},
    {PTZ_CMD_AUTOTRACK_OFF, NVC_PTZ_OP_PSIA_AUTOTRACK_OBJ_OFF, false, 0},
};

// kFamilyPsia is the fallback for models no list names. The lens and 10x-zoom families differ from
// it in zoom handling only partly: their pan and tilt moves still use the PSIA calls.
enum Family { kFamilyOnvif, kFamilyAfreey, kFamilyQmo, kFamily10x, kFamilyPsia };

// One command's records and the calls made with them.
struct Routing {
    // Both records are cleared with memset as one block, so Routing has to stay a plain record: no
    // virtual functions and no members that own something.
    CAMERA_INFO cam;
    CAMERA_SETTING_INFO set;

    int call(int op, int a = 0, int b = 0, PTZ_AutoPan_Param *autopan = NULL, PTZ_AutoTrack_Select *select = NULL)
    {
        // The call record starts uninitialised and every member is assigned below. A member added
        // to NVC_PTZ_CALL needs its line here too, or the back end reads garbage.
        NVC_PTZ_CALL c;
        c.op = op;
        c.cam = &cam;
        c.set = &set;
        c.a = a;
        c.b = b;
        c.autopan = autopan;
        c.select = select;
        // Goes through the pointer, not straight to nvc_ptz_exec_api, so a replacement sees every
        // call of the routing.
        return nvc_ptz_exec(&c);
    }

    // An ONVIF move with the vector in a pool block: pan/tilt (X, Y) or zoom
    // X; the block goes back to the pool whatever the call does.
    void onvifMove(int op, int speed, int dx, int dy, bool zoom)
    {
        // Speed is taken as a percentage: speed 50 gives 0.5, and with dx = -1 the X value becomes
        // -0.5. ONVIF speeds are not clamped by nvc_ptz_action, so a speed above 100 gives a value
        // above 1.
        float v = (float)speed / 100.0f;
        qzv_PTZ_Speed *s = &set.PtzCfg.ptzSpeed;
        if (zoom) {
            qzv_Zoom_Speed *z = (qzv_Zoom_Speed *)zkr_malloc((int)sizeof *z);
            // Without a block the function returns before any call is made, and nvc_ptz_action
            // still reports 0; the error message is the only trace.
            if (!z) {
                errmsg("PTZ action: no pool block for the zoom speed, command dropped\n");
                return;
            }
            z->XValue = (float)dx * v;
            // A zoom carries only the zoom part and a move only the pan/tilt part; the other
            // pointer is set to null so that the setting record describes one movement.
            s->PanTiltCfg = NULL;
            s->ZoomCfg = z;
            call(op);
            // The pointer is taken out of the setting record before the block is freed, so the
            // record never refers to returned pool memory.
            s->ZoomCfg = NULL;
            zkr_free(z);
            return;
        }
        qzv_PanTilt_Speed *pt = (qzv_PanTilt_Speed *)zkr_malloc((int)sizeof *pt);
        if (!pt) {
            errmsg("PTZ action: no pool block for the pan/tilt speed, command dropped\n");
            return;
        }
        pt->XValue = (float)dx * v;
        pt->YValue = (float)dy * v;
        s->PanTiltCfg = pt;
        s->ZoomCfg = NULL;
        printf("mSpeed, X, Y =%d\t%f\t%f\n", speed, pt->XValue, pt->YValue);
        call(op);
        // Same order as for zoom: first drop the reference, then give the block back.
        s->PanTiltCfg = NULL;
        zkr_free(pt);
    }
};

Family familyOf(const char *model)
{
    // The first match decides. Whatever passes all four tests, null and empty models included, is
    // treated as PSIA.
    if (nvc_isONVIF(model))
        return kFamilyOnvif;
    if (nvc_isAfreey(model))
        return kFamilyAfreey;
    if (nvc_isQMO(model))
        return kFamilyQmo;
    if (nvc_is10xZOOM(model))
        return kFamily10x;
    return kFamilyPsia;
}

const char *branchPrefix(Family f)
{
    // The lens and 10x-zoom families log as "psia " because their moves take the PSIA calls.
    return f == kFamilyOnvif ? "ONVIF " : f == kFamilyAfreey ? "afreey " : "psia ";
}

void stop(Routing &r, Family f)
{
    dbgmsg("[PTZ_CMD_STOP]-1\n");
    // AFREEY, 10x-zoom and plain PSIA models share the default branch, so an AFREEY move is
    // started by an AFREEY call but ended by the PSIA stop.
    switch (f) {
    case kFamilyOnvif:
        dbgmsg("ONVIF [PTZ_CMD_STOP]-1\n");
        r.call(NVC_PTZ_OP_ONVIF_MOVESTOP);
        break;
    case kFamilyQmo:
        dbgmsg("[PTZ_CMD_STOP]-2\n");
        // A step of 0 ends a running lens movement. Each flag is tested on its own, so focus and
        // zoom started one after the other are both ended; with both flags clear nothing is sent.
        if (QmoFocusActionFlg) {
            QmoFocusActionFlg = 0;
            dbgmsg("[PTZ_CMD_STOP]-3\n");
            r.call(NVC_PTZ_OP_LENS_FOCUS, 0);
        }
        if (QmoZoomActionFlg) {
            QmoZoomActionFlg = 0;
            dbgmsg("[PTZ_CMD_STOP]-4\n");
            r.call(NVC_PTZ_OP_LENS_ZOOM, 0);
        }
        break;
    default:
        // The 10x-zoom family's stop leaves QmoZoomActionFlg as it is.
        dbgmsg("[nvc_api_ptz_psia_comd_stop]\n");
        r.call(NVC_PTZ_OP_PSIA_COMD_STOP);
        break;
    }
}

void zoom(Routing &r, Family f, int speed, bool in)
{
    // Zooming in is positive for the ONVIF vector and for the signed lens steps alike.
    int sign = in ? 1 : -1;
    switch (f) {
    case kFamilyOnvif:
        r.onvifMove(in ? NVC_PTZ_OP_ONVIF_ZOOMIN : NVC_PTZ_OP_ONVIF_ZOOMOUT, speed, sign, 0, true);
        break;
    case kFamilyQmo:
        QmoZoomActionFlg = 1;
        // The clamped speed of 1 to 10 becomes a step of 10 to 100: speed 3 sends 30 for zooming
        // in and -30 for zooming out.
        r.call(NVC_PTZ_OP_LENS_ZOOM, speed * 10 * sign);
        break;
    case kFamily10x:
        QmoZoomActionFlg = 1;
        dbgmsg(in ? "\t action->speed=>%d\t 10x zoom-in-mSpeed=%d\n" : "\t action->speed=>%d\t 10x zoom-out-mSpeed=%d\n",
               speed, speed * sign);
        // Both values carry the same signed step. nvc_ptz_action fixes the speed at 1 for this
        // family, so they are 1, 1 for in and -1, -1 for out.
        r.call(NVC_PTZ_OP_LENS_10X_ZOOM, speed * sign, speed * sign);
        break;
    default:
        // The PSIA zoom calls take the access record only, so the speed has no effect here. AFREEY
        // models come this way too.
        r.call(in ? NVC_PTZ_OP_PSIA_ZOOM_IN : NVC_PTZ_OP_PSIA_ZOOM_OUT);
        break;
    }
}

void focus(Routing &r, Family f, int speed, bool near)
{
    // Only the lens series gets a signed focus step: speed 4 sends 40 for near and -40 for far.
    // The flag lets stop() end it. The other families, ONVIF included, use the PSIA focus calls,
    // which take no speed.
    if (f == kFamilyQmo) {
        QmoFocusActionFlg = 1;
        r.call(NVC_PTZ_OP_LENS_FOCUS, speed * 10 * (near ? 1 : -1));
        return;
    }
    r.call(near ? NVC_PTZ_OP_PSIA_FOCUS_NEAR : NVC_PTZ_OP_PSIA_FOCUS_FAR);
}

void autoPan(Routing &r, bool timed)
{
    PTZ_AutoPan_Param param;
    // Cleared first so that a read which fills in nothing leads to a run with speed 0 instead of a
    // random one; the result of the read is not checked.
    memset(&param, 0, sizeof param);
    r.call(NVC_PTZ_OP_PSIA_GET_AUTOPAN_PARAM, 0, 0, &param);
    if (!timed)
        infomsg("[PTZ_CMD_AUTO_PAN_RUN], preset=%d\n", r.cam.iPreset);
    // The speed comes from the record just read, not from the command. The preset has to be in
    // cam.iPreset already; nvc_ptz_action puts it there before calling.
    r.call(timed ? NVC_PTZ_OP_PSIA_AUTOPAN_RUN_T : NVC_PTZ_OP_PSIA_AUTOPAN_RUN, param.iSpeed);
}

}  // namespace

// Starts out as the real API dispatcher; the routing makes its calls through this pointer alone.
int (*nvc_ptz_exec)(const NVC_PTZ_CALL *call) = nvc_ptz_exec_api;

int nvc_ptz_exec_api(const NVC_PTZ_CALL *call)
{
    // The op becomes an array index, so both ends are checked. Only the record itself is tested
    // for null, not the pointers in it.
    if (!call || call->op < 0 || call->op >= NVC_PTZ_OP_COUNT)
        return -1;
    return kOps[call->op].fn(call);
}

const char *nvc_ptz_op_name(int op)
{
    return op >= 0 && op < NVC_PTZ_OP_COUNT ? kOps[op].name : "";
}

const char *nvc_ptz_op_kind(int op)
{
    return op >= 0 && op < NVC_PTZ_OP_COUNT ? kOps[op].kind : "";
}

int nvc_ptz_op_backend(int op)
{
    // -1 stands for no such op because 0 is a real back end, NVC_PTZ_ONVIF.
    return op >= 0 && op < NVC_PTZ_OP_COUNT ? kOps[op].backend : -1;
}

void nvc_ptz_reset_flags(void)
{
    QmoFocusActionFlg = 0;
    QmoZoomActionFlg = 0;
}

int nvc_isONVIF(const char *model)
{
    return startsWithAny(model, kOnvif, sizeof kOnvif / sizeof kOnvif[0]);
}

int nvc_isAfreey(const char *model)
{
    return startsWithAny(model, kAfreey, sizeof kAfreey / sizeof kAfreey[0]);
}

int nvc_isQMO(const char *model)
{
    return startsWithAny(model, kQmo, sizeof kQmo / sizeof kQmo[0]);
}

int nvc_is10xZOOM(const char *model)
{
    return startsWithAny(model, k10xZoom, sizeof k10xZoom / sizeof k10xZoom[0]);
}

int nvc_ptz_action(PTZ_CMD *cmd)
{
    if (!cmd) {
        errmsg("PTZ action error !\n");
        return -1;
    }
    dbgmsg("Start nvc_ptz_action\n");

    // The record's texts may fill their fields: read with at most their width.
    char model[sizeof cmd->cModel + 1];
    nvc_field_text(model, sizeof model, cmd->cModel, sizeof cmd->cModel);
    Routing r;
    // Clears the padding and every field the command does not fill, iPreset among them.
    memset(&r, 0, sizeof r);
    r.cam.HttpPort = cmd->httpPort;
    // The sizes are those of the destination, so the fields of PTZ_CMD have to be at least as wide
    // as those of CAMERA_INFO.
    memcpy(r.cam.username, cmd->username, sizeof r.cam.username);
    memcpy(r.cam.password, cmd->password, sizeof r.cam.password);
    memcpy(r.cam.ip, cmd->ip, sizeof r.cam.ip);

    Family f = familyOf(model);
    // Set-up and moves of an ONVIF camera with the PTZ time-outs.
    NvcOnvifTimeoutCap cap(f == kFamilyOnvif ? ONVIF_PTZ_TIMEOUT : 0);
    // The ONVIF move calls get only the setting record, so the access data is copied into it
    // before the set-up. The copy needs r.cam filled in above, and the cap is declared first so
    // that it is in place for this call.
    if (f == kFamilyOnvif) {
        infomsg("Brandmodel is %s!\n", model);
        r.set.CamInfo = r.cam;
        int ret = r.call(NVC_PTZ_OP_ONVIF_INIT);
        // A failed set-up ends the command with the set-up's own result; it is the one back-end
        // result that reaches the caller.
        if (ret != 0) {
            memset(&r, 0, sizeof r);
            return ret;
        }
    }

    int speed = cmd->speed;
    // The 10x-zoom family ignores the requested speed. ONVIF keeps it as given for the percentage
    // in onvifMove. The others are clamped, so 0 becomes 1 and 15 becomes 10.
    if (f == kFamily10x) {
        dbgmsg("\t action->speed=%d\t mSpeed=%d\n", cmd->speed, 1);
        speed = 1;
    } else if (f != kFamilyOnvif) {
        speed = speed < 1 ? 1 : speed > 10 ? 10 : speed;
    }

    int id = cmd->cmdID;
    // The range test comes first because id then indexes kCmdNames. The ids singled out here only
    // go without this log line; the test has no say in the routing below.
    if (id >= 0 && id < PTZ_CMD_COUNT && id != PTZ_CMD_PTSTOP && id != PTZ_CMD_ZOOM_STOP &&
        id != PTZ_CMD_FOCUS_STOP && id != PTZ_CMD_IRIS_STOP && id != PTZ_CMD_PAN_AB &&
        !(id >= PTZ_CMD_UPLEFT_ENHANCE && id <= PTZ_CMD_SETPRESET_TITLE))
        dbgmsg("[%s]\n", kCmdNames[id]);

    if (id == PTZ_CMD_STOP) {
        stop(r, f);
    } else if (id >= PTZ_CMD_TILT_UP && id <= PTZ_CMD_PAN_RIGHT_DOWN) {
        const Move &m = kMoves[id - PTZ_CMD_TILT_UP];
        dbgmsg("%s[%s]\n", branchPrefix(f), kCmdNames[id]);
        if (f == kFamilyOnvif)
            r.onvifMove(m.onvif, speed, m.dx, m.dy, false);
        else if (f == kFamilyAfreey)
            r.call(m.afreey, speed);
        else
            r.call(m.psia, speed);
    } else if (id == PTZ_CMD_ZOOM_IN || id == PTZ_CMD_ZOOM_OUT) {
        zoom(r, f, speed, id == PTZ_CMD_ZOOM_IN);
    } else if (id == PTZ_CMD_FOCUS_NEAR || id == PTZ_CMD_FOCUS_FAR) {
        focus(r, f, speed, id == PTZ_CMD_FOCUS_NEAR);
    } else if (id == PTZ_CMD_AUTO_PAN_RUN || id == PTZ_CMD_AUTO_PAN_RUN_T) {
        // The preset number goes in unchecked, unlike the ranges kept for the commands in kPsia.
        r.cam.iPreset = cmd->param;
        autoPan(r, id == PTZ_CMD_AUTO_PAN_RUN_T);
    } else if (id == PTZ_CMD_AUTOTRACK_SELECT) {
        PTZ_AutoTrack_Select sel;
        sel.iCamID = cmd->channel;
        sel.iPositionX = cmd->iPositionX;
        sel.iPositionY = cmd->iPositionY;
        // Object tracking is switched on before the object at the given position is selected.
        // Neither result is looked at, so the selection is sent even if switching on failed.
        r.call(NVC_PTZ_OP_PSIA_AUTOTRACK_OBJ_ON);
        r.call(NVC_PTZ_OP_PSIA_AUTOTRACK_OBJ_SELECT, 0, 0, NULL, &sel);
    } else {
        // Whatever the branches above did not take is looked up here. An id without a row, such as
        // PTZ_CMD_PTSTOP, matches nothing and sends nothing.
        for (const PsiaCommand &p : kPsia) {
            if (p.cmd != id)
                continue;
            // Out-of-range preset and tour numbers are ignored silently.
            if (p.maxParam && (cmd->param < 1 || cmd->param > p.maxParam))
                break;
            // Commands that take no number send 0 in iPreset, whatever param holds.
            r.cam.iPreset = p.preset ? cmd->param : 0;
            r.call(p.op);
            break;
        }
    }
    // The records held the camera's password: nothing of them stays behind.
    memset(&r, 0, sizeof r);
    // 0 means the command was routed. Ignored ids, out-of-range params and failed calls other than
    // the ONVIF set-up end here as well.
    return 0;
}
