// The camera-control module's entry, init hook, message handler and the
// discovery run of its routine hook (mod_camctl.h).
#include "mod_camctl.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "nvc_api.h"
#include "nvc_camera_api.h"
#include "nvc_text.h"
#include "zur_host_net.h"

// Runs camera control as a bus module: mod_camctl_main fills the module record, lets the framework
// initialise and starts the event service before entering the main loop. Messages are checked for
// exact length in nvc_messageHandler; most camera work is then queued as a background task, while
// registry updates and PTZ commands are handled at once. Discovery is only requested by a message
// and carried out by the routine hook, with StartDiscoveryFlg passing the request between them.
// g_zur is the shared camera registry, and messages are ignored until nvc_init has set it.
zur_config_t *g_zur = NULL;
// Moves from idle to requested in handleDiscovery, to running in nvc_routineTask and back to idle
// when the run ends. The changes out of idle and requested use compare-exchange, so one request
// starts one run.
std::atomic<int> StartDiscoveryFlg{DISCOVERY_IDLE};

namespace {

// Sends a single 32-bit value to MODULE_MAIN, used for alive replies and discovery progress.
void sendInt(int msgID, int32_t v)
{
    common_vorxSendMessage(MODULE_MAIN, msgID, (int)sizeof v, &v);
}

// A request's leading address field as text (at most its 64 bytes).
void requestIp(const void *data, char *out, size_t size)
{
    nvc_field_text(out, size, static_cast<const char *>(data), 64);
}

// Register camera: add or replace the registry entry of a video-input
// record. okText and failText name the request in the log.
bool registerCamera(const void *data, const char *okText, const char *failText, bool printOk)
{
    // Copied out of the message because the payload carries no alignment promise; the address
    // bytes for the log are also taken from this copy.
    stSET_VIDEO_INPUT cfg;
    memcpy(&cfg, data, sizeof cfg);
    const uint8_t *a = cfg.bAddress;
    if (Mod_Camctl_Cfg_OnSetVIConfig(g_zur, &cfg) == 0) {
        infomsg("%s", okText);
        if (printOk)
            printf("[MAIN_NVC_MEDIA_GET_STREAM_URI] ip:%02x.%02x.%02x.%02x\n", a[0], a[1], a[2], a[3]);
        return true;
    }
    errmsg(failText, a[0], a[1], a[2], a[3]);
    return false;
}

// Look up and build the access record, then queue it; notFound is the
// request's "find device failed" text.
void queueLookedUp(int taskCmd, const void *data, const char *foundText, bool foundAtDebug, const char *notFound)
{
    // 64 address bytes plus a NUL; the field in the request may fill all 64.
    char ip[65];
    requestIp(data, ip, sizeof ip);
    CAMERA_INFO cam;
    // The request carries only the address, so the access data comes from the registry. A camera
    // that was not registered before ends here with an error line and no task.
    if (nvc_accessFromRegistry(static_cast<const char *>(data), 64, &cam) != 0) {
        errmsg(notFound, ip);
        return;
    }
    // foundText and notFound are formats with one string conversion each.
    if (foundAtDebug)
        dbgmsg(foundText, cam.ip);
    else
        infomsg(foundText, cam.ip);
    // The task receives the CAMERA_INFO record and not the request itself, unlike the SET
    // messages, which queue their payload unchanged.
    nvc_addBackgroundTask(taskCmd, (int)sizeof cam, &cam);
}

// Only marks the wish for a discovery; the scan runs in nvc_routineTask. If one is already
// requested or running, the caller gets 100 at once, the same value a run sends at its end, and no
// second run is noted.
void handleDiscovery(void)
{
    infomsg("MAIN_NVC_DISCOVERY\n");
    int idle = DISCOVERY_IDLE;
    if (!StartDiscoveryFlg.compare_exchange_strong(idle, DISCOVERY_REQUESTED))
        sendInt(NVC_MAIN_DISCOVERY_PROCESS_ACK, 100);
}

// Handles the command directly on the calling thread, with a connection probe first. No reply is
// sent for a dropped command; it only shows in the log.
void handlePtz(const void *data)
{
    PTZ_CMD cmd;
    memcpy(&cmd, data, sizeof cmd);
    // The bus thread must stay free for alive queries: a camera that does
    // not answer the probe gets no command at all.
    CAMERA_INFO cam;
    // Zeroed so that the probe sees nothing but the address and port filled in below.
    memset(&cam, 0, sizeof cam);
    memcpy(cam.ip, cmd.ip, sizeof cam.ip);
    cam.HttpPort = cmd.httpPort;
    if (!gNvcCameraApi.isCamConnect(&cam)) {
        char ip[65];
        // The command's address field may lack a NUL, so a terminated copy is made for the log.
        nvc_field_text(ip, sizeof ip, cmd.ip, sizeof cmd.ip);
        errmsg("[MAIN_NVC_PTZ_ACTION] camera %s:%d is not connected, command %d dropped\n", ip, cmd.httpPort,
               cmd.cmdID);
        return;
    }
    gNvcCameraApi.ptz_action(&cmd);
    infomsg("[MAIN_NVC_PTZ_ACTION] ok\n");
}

// Updates the connection state of a registered camera. An address that is not in the registry is
// only logged; no entry is created.
void handleConnectStatus(const void *data)
{
    CONNECTION_STATUS st;
    memcpy(&st, data, sizeof st);
    char ip[INET_ADDRSTRLEN];
    snprintf(ip, sizeof ip, "%u.%u.%u.%u", st.ipv4Address[0], st.ipv4Address[1], st.ipv4Address[2],
             st.ipv4Address[3]);
    ipaddr_t key;
    zur_ipaddr_from_text(&key, ip, sizeof ip);
    // The lookup and the write through the found pointer stay under one lock, so the entry cannot
    // change hands in between. After the unlock the pointer is only tested for null, never
    // followed.
    zur_lock(g_zur);
    xdevice_t *d = g_zur->find_dev(g_zur, &key);
    if (d)
        d->conn_state = st.isConnect == 1 ? DEV_CONNECTED : DEV_DISCONNECTED;
    zur_unlock(g_zur);
    if (!d)
        infomsg("[MAIN_NVC_UPDATE_CAM_CONNECT_STATUS] cannot find IP=%s\n", ip);
    else if (st.isConnect == 1)
        dbgmsg("[MAIN_NVC_UPDATE_CAM_CONNECT_STATUS] connected IP=%s\n", ip);
    else
        dbgmsg("[MAIN_NVC_UPDATE_CAM_CONNECT_STATUS] disconnected IP=%s\n", ip);
}

// Demands an exact match, not a minimum. The comparison is made as int, so a negative length
// simply fails.
bool lengthIs(int len, size_t want)
{
    return len == (int)want;
}

// One row of the log name tables: a numeric constant and its spelling.
struct Name {
    int value;
    const char *name;
};

// Builds value and text from the same token, so the logged name cannot drift from the constant it
// stands for.
#define NVC_NAME(x) {x, #x}
// Used only to turn a message ID into text. A message missing here is still handled; it is just
// named "UNKNOWN".
const Name kRequestNames[] = {
    NVC_NAME(MAIN_NVC_DISCOVERY),
    NVC_NAME(MAIN_NVC_MEDIA_GET_STREAM_URI),
    NVC_NAME(MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS),
    NVC_NAME(MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS),
    NVC_NAME(MAIN_NVC_MEDIA_GET_COLOR_CONFIGS),
    NVC_NAME(MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS),
    NVC_NAME(MAIN_NVC_MEDIA_SET_COLOR_CONFIGS),
    NVC_NAME(MAIN_NVC_MEDIA_SET_AUDIO_CONFIGS),
    NVC_NAME(MAIN_NVC_MEDIA_GET_STREAM_URI_EXT),
    NVC_NAME(MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS_EXT),
    NVC_NAME(MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS_EXT),
    NVC_NAME(MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS_EXT),
    NVC_NAME(MAIN_NVC_DEVMGR_GET_NETWORK_CONFIGS),
    NVC_NAME(MAIN_NVC_DEVMGR_SET_NETWORK_INTERFACES),
    NVC_NAME(MAIN_NVC_DEVMGR_SET_NETWORK_DEFAULTGATEWAY),
    NVC_NAME(MAIN_NVC_DEVMGR_SET_DNS_CONFIGS),
    NVC_NAME(MAIN_NVC_DEVMGR_GET_HTTP_PORT),
    NVC_NAME(MAIN_NVC_DEVMGR_GET_HTTPS_PORT),
    NVC_NAME(MAIN_NVC_DEVMGR_GET_RTSP_PORT),
    NVC_NAME(MAIN_NVC_DEVMGR_SET_HTTP_PORT),
    NVC_NAME(MAIN_NVC_DEVMGR_SET_HTTPS_PORT),
    NVC_NAME(MAIN_NVC_DEVMGR_SET_RTSP_PORT),
    NVC_NAME(MAIN_NVC_DEVMGR_AUTODECTION),
    NVC_NAME(MAIN_NVC_PTZ_SET_AUTOPAN_CFG),
    NVC_NAME(MAIN_NVC_PTZ_GET_PRESET),
    NVC_NAME(MAIN_NVC_PTZ_SET_TOUR_CFG),
    NVC_NAME(MAIN_NVC_PTZ_SET_AUTOTRACK_CFG),
    NVC_NAME(MAIN_NVC_PTZ_ACTION),
    NVC_NAME(MAIN_NVC_CONFIG_UPDATE),
    NVC_NAME(MAIN_NVC_CONFIG_XML),
    NVC_NAME(MAIN_NVC_HALLWAY_RIGHT),
    NVC_NAME(MAIN_NVC_HALLWAY_LEFT),
    NVC_NAME(MAIN_NVC_UPADTE_NET_STATUS),
    NVC_NAME(MAIN_NVC_RECV_VLOSS),
    NVC_NAME(MAIN_NVC_UPDATE_CAM_CONNECT_STATUS),
    NVC_NAME(MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS),
    NVC_NAME(MAIN_NVC_PSIA_VIDEO_ENCODER_SET),
    NVC_NAME(MAIN_NVC_SET_VIDEO_INPUT_CONFIG),
    NVC_NAME(MAIN_NVC_SET_VIDEO_INPUT_STREAM_CONFIG),
    NVC_NAME(MAIN_NVC_SET_MOTION_DETECTION),
    NVC_NAME(MAIN_NVC_ALIVE_QUERY),
};

// The same kind of table for background task commands.
const Name kTaskNames[] = {
    NVC_NAME(BGTASK_GET_STEAM_URI),
    NVC_NAME(BGTASK_GET_VIDEO_CONFIGS),
    NVC_NAME(BGTASK_SET_VIDEO_CONFIGS),
    NVC_NAME(BGTASK_GET_COLOR_CONFIGS),
    NVC_NAME(BGTASK_SET_COLOR_CONFIGS),
    NVC_NAME(BGTASK_GET_AUDIO_CONFIGS),
    NVC_NAME(BGTASK_GET_VIDEO_OPTIONS),
    NVC_NAME(BGTASK_MOTION_SETTING_BY_NODEJS),
    NVC_NAME(BGTASK_GET_STEAM_URI_EXT),
    NVC_NAME(BGTASK_GET_VIDEO_CONFIGS_EXT),
    NVC_NAME(BGTASK_SET_VIDEO_CONFIGS_EXT),
    NVC_NAME(BGTASK_GET_VIDEO_OPTIONS_EXT),
};
#undef NVC_NAME

// Linear search in which the first match wins. The array size is deduced from the table, so rows
// can be added without a count. The size of buf is not passed in, so the caller must provide room
// for the longest name in the table.
template <size_t N>
void nameOf(const Name (&table)[N], int value, char *buf)
{
    for (const Name &n : table)
        if (n.value == value) {
            strcpy(buf, n.name);
            return;
        }
    strcpy(buf, "UNKNOWN");
}

}  // namespace

