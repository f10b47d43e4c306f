// The PSIA serial PTZ commands and the moves, lens, iris and stop
// operations; the lens operations of the QMO series and the 10x-zoom family.
#include "client_psia_ptz.h"

#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "psia_request.h"
#include "xml_comm.h"

namespace {

// The argument byte of a serial command.
enum SerialArg {
    // Neither speed nor num affects a row of this kind.
    ARG_FIXED,  // the row's constant
    ARG_SPEED,  // speed x 25
    ARG_NUM,    // preset, tour or pattern number
};

// One six-byte command: PSIA_PTZ_Action_Command copies code to byte 1 and the chosen argument to
// byte 4, and passes page on with the request.
struct SerialRow {
    int cmd;             // PTZ_CMD_* code
    unsigned char code;  // byte 1
    SerialArg arg;
    // The other two kinds of argument ignore this value, and their rows hold 0.
    unsigned char fixed;  // byte 4 for ARG_FIXED
    const char *page;
};

// Zoom, focus and iris commands carry this argument.
const unsigned char kLensArg = 0xA0;

// Searched from the top by cmd, and a command with no row produces no request. The tour and
// pattern runs share code 0x71 but name different pages. Pattern clear has no row because its
// seven bytes don't follow this layout.
const SerialRow kSerialRows[] = {
    {PTZ_CMD_STOP, 0x01, ARG_FIXED, 0, PTZ_CRL},  // tilt up at speed 0
    {PTZ_CMD_TILT_UP, 0x01, ARG_SPEED, 0, PTZ_CRL},
    {PTZ_CMD_TILT_DOWN, 0x02, ARG_SPEED, 0, PTZ_CRL},
    {PTZ_CMD_PAN_LEFT, 0x03, ARG_SPEED, 0, PTZ_CRL},
    {PTZ_CMD_PAN_RIGHT, 0x04, ARG_SPEED, 0, PTZ_CRL},
    {PTZ_CMD_PAN_LEFT_UP, 0x05, ARG_SPEED, 0, PTZ_CRL},
    {PTZ_CMD_PAN_LEFT_DOWN, 0x06, ARG_SPEED, 0, PTZ_CRL},
    {PTZ_CMD_PAN_RIGHT_UP, 0x07, ARG_SPEED, 0, PTZ_CRL},
    {PTZ_CMD_PAN_RIGHT_DOWN, 0x08, ARG_SPEED, 0, PTZ_CRL},
    {PTZ_CMD_IRIS_OPEN, 0x09, ARG_FIXED, kLensArg, PTZ_CRL},
    {PTZ_CMD_IRIS_CLOSE, 0x0A, ARG_FIXED, kLensArg, PTZ_CRL},
    {PTZ_CMD_ZOOM_IN, 0x0B, ARG_FIXED, kLensArg, PTZ_CRL},
    {PTZ_CMD_ZOOM_OUT, 0x0C, ARG_FIXED, kLensArg, PTZ_CRL},
    {PTZ_CMD_FOCUS_FAR, 0x0D, ARG_FIXED, kLensArg, PTZ_CRL},
    {PTZ_CMD_FOCUS_NEAR, 0x0E, ARG_FIXED, kLensArg, PTZ_CRL},
    {PTZ_CMD_SET_PRESET, 0x75, ARG_NUM, 0, PTZ_CRL},
    {PTZ_CMD_CLR_PRESET, 0xA7, ARG_NUM, 0, PTZ_CRL},
    {PTZ_CMD_GOTO_PRESET, 0x76, ARG_NUM, 0, PTZ_CRL},
    {PTZ_CMD_AUTO_PAN_SET_LEFT_POS, 0x0F, ARG_FIXED, 7, PTZ_PAT},
    {PTZ_CMD_AUTO_PAN_SET_RIGHT_POS, 0x13, ARG_FIXED, 7, PTZ_PAT},
    {PTZ_CMD_TOUR_RUN, 0x71, ARG_NUM, 0, PTZ_CRL},
    {PTZ_CMD_TOUR_RUN_T, 0x96, ARG_NUM, 0, PTZ_CRL},
    {PTZ_CMD_PATTERN_SET_START, 0x77, ARG_NUM, 0, PTZ_PAT},
    {PTZ_CMD_PATTERN_SET_STOP, 0x79, ARG_FIXED, 0xAA, PTZ_PAT},
    {PTZ_CMD_PATTERN_RUN, 0x71, ARG_NUM, 0, PTZ_PAT},
};

// The seven-byte pattern clear: 0xFC, 0x0F, 0x20, 0, 0x30, 0, pattern.
const unsigned char kPatternClear[6] = {0xFC, 0x0F, 0x20, 0x00, 0x30, 0x00};

const char kPsiaAttrs[] = "version=\"1.0\" xmlns=\"urn:psialliance-org\"";

// The number is 0 because the movement rows take their argument from speed. Unlike the lens
// commands below, moves log both request and reply.
int movement(const CAMERA_INFO *cam, int cmd, int speed)
{
    return psia_serial_command(cam, cmd, speed, 0, NULL, PSIA_LOG_REQUEST | PSIA_LOG_REPLY);
}

// A PUT to a standard PSIA resource from mainMenu.htm with body
// <root attrs>inner</root>, verified against path.
int lensRequest(const CAMERA_INFO *cam, const char *path, const char *root, const char *tag, int value,
                const char *innerTag)
{
    return psia_request(
        cam,
        [&](PsiaBuffers &b) {
            // snprintf starts the body, the tag helper appends the value, and the closing tag
            // comes last. innerTag selects the helper that takes two tag names, which only the 10x
            // zoom uses.
            snprintf(b.body, sizeof b.body, "<%s %s>", root, kPsiaAttrs);
            if (innerTag)
                putXmlIntTag_10x_zoom(b.body, tag, innerTag, value);
            else
                putXmlIntTag(b.body, tag, value);
            // The length is measured after the value has been appended, so the closing tag lands
            // at the end and is limited to the space left.
            size_t n = strlen(b.body);
            snprintf(b.body + n, sizeof b.body - n, "</%s>", root);
            return psia_build_request(b.request, sizeof b.request, cam, "PUT", path, PTZ_MainMenu,
                                      PSIA_HDR_COMMAND, b.body);
        },
        path, PSIA_LOG_REQUEST);
}

}  // namespace

