// PSIA PTZ programming: presets, patterns, tours, auto-pan and
// auto-tracking. Presets, patterns, the auto-pan limits and runs and the
// tour runs are serial commands; preset titles, auto-pan parameters and
// auto-tracking use the maker's custom resources; tours are PSIA patrols.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "brevantis.h"
#include "client_psia_ptz.h"
#include "ixml_func.h"
#include "nvc_text.h"
#include "psia_request.h"
#include "xml_comm.h"

namespace {

// This declaration opens the custom-resource bodies except the one for object selection. The
// patrol document goes without it as well.
const char kXmlDecl[] = "<?xml version=\"1.0\"?>";
// Only the preset title and patrol documents carry these attributes on their root element.
const char kNsAttrs[] = "xmlns=\"urn:psialliance-org\" version=\"1.0\"";

// This path has no query, because the reply to a title change is checked against it while the
// request itself adds a preset range.
const char kPresetsPath[] = "/Custom/Brevantis/PTZ/channels/0/presets";
const char kStartPointPath[] = AUTOTRACK_URL "/startPoint";
const char kModePath[] = AUTOTRACK_URL "/mode";
const char kTriggerPath[] = AUTOTRACK_URL "/trigger";
// The trailing slash matters: trackLimit appends the name of the limit directly to this string.
const char kLimitsPath[] = AUTOTRACK_URL "/limits/";

// What the custom and patrol requests log at level 4: the request with its
// Authorization value masked, and the reply.
const int kDocLog = PSIA_LOG_REQUEST | PSIA_LOG_REPLY;

const int kPatternBase = 16;  // patterns 0..5 are 16..21 on the camera
const int kPatternMax = 5;
const int kTourMax = 16;
const int kAutoPanSpeedMax = 255;

// Both bounds are accepted, so inRange(5, 0, 5) holds and 6 is refused.
bool inRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

// A serial command judged against the serial port resource.
int serialOp(const CAMERA_INFO *cam, int cmd, int num)
{
    // The 0 is the speed, which has no effect on the commands sent through here: their argument
    // byte comes from num or from a constant in the command table.
    return psia_serial_command(cam, cmd, 0, num, COMM_URL, PSIA_LOG_NONE);
}

// One request to a custom or patrol resource; body (none: no body) writes
// into the call's body buffer.
int documentRequest(const CAMERA_INFO *cam, const char *method, const char *target, const char *page, PsiaHeaderSet set,
                    const std::function<void(char *body)> &body, const char *expectedPath)
{
    // The callback fills the body first and the request second, because the request text is built
    // around the finished body. Its result is that of psia_build_request, where a negative value
    // means the request could not be built.
    return psia_request(
        cam,
        [&](PsiaBuffers &b) {
            // An empty std::function tests false. trackAction passes nullptr for it, so nothing is
            // written and NULL goes on as the body below.
            if (body)
                body(b.body);
            return psia_build_request(b.request, sizeof b.request, cam, method, target, page, set,
                                      body ? b.body : NULL);
        },
        expectedPath, kDocLog);
}

// The tracking-action set: a PUT or DELETE without a body.
int trackAction(const CAMERA_INFO *cam, const char *method, const char *path, const char *expectedPath)
{
    // The start-point and limit functions rely on this check and make none of their own.
    if (!cam)
        return -1;
    return documentRequest(cam, method, path, PTZ_TRACK, PSIA_HDR_TRACK_ACTION, nullptr, expectedPath);
}

// The limit is named by the last part of the path alone. For "clear" the path ends in
// "/limits/clear", and the same text serves as the request target and as the path expected in the
// reply.
int trackLimit(const CAMERA_INFO *cam, const char *limit)
{
    char path[128];
    snprintf(path, sizeof path, "%s%s", kLimitsPath, limit);
    return trackAction(cam, "PUT", path, path);
}

const char *boolText(int v)
{
    return v ? "true" : "false";
}

// Tracking on or off.
int trackMode(const CAMERA_INFO *cam, bool on)
{
    if (!cam)
        return -1;
    // The body starts with snprintf, which sets the terminating NUL; the calls after it append, so
    // their order is the order of the elements in the document.
    return documentRequest(
        cam, "PUT", kModePath, PTZ_MainMenu, PSIA_HDR_TRACK_MODE,
        [&](char *body) {
            snprintf(body, NW_REQUEST_SIZE, "%s\n\n<PTZObjTrackMode><AutoTrackMode>", kXmlDecl);
            putXmlStringTag(body, "enabled", boolText(on));
            strcat(body, "</AutoTrackMode></PTZObjTrackMode>");
        },
        kModePath);
}

// A GET whose reply document read decides.
int readRequest(const CAMERA_INFO *cam, const char *target, const char *page,
                const std::function<int(const char *reply)> &read)
{
    // The reply lives in these buffers and is released on return, so read must copy out whatever
    // it wants to keep.
    std::unique_ptr<PsiaBuffers> b = psia_buffers();
    int n = psia_exchange(
        cam, *b,
        [&](PsiaBuffers &x) {
            return psia_build_request(x.request, sizeof x.request, cam, "GET", target, page, PSIA_HDR_READ, NULL);
        },
        kDocLog);
    // An empty reply counts as a failure just like a negative result. In both cases read isn't
    // called and the caller's structure stays as it was.
    return n > 0 ? read(b->reply) : -1;
}

// The six-byte command with the argument as it is, from the control page.
int autoPanRun(const CAMERA_INFO *cam, unsigned char code, int speed)
{
    // The upper bound of 255 lets the cast to one byte below keep the speed unchanged, and a speed
    // of 0 is refused. This path doesn't use TransSpeed, so nothing is multiplied by 25.
    if (!cam || !inRange(speed, 1, kAutoPanSpeedMax))
        return -1;
    return psia_request(
        cam,
        [&](PsiaBuffers &b) {
            qzv_PTZ_Cmd bytes;
            // Bytes 3 and 5 are never set below and must go out as 0, since they are part of both
            // the text and its checksum. Code 0x10 at speed 100 gives FA 10 20 00 64 00, which
            // sums to 0x18E; the low seven bits are 0x0E, so the text is "fa10200064000e".
            memset(&bytes, 0, sizeof bytes);
            bytes.cParam[0] = 0xFA;
            bytes.cParam[1] = code;
            bytes.cParam[2] = 0x20;
            bytes.cParam[4] = (unsigned char)speed;
            // Seven command bytes and a checksum at two digits each, plus the NUL, are the longest
            // text PSIA_PTZ_QZV_Cmd writes. The six bytes used here need 15 characters.
            char text[17];
            PSIA_PTZ_QZV_Cmd(&bytes, 6, text);
            PSIA_PTZ_Http_Cmd(cam, 0, text, PTZ_CRL, b.request);
            // PSIA_PTZ_Http_Cmd returns nothing, so an empty request text is the only sign that it
            // did not fit.
            return b.request[0] ? 0 : -1;
        },
        COMM_URL, PSIA_LOG_NONE);
}

// A text field that may fill its width without a NUL, as an element.
template <size_t N> void putField(char *body, const char *tag, const char (&field)[N])
{
    // The extra byte leaves room for the NUL when all N characters of the field are in use.
    char text[N + 1];
    nvc_field_text(text, sizeof text, field, N);
    putXmlStringTag(body, tag, text);
}

// ---- Reading reply documents ----

IXML_Node *child(IXML_Node *parent, const char *name)
{
    // Passing a NULL parent through lets lookups be nested, as for MaskInfoList and MaskInfo,
    // without a check at each level.
    return parent ? getChildNode(parent, name) : NULL;
}

// Sibling nodes can be text, such as line breaks between elements, and these are skipped. The
// element's name is not compared.
IXML_Node *nextElement(IXML_Node *node)
{
    for (IXML_Node *n = ixmlNode_getNextSibling(node); n; n = ixmlNode_getNextSibling(n))
        if (ixmlNode_getNodeType(n) == eELEMENT_NODE)
            return n;
    return NULL;
}

// Empty when missing, cut to the field's width less the NUL.
template <size_t N> void readText(IXML_Node *parent, const char *name, char (&field)[N])
{
    getNodeStr(child(parent, name), field, (int)N);
}

// The result stays -1 unless getNodeInt stores a number, so a caller can't tell a missing element
// from one that really holds -1.
int readInt(IXML_Node *parent, const char *name)
{
    int v = -1;
    getNodeInt(child(parent, name), &v);
    return v;
}

// A missing element reads as empty text and so matches none of the words asked for. The longest of
// those, "zoomout", fits the buffer easily; the comparison is exact and case-sensitive.
bool textIs(IXML_Node *parent, const char *name, const char *want)
{
    char text[16];
    getNodeStr(child(parent, name), text, sizeof text);
    return strcmp(text, want) == 0;
}

}  // namespace