// Writes the message's name into buf. The longest name in the table has 42 characters, so buf
// needs at least 43 bytes. Only the low 16 bits of the ID are compared, as in nvc_messageHandler.
void parseMsg(SIMPLE_BUS_MESSAGE_T msg, char *buf)
{
    nameOf(kRequestNames, msg.msgID & 0xFFFF, buf);
}

// The longest task name has 31 characters, so buf needs at least 32 bytes.
void parsebackgroundTaskCmd(int taskCmd, char *buf)
{
    nameOf(kTaskNames, taskCmd, buf);
}

// Sets the hooks and their periods: 1 second for the routine task, 0.1 second for the background
// task and 0.5 second for the main task. Other fields are left alone, so the record must be zeroed
// beforehand, as mod_camctl_main does.
void nvc_fillModuleRecord(MODULE_T *m)
{
    m->moduleName = NVC_MODULE_NAME;
    m->moduleID = MODULE_NVC;
    m->moduleInitialFunc = nvc_init;
    m->moduleRoutineTaskFunc = nvc_routineTask;
    m->routineTaskTVSec = 1;
    m->moduleBackgroundTaskFunc = nvc_backgroundTask;
    m->backgroundTaskTVUsec = 100000;
    m->moduleMessageHandlerFunc = nvc_messageHandler;
    m->mainTaskTVUsec = 500000;
}