// Writes the command bytes as lowercase hex followed by a checksum, the low seven bits of their
// sum. Tilt up at speed 2 is FA 01 20 00 32 00, which sums to 0x14D and gives "fa01200032004d".
// text must hold 17 characters for a seven-byte command.
void PSIA_PTZ_QZV_Cmd(const qzv_PTZ_Cmd *pCmd, int count, char *text)
{
    if (!text)
        return;
    // Emptied before the other checks, so a refused call leaves an empty string and not old text.
    text[0] = 0;
    if (!pCmd || (count != 6 && count != 7))
        return;
    unsigned char sum = 0;
    char *p = text;
    for (int i = 0; i < count; i++) {
        p += sprintf(p, "%02x", pCmd->cParam[i]);
        // Cutting the sum to a byte loses nothing that matters, as only its low seven bits are
        // used.
        sum = (unsigned char)(sum + pCmd->cParam[i]);
    }
    sprintf(p, "%02x", sum & 0x7F);
}

// Speed 10 gives 250, the last step that fits the argument byte. Speed 11 gives 275, of which the
// byte keeps 19.
int TransSpeed(int speed)
{
    // Wraps instead of overflowing; only the low 8 bits are sent.
    return (int)(unsigned)((long long)speed * 25);
}

void PSIA_PTZ_Http_Cmd(const CAMERA_INFO *pCamInfo, int chainNo, const char *cmdText, const char *page,
                       char *request)
{
    // A missing argument leaves request as it was, so a caller that tests for an empty request
    // must not have old text in it.
    if (!request || !pCamInfo || !cmdText || !page)
        return;
    char body[NW_REQUEST_SIZE];
    snprintf(body, sizeof body, "<SerialCommand %s>", kPsiaAttrs);
    putXmlStringTag(body, "serialPortId", "");
    putXmlIntTag(body, "chainNo", chainNo);
    putXmlStringTag(body, "command", cmdText);
    strcat(body, "</SerialCommand>\n");
    // The buffer is NW_REQUEST_SIZE bytes; a text that does not fit leaves it empty.
    psia_build_request(request, NW_REQUEST_SIZE, pCamInfo, "PUT", COMM_URL, page, PSIA_HDR_COMMAND, body);
}

// Turns a command code into bytes, then hex text, then a complete request. speed counts only for
// moves and num only for presets, tours and patterns. Nothing is written to request for an unknown
// command.
void PSIA_PTZ_Action_Command(const CAMERA_INFO *pCamInfo, int cmd, int speed, int num, char *request)
{
    if (!request || !pCamInfo)
        return;
    qzv_PTZ_Cmd bytes;
    // Bytes 3 and 5 of a six-byte command are never assigned and rely on this.
    memset(&bytes, 0, sizeof bytes);
    int count = 6;
    const char *page = NULL;
    if (cmd == PTZ_CMD_PATTERN_CLEAR) {
        memcpy(bytes.cParam, kPatternClear, sizeof kPatternClear);
        // Pattern 19 gives FC 0F 20 00 30 00 13, with the checksum 0x6E.
        bytes.cParam[6] = (unsigned char)num;
        count = 7;
        page = PTZ_PAT;
    } else {
        for (const SerialRow &row : kSerialRows) {
            if (row.cmd != cmd)
                continue;
            int arg = row.arg == ARG_SPEED ? TransSpeed(speed) : row.arg == ARG_NUM ? num : row.fixed;
            bytes.cParam[0] = 0xFA;
            bytes.cParam[1] = row.code;
            bytes.cParam[2] = 0x20;
            // Only the low byte of the argument is sent, so a number of 300 would arrive as 44.
            bytes.cParam[4] = (unsigned char)arg;
            page = row.page;
            break;
        }
    }
    // page doubles as the sign that a command was found, since both branches above set it.
    if (!page)
        return;
    char text[17];
    PSIA_PTZ_QZV_Cmd(&bytes, count, text);
    PSIA_PTZ_Http_Cmd(pCamInfo, 0, text, page, request);
}