// ---- Presets ----

int PSIA_PTZ_Preset_Set(const CAMERA_INFO *pCamInfo)
{
    // Storing and clearing need a number of at least 1, whereas PSIA_PTZ_Preset_Run also accepts
    // 0. There is no upper bound here, but the command carries only the low byte of the number.
    if (!pCamInfo || pCamInfo->iPreset <= 0)
        return -1;
    return serialOp(pCamInfo, PTZ_CMD_SET_PRESET, pCamInfo->iPreset);
}

int PSIA_PTZ_Preset_Clear(const CAMERA_INFO *pCamInfo)
{
    if (!pCamInfo || pCamInfo->iPreset <= 0)
        return -1;
    return serialOp(pCamInfo, PTZ_CMD_CLR_PRESET, pCamInfo->iPreset);
}

// Preset 0 is allowed here, unlike in the functions that store and clear presets.
int PSIA_PTZ_Preset_Run(const CAMERA_INFO *pCamInfo)
{
    if (!pCamInfo || pCamInfo->iPreset < 0)
        return -1;
    return serialOp(pCamInfo, PTZ_CMD_GOTO_PRESET, pCamInfo->iPreset);
}

// Sends the title as a document rather than a serial command. The preset number comes from the
// camera record and the name from pPtzCfg; the focus, white balance and freeze values are fixed.
int PSIA_PTZ_Preset_Title_Set(const CAMERA_INFO *pCamInfo, const qzv_PTZConfigs *pPtzCfg)
{
    if (!pCamInfo || !pPtzCfg || pCamInfo->iPreset < 0)
        return -1;
    int preset = pCamInfo->iPreset;
    char target[128];
    // Start and end are the same number, so the request covers one preset: for preset 5 the query
    // begins "start=5&end=5".
    snprintf(target, sizeof target, "%s?start=%d&end=%d&rnd=3287", kPresetsPath, preset, preset);
    return documentRequest(
        pCamInfo, "PUT", target, PTZ_PRESET, PSIA_HDR_PRESET_TITLE,
        [&](char *body) {
            snprintf(body, NW_REQUEST_SIZE, "%s\n\n<BrevantisPTZPreset %s>\n<PTZPresetList><PTZPreset>", kXmlDecl,
                     kNsAttrs);
            putXmlIntTag(body, "id", preset);
            putXmlStringTag(body, "status", "set");
            putField(body, "presetName", pPtzCfg->cPresetName);
            putXmlStringTag(body, "focusMode", "manual");
            putXmlStringTag(body, "whiteBalance", "auto");
            strcat(body, "</PTZPreset></PTZPresetList>");
            putXmlStringTag(body, "freeze", "off");
            strcat(body, "</BrevantisPTZPreset>\n");
        },
        kPresetsPath);
}