// Builds the camera registry and the host's network information, then asks MODULE_MAIN for the
// configured cameras. Returns 0, or -1 after releasing what was built so far.
int nvc_init(void)
{
    infomsg("[NVC] Initializing...\n");
    // Reported before the slower setup steps, so the main module hears from this one even if they
    // fail.
    sendInt(NVC_MAIN_REMAIN_ALIVE, MODULE_NVC);
    zur_config_t *reg = new_zur_host();
    if (!reg) {
        errmsg("[nvc_init]new zur host init failed\n");
        return -1;
    }
    zur_host_net *hnet = new_zur_host_net();
    if (!hnet) {
        errmsg("[nvc_init]new_host_net failed\n");
        // Each failure path frees the objects made up to that point, the newest first.
        free_zur_host(reg);
        return -1;
    }
    if (hnet->get_nics(hnet) != 0) {
        errmsg("[nvc_init]get_nics failed\n");
        free_zur_host_net(hnet);
        free_zur_host(reg);
        return -1;
    }
    dbgmsg("[nvc_init]Got system nics info\n");
    hnet->show_nics_info(hnet);
    reg->hnet = hnet;
    // Published only when the registry is complete: nvc_messageHandler takes a non-null g_zur as
    // the sign that it can work.
    g_zur = reg;
    // MODULE_MAIN answers with one MAIN_NVC_SET_VIDEO_INPUT_CONFIG per camera.
    common_vorxSendMessage(MODULE_MAIN, NVC_MAIN_GET_VIDEO_INPUT_CONFIG, 0, NULL);
    return 0;
}