int PSIA_PTZ_Move_Up(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return movement(pCamInfo, PTZ_CMD_TILT_UP, mSpeed);
}

int PSIA_PTZ_Move_Down(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return movement(pCamInfo, PTZ_CMD_TILT_DOWN, mSpeed);
}

int PSIA_PTZ_Move_Left(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return movement(pCamInfo, PTZ_CMD_PAN_LEFT, mSpeed);
}

int PSIA_PTZ_Move_Right(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return movement(pCamInfo, PTZ_CMD_PAN_RIGHT, mSpeed);
}

int PSIA_PTZ_Move_Left_Up(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return movement(pCamInfo, PTZ_CMD_PAN_LEFT_UP, mSpeed);
}

int PSIA_PTZ_Move_Right_Up(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return movement(pCamInfo, PTZ_CMD_PAN_RIGHT_UP, mSpeed);
}

int PSIA_PTZ_Move_Left_Down(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return movement(pCamInfo, PTZ_CMD_PAN_LEFT_DOWN, mSpeed);
}

int PSIA_PTZ_Move_Right_Down(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    return movement(pCamInfo, PTZ_CMD_PAN_RIGHT_DOWN, mSpeed);
}

// The lens and iris commands take no speed; the table gives them all the constant argument
// kLensArg.
int PSIA_PTZ_Zoom_In(const CAMERA_INFO *pCamInfo)
{
    return psia_serial_command(pCamInfo, PTZ_CMD_ZOOM_IN, 0, 0, NULL, PSIA_LOG_NONE);
}

int PSIA_PTZ_Zoom_Out(const CAMERA_INFO *pCamInfo)
{
    return psia_serial_command(pCamInfo, PTZ_CMD_ZOOM_OUT, 0, 0, NULL, PSIA_LOG_NONE);
}

int PSIA_PTZ_Focus_Near(const CAMERA_INFO *pCamInfo)
{
    return psia_serial_command(pCamInfo, PTZ_CMD_FOCUS_NEAR, 0, 0, NULL, PSIA_LOG_NONE);
}

int PSIA_PTZ_Focus_Far(const CAMERA_INFO *pCamInfo)
{
    return psia_serial_command(pCamInfo, PTZ_CMD_FOCUS_FAR, 0, 0, NULL, PSIA_LOG_NONE);
}

int PSIA_PTZ_IRIS_Open(const CAMERA_INFO *pCamInfo)
{
    return psia_serial_command(pCamInfo, PTZ_CMD_IRIS_OPEN, 0, 0, NULL, PSIA_LOG_NONE);
}

int PSIA_PTZ_IRIS_Close(const CAMERA_INFO *pCamInfo)
{
    return psia_serial_command(pCamInfo, PTZ_CMD_IRIS_CLOSE, 0, 0, NULL, PSIA_LOG_NONE);
}

// Sends tilt up with argument 0, that is FA 01 20 00 00 00 with the checksum 0x1B. The last
// argument is the name of this function, which the moves and lens commands do not pass.
int PSIA_PTZ_Comd_Stop(const CAMERA_INFO *pCamInfo)
{
    errmsg("PSIA_PTZ_Comd_Stop-1\n");
    if (!pCamInfo)
        return -1;
    errmsg("PSIA_PTZ_Comd_Stop-2\n");
    return psia_serial_command(pCamInfo, PTZ_CMD_STOP, 0, 0, NULL, PSIA_LOG_NONE, "PSIA_PTZ_Comd_Stop");
}

// This and PSIA_QMO_Focus send the speed as a number in a standard PSIA document, not as a serial
// command, so it isn't multiplied by 25. No range is checked.
int PSIA_QMO_Zoom(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    if (!pCamInfo)
        return -1;
    return lensRequest(pCamInfo, "/PTZ/channels/0/continuous", "PTZData", "zoom", mSpeed, NULL);
}

// Accepts single steps of 1 or -1 only and returns -1 for other values, including 0. The type
// argument has no effect.
int PSIA_QMO_10x_Zoom(const CAMERA_INFO *pCamInfo, int mSpeed, int type)
{
    (void)type;
    if (!pCamInfo || (mSpeed != 1 && mSpeed != -1))
        return -1;
    return lensRequest(pCamInfo, "/PTZ/channels/0/relative", "PTZData", "Relative", mSpeed, "relativeZoom");
}

// The focus setting belongs to the video input resource, not to the PTZ channel used by the zoom
// calls, and its root element differs accordingly.
int PSIA_QMO_Focus(const CAMERA_INFO *pCamInfo, int mSpeed)
{
    if (!pCamInfo)
        return -1;
    return lensRequest(pCamInfo, "/System/Video/inputs/channels/0/focus", "FocusData", "focus", mSpeed, NULL);
}
