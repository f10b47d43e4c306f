// The per-second status report: the console table of every enabled input,
// and for each camera input its JSON status line and its connection status
// on the bus.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "json_escape.h"
#include "mod_common.h"
#include "mod_so_feedpull.h"

using namespace avl_ref;

namespace {

// Prints one console row for each enabled input whenever the wall-clock second has changed, and
// sends two bus messages for each enabled camera. A tick enters at
// feedpull_so_expandBackgroundTask, which walks the live table and then the playback table. For
// each stream a zeroed CONNECT_INFO is filled through the status function of its client kind,
// turned into a Column of texts and numbers, and printed. Input records are only read here; the
// state kept between ticks is the pair of globals below.
int g_reportStarted = 0;
time_t g_reportSecond = 0;

// The two formats differ only in the first column, an EID number or a ready-made key text. Their
// widths must stay equal to those of the heading in feedpull_so_priConnectStatus, or the columns
// no longer line up.
#define ROW_FORMAT "%-12u%-14s%-18s%-14d%-14d%-14s%-18s%-14d%-14d%s\n"
#define PB_ROW_FORMAT "%-12s%-14s%-18s%-14d%-14d%-14s%-18s%-14d%-14d%s\n"
#define TYPE_TEXT_LEN 32
#define STATUS_TEXT_LEN 24

// One stream's columns.
struct Column {
    char type[TYPE_TEXT_LEN];
    char status[STATUS_TEXT_LEN];
    int fps;
    int kbps;
    int state;  // CONNECT_STATUS_* of the snapshot
};

void setColumn(Column *c, const char *type, const CONNECT_INFO *info)
{
    snprintf(c->type, sizeof c->type, "%s", type);
    feedpull_statusText(info->status, c->status, sizeof c->status);
    c->fps = info->framerate;
    c->kbps = info->bitrate;
    c->state = info->status;
}

void emptyColumn(Column *c, const char *text)
{
    snprintf(c->type, sizeof c->type, "%s", text);
    snprintf(c->status, sizeof c->status, "%s", text);
    c->fps = 0;
    c->kbps = 0;
    c->state = CONNECT_STATUS_STOP;
}

void cameraRow(DEVICE_SETTING_T *input)
{
    Column col[DEVICE_STREAM_NUM];
    int n = feedpull_streamCount();
    // Overwritten by each allowed stream in turn, so the highest-numbered one decides isConnect
    // below; with no stream allowed it stays STOP.
    int lastState = CONNECT_STATUS_STOP;
    for (int i = 0; i < DEVICE_STREAM_NUM; i++) {
        // Both columns are filled even when the device allows fewer streams, because the row and
        // the JSON line always take two.
        if (i >= n) {
            emptyColumn(&col[i], "");
            continue;
        }
        STREAM_SETTING_T *st = &input->Stream[i];
        const int kolva = strcmp(st->connectType, FEEDPULL_CONNECT_TYPE_KOLVA) == 0;
        FEEDPULL_CLIENT_OPS *ops = kolva ? &gFeedpullHttpOps : &gFeedpullRtspOps;
        CONNECT_INFO info;
        memset(&info, 0, sizeof info);
        if (ops->getStatus)
            ops->getStatus(input, i, &info);
        // Holds 31 characters, so a connect type of up to 25 keeps its closing bracket in
        // "RTSP(...)"; a longer one is cut.
        char type[TYPE_TEXT_LEN];
        if (kolva)
            snprintf(type, sizeof type, "%s", st->connectType);
        else
            snprintf(type, sizeof type, "RTSP(%s)", st->connectType);
        setColumn(&col[i], type, &info);
        lastState = info.status;
    }
    printf(ROW_FORMAT, input->dwEID, col[0].type, col[0].status, col[0].fps, col[0].kbps, col[1].type,
           col[1].status, col[1].fps, col[1].kbps, input->ipAddress);

    char json[FDPL_JSON_STATUS_MAX + 1];
    int len = feedpull_jsonConnectionStatus(json, sizeof json, input->dwEID, col[0].type, col[0].status, col[0].fps,
                                            col[0].kbps, col[1].type, col[1].status, col[1].fps, col[1].kbps,
                                            input->ipAddress);
    // The length sent is that of the text alone, without its terminating NUL.
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_JSON_CONNECTION_STATUS, len, json);

