// The PSIA client of the maker's cameras: the reply check, the serial PTZ
// commands (PSIA_PTZ_QZV_Cmd, PSIA_PTZ_Action_Command, PSIA_PTZ_Http_Cmd)
// and the moves, lens, iris and stop operations, plus the lens operations
// of the QMO series and the 10x-zoom family.
//
// Every operation takes the camera record first, sends exactly one request
// over a connection of its own and returns 0 or -1; a missing record or an
// argument out of range gives -1 before any connection. All buffers belong
// to the call, so operations may run on several threads at once.
#pragma once

#include "nvc_api_type.h"
#include "ptz_cmd.h"

// ---- Resource paths (the requestURL a camera reports; requests put
// "/PSIA" in front) ----
#define COMM_URL "/System/Serial/ports/0/command"
#define AUTOMODE_URL "/Custom/Brevantis/PTZ/channels/0/autoMode"
#define AUTOTRACK_URL "/Custom/Brevantis/PTZ/channels/0/objTrack"

// ---- Pages named in the Referer line ----
#define PTZ_CRL "videoPTZControl.htm"        // moves, lens, stop, presets, tours, auto-pan runs
#define PTZ_PAT "videoPTZPattern.htm"        // patterns and the auto-pan limits
#define PTZ_AUTOPAN "videoPTZAutoPan.htm"    // auto-pan parameters
#define PTZ_TOUR "videoPTZTour.htm"          // patrols
#define PTZ_PRESET "videoPTZPreset.htm"      // preset titles
#define PTZ_TRACK "ptzTracking.htm"          // auto-tracking settings, start point, limits
#define PTZ_MainMenu "mainMenu.htm"          // tracking on/off, continuous and relative zoom, focus
#define PTZ_LiveSimple "liveSimple.htm"      // object selection
#define EVT_MOTION "eventMotionQXS.htm"      // motion detection

// ---- Reply check ----

// 0 when the reply's status document names exactly expectedPath as its
// requestURL with the statusString "OK", otherwise -1 (console line
// "[PSIA_PTZ_Response_Parser]Set OK" or "...Set ERROR", or "xml: Error !
// idx:%d" when what follows the XML declaration does not parse). The reply
// is cut in place to its document. expectedPath never carries "/PSIA".
int PSIA_PTZ_Response_Parser(char *reply, const char *expectedPath);

// ---- Serial PTZ commands ----

// Command bytes: six (0xFA, code, 0x20, 0, argument, 0) or, for the pattern
// clear, seven (0xFC, 0x0F, 0x20, 0, 0x30, 0, pattern).
typedef struct {
    unsigned char cParam[16];
} qzv_PTZ_Cmd;

// The command text: each of the count bytes (6 or 7) as "%02x", then the
// checksum (the bytes' sum in 8 bits, AND 0x7F) as "%02x", into text (at
// least 17 bytes). Another count gives the empty text.
void PSIA_PTZ_QZV_Cmd(const qzv_PTZ_Cmd *pCmd, int count, char *text);

// The argument byte of a move: speed x 25 (25 to 250 for speeds 1 to 10).
int TransSpeed(int speed);

// The complete serial-command request for a PTZ_CMD_* code into request
// (NW_REQUEST_SIZE bytes): speed feeds the moves, num the preset, tour and
// pattern codes; the argument byte takes the low 8 bits. A code without a
// serial command leaves request as it was.
void PSIA_PTZ_Action_Command(const CAMERA_INFO *pCamInfo, int cmd, int speed, int num, char *request);

// The PUT of one command text to the serial port resource, with the given
// chain number and page, into request (NW_REQUEST_SIZE bytes).
void PSIA_PTZ_Http_Cmd(const CAMERA_INFO *pCamInfo, int chainNo, const char *cmdText, const char *page,
                       char *request);

// ---- Moves, lens, iris, stop: any reply bytes succeed ----
int PSIA_PTZ_Move_Up(const CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Down(const CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Left(const CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Right(const CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Left_Up(const CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Right_Up(const CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Left_Down(const CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Move_Right_Down(const CAMERA_INFO *pCamInfo, int mSpeed);
int PSIA_PTZ_Zoom_In(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Zoom_Out(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Focus_Near(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Focus_Far(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_IRIS_Open(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_IRIS_Close(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Comd_Stop(const CAMERA_INFO *pCamInfo);

// ---- Lens operations of the QMO series and the 10x-zoom family: the
// camera's status document decides ----

// Continuous zoom: +10 x speed in, -10 x speed out, 0 stops.
int PSIA_QMO_Zoom(const CAMERA_INFO *pCamInfo, int mSpeed);
// One relative zoom step: mSpeed +1 (in) or -1 (out); any other step gives
// -1 without a connection. type is not evaluated.
int PSIA_QMO_10x_Zoom(const CAMERA_INFO *pCamInfo, int mSpeed, int type);
// Continuous focus: +10 x speed near, -10 x speed far, 0 stops.
int PSIA_QMO_Focus(const CAMERA_INFO *pCamInfo, int mSpeed);
