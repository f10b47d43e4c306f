// The back-end calls of module 11's PTZ routing (nvc_ptz.cpp) as one list:
// the routing decides which call to make and with what, and hands it to
// nvc_ptz_exec, which makes it. A test puts a recording stand-in in
// nvc_ptz_exec's place and sees every decision (back end, call, the access
// record's iPreset, speed or vector) without a camera.
#pragma once

#include "nvc_api_type.h"

// Back ends.
#define NVC_PTZ_ONVIF 0
#define NVC_PTZ_PSIA 1
#define NVC_PTZ_AFREEY 2
#define NVC_PTZ_LENS 3  // the maker's lens commands (PSIA, signed steps)

// X(op, back end, kind, API function). Kinds: CAM (access record), SPEED
// (access record, a), TWO (access record, a, b), SET (the ONVIF setting
// record), INIT (access record, setting record), AUTOPAN (access record,
// auto-pan record out), SELECT (access record, selection).
#define NVC_PTZ_OPS(X)                                                                 \
    X(ONVIF_INIT, NVC_PTZ_ONVIF, INIT, nvc_api_onvif_init)                             \
    X(ONVIF_MOVEUP, NVC_PTZ_ONVIF, SET, nvc_api_ptz_moveup)                            \
    X(ONVIF_MOVEDOWN, NVC_PTZ_ONVIF, SET, nvc_api_ptz_movedown)                        \
    X(ONVIF_MOVELEFT, NVC_PTZ_ONVIF, SET, nvc_api_ptz_moveleft)                        \
    X(ONVIF_MOVERIGHT, NVC_PTZ_ONVIF, SET, nvc_api_ptz_moveright)                      \
    X(ONVIF_MOVELEFTUP, NVC_PTZ_ONVIF, SET, nvc_api_ptz_moveleftup)                    \
    X(ONVIF_MOVELEFTDOWN, NVC_PTZ_ONVIF, SET, nvc_api_ptz_moveleftdown)                \
    X(ONVIF_MOVERIGHTUP, NVC_PTZ_ONVIF, SET, nvc_api_ptz_moverightup)                  \
    X(ONVIF_MOVERIGHTDOWN, NVC_PTZ_ONVIF, SET, nvc_api_ptz_moverightdown)              \
    X(ONVIF_ZOOMIN, NVC_PTZ_ONVIF, SET, nvc_api_ptz_zoomin)                            \
    X(ONVIF_ZOOMOUT, NVC_PTZ_ONVIF, SET, nvc_api_ptz_zoomout)                          \
    X(ONVIF_MOVESTOP, NVC_PTZ_ONVIF, SET, nvc_api_ptz_movestop)                        \
    X(AFREEY_MOVE_UP, NVC_PTZ_AFREEY, SPEED, nvc_api_PTZ_afreey_Move_Up)               \
    X(AFREEY_MOVE_DOWN, NVC_PTZ_AFREEY, SPEED, nvc_api_PTZ_afreey_Move_Down)           \
    X(AFREEY_MOVE_LEFT, NVC_PTZ_AFREEY, SPEED, nvc_api_PTZ_afreey_Move_Left)           \
    X(AFREEY_MOVE_RIGHT, NVC_PTZ_AFREEY, SPEED, nvc_api_PTZ_afreey_Move_Right)         \
    X(AFREEY_MOVE_LEFT_UP, NVC_PTZ_AFREEY, SPEED, nvc_api_PTZ_afreey_Move_Left_Up)     \
    X(AFREEY_MOVE_LEFT_DOWN, NVC_PTZ_AFREEY, SPEED, nvc_api_PTZ_afreey_Move_Left_Down) \
    X(AFREEY_MOVE_RIGHT_UP, NVC_PTZ_AFREEY, SPEED, nvc_api_PTZ_afreey_Move_Right_Up)   \
    X(AFREEY_MOVE_RIGHT_DOWN, NVC_PTZ_AFREEY, SPEED, nvc_api_PTZ_afreey_Move_Right_Down) \
    X(PSIA_MOVE_UP, NVC_PTZ_PSIA, SPEED, nvc_api_ptz_psia_move_up)                     \
    X(PSIA_MOVE_DOWN, NVC_PTZ_PSIA, SPEED, nvc_api_ptz_psia_move_down)                 \
    X(PSIA_MOVE_LEFT, NVC_PTZ_PSIA, SPEED, nvc_api_ptz_psia_move_left)                 \
    X(PSIA_MOVE_RIGHT, NVC_PTZ_PSIA, SPEED, nvc_api_ptz_psia_move_right)               \
    X(PSIA_MOVE_LEFT_UP, NVC_PTZ_PSIA, SPEED, nvc_api_ptz_psia_move_left_up)           \
    X(PSIA_MOVE_LEFT_DOWN, NVC_PTZ_PSIA, SPEED, nvc_api_ptz_psia_move_left_down)       \
    X(PSIA_MOVE_RIGHT_UP, NVC_PTZ_PSIA, SPEED, nvc_api_ptz_psia_move_right_up)         \
    X(PSIA_MOVE_RIGHT_DOWN, NVC_PTZ_PSIA, SPEED, nvc_api_ptz_psia_move_right_down)     \
    X(PSIA_COMD_STOP, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_comd_stop)                   \
    X(PSIA_ZOOM_IN, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_zoom_in)                       \
    X(PSIA_ZOOM_OUT, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_zoom_out)                     \
    X(PSIA_FOCUS_NEAR, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_focus_near)                 \
    X(PSIA_FOCUS_FAR, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_focus_far)                   \
    X(PSIA_IRIS_OPEN, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_iris_open)                   \
    X(PSIA_IRIS_CLOSE, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_iris_close)                 \
    X(PSIA_PRESET_SET, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_preset_set)                 \
    X(PSIA_PRESET_CLEAR, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_preset_clear)             \
    X(PSIA_PRESET_RUN, NVC_PTZ_PSIA, CAM, nvc_api_ptz_preset_run)                      \
    X(PSIA_GET_AUTOPAN_PARAM, NVC_PTZ_PSIA, AUTOPAN, nvc_api_ptz_psia_get_autopan_param) \
    X(PSIA_AUTOPAN_RUN, NVC_PTZ_PSIA, SPEED, nvc_api_ptz_psia_autopan_run)             \
    X(PSIA_AUTOPAN_RUN_T, NVC_PTZ_PSIA, SPEED, nvc_api_ptz_psia_autopan_run_T)         \
    X(PSIA_SET_AUTOPAN_LEFT_POS, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_set_autopan_left_pos) \
    X(PSIA_SET_AUTOPAN_RIGHT_POS, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_set_autopan_right_pos) \
    X(PSIA_TOUR_RUN, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_tour_run)                     \
    X(PSIA_TOUR_RUN_T, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_tour_run_T)                 \
    X(PSIA_PATTERN_SET, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_pattern_set)               \
    X(PSIA_PATTERN_COPMLETE, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_pattern_copmlete)     \
    X(PSIA_PATTERN_CLEAR, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_pattern_clear)           \
    X(PSIA_PATTERN_RUN, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_pattern_run)               \
    X(PSIA_AUTOTRACK_STARTPOINT_SET, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_autotrack_startpoint_set) \
    X(PSIA_AUTOTRACK_STARTPOINT_CLEAR, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_autotrack_startpoint_clear) \
    X(PSIA_AUTOTRACK_STARTPOINT_RUN, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_autotrack_startpoint_run) \
    X(PSIA_AUTOTRACK_LIMIT_UP, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_set_autotrack_limit_up) \
    X(PSIA_AUTOTRACK_LIMIT_DOWN, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_set_autotrack_limit_down) \
    X(PSIA_AUTOTRACK_LIMIT_LEFT, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_set_autotrack_limit_left) \
    X(PSIA_AUTOTRACK_LIMIT_RIGHT, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_set_autotrack_limit_right) \
    X(PSIA_AUTOTRACK_LIMIT_CLEAR, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_set_autotrack_limit_clear) \
    X(PSIA_AUTOTRACK_OBJ_ON, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_set_autotrack_obj_on) \
    X(PSIA_AUTOTRACK_OBJ_OFF, NVC_PTZ_PSIA, CAM, nvc_api_ptz_psia_set_autotrack_obj_off) \
    X(PSIA_AUTOTRACK_OBJ_SELECT, NVC_PTZ_PSIA, SELECT, nvc_api_ptz_psia_set_autotrack_obj_select) \
    X(LENS_ZOOM, NVC_PTZ_LENS, SPEED, nvc_api_ptz_psia_qmo_zoom)                       \
    X(LENS_10X_ZOOM, NVC_PTZ_LENS, TWO, nvc_api_ptz_psia_qmo_10x_zoom)                 \
    X(LENS_FOCUS, NVC_PTZ_LENS, SPEED, nvc_api_ptz_psia_qmo_focus)

