// The video-input table and the application of MODULE_MAIN's camera and
// stream settings.
#include "mod_so_feedpull.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cred_mask.h"
#include "device_info.h"
#include "feedpull_msg.h"
#include "mod_common.h"

using namespace avl_ref;

// Keeps the table of video inputs by EID and fills its records from two kinds of message, one
// describing a camera and one describing a single stream of it. A camera message clears and
// refills the whole record, streams included, so stream messages have to follow it, and one for an
// EID not in the table is refused. The handlers here store settings and stop clients;
// connectDevice starts them on a later routine tick from the same records. Since a record holds
// its client records, clients are stopped before it is cleared or freed.
AVL_NODE *videoInputRoot = NULL;
AVL_NODE *travikplaybackRoot = NULL;

namespace {

int isKolva(const STREAM_SETTING_T *st)
{
    return strcmp(st->connectType, FEEDPULL_CONNECT_TYPE_KOLVA) == 0;
}

// Stops one stream of an input by its kind when it has a client record.
void stopStream(DEVICE_SETTING_T *input, int stream)
{
    if (input->type == INPUT_DEVICE_TYPE_IPCAM) {
        STREAM_SETTING_T *st = &input->Stream[stream];
        if (!st->client_info)
            return;
        FEEDPULL_CLIENT_OPS *ops = isKolva(st) ? &gFeedpullHttpOps : &gFeedpullRtspOps;
        if (ops->stopClient)
            ops->stopClient(input, stream);
    } else if (input->type == INPUT_DEVICE_TYPE_MORVATINE) {
        // The bridge has a single set of operations, so neither connectType nor client_info is
        // looked at here.
        if (gFeedpullLumbraOps.stopClient)
            gFeedpullLumbraOps.stopClient(input, stream);
    }
}

// Models of the maker's cameras whose ONVIF audio back channel sits at a fixed path.
const char *const kBackchannelModels[] = {"QJB932", "QMO932", "QMO932M", "QIR932M"};
#define BACKCHANNEL_BRAND "Brevantis"
#define BACKCHANNEL_PATH "/audioback/ch_00/type_g711u"

}  // namespace

DEVICE_SETTING_T *feedpull_findInput(uint32_t eid)
{
    AVL_NODE *n = avl_find(eid, videoInputRoot);
    return n ? static_cast<DEVICE_SETTING_T *>(n->data) : NULL;
}

int feedpull_streamCount(void)
{
    // Clamped at both ends so that indexes below the result fit Stream[]: a device count of -1
    // gives 0, and one above DEVICE_STREAM_NUM gives DEVICE_STREAM_NUM.
    int n = gDeviceInfo.num_stream;
    if (n < 0)
        return 0;
    return n < DEVICE_STREAM_NUM ? n : DEVICE_STREAM_NUM;
}

int comp_stopAllClients(DEVICE_SETTING_T *input)
{
    if (!input)
        return 0;
    int n = feedpull_streamCount();
    for (int i = 0; i < n; i++)
        stopStream(input, i);
    return 0;
}

int comp_stopClient(DEVICE_SETTING_T *input, int stream)
{
    // A stream number out of range is ignored and still gives 0, so callers cannot tell it from a
    // stop.
    if (input && stream >= 0 && stream < feedpull_streamCount())
        stopStream(input, stream);
    return 0;
}

int feedpull_so_takeInput(AVL_NODE **root, uint32_t key, DEVICE_SETTING_T **out)
{
    *out = NULL;
    AVL_NODE *node = avl_find(key, *root);
    if (!node) {
        *root = avl_insert(key, *root);
        // Inserting can change which node is the root, so the returned root is stored first and
        // the node is then looked up from it.
        node = avl_find(key, *root);
    }
    if (!node)
        return -1;
    DEVICE_SETTING_T *input = static_cast<DEVICE_SETTING_T *>(node->data);
    // A node can be without a record when an earlier calloc failed after the insert; the next call
    // for that key finds it and tries again.
    if (!input) {
        input = static_cast<DEVICE_SETTING_T *>(calloc(1, sizeof(DEVICE_SETTING_T)));
        if (!input)
            return -2;
        node->data = input;
    } else {
        // Clearing the record drops its client records: stop every client
        // first, whether or not the input was enabled, so no session keeps
        // running unseen and no client record is lost.
        comp_stopAllClients(input);
    }
    *out = input;
    // An existing record comes back with its old contents, so the caller has to clear it before
    // filling it.
    return 0;
}

DEVICE_SETTING_T *feedpull_so_takeVideoInput(uint32_t eid)
{
    DEVICE_SETTING_T *input = NULL;
    int r = feedpull_so_takeInput(&videoInputRoot, eid, &input);
    if (r == -1)
        printf("mod_so_FDPL_Cfg_SetVIConfig can't ddd pvideoInSetting, it is NULL!!! dwEID=%d\n", (int)eid);
    else if (r == -2)
        printf("mod_so_FDPL_Cfg_SetVIConfig can't malloc pvideoInSetting, it is NULL!!! dwEID=%d\n", (int)eid);
    return input;
}