// ---- Patterns ----

int PSIA_PTZ_Pattern_Set(const CAMERA_INFO *pCamInfo)
{
    // This begins the definition of a pattern, and PSIA_PTZ_Pattern_Copmlete sends the matching
    // stop. Numbers 0 to 5 are checked before the base is added, so 3 goes out as 19.
    if (!pCamInfo || !inRange(pCamInfo->iPreset, 0, kPatternMax))
        return -1;
    return serialOp(pCamInfo, PTZ_CMD_PATTERN_SET_START, pCamInfo->iPreset + kPatternBase);
}

// Ends the definition begun by PSIA_PTZ_Pattern_Set. It takes no pattern number, because the stop
// command has a constant argument. The exchange is run here instead of through serialOp so that
// the size and text of the reply can be written to the debug output before the reply is judged.
int PSIA_PTZ_Pattern_Copmlete(const CAMERA_INFO *pCamInfo)
{
    if (!pCamInfo)
        return -1;
    std::unique_ptr<PsiaBuffers> b = psia_buffers();
    int n = psia_exchange(
        pCamInfo, *b,
        [&](PsiaBuffers &x) {
            PSIA_PTZ_Action_Command(pCamInfo, PTZ_CMD_PATTERN_SET_STOP, 0, 0, x.request);
            // PSIA_PTZ_Action_Command has no return value, so an empty request is turned into the
            // failure code here.
            return x.request[0] ? 0 : -1;
        },
        PSIA_LOG_NONE);
    dbgmsg("\t[PSIA_PTZ_Pattern_Copmlete]RecvSize= %d\n", n);
    dbgmsg("\t[PSIA_PTZ_Pattern_Copmlete]RecvBuf: %s\n", b->reply);
    return n > 0 ? PSIA_PTZ_Response_Parser(b->reply, COMM_URL) : -1;
}