    CONNECTION_STATUS cs;
    // The structure goes out as raw bytes, so it is cleared first; an address that does not parse
    // is then sent as zeros.
    memset(&cs, 0, sizeof cs);
    cs.isConnect = lastState == CONNECT_STATUS_START ? 1 : 0;
    if (input->ipAddrType == ADDR_TYPE_IPV4) {
        inet_pton(AF_INET, input->ipAddress, cs.ipv4Address);
    } else if (input->ipAddrType == ADDR_TYPE_IPV6) {
        // inet_pton writes 16 bytes for an IPv6 address, so it gets a buffer of its own, and only
        // as many leading bytes as ipv4Address holds are passed on.
        unsigned char a6[16];
        if (inet_pton(AF_INET6, input->ipAddress, a6) == 1)
            memcpy(cs.ipv4Address, a6, sizeof cs.ipv4Address);
    }
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_UPDATE_CONNECT_STATUS, (int)sizeof cs,
                             reinterpret_cast<char *>(&cs));
}

void bridgeRow(DEVICE_SETTING_T *input)
{
    CONNECT_INFO info;
    memset(&info, 0, sizeof info);
    // Only stream 0 of a bridge is queried; the row shows "none" for the second stream.
    if (gFeedpullLumbraOps.getStatus)
        gFeedpullLumbraOps.getStatus(input, 0, &info);
    Column main;
    setColumn(&main, input->Stream[0].connectType, &info);
    printf(ROW_FORMAT, input->dwEID, main.type, main.status, main.fps, main.kbps, "none", "none", 0, 0,
           input->ipAddress);
}

// The two columns of a mobile-recorder channel.
void travikColumns(DEVICE_SETTING_T *input, Column col[DEVICE_STREAM_NUM])
{
    // Used for live and playback channels alike. The status function gets the stream's client_info
    // as its session record, together with the input's channel.
    int n = feedpull_streamCount();
    for (int i = 0; i < DEVICE_STREAM_NUM; i++) {
        CONNECT_INFO info;
        memset(&info, 0, sizeof info);
        if (i < n && gFeedpullTravikStatus)
            gFeedpullTravikStatus(input->Stream[i].client_info, input->channel, i, &info);
        if (i < n)
            setColumn(&col[i], "TRAVIK", &info);
        else
            emptyColumn(&col[i], "");
    }
}

void printDeviceStatus(AVL_NODE *node)
{
    DEVICE_SETTING_T *input = static_cast<DEVICE_SETTING_T *>(node->data);
    // A disabled input is left out entirely, so a disabled camera sends no status on the bus
    // either.
    if (!input || !input->enabled)
        return;
    switch (input->type) {
    case INPUT_DEVICE_TYPE_IPCAM:
        cameraRow(input);
        break;
    case INPUT_DEVICE_TYPE_MORVATINE:
        bridgeRow(input);
        break;
    case INPUT_DEVICE_TYPE_TRAVIK: {
        Column col[DEVICE_STREAM_NUM];
        travikColumns(input, col);
        printf(ROW_FORMAT, input->dwEID, col[0].type, col[0].status, col[0].fps, col[0].kbps, col[1].type,
               col[1].status, col[1].fps, col[1].kbps, input->ipAddress);
        break;
    }
    default:
        break;
    }
}

void printTravikpbDeviceStatus(AVL_NODE *node)
{
    DEVICE_SETTING_T *input = static_cast<DEVICE_SETTING_T *>(node->data);
    if (!input || !input->enabled)
        return;
    Column col[DEVICE_STREAM_NUM];
    travikColumns(input, col);
    char key[24];
    // The key holds the session ID above the low eight bits and the channel in them: 4611 is 18 *
    // 256 + 3 and prints as "18:03".
    snprintf(key, sizeof key, "%u:%02u", node->key >> 8, node->key & 0xFF);
    printf(PB_ROW_FORMAT, key, col[0].type, col[0].status, col[0].fps, col[0].kbps, col[1].type, col[1].status,
           col[1].fps, col[1].kbps, input->ipAddress);
}

}  // namespace