int hextoi(char c)
{
    // 'F' and 'f' both give 15. A character that is no hex digit returns its own code, so callers
    // get no error value to test for.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return (unsigned char)c;
}

void urldecode(char *text)
{
    // Decoding in place works because each step writes one character and reads one or three, so
    // out never passes in. "%2F" becomes 2 << 4 | 15 = 47, a '/'.
    char *out = text;
    const char *in = text;
    while (*in) {
        // A '%' without two characters behind it is copied as it stands.
        if (in[0] == '%' && in[1] && in[2]) {
            *out++ = (char)(((hextoi(in[1]) << 4) | hextoi(in[2])) & 0xFF);
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

int feedpull_deriveBackchannelUrl(DEVICE_SETTING_T *input, const char *url)
{
    if (strcmp(input->brand, BACKCHANNEL_BRAND) != 0)
        return 0;
    int known = 0;
    for (const char *m : kBackchannelModels)
        if (strcmp(input->model, m) == 0)
            known = 1;
    if (!known)
        return 0;
    char bc[DEVICE_BACKCHANNEL_URL_LEN];
    feedpull_copyField(bc, sizeof bc, url, strlen(url));
    const char *host = strstr(bc, "//");
    host = host ? host + 2 : bc;
    char *path = strchr(const_cast<char *>(host), '/');
    if (path) {
        size_t keep = (size_t)(path - bc);
        // The >= leaves room for the terminator: the fixed path has 27 characters, but 28 bytes
        // are copied.
        if (keep + strlen(BACKCHANNEL_PATH) >= sizeof bc) {
            // A cut URL would name another resource: keep the earlier setting.
            printf("Backchannel url too long, not set\n");
            return 0;
        }
        memcpy(path, BACKCHANNEL_PATH, strlen(BACKCHANNEL_PATH) + 1);
    }
    // The whole array is copied, so bc must not be made larger than backchannel_url.
    memcpy(input->backchannel_url, bc, sizeof bc);
    char shown[DEVICE_BACKCHANNEL_URL_LEN + 16];
    zur_mask_url(input->backchannel_url, shown, sizeof shown);
    printf("Backchannel url:%s\n", shown);
    return 1;
}

int mod_so_FDPL_Cfg_SendGetCfgAllMsg(void)
{
    // Cameras are requested before streams, because a stream message is refused until its camera
    // has a record.
    common_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_GET_VIDEO_INPUT_CONFIG, 0, NULL);
    common_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_GET_VIDEO_INPUT_STREAM_CONFIG, 0, NULL);
    return 0;
}

int mod_so_FDPL_Cfg_OnSetVIConfig(const void *pbData, int iLen)
{
    if (!pbData || iLen != (int)sizeof(stSET_VIDEO_INPUT)) {
        printf("mod_so_FDPL_Cfg_OnSetVIConfig iLen!=SetVideoInput_t || pbData==NULL failed!!!,%d\n", iLen);
        return -1;
    }
    // The local copy is aligned whatever pbData's alignment is, and it can be wiped at the end.
    stSET_VIDEO_INPUT cfg;
    memcpy(&cfg, pbData, sizeof cfg);
    // Checked before the table is touched, so a refused message leaves an existing input and its
    // running clients as they were.
    if (cfg.bIPVer != ADDR_TYPE_IPV4 && cfg.bIPVer != ADDR_TYPE_IPV6) {
        printf("mod_so_FDPL_Cfg_OnSetVIConfig bIPVer invalid %d\n", cfg.bIPVer);
        return -1;
    }
    char addr[INET6_ADDRSTRLEN];
    if (!inet_ntop(cfg.bIPVer == ADDR_TYPE_IPV6 ? AF_INET6 : AF_INET, cfg.bAddress, addr, sizeof addr))
        addr[0] = '\0';

    DEVICE_SETTING_T *input = feedpull_so_takeVideoInput(cfg.dwEID);
    if (!input)
        return -1;

    // This also zeroes each stream's enabled flag, retry count and last attempt. Nothing starts
    // until a stream message arrives, and the first try then has no retry period to wait out.
    memset(input, 0, sizeof *input);
    input->type = INPUT_DEVICE_TYPE_IPCAM;
    input->dwEID = cfg.dwEID;
    input->enabled = cfg.bEnabled;
    feedpull_copyField(input->username, sizeof input->username, cfg.cUsername, sizeof cfg.cUsername);
    feedpull_copyField(input->password, sizeof input->password, cfg.cPassword, sizeof cfg.cPassword);
    feedpull_copyField(input->brand, sizeof input->brand, cfg.cBrand, sizeof cfg.cBrand);
    feedpull_copyField(input->model, sizeof input->model, cfg.cModel, sizeof cfg.cModel);
    input->httpPort = cfg.wHttpPort;
    input->ipAddrType = (IP_ADDR_TYPE)cfg.bIPVer;
    feedpull_copyField(input->ipAddress, sizeof input->ipAddress, addr, sizeof addr);
    input->bConnectCH = cfg.bConnectCH;
    input->backchannel_url[0] = '\0';
    memset(&cfg, 0, sizeof cfg);  // the password leaves no copy behind
    dbgmsg("video input %u: enabled %d, connect %d, address %s\n", input->dwEID, input->enabled,
           input->bConnectCH, input->ipAddress);
    return 0;
}

int mod_so_FDPL_Cfg_OnSetVIStreamConfig(const void *pbData, int iLen)
{
    if (!pbData || iLen != (int)sizeof(stSET_VIDEO_INPUT_STREAM)) {
        printf("mod_so_FDPL_Cfg_OnSetVIStreamConfig iLen!=SetVideoInputStream_t || pbData==NULL failed!!!,%d\n",
               iLen);
        return -1;
    }
    stSET_VIDEO_INPUT_STREAM cfg;
    memcpy(&cfg, pbData, sizeof cfg);
    // One byte longer than the message field, so a URL that fills cURL completely still has room
    // for its terminator.
    char url[sizeof cfg.cURL + 1];
    feedpull_copyField(url, sizeof url, cfg.cURL, sizeof cfg.cURL);
    // Decoded before masking and before the "/disable" test, so both see the plain characters: a
    // URL ending in "%2Fdisable" also counts as disabled.
    urldecode(url);
    char type[sizeof cfg.cConnectType];
    feedpull_copyField(type, sizeof type, cfg.cConnectType, sizeof cfg.cConnectType);

    char shown[sizeof url + 16];
    zur_mask_url(url, shown, sizeof shown);
    printf("mod_so_FDPL_Cfg_OnSetVIStreamConfig...\n");
    printf("wInNo=%d.\n", cfg.wInNo);
    printf("wStreamNo=%d.\n", cfg.wStreamNo);
    printf("bEnabled=%d.\n", cfg.bEnabled);
    printf("cConnectType=%s.\n", type);
    printf("cURL=%s.\n", shown);
    printf("dwEID=%d.\n", (int)cfg.dwEID);

    int enabled = cfg.bEnabled;
    const char *last = strrchr(url, '/');
    if (last && strcmp(last, "/disable") == 0)
        enabled = 0;

    // Stream numbers start at 0: with two streams allowed, 1 is accepted and 2 is refused before
    // any client is stopped.
    if (cfg.wStreamNo >= feedpull_streamCount()) {
        printf("mod_so_FDPL_Cfg_SetVIStreamConfig pVISCfg->wStreamNo out of range failed!!! %d\n", cfg.wStreamNo);
        return -1;
    }
    DEVICE_SETTING_T *input = feedpull_findInput(cfg.dwEID);
    if (!input) {
        printf("mod_so_FDPL_Cfg_SetVIStreamConfig can't find pvideoInSetting, it is NULL!!! dwEID=%d\n",
               (int)cfg.dwEID);
        return -1;
    }
    // The client is stopped by the kind of its current connect type, before
    // the new one is stored, also for a disabled input: a client record must
    // never meet the operations of another kind.
    comp_stopClient(input, cfg.wStreamNo);

    STREAM_SETTING_T *st = &input->Stream[cfg.wStreamNo];
    st->enabled = enabled;
    feedpull_copyField(st->connectType, sizeof st->connectType, type, sizeof type);
    feedpull_copyField(st->url, sizeof st->url, url, sizeof url);

    printf("Brand:%s, Model:%s\n", input->brand, input->model);
    // This runs for whichever stream the message names, so on a matching camera the stream
    // configured last decides the back-channel URL.
    feedpull_deriveBackchannelUrl(input, st->url);
    return 0;
}

namespace {

void freeInputNode(AVL_NODE *node)
{
    DEVICE_SETTING_T *input = static_cast<DEVICE_SETTING_T *>(node->data);
    if (!input)
        return;
    comp_stopAllClients(input);
    free(input);
    node->data = NULL;
}

}  // namespace

void feedpull_so_reset(void)
{
    // The audio session was created from an input record, so it is stopped while the records still
    // exist.
    feedpull_so_resetTwoWayAudio();
    avl_iterator(videoInputRoot, freeInputNode);
    avl_iterator(travikplaybackRoot, freeInputNode);
    // The nodes go last, because they hold the only pointers through which the two passes above
    // reach the records.
    avl_dispose(videoInputRoot);
    avl_dispose(travikplaybackRoot);
    videoInputRoot = NULL;
    travikplaybackRoot = NULL;
    feedpull_so_resetStatusReport();
}