// The number is shifted in the same way as for setting and running, so all three address the same
// pattern. The command itself has a form of its own, seven bytes long with the pattern number
// last.
int PSIA_PTZ_Pattern_Clear(const CAMERA_INFO *pCamInfo)
{
    if (!pCamInfo || !inRange(pCamInfo->iPreset, 0, kPatternMax))
        return -1;
    int pattern = pCamInfo->iPreset + kPatternBase;
    // The number logged is the shifted one, 16 to 21, although the text calls it iPreset.
    dbgmsg("\t[PSIA_PTZ_Pattern_Clear]-2 pCamInfo->iPreset: %d\n", pattern);
    return serialOp(pCamInfo, PTZ_CMD_PATTERN_CLEAR, pattern);
}

int PSIA_PTZ_Pattern_Run(const CAMERA_INFO *pCamInfo)
{
    if (!pCamInfo || !inRange(pCamInfo->iPreset, 0, kPatternMax))
        return -1;
    int pattern = pCamInfo->iPreset + kPatternBase;
    dbgmsg("\t[PSIA_PTZ_Pattern_Run]-2 pCamInfo->iPreset: %d\n", pattern);
    return serialOp(pCamInfo, PTZ_CMD_PATTERN_RUN, pattern);
}

// ---- Auto-pan ----

int PSIA_PTZ_Set_AutoPan_Left_Pos(const CAMERA_INFO *pCamInfo)
{
    if (!pCamInfo)
        return -1;
    // The table supplies the argument for both limit commands, so the number 0 passed here does
    // not reach the camera.
    return serialOp(pCamInfo, PTZ_CMD_AUTO_PAN_SET_LEFT_POS, 0);
}

int PSIA_PTZ_Set_AutoPan_Right_Pos(const CAMERA_INFO *pCamInfo)
{
    if (!pCamInfo)
        return -1;
    return serialOp(pCamInfo, PTZ_CMD_AUTO_PAN_SET_RIGHT_POS, 0);
}

// Here iPreset isn't a preset number but picks the command: 2 sends code 0x11 and any other value
// sends 0x10. The null check must come first because iPreset is read before autoPanRun makes its
// own check.
int PSIA_PTZ_AutoPan_Run(const CAMERA_INFO *pCamInfo, int m_speed)
{
    if (!pCamInfo)
        return -1;
    return autoPanRun(pCamInfo, pCamInfo->iPreset == 2 ? 0x11 : 0x10, m_speed);
}

int PSIA_PTZ_AutoPan_Run_T(const CAMERA_INFO *pCamInfo, int m_speed)
{
    // The camera record isn't read here, so the null check in autoPanRun is enough.
    return autoPanRun(pCamInfo, 0x97, m_speed);
}

// Fills pParam from a reply and returns 0 once the document is parsed, even when elements are
// missing. Without an AutoPan element its four numbers keep their old values, whereas the text
// fields outside it are overwritten in any case, with empty text when missing.
int psia_read_autopan(const char *reply, PTZ_AutoPan_Param *pParam)
{
    if (!reply || !pParam)
        return -1;
    IXML_Node *root = NULL;
    // A result of 0 or more is a handle that must be given back with free_DocPtr. The nodes below
    // root belong to that document, so all reading has to finish before it is freed.
    int idx = psia_reply_document(reply, &root);
    if (idx < 0)
        return -1;
    IXML_Node *pan = child(root, "AutoPan");
    if (pan) {
        char strTmp[16];
        getNodeStr(child(pan, "endlessMode"), strTmp, sizeof strTmp);
        printf("strTmp: %s\n", strTmp);
        // Only the exact word "on" enables the mode; a missing element reads as empty and gives 0.
        pParam->iEnable = strcmp(strTmp, "on") == 0 ? 1 : 0;
        pParam->iSpeed = readInt(pan, "speed");
        pParam->iDwellTimeL = readInt(pan, "dwellTimeL");
        pParam->iDwellTimeR = readInt(pan, "dwellTimeR");
    }
    // These four elements are children of the root beside AutoPan, not inside it, which is also
    // where PSIA_PTZ_Set_AutoPan_Param writes them.
    readText(root, "autoResume", pParam->cAutoResume);
    readText(root, "resumeTo", pParam->cResumeTo);
    readText(root, "powerUpFunc", pParam->cPowerUpFunc);
    readText(root, "autoFlip", pParam->cAutoFlip);
    free_DocPtr(idx);
    return 0;
}

