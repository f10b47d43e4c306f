// The PSIA client of the maker's cameras: the reply check, the serial PTZ
// commands (PSIA_PTZ_QZV_Cmd, PSIA_PTZ_Action_Command, PSIA_PTZ_Http_Cmd)
// and the moves, lens, iris and stop operations, plus the lens operations
// of the QMO series and the 10x-zoom family (client_psia_ptz.cpp); presets,
// patterns, tours, auto-pan and auto-tracking (client_psia_program.cpp);
// motion detection and the encoder's rate control
// (client_psia_settings.cpp).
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

// ---- Presets, patterns, tours, auto-pan, auto-tracking ----
// Number arguments travel in pCamInfo->iPreset; out of range (or a missing
// record) gives -1 before any connection. Unless a line says otherwise the
// camera's status document must name the request's path (without "/PSIA"
// and the query) with "OK".

// Presets: set and clear take 1 or more, go-to and title 0 or more.
int PSIA_PTZ_Preset_Set(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Preset_Clear(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Preset_Run(const CAMERA_INFO *pCamInfo);
// The title of preset iPreset from pPtzCfg->cPresetName.
int PSIA_PTZ_Preset_Title_Set(const CAMERA_INFO *pCamInfo, const qzv_PTZConfigs *pPtzCfg);

// Patterns 0 to 5, sent as 16 to 21.
int PSIA_PTZ_Pattern_Set(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Pattern_Copmlete(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Pattern_Clear(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Pattern_Run(const CAMERA_INFO *pCamInfo);

// Auto-pan: the limits at the current position, the parameters, the runs
// (speed 1 to 255, sent as it is; iPreset 2 selects the second run code).
int PSIA_PTZ_Set_AutoPan_Left_Pos(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoPan_Right_Pos(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Get_AutoPan_Param(const CAMERA_INFO *pCamInfo, PTZ_AutoPan_Param *pPTZAutoPanParam);
int PSIA_PTZ_Set_AutoPan_Param(const CAMERA_INFO *pCamInfo, const PTZ_AutoPan_Param *pPTZAutoPanParam);
int PSIA_PTZ_AutoPan_Run(const CAMERA_INFO *pCamInfo, int m_speed);
int PSIA_PTZ_AutoPan_Run_T(const CAMERA_INFO *pCamInfo, int m_speed);

// Tours (patrols) 1 to 16. The runs take any reply bytes; the read gives
// the send's result (0 even when the camera answers with an error) and
// does not look at the reply.
int PSIA_PTZ_Tour_Run(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Tour_Run_T(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Get_Tour(const CAMERA_INFO *pCamInfo);
// Writes patrol iTourID + 1 (named "Tour%02d").
int PSIA_PTZ_Set_Tour(const CAMERA_INFO *pCamInfo, const PTZ_Tour_Info *pTourInfo);

// Auto-tracking: the settings, the start point (all three expect the
// startPoint path), the limits, on and off, and the object selection.
int PSIA_PTZ_Get_AutoTrack(const CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Param *pAutoTrackParam);
int PSIA_PTZ_Set_AutoTrack(const CAMERA_INFO *pCamInfo, const PTZ_AutoTrack_Param *pAutoTrackParam);
int PSIA_PTZ_AutoTrack_StartPoint_Set(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_StartPoint_Clear(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_StartPoint_Run(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Up(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Down(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Left(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Right(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_Set_AutoTrack_Limit_Clear(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_On(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_Off(const CAMERA_INFO *pCamInfo);
int PSIA_PTZ_AutoTrack_ObjSelect(const CAMERA_INFO *pCamInfo, const PTZ_AutoTrack_Select *pSelect);

// The readers of the two GET documents, on a whole reply (status line and
// headers included): 0, or -1 when it holds no document that parses.
// Auto-pan: endlessMode "on" gives iEnable 1; speed and dwell times are -1
// when missing and untouched without an AutoPan element; the four texts are
// empty when missing. Auto-tracking: nothing is read without an AutoTrack
// element; otherwise missing numbers are -1, missing texts empty, and at
// most PTZ_AUTOTRACK_MASKS masks are filled in document order (the others
// keep their values). Texts are cut to 15 characters.
int psia_read_autopan(const char *reply, PTZ_AutoPan_Param *pParam);
int psia_read_autotrack(const char *reply, PTZ_AutoTrack_Param *pParam);

// ---- Motion detection and encoder rate control ----

// The motion region of the 20 x 10 grid (corners in the order top left, top
// right, bottom right, bottom left; a (0, 0) third corner means none), the
// sensitivity limited to 0..10 and sent x 10.
int PSIA_PTZ_Set_MotionDetect_Param(const CAMERA_INFO *pCamInfo, const CAM_MotionDetect_Param *pMotionParam);
// The rate control of stream iStreamNum (0 to 2) of the camera in CamInfo:
// VBR with a fixed quality, or CBR with iConstantBitRat. Another stream
// index sends the three channels unchanged.
int PSIA_Video_Encoder_Set(const PSIA_VIDEO_ENCODER_SET *pVEncSet);
