// The RTSP bridge's hand-over socket, settings and input set-up.
#include "lumbra_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "comp_lumbra.h"
#include "common.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "mod_so_feedpull.h"
#include "module.h"

// Turns a TCP connection handed over on the bridge's socket into a video input with an RTSP client
// session on it. liblumbra_init loads the user name and password into two static buffers, then
// starts listening. For a hand-over, lumbra_takeHandover fills a stack record with defaults and
// those settings, lets lumbra_parseText overwrite what the text names, and gives it to
// mod_so_FDPL_Cfg_OnSetLumbra, which fills the input, starts the client and reports the stream.
// Ownership of the connection travels in rec.socket, which is NULL once the socket is closed or
// passed on.
uv_socket lumbra_live_server = NULL;

namespace {

char g_username[LUMBRA_SETTING_LEN];
char g_password[LUMBRA_SETTING_LEN];

const FEEDPULL_HANDOVER kLumbraHandover = {"lumbra", lumbra_takeHandover};

// Called back from feedpull_handover_parse; a later channel overwrites an earlier one in the
// record.
void takeChannel(void *ctx, const FEEDPULL_HANDOVER_CHANNEL *ch)
{
    LIBLUMBRA_INFO_STRU *rec = static_cast<LIBLUMBRA_INFO_STRU *>(ctx);
    rec->dwEID = ch->eid;
    rec->enable = ch->enabled;
}

// One "key=value" line of the settings; 0, or -1 when refused.
int settingLine(char *line, int lineNo)
{
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
    if (n == 0 || line[0] == '#')
        return 0;
    // Only the first '=' splits and no spaces are trimmed: "password=a=b" gives the value "a=b",
    // while "username =x" has the key "username " and is refused as unknown.
    char *eq = strchr(line, '=');
    if (!eq) {
        errmsg("bridge settings line %d is not key=value, ignored\n", lineNo);
        return -1;
    }
    *eq = '\0';
    const char *value = eq + 1;
    char *slot = NULL;
    if (strcmp(line, "username") == 0)
        slot = g_username;
    else if (strcmp(line, "password") == 0)
        slot = g_password;
    if (!slot) {
        errmsg("bridge settings line %d: unknown key %s, ignored\n", lineNo, line);
        return -1;
    }
    if (strlen(value) >= LUMBRA_SETTING_LEN) {
        // A cut value would be a wrong credential: the setting stays empty.
        errmsg("bridge setting %s longer than %d characters, ignored\n", line, LUMBRA_SETTING_LEN - 1);
        return -1;
    }
    snprintf(slot, LUMBRA_SETTING_LEN, "%s", value);
    return 0;
}

}  // namespace

int lumbra_loadSettings(const char *path)
{
    // Cleared before the file is opened, so a missing file or an absent key leaves an empty
    // setting, not the one from an earlier load.
    memset(g_username, 0, sizeof g_username);
    memset(g_password, 0, sizeof g_password);
    const char *file = zur_path(path);
    FILE *f = fopen(file, "r");
    if (!f) {
        if (errno != ENOENT)
            errmsg("cannot read the bridge settings %s: %s\n", file, strerror(errno));
        else
            infomsg("no bridge settings %s: bridged sessions present no credentials\n", file);
        return 0;
    }
    char line[256];
    int lineNo = 0, result = 0;
    while (fgets(line, sizeof line, f)) {
        lineNo++;
        // A refused line does not stop the reading; the lines after it still count, but the result
        // stays -1.
        if (settingLine(line, lineNo) != 0)
            result = -1;
    }
    memset(line, 0, sizeof line);
    fclose(f);
    return result;
}

const char *lumbra_settingUsername(void)
{
    return g_username;
}

int liblumbra_init(void)
{
    // The settings must be in place before the first hand-over copies them. The result is not
    // checked, so a refused line does not keep the bridge from listening.
    lumbra_loadSettings(RTSP_BRIDGE_SETTINGS_FILE);
    return feedpull_handover_listen(&lumbra_live_server, RTSP_BRIDGE_PIPE, &kLumbraHandover);
}

void liblumbra_exit(void)
{
    feedpull_handover_close(&lumbra_live_server);
}

void lumbra_parseText(const char *text, int len, LIBLUMBRA_INFO_STRU *rec)
{
    FEEDPULL_HANDOVER_TEXT t;
    memset(&t, 0, sizeof t);
    t.channel = takeChannel;
    t.ctx = rec;
    if (feedpull_handover_parse(text, len, &t) == 0)
        memcpy(rec->networkID, t.networkID, sizeof rec->networkID);
}

void lumbra_takeHandover(uv_socket tcp, const char *text, int len)
{
    LIBLUMBRA_INFO_STRU rec;
    memset(&rec, 0, sizeof rec);
    rec.socket = tcp;
    feedpull_handover_peer(tcp, rec.ip, rec.bAddress);
    // Set after the memset and before the parse, so that the text can replace it.
    rec.dwEID = 0xFFFFFFFFu;
    snprintf(rec.username, sizeof rec.username, "%s", g_username);
    snprintf(rec.password, sizeof rec.password, "%s", g_password);
    snprintf(rec.url, sizeof rec.url, "%s", RTSP_URL);
    lumbra_parseText(text, len, &rec);
    printf("lumbra url:%s\n", rec.url);
    printf("lumbra username:%s\n", rec.username);
    printf("connect from %s\n", rec.ip);
    mod_so_FDPL_Cfg_OnSetLumbra(&rec);
    memset(rec.password, 0, sizeof rec.password);
}

int mod_so_FDPL_Cfg_OnSetLumbra(LIBLUMBRA_INFO_STRU *rec)
{
    DEVICE_SETTING_T *input = feedpull_so_takeVideoInput(rec->dwEID);
    if (!input) {
        // The record owns the connection, so without an input to take it over it has to be closed
        // here.
        if (rec->socket)
            closeSocket(rec->socket);
        rec->socket = NULL;
        return -1;
    }
    // A refreshed input keeps nothing of its former contents; every field not set below is zero.
    memset(input, 0, sizeof *input);
    input->type = INPUT_DEVICE_TYPE_MORVATINE;
    input->dwEID = rec->dwEID;
    input->enabled = rec->enable;
    feedpull_copyField(input->username, sizeof input->username, rec->username, sizeof rec->username);
    feedpull_copyField(input->password, sizeof input->password, rec->password, sizeof rec->password);
    snprintf(input->brand, sizeof input->brand, "%s", LUMBRA_BRAND);
    snprintf(input->model, sizeof input->model, "%s", LUMBRA_MODEL);
    input->ipAddrType = ADDR_TYPE_IPV4;
    feedpull_copyField(input->ipAddress, sizeof input->ipAddress, rec->ip, sizeof rec->ip);
    STREAM_SETTING_T *st = &input->Stream[0];
    st->enabled = rec->enable;
    feedpull_copyField(st->url, sizeof st->url, rec->url, sizeof rec->url);
    snprintf(st->connectType, sizeof st->connectType, "%s", LUMBRA_CONNECT_TYPE);

    lumbra_createClient(input, 0, rec->socket);
    // The client has the socket now; the record must not lead to a second close.
    rec->socket = NULL;

    RTSP_STREAM_STATUS status;
    memset(&status, 0, sizeof status);
    status.enable = 1;
    status.eid = (int32_t)rec->dwEID;
    status.stream = 0;
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_SET_STREAM_STATUS, (int)sizeof status,
                             reinterpret_cast<char *>(&status));
    return 0;
}