int PSIA_PTZ_Get_AutoPan_Param(const CAMERA_INFO *pCamInfo, PTZ_AutoPan_Param *pPTZAutoPanParam)
{
    if (!pCamInfo || !pPTZAutoPanParam)
        return -1;
    return readRequest(pCamInfo, AUTOMODE_URL, PTZ_AUTOPAN,
                       [&](const char *reply) { return psia_read_autopan(reply, pPTZAutoPanParam); });
}

// Writes the same elements that psia_read_autopan reads, so a structure filled by the getter can
// be changed and sent back. Numbers are sent as they are stored, without a range check.
int PSIA_PTZ_Set_AutoPan_Param(const CAMERA_INFO *pCamInfo, const PTZ_AutoPan_Param *pPTZAutoPanParam)
{
    if (!pCamInfo || !pPTZAutoPanParam)
        return -1;
    const PTZ_AutoPan_Param &p = *pPTZAutoPanParam;
    return documentRequest(
        pCamInfo, "PUT", AUTOMODE_URL, PTZ_AUTOPAN, PSIA_HDR_DOCUMENT,
        [&](char *body) {
            snprintf(body, NW_REQUEST_SIZE, "%s\n<PTZAutoMode><AutoPan>", kXmlDecl);
            putXmlStringTag(body, "endlessMode", p.iEnable ? "on" : "off");
            putXmlIntTag(body, "speed", p.iSpeed);
            putXmlIntTag(body, "dwellTimeL", p.iDwellTimeL);
            putXmlIntTag(body, "dwellTimeR", p.iDwellTimeR);
            // AutoPan has to be closed before the text fields, which are its siblings in the
            // document.
            strcat(body, "</AutoPan>");
            putField(body, "autoResume", p.cAutoResume);
            putField(body, "resumeTo", p.cResumeTo);
            putField(body, "powerUpFunc", p.cPowerUpFunc);
            putField(body, "autoFlip", p.cAutoFlip);
            strcat(body, "</PTZAutoMode>\n");
        },
        AUTOMODE_URL);
}

// ---- Tours ----

int PSIA_PTZ_Tour_Run(const CAMERA_INFO *pCamInfo)
{
    // Tours are counted from 1 to 16 here, and the number is sent without an offset. No resource
    // path is passed for the reply, unlike in serialOp.
    if (!pCamInfo || !inRange(pCamInfo->iPreset, 1, kTourMax))
        return -1;
    return psia_serial_command(pCamInfo, PTZ_CMD_TOUR_RUN, 0, pCamInfo->iPreset, NULL, PSIA_LOG_NONE);
}

// Differs from PSIA_PTZ_Tour_Run only in the command, whose code is 0x96 instead of 0x71.
int PSIA_PTZ_Tour_Run_T(const CAMERA_INFO *pCamInfo)
{
    if (!pCamInfo || !inRange(pCamInfo->iPreset, 1, kTourMax))
        return -1;
    return psia_serial_command(pCamInfo, PTZ_CMD_TOUR_RUN_T, 0, pCamInfo->iPreset, NULL, PSIA_LOG_NONE);
}