enum {
#define NVC_PTZ_ENUM(op, backend, kind, fn) NVC_PTZ_OP_##op,
    NVC_PTZ_OPS(NVC_PTZ_ENUM)
#undef NVC_PTZ_ENUM
    NVC_PTZ_OP_COUNT
};

// One call: what the routing built for it. Pointers are valid for the call
// only (the ONVIF speed vector lives in a pool block freed right after).
typedef struct {
    int op;                          // NVC_PTZ_OP_*
    CAMERA_INFO *cam;                // the access record (iPreset set where the command says)
    CAMERA_SETTING_INFO *set;        // ONVIF: the setting record (PtzCfg.ptzSpeed is the vector)
    int a, b;                        // speed, step, or the two values of the 10x zoom
    PTZ_AutoPan_Param *autopan;      // out, for the auto-pan read
    PTZ_AutoTrack_Select *select;    // the auto-tracking selection
} NVC_PTZ_CALL;

// Makes the call (the default calls the API function of the op); the
// routing uses its result only for the ONVIF set-up.
extern int (*nvc_ptz_exec)(const NVC_PTZ_CALL *call);
int nvc_ptz_exec_api(const NVC_PTZ_CALL *call);

// The API function's name, its kind ("CAM", "SPEED", ...) and the back end
// of an op; "", "" and -1 for none.
const char *nvc_ptz_op_name(int op);
const char *nvc_ptz_op_kind(int op);
int nvc_ptz_op_backend(int op);

// Test only: the lens flags go back to 0.
void nvc_ptz_reset_flags(void);