// Checks a request's length against its record, then answers it, updates the registry or queues a
// task. It returns 0 in all cases, so a rejected request shows only in the log. The _EXT messages
// differ mainly in record size and task command and often share the log tag of the plain form.
int nvc_messageHandler(SIMPLE_BUS_MESSAGE_T msg, void *data)
{
    // The upper bits of the ID are masked off: 0x12345 is handled as 0x2345.
    int id = msg.msgID & 0xFFFF, len = msg.dataLen;
    char ip[65] = "";
    if (!g_zur)
        return 0;
    switch (id) {
    case MAIN_NVC_DISCOVERY:
        handleDiscovery();
        break;
    case MAIN_NVC_MEDIA_GET_STREAM_URI:
    case MAIN_NVC_MEDIA_GET_STREAM_URI_EXT:
        if (!lengthIs(len, sizeof(stSET_VIDEO_INPUT))) {
            errmsg("[MAIN_NVC_MEDIA_GET_STREAM_URI] invalied message data length\n");
            break;
        }
        // The camera is registered before the task is queued, and a failed registration queues
        // nothing. The whole input record is passed on to the task.
        if (registerCamera(data, "[MAIN_NVC_MEDIA_GET_STREAM_URI] ok\n",
                           "[MAIN_NVC_MEDIA_GET_STREAM_URI] failed ip:%02x.%02x.%02x.%02x\n", true))
            nvc_addBackgroundTask(id == MAIN_NVC_MEDIA_GET_STREAM_URI ? BGTASK_GET_STEAM_URI : BGTASK_GET_STEAM_URI_EXT,
                                  len, data);
        break;
    case MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS:
        // The registry is listed before the length test, so the listing appears for a malformed
        // request too.
        g_zur->show_dev_all(g_zur);
        if (!lengthIs(len, sizeof(qzv_VideoInputStreamOptions))) {
            errmsg("[MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS] invalid message data length\n");
            break;
        }
        queueLookedUp(BGTASK_GET_VIDEO_OPTIONS, data, "[MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS] IP: %s\n", false,
                      "MAIN_BVC_MEDIA_GET_VIDEO_OPTIONS->find device failed IP=%s\n");
        break;
    case MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS_EXT:
        g_zur->show_dev_all(g_zur);
        if (!lengthIs(len, sizeof(qzv_VideoInputStreamOptionsExt))) {
            errmsg("[MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS] invalid message data length: %d\n", len);
            errmsg("[MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS] invalid sizeof(qzv_VideoInputStreamOptionsExt): %d\n",
                   (int)sizeof(qzv_VideoInputStreamOptionsExt));
            break;
        }
        queueLookedUp(BGTASK_GET_VIDEO_OPTIONS_EXT, data, "[MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS] IP: %s\n", false,
                      "MAIN_BVC_MEDIA_GET_VIDEO_OPTIONS->find device failed IP=%s\n");
        break;
    case MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS:
    case MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS_EXT: {
        // Both forms share this case; ext selects the expected record size and the task command.
        bool ext = id == MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS_EXT;
        g_zur->show_dev_all(g_zur);
        if (!lengthIs(len, ext ? sizeof(VIDEO_STREAM_MSG_ENC_EXT) : sizeof(VIDEO_STREAM_MSG_ENC))) {
            errmsg("[MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS] invalid message data length: %d\n", len);
            errmsg("[MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS] invalid sizeof(VIDEO_STREAM_MSG_ENC_EXT) length: %d\n",
                   (int)sizeof(VIDEO_STREAM_MSG_ENC_EXT));
            break;
        }
        queueLookedUp(ext ? BGTASK_GET_VIDEO_CONFIGS_EXT : BGTASK_GET_VIDEO_CONFIGS, data,
                      "[MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS] IP: %s\n", false,
                      "MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS->find device failed IP=%s\n");
        break;
    }
    case MAIN_NVC_MEDIA_GET_COLOR_CONFIGS:
        if (!lengthIs(len, sizeof(qzv_VideoCollorConfigs))) {
            errmsg("[MAIN_NVC_MEDIA_GET_COLOR_CONFIGS] invalid mmessage data length\n");
            break;
        }
        queueLookedUp(BGTASK_GET_COLOR_CONFIGS, data, "[MAIN_NVC_MEDIA_GET_COLOR_CONFIGS] IP: %s\n", true,
                      "MAIN_NVC_MEDIA_GET_COLOR_CONFIGS->find device failed IP=%s\n");
        break;
    case MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS:
        if (!lengthIs(len, sizeof(qzv_AudioEncoderConfigs))) {
            errmsg("[MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS] invalied message data length\n");
            break;
        }
        queueLookedUp(BGTASK_GET_AUDIO_CONFIGS, data, "[MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS] IP: %s\n", true,
                      "MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS->find device failed IP=%s\n");
        break;
    case MAIN_NVC_MEDIA_SET_COLOR_CONFIGS:
        if (!lengthIs(len, sizeof(qzv_VideoCollorConfigs))) {
            errmsg("[MAIN_NVC_MEDIA_SET_COLOR_CONFIGS] invalid message data length\n");
            break;
        }
        // The SET requests are queued without a registry lookup. The address is extracted only for
        // the log, and the task gets the full payload.
        requestIp(data, ip, sizeof ip);
        dbgmsg("[MAIN_NVC_MEDIA_SET_COLOR_CONFIGS] IP: %s\n", ip);
        nvc_addBackgroundTask(BGTASK_SET_COLOR_CONFIGS, len, data);
        break;
    case MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS:
        if (!lengthIs(len, sizeof(VIDEO_STREAM_MSG_ENC))) {
            printf("[MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS] invalid message data length: %d\n", len);
            printf("[MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS] sizeof(VIDEO_STREAM_MSG_ENC) length: %d\n",
                   (int)sizeof(VIDEO_STREAM_MSG_ENC));
            break;
        }
        requestIp(data, ip, sizeof ip);
        printf("[MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS] ip=%s\n", ip);
        nvc_addBackgroundTask(BGTASK_SET_VIDEO_CONFIGS, len, data);
        break;
    case MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS_EXT: {
        if (!lengthIs(len, sizeof(VIDEO_STREAM_MSG_ENC_EXT))) {
            errmsg("[MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS] invalid message data length %d\n", len);
            break;
        }
        int32_t size;
        // The field is read at its offset by copy, since the payload may be unaligned. The length
        // test above guarantees that it lies inside the message. The value is used here only for
        // the log.
        memcpy(&size, static_cast<const char *>(data) + offsetof(VIDEO_STREAM_MSG_ENC_EXT, iSize), sizeof size);
        requestIp(data, ip, sizeof ip);
        printf("[MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS] ip=%s\n", ip);
        printf("[MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS] profile size=%d\n", size);
        nvc_addBackgroundTask(BGTASK_SET_VIDEO_CONFIGS_EXT, len, data);
        break;
    }
    case MAIN_NVC_PTZ_ACTION:
        if (!lengthIs(len, sizeof(PTZ_CMD))) {
            errmsg("[MAIN_NVC_PTZ_ACTION] invalid message data length, msg.dataLen= %d, PTZ_CMD size=: %d\n", len,
                   (int)sizeof(PTZ_CMD));
            break;
        }
        handlePtz(data);
        break;
    case MAIN_NVC_UPDATE_CAM_CONNECT_STATUS:
        if (!lengthIs(len, sizeof(CONNECTION_STATUS))) {
            errmsg("[MAIN_NVC_UPDATE_CAM_CONNECT_STATUS] invalid message data length\n");
            break;
        }
        handleConnectStatus(data);
        break;
    case MAIN_NVC_SET_VIDEO_INPUT_CONFIG:
        if (!lengthIs(len, sizeof(stSET_VIDEO_INPUT))) {
            errmsg("[MAIN_NVC_SET_VIDEO_INPUT_CONFIG] invalied message data length\n");
            break;
        }
        // Registers the camera without queueing any task. These messages also arrive as the
        // answers to the request nvc_init sends.
        registerCamera(data, "[MAIN_NVC_SET_VIDEO_INPUT_CONFIG] ok\n",
                       "[MAIN_NVC_SET_VIDEO_INPUT_CONFIG] failed ip:%02x.%02x.%02x.%02x\n", false);
        break;
    case MAIN_NVC_SET_MOTION_DETECTION:
        if (!lengthIs(len, sizeof(MOTION_SETTING))) {
            errmsg("[MAIN_NVC_SET_MOTION_DETECTION] invalid message data length\n");
            break;
        }
        // This record's address is not taken from the start of the payload, so requestIp does not
        // fit and the member's offset is used.
        nvc_field_text(ip, sizeof ip, static_cast<const char *>(data) + offsetof(MOTION_SETTING, ip), 64);
        infomsg("[MAIN_NVC_SET_MOTION_DETECTION] ip=%s\n", ip);
        nvc_addBackgroundTask(BGTASK_MOTION_SETTING_BY_NODEJS, len, data);
        break;
    case MAIN_NVC_ALIVE_QUERY:
        sendInt(NVC_MAIN_REMAIN_ALIVE, MODULE_NVC);
        break;
    case MAIN_NVC_UPADTE_NET_STATUS:
        // Accepted without action, so that it does not reach the log lines of the default case.
        break;
    default:
        // The framework hands every message to the plug-in's entry as well.
        dbgmsg("\tNVC_MAIN_COMMAND_FAILED\n");
        dbgmsg("\tsrcModuleId: %d\n", msg.srcModuleID);
        dbgmsg("\tdstModuleId: %d\n", msg.dstModuleID);
        dbgmsg("\tmsgID: 0x%06x\n", msg.msgID);
        dbgmsg("\tdataLen: %d\n", msg.dataLen);
        break;
    }
    return 0;
}