// The camera's patrol is fetched, and the result is that of the send: the
// reply is received (so the camera is not cut off) but not looked at.
int PSIA_PTZ_Get_Tour(const CAMERA_INFO *pCamInfo)
{
    if (!pCamInfo || !inRange(pCamInfo->iPreset, 1, kTourMax))
        return -1;
    // The address may fill its field without a NUL, so the copy is one byte longer than the field.
    char ip[sizeof pCamInfo->ip + 1];
    nvc_field_text(ip, sizeof ip, pCamInfo->ip, sizeof pCamInfo->ip);
    int fd = nw_tcp_bind(ip, pCamInfo->HttpPort);
    // A descriptor of 0 is treated as a failed connect too.
    if (fd <= 0) {
        nw_close_socket(fd);
        return -1;
    }
    std::unique_ptr<PsiaBuffers> b = psia_buffers();
    char target[64];
    snprintf(target, sizeof target, "/PTZ/channels/0/patrols/%d", pCamInfo->iPreset);
    // Starting at -1 makes a request that could not be built return a failure through the common
    // close below.
    int sent = -1;
    if (psia_build_request(b->request, sizeof b->request, pCamInfo, "GET", target, PTZ_TOUR, PSIA_HDR_READ, NULL) >= 0)
        sent = nw_tcp_send(fd, b->request);
    if (sent == 0) {
        // The received length goes only to the debug output. A failed receive therefore doesn't
        // change the result, which is still that of the send.
        int n = nw_tcp_recv(fd, CMDMSGSIZE - 1, b->reply);
        dbgmsg("RecvSize= %d RecvBuf: %s\n", n, b->reply);
    }
    // Each path after a successful connect ends here, so the socket is closed once whether the
    // build, the send or the receive went wrong.
    nw_close_socket(fd);
    return sent;
}

// Builds the whole patrol from the steps in pTourInfo and sends it in one document. iTourID counts
// from 0 and the camera's patrols from 1, so index 0 is patrol 1, the one PSIA_PTZ_Tour_Run starts
// with iPreset 1. The index is not checked against the 16 tours.
int PSIA_PTZ_Set_Tour(const CAMERA_INFO *pCamInfo, const PTZ_Tour_Info *pTourInfo)
{
    if (!pCamInfo || !pTourInfo)
        return -1;
    // Wide, so no tour index overflows.
    long long patrol = (long long)pTourInfo->iTourID + 1;
    char target[64];
    snprintf(target, sizeof target, "/PTZ/channels/0/patrols/%lld", patrol);
    return documentRequest(
        pCamInfo, "PUT", target, PTZ_TOUR, PSIA_HDR_DOCUMENT,
        [&](char *body) {
            snprintf(body, NW_REQUEST_SIZE, "<PTZPatrol %s>\n<id>%lld</id>", kNsAttrs, patrol);
            char name[32];
            // The width of 2 is a minimum: patrol 1 is named "Tour01" and patrol 12 "Tour12".
            snprintf(name, sizeof name, "Tour%02lld", patrol);
            putXmlStringTag(body, "patrolName", name);
            putXmlStringTag(body, "resumeType", "relative");
            strcat(body, "<PatrolSequenceList>");
            for (const PTZ_Tour_Type &step : pTourInfo->tTourData) {
                // Type 1 uses the preset number as it is. Type 2 is a pattern, addressed as a
                // preset above 192 and capped at 4, so 3 becomes 195 and 7 becomes 196. A step of
                // any other type writes nothing, so the list can be shorter than the array or have
                // no entries.
                int preset;
                if (step.iType == 1)
                    preset = step.iPresetNum;
                else if (step.iType == 2)
                    preset = 192 + (step.iPresetNum > 4 ? 4 : step.iPresetNum);  // patterns 1..4
                else
                    continue;
                strcat(body, "<PatrolSequence>");
                putXmlIntTag(body, "presetID", preset);
                putXmlIntTag(body, "delay", step.iDwell);
                putXmlIntTag(body, "speed", step.iSpeed);
                strcat(body, "</PatrolSequence>");
            }
            strcat(body, "</PatrolSequenceList></PTZPatrol>\n");
        },
        target);
}

// ---- Auto-tracking ----