const char *feedpull_statusText(int status, char *buf, int size)
{
    switch (status) {
    case CONNECT_STATUS_STOP:
        snprintf(buf, (size_t)size, "stop");
        break;
    case CONNECT_STATUS_START:
        snprintf(buf, (size_t)size, "start");
        break;
    case CONNECT_STATUS_NEED_AUTH:
        snprintf(buf, (size_t)size, "need_auth");
        break;
    case CONNECT_STATUS_CONNECTING:
        snprintf(buf, (size_t)size, "connecting");
        break;
    case CONNECT_STATUS_ERROR:
        snprintf(buf, (size_t)size, "*error");
        break;
    default:
        // The longest result, "unknown(-2147483648)", has 20 characters and fits STATUS_TEXT_LEN.
        snprintf(buf, (size_t)size, "unknown(%d)", status);
        break;
    }
    return buf;
}

int feedpull_jsonConnectionStatus(char *out, int size, uint32_t eid, const char *mainType, const char *mainStatus,
                                  int mainFps, int mainKbps, const char *subType, const char *subStatus, int subFps,
                                  int subKbps, const char *ip)
{
    if (!out || size <= 0)
        return 0;
    // One byte is kept for the terminator: a buffer of 100 allows 99 characters, while a large one
    // is held to FDPL_JSON_STATUS_MAX.
    int limit = size - 1 < FDPL_JSON_STATUS_MAX ? size - 1 : FDPL_JSON_STATUS_MAX;
    // Texts are cut, never the text as a whole, so the result stays valid
    // JSON: try with every text whole, then cap them until the line fits.
    for (int cap = 4 * FDPL_JSON_STATUS_MAX;; cap = cap > 64 ? 64 : cap - 1) {
        // All five texts share one cap, so short ones stay whole while the longest are shortened.
        // The cap drops from its start value to 64, then by one each round down to 0, where the
        // loop ends.
        char s[5][4 * FDPL_JSON_STATUS_MAX + 1];
        const char *in[5] = {mainType, mainStatus, subType, subStatus, ip};
        for (int i = 0; i < 5; i++)
            jsonEscape(s[i], sizeof s[i], in[i] ? in[i] : "", cap);
        char line[8 * FDPL_JSON_STATUS_MAX];
        int n = snprintf(line, sizeof line,
                         "{\"eid\":%u,\"main_type\":\"%s\",\"main_status\":\"%s\",\"main_fps\":%d,\"main_kbps\":%d,"
                         "\"sub_type\":\"%s\",\"sub_status\":\"%s\",\"sub_fps\":%d,\"sub_kbps\":%d,\"ip\":\"%s\"}",
                         eid, s[0], s[1], mainFps, mainKbps, s[2], s[3], subFps, subKbps, s[4]);
        // snprintf returns the length the complete line would need, so even a line cut by the
        // buffer is seen as too long and tried again with a smaller cap.
        if ((n >= 0 && n <= limit) || cap <= 0) {
            if (n < 0)
                n = 0;
            if (n > limit)
                n = limit;  // cannot happen: the numbers alone are far below the limit
            memcpy(out, line, (size_t)n);
            out[n] = '\0';
            return n;
        }
    }
}

void feedpull_so_priConnectStatus(void)
{
    printf("%-12s%-14s%-18s%-14s%-14s%-14s%-18s%-14s%-14s%s\n", "EID", "Main Type", "Main Status", "Main Fps",
           "Main Kbps", "Sub Type", "Sub Status", "Sub Fps", "Sub Kbps", "IP");
    avl_iterator(videoInputRoot, printDeviceStatus);
    avl_iterator(travikplaybackRoot, printTravikpbDeviceStatus);
}

int feedpull_so_expandBackgroundTask(void)
{
    time_t now = zur_time();
    // The first tick only notes the current second; the first report comes when that second has
    // passed.
    if (!g_reportStarted) {
        g_reportStarted = 1;
        g_reportSecond = now;
        return 0;
    }
    // Testing for a difference rather than for a later time keeps reports coming after the clock
    // is set back. Missed seconds are not made up: a step from 1000 to 1005 gives one report.
    if (now != g_reportSecond) {
        g_reportSecond = now;
        feedpull_so_priConnectStatus();
    }
    return 0;
}

void feedpull_so_resetStatusReport(void)
{
    // Clearing this flag makes the next background tick count as the first one again.
    g_reportStarted = 0;
    g_reportSecond = 0;
}
