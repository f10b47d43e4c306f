// The camera registry of module 11: one xdevice_t per configured camera.
//
// Only the members the camera-control API reads and writes are declared so
// far (the events' pull path updates a camera's last motion and input
// states); the registry itself completes the records around them, keeping
// these members where they are (xdev->u.ipcam.ev_motion, .ev_input).
#pragma once

#include "nvc_event.h"

// One camera's data.
typedef struct {
    NVC_MSG_MOTION_EV_TRIGGER ev_motion;  // last motion state and the message sent for it
    NVC_MSG_INPUT_EV_TRIGGER ev_input;    // last digital-input state and its message
} dev_ipcam_t;

// One camera of the registry.
typedef struct {
    union {
        dev_ipcam_t ipcam;
    } u;
} xdevice_t;