int psia_read_autotrack(const char *reply, PTZ_AutoTrack_Param *pParam)
{
    // As in psia_read_autopan, a parsed document gives 0 even if the expected element is missing;
    // then nothing in pParam changes.
    if (!reply || !pParam)
        return -1;
    IXML_Node *root = NULL;
    int idx = psia_reply_document(reply, &root);
    if (idx < 0)
        return -1;
    IXML_Node *t = child(root, "AutoTrack");
    if (t) {
        PTZ_AutoTrack_Param &p = *pParam;
        // Flags become 1 only for the exact word "true". A missing element clears the flag rather
        // than leaving the old value.
        p.iEnAutoTrackFlg = textIs(t, "start", "true");
        readText(t, "startDirection", p.cStartDirection);
        p.iEnPanTiltLimitsFlg = textIs(t, "limit", "true");
        // The range is only read: PSIA_PTZ_Set_AutoTrack does not send it. Without this element
        // the two limit texts keep their previous contents.
        IXML_Node *range = child(t, "LimitRange");
        if (range) {
            readText(range, "panLimit", p.cPanLimit);
            readText(range, "tiltLimit", p.cTiltLimit);
        }
        p.iPositionMaskFlg = textIs(t, "positionMask", "true");
        IXML_Node *mask = child(child(t, "MaskInfoList"), "MaskInfo");
        // Stops at the end of the reply's list or at the array's capacity, whichever comes first.
        // With fewer masks in the reply, the remaining entries keep what they held before.
        for (int i = 0; mask && i < PTZ_AUTOTRACK_MASKS; i++, mask = nextElement(mask)) {
            p.tMaskInfoList[i].iID = readInt(mask, "id");
            readText(mask, "status", p.tMaskInfoList[i].cStatus);
        }
        p.iScheduleFlg = textIs(t, "schedule", "true");
        // Index 1 stands for "off" and 2 for everything else, including a missing element. The
        // setter maps them back to "off" and "auto".
        p.iZoomCtlIndex = textIs(t, "zoomMode", "off") ? 1 : 2;
        p.iTrackDuration = readInt(t, "duration");
        // "keep" is 1, "zoomout" is 2 and any other or missing text is 3, which the setter writes
        // as "stop".
        p.iObjLostIndex = textIs(t, "lostMode", "keep") ? 1 : textIs(t, "lostMode", "zoomout") ? 2 : 3;
        p.iObjLostResume = readInt(t, "lostResume");
        p.iResume = readInt(t, "cmdResume");
        readText(t, "sensitivity", p.cSensitivity);
        p.iObjMaxWidth = readInt(t, "objMaxWidth");
        p.iObjMaxHeight = readInt(t, "objMaxHeight");
        p.iObjMinWidth = readInt(t, "objMinWidth");
        p.iObjMinHeight = readInt(t, "objMinHeight");
        p.iFrameFlg = textIs(t, "frame", "true");
    }
    // Everything has been copied into pParam by now; the nodes must not be used after this.
    free_DocPtr(idx);
    return 0;
}

int PSIA_PTZ_Get_AutoTrack(const CAMERA_INFO *pCamInfo, PTZ_AutoTrack_Param *pAutoTrackParam)
{
    if (!pCamInfo || !pAutoTrackParam)
        return -1;
    return readRequest(pCamInfo, AUTOTRACK_URL, PTZ_TRACK,
                       [&](const char *reply) { return psia_read_autotrack(reply, pAutoTrackParam); });
}

// Sends the settings that psia_read_autotrack reads, except the limit range. The whole document is
// sent each time, so a caller changing one setting has to fill in the others, for example with
// PSIA_PTZ_Get_AutoTrack first.
int PSIA_PTZ_Set_AutoTrack(const CAMERA_INFO *pCamInfo, const PTZ_AutoTrack_Param *pAutoTrackParam)
{
    if (!pCamInfo || !pAutoTrackParam)
        return -1;
    const PTZ_AutoTrack_Param &p = *pAutoTrackParam;
    return documentRequest(
        pCamInfo, "PUT", AUTOTRACK_URL, PTZ_TRACK, PSIA_HDR_DOCUMENT,
        [&](char *body) {
            snprintf(body, NW_REQUEST_SIZE, "%s\n<PTZObjTrack><AutoTrack>", kXmlDecl);
            putXmlStringTag(body, "start", boolText(p.iEnAutoTrackFlg));
            putField(body, "startDirection", p.cStartDirection);
            putXmlStringTag(body, "limit", boolText(p.iEnPanTiltLimitsFlg));
            putXmlStringTag(body, "positionMask", boolText(p.iPositionMaskFlg));
            strcat(body, "<MaskInfoList>");
            // Each entry of the array is written, whether or not the reader filled it, so the
            // caller must have set them all.
            for (const PTZ_AutoTrack_MaskInfoList &m : p.tMaskInfoList) {
                strcat(body, "<MaskInfo>");
                putXmlIntTag(body, "id", m.iID);
                putField(body, "status", m.cStatus);
                strcat(body, "</MaskInfo>");
            }
            strcat(body, "</MaskInfoList>");
            putXmlStringTag(body, "schedule", boolText(p.iScheduleFlg));
            putXmlStringTag(body, "zoomMode", p.iZoomCtlIndex == 1 ? "off" : "auto");
            putXmlIntTag(body, "duration", p.iTrackDuration);
            // Indexes other than 1 and 2 fall through to "stop", so an unset index of 0 is sent as
            // "stop" too.
            putXmlStringTag(body, "lostMode",
                            p.iObjLostIndex == 1   ? "keep"
                            : p.iObjLostIndex == 2 ? "zoomout"
                                                   : "stop");
            putXmlIntTag(body, "lostResume", p.iObjLostResume);
            putXmlIntTag(body, "cmdResume", p.iResume);
            putField(body, "sensitivity", p.cSensitivity);
            putXmlIntTag(body, "objMaxWidth", p.iObjMaxWidth);
            putXmlIntTag(body, "objMaxHeight", p.iObjMaxHeight);
            putXmlIntTag(body, "objMinWidth", p.iObjMinWidth);
            putXmlIntTag(body, "objMinHeight", p.iObjMinHeight);
            putXmlStringTag(body, "frame", boolText(p.iFrameFlg));
            strcat(body, "</AutoTrack></PTZObjTrack>\n");
        },
        AUTOTRACK_URL);
}