// Runs at most one discovery per call, and only when one was requested. Each usable interface is
// scanned in turn and its results are sent to MODULE_MAIN one record at a time. The scan happens
// inside this hook, so the hook does not return until all interfaces are done.
int nvc_routineTask(void)
{
    int requested = DISCOVERY_REQUESTED;
    // Taking the request and marking it as running is one atomic step; in the idle state the call
    // ends here.
    if (!StartDiscoveryFlg.compare_exchange_strong(requested, DISCOVERY_RUNNING))
        return 0;
    struct ifaddrs *list = NULL;
    if (getifaddrs(&list) != 0) {
        // Without an interface list the run ends at once, but the flag is reset and the closing
        // 100 is still sent, so the requester is not left waiting and can ask again.
        StartDiscoveryFlg = DISCOVERY_IDLE;
        sendInt(NVC_MAIN_DISCOVERY_PROCESS_ACK, 100);
        return 0;
    }
    for (struct ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
        const char *name = ifa->ifa_name ? ifa->ifa_name : "";
        if (strcmp(name, "lo") == 0 || strcmp(name, "eth0:service") == 0) {
            dbgmsg("Interface %s ignored when discovery.\n", name);
            continue;
        }
        // getifaddrs lists an entry per address, so one interface can occur several times. Taking
        // only IPv4 entries avoids a second scan for its IPv6 or link-level entry. The address
        // pointer may be null.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET)
            continue;
        gNvcCameraApi.discovery_devices(name);
        int n = gNvcCameraApi.discovery_get_search_result();
        printf("total scanned node = %d\n", n);
        // Results beyond MAX_DISCOVERY_COUNT are left out; the limit applies to each interface's
        // scan, not to the whole run.
        if (n > MAX_DISCOVERY_COUNT)
            n = MAX_DISCOVERY_COUNT;
        for (int i = 0; i < n; i++) {
            qzv_discovery_info info;
            // Cleared for each record, so that nothing from the stack or an earlier result is sent
            // in fields discovery_fill leaves untouched.
            memset(&info, 0, sizeof info);
            gNvcCameraApi.discovery_fill(i, &info);
            common_vorxSendMessage(MODULE_MAIN, NVC_MAIN_DISCOVERY_ACK, (int)sizeof info, &info);
            // A 1 follows each record as a sign of progress; 100 is kept for the end of the run.
            sendInt(NVC_MAIN_DISCOVERY_PROCESS_ACK, 1);
        }
    }
    // name points into this list, so it can be freed only after the last scan.
    freeifaddrs(list);
    // Set to idle before the final 100 goes out, so a new request sent in reaction to it is
    // accepted instead of being answered as busy.
    StartDiscoveryFlg = DISCOVERY_IDLE;
    sendInt(NVC_MAIN_DISCOVERY_PROCESS_ACK, 100);
    return 0;
}

// Returns -1 when the framework or the event service cannot be set up, and 0 after the main task
// ends.
int mod_camctl_main(int argc, char **argv)
{
    // Console lines leave one by one (the framework flushes its own).
    setvbuf(stdout, NULL, _IOLBF, 0);
    // nvc_fillModuleRecord sets only some fields and relies on the rest being zero.
    memset(&gModConf, 0, sizeof(gModConf));
    nvc_fillModuleRecord(&gModConf);
    g_zur = NULL;
    if (mod_init(argc, argv) != 0)
        return -1;
    // The lines from here on use g_zur, so nvc_init, registered in the record, must have run
    // successfully within mod_init.
    ev_service_t *svc = new_ev_service(g_zur);
    if (!svc) {
        errmsg("error! Create event service failed\n");
        return -1;
    }
    // The loop and handler functions are assigned before start, which sets the service going with
    // them.
    svc->ev_loop = nvc_api_event_recv_notify_thread;
    svc->ev_handler = event_in;
    svc->start(svc);
    g_zur->ev_ser = svc;
    // Subscribes only once the service is running and linked to the registry.
    nvc_event_subscribe_main(g_zur);
    mod_mainTask();
    return 0;
}