int PSIA_PTZ_AutoTrack_StartPoint_Set(const CAMERA_INFO *pCamInfo)
{
    return trackAction(pCamInfo, "PUT", kStartPointPath, kStartPointPath);
}

// Uses the same resource as setting the start point; only the method, DELETE instead of PUT, makes
// it a removal.
int PSIA_PTZ_AutoTrack_StartPoint_Clear(const CAMERA_INFO *pCamInfo)
{
    return trackAction(pCamInfo, "DELETE", kStartPointPath, kStartPointPath);
}

int PSIA_PTZ_AutoTrack_StartPoint_Run(const CAMERA_INFO *pCamInfo)
{
    // The camera confirms the go-to with the start point's own path.
    return trackAction(pCamInfo, "PUT", AUTOTRACK_URL "/startPoint/goto", kStartPointPath);
}

// No position is sent with any of the limit requests: the path alone says which limit is meant.
int PSIA_PTZ_Set_AutoTrack_Limit_Up(const CAMERA_INFO *pCamInfo)
{
    return trackLimit(pCamInfo, "setTiltUpperLimit");
}

int PSIA_PTZ_Set_AutoTrack_Limit_Down(const CAMERA_INFO *pCamInfo)
{
    return trackLimit(pCamInfo, "setTiltLowerLimit");
}

int PSIA_PTZ_Set_AutoTrack_Limit_Left(const CAMERA_INFO *pCamInfo)
{
    return trackLimit(pCamInfo, "setPanLeftLimit");
}

int PSIA_PTZ_Set_AutoTrack_Limit_Right(const CAMERA_INFO *pCamInfo)
{
    return trackLimit(pCamInfo, "setPanRightLimit");
}

// Clearing is another PUT below the limits path, not a DELETE as for the start point, and it names
// no single limit.
int PSIA_PTZ_Set_AutoTrack_Limit_Clear(const CAMERA_INFO *pCamInfo)
{
    return trackLimit(pCamInfo, "clear");
}

int PSIA_PTZ_AutoTrack_On(const CAMERA_INFO *pCamInfo)
{
    return trackMode(pCamInfo, true);
}

int PSIA_PTZ_AutoTrack_Off(const CAMERA_INFO *pCamInfo)
{
    return trackMode(pCamInfo, false);
}

// Sends one point for the tracker to select. The coordinates go out unscaled and without a range
// check, so they must already be in the units the camera expects.
int PSIA_PTZ_AutoTrack_ObjSelect(const CAMERA_INFO *pCamInfo, const PTZ_AutoTrack_Select *pSelect)
{
    if (!pCamInfo || !pSelect)
        return -1;
    return documentRequest(
        pCamInfo, "PUT", kTriggerPath, PTZ_LiveSimple, PSIA_HDR_COMMAND,
        [&](char *body) {
            // strcpy begins the text afresh, which the appending calls after it depend on.
            strcpy(body, "<PTZSelectObj><RegionCoordinates>");
            putXmlIntTag(body, "positionX", pSelect->iPositionX);
            putXmlIntTag(body, "positionY", pSelect->iPositionY);
            strcat(body, "</RegionCoordinates></PTZSelectObj>");
        },
        kTriggerPath);
}
