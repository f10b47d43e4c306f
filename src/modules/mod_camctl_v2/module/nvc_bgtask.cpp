// The background dispatcher of module 11: the queue the message handler
// fills, the background hook that carries out one request per tick, the
// reachability probe and every task with its acknowledgement.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mm.h"
#include "mod_camctl.h"
#include "nvc_camera_api.h"
#include "nvc_text.h"

namespace {

// Longest wait of the probe for one address.
const int PROBE_TIMEOUT_MS = 500;
// The no-task line comes at most this often.
const int NO_TASK_PERIOD_S = 6;

// Wall-clock second of the last no-task line (background thread only).
time_t g_lastNoTask = 0;

// Acknowledgements of the tasks leave through here for MODULE_MAIN. A len of 0 means a failed
// camera call in several get tasks, but plain success in the set tasks, whose acknowledgement has
// no data.
void reply(int msgID, int len, const void *data)
{
    common_vorxSendMessage(MODULE_MAIN, msgID, len, data);
}

// A record's address field as text (at most the field's 64 bytes).
void ipText(char *out, size_t size, const char *field)
{
    nvc_field_text(out, size, field, 64);
}

// The address text of a stSET_VIDEO_INPUT: dotted IPv4, or IPv6 text.
void videoInputAddress(const stSET_VIDEO_INPUT *v, char *out, size_t size)
{
    // bIPVer 0 takes the first four bytes of bAddress as the dotted form; any other value reads it
    // as a 16-byte IPv6 address. If inet_ntop fails, for instance on a buffer that is too short,
    // out becomes an empty string so that callers can still print it. The size test keeps a
    // zero-length buffer untouched.
    if (v->bIPVer == 0)
        snprintf(out, size, "%u.%u.%u.%u", v->bAddress[0], v->bAddress[1], v->bAddress[2], v->bAddress[3]);
    else if (!inet_ntop(AF_INET6, v->bAddress, out, (socklen_t)size) && size)
        out[0] = 0;
}

// Tasks 0 and 56: the access record from the request itself.
void accessFromVideoInput(const stSET_VIDEO_INPUT *v, CAMERA_INFO *cam)
{
    // Cleared first because the copies below write only the width of the source fields; the rest
    // of each destination then stays zero.
    memset(cam, 0, sizeof *cam);
    videoInputAddress(v, cam->ip, sizeof cam->ip);
    // The lengths are those of the source, so cUsername and cPassword must not be wider than the
    // matching fields of CAMERA_INFO.
    memcpy(cam->username, v->cUsername, sizeof v->cUsername);
    memcpy(cam->password, v->cPassword, sizeof v->cPassword);
    cam->HttpPort = v->wHttpPort;
    cam->iCamID = v->wInNo;
}

void logAccess(const char *task, const CAMERA_INFO *cam)
{
    // The precision stops the read at the field width, as both texts may lack a NUL. The password
    // is kept out of the log.
    infomsg("%s: ip=%.64s, port=%d, user=%.64s\n", task, cam->ip, cam->HttpPort, cam->username);
}

// ---- the tasks ----

void taskStreamUri(const stSET_VIDEO_INPUT *req, bool ext)
{
    // An unreachable camera ends the task without an acknowledgement, while a failed API call is
    // answered with an empty one.
    CAMERA_INFO cam;
    accessFromVideoInput(req, &cam);
    // Only the plain form replaces the port for these models; the EXT form keeps the port of the
    // request.
    if (!ext && nvc_isPort2000Model(req->cModel, sizeof req->cModel))
        cam.HttpPort = 2000;
    if (!gNvcCameraApi.isCamConnect(&cam)) {
        errmsg("BGTASK_GET_STEAM_URI %s ->camera not connected\n", cam.ip);
        return;
    }
    int r;
    // Only the record that ext selects is cleared and filled. The other stays uninitialised, so
    // the final reply has to choose by the same flag.
    CAMERA_URI_INFO uri;
    CAMERA_URI_INFO_EXT uriExt;
    if (ext) {
        memset(&uriExt, 0, sizeof uriExt);
        uriExt.iCamID = req->wInNo;
        r = gNvcCameraApi.media_get_streamuri_ext(&cam, &uriExt);
    } else {
        memset(&uri, 0, sizeof uri);
        uri.iCamID = req->wInNo;
        r = gNvcCameraApi.media_get_streamuri(&cam, &uri);
    }
    int id = ext ? NVC_MAIN_GET_STREAM_URI_EXT_ACK : NVC_MAIN_GET_STREAM_URI_ACK;
    if (r != 0) {
        errmsg("nvc_api_media_get_streamuri failed, ip=%s\n", cam.ip);
        reply(id, 0, NULL);
        return;
    }
    // The EXT acknowledgement carries the record's first 776 bytes: camera
    // number, count, the four profile names and the first two addresses.
    reply(id, (int)sizeof(CAMERA_URI_INFO), ext ? (const void *)&uriExt : (const void *)&uri);
}

void taskVideoOptions(CAMERA_INFO *cam, bool ext)
{
    logAccess(ext ? "BGTASK_GET_VIDEO_OPTIONS_EXT" : "BGTASK_GET_VIDEO_OPTIONS", cam);
    qzv_VideoInputStreamOptions opts;
    qzv_VideoInputStreamOptionsExt optsExt;
    memset(&opts, 0, sizeof opts);
    memset(&optsExt, 0, sizeof optsExt);
    // The reply names its camera by this text; no camera number is set here.
    ipText(opts.ip, sizeof opts.ip, cam->ip);
    ipText(optsExt.ip, sizeof optsExt.ip, cam->ip);
    if (!gNvcCameraApi.isCamConnect(cam)) {
        errmsg("BGTASK_GET_VIDEO_OPTIONS-> camera is not connected\n");
        return;
    }
    if (ext) {
        int r = gNvcCameraApi.media_get_videoencoderconfigurationoptions_ext(cam, &optsExt);
        // A failed call sends length 0, so a partly filled record never goes out as a result.
        reply(NVC_MAIN_GET_VIDEO_OPTIONS_EXT_ACK, r == 0 ? (int)sizeof optsExt : 0, &optsExt);
    } else {
        int r = gNvcCameraApi.media_get_videoencoderconfigurationoptions(cam, &opts);
        reply(NVC_MAIN_GET_VIDEO_OPTIONS_ACK, r == 0 ? (int)sizeof opts : 0, &opts);
    }
}

void taskVideoConfigs(CAMERA_INFO *cam)
{
    logAccess("BGTASK_GET_VIDEO_CONFIGS", cam);
    // This task acknowledges in every case. Entries that could not be read stay zero, and an
    // unreachable camera gives a record with nothing but its address.
    VIDEO_STREAM_MSG_ENC enc;
    memset(&enc, 0, sizeof enc);
    ipText(enc.ip, sizeof enc.ip, cam->ip);
    if (!gNvcCameraApi.isCamConnect(cam)) {
        errmsg("BGTASK_GET_VIDEO_CONFIGS-> camera is not connected\n");
    } else {
        // Streams 0 and 1 are asked one by one, and a failure skips only that stream's entry.
        for (int i = 0; i < 2; i++) {
            qzv_VideoEncoderConfigs cfg;
            memset(&cfg, 0, sizeof cfg);
            if (gNvcCameraApi.media_get_videoencoderconfigs(cam, i, &cfg) != 0)
                continue;
            infomsg("i: %d\n", i);
            infomsg("Encoding: %d\n", (int)cfg.Encoding);
            infomsg("FrameRate: %d\n", cfg.FrameRate);
            infomsg("Quality: %d\n", cfg.Quality);
            infomsg("Height: %d\n", cfg.Resolutions.iHeight);
            infomsg("Width: %d\n", cfg.Resolutions.iWidth);
            CODEC_MSG_ENC *c = &enc.CodeEnc[i];
            // These three values are cut to one byte for the message: a frame rate of 300 would
            // arrive as 44.
            c->type = (uint8_t)cfg.Encoding;
            c->fps = (uint8_t)cfg.FrameRate;
            c->qlt = (uint8_t)cfg.Quality;
            c->resHeight = (uint32_t)cfg.Resolutions.iHeight;
            c->resWidth = (uint32_t)cfg.Resolutions.iWidth;
        }
    }
    reply(NVC_MAIN_GET_VIDEO_CONFIGS_ACK, (int)sizeof enc, &enc);
}

void taskVideoConfigsExt(CAMERA_INFO *cam)
{
    logAccess("BGTASK_GET_VIDEO_CONFIGS_EXT", cam);
    // The API call writes straight into the message record, so the address goes in after the
    // clearing and before the call. All three outcomes end in the same full-size reply.
    VIDEO_STREAM_MSG_ENC_EXT enc;
    memset(&enc, 0, sizeof enc);
    ipText(enc.ip, sizeof enc.ip, cam->ip);
    if (!gNvcCameraApi.isCamConnect(cam))
        errmsg("BGTASK_GET_VIDEO_CONFIGS-> camera is not connected\n");
    else if (gNvcCameraApi.media_get_videoencoderconfigs_ext(cam, &enc) != 0)
        errmsg("BGTASK_GET_VIDEO_CONFIGS-> get videoencoderconfigs fail\n");
    reply(NVC_MAIN_GET_VIDEO_CONFIGS_EXT_ACK, (int)sizeof enc, &enc);
}

// One stream's encoder setting from the request's entry: false (logged)
// for a frame rate of 0 or an unknown codec type.
bool encoderSetting(const char *task, const char *ip, uint8_t fps, uint8_t type, qzv_VideoEncoderConfigs *cfg)
{
    // Both checks come before cfg is touched, so a false return leaves it as it was.
    if (fps == 0) {
        errmsg("%s failed! ip:%s Invalid frame rate=%d\n", task, ip, 0);
        return false;
    }
    // Types 0 to 2 pass. The cast to the enum below relies on this bound.
    if (type > 2) {
        errmsg("%s ip=%s, invalid codec type:%d\n", task, ip, type);
        return false;
    }
    // Clearing gives the fields the caller does not set a defined value: taskSetVideo never fills
    // GovLength and Bitrate, so they reach the camera call as 0.
    memset(cfg, 0, sizeof *cfg);
    cfg->Encoding = (qzv_VideoEncoding)type;
    cfg->FrameRate = fps;
    return true;
}

// The setting tasks' start: the access record from the registry (one
// "find device failed" text for all of them) and the probe. False (logged)
// when the task ends there.
bool registryCameraAnswers(const char *ipField, CAMERA_INFO *cam, char *ip, size_t ipSize, const char *unreachable)
{
    // Filled before the lookup, so the error text has the address even when no device is found.
    // After a true return the caller uses ip for its own messages.
    ipText(ip, ipSize, ipField);
    // User name, password and port come from the registry entry; the request contributes only its
    // address.
    if (nvc_accessFromRegistry(ipField, 64, cam) != 0) {
        errmsg("BGTASK_SET_COLOR_CONFIGS->find device failed IP=%s\n", ip);
        return false;
    }
    if (!gNvcCameraApi.isCamConnect(cam)) {
        errmsg("%s", unreachable);
        return false;
    }
    return true;
}

void taskSetVideo(const VIDEO_STREAM_MSG_ENC *req)
{
    // The acknowledgement means that both streams were accepted. Each stream is sent to the camera
    // before the next entry is checked, so a frame rate of 0 in entry 1 ends the task
    // unacknowledged with stream 0 already changed.
    CAMERA_INFO cam;
    char ip[65];
    if (!registryCameraAnswers(req->ip, &cam, ip, sizeof ip, "BGTASK_SET_VIDEO_OPTIONS-> camera is not connected\n"))
        return;
    for (int i = 0; i < 2; i++) {
        const CODEC_MSG_ENC *c = &req->CodeEnc[i];
        qzv_VideoEncoderConfigs cfg;
        if (!encoderSetting("BGTASK_SET_VIDEO_CONFIGS", ip, c->fps, c->type, &cfg))
            return;
        cfg.Quality = c->qlt;
        cfg.Resolutions.iWidth = (int32_t)c->resWidth;
        cfg.Resolutions.iHeight = (int32_t)c->resHeight;
        printf("[BGTASK_SET_VIDEO_CONFIGS] ip=%s, StreamID= %d, Encoding= %d, FrameRate= %d, Quality= %d, "
               "Width= %d, Height= %d\n",
               ip, i, (int)cfg.Encoding, cfg.FrameRate, cfg.Quality, cfg.Resolutions.iWidth,
               cfg.Resolutions.iHeight);
        if (gNvcCameraApi.media_set_videoencoderconfigs(&cam, i, &cfg) != 0) {
            errmsg("BGTASK_SET_VIDEO_CONFIGS call ONVIF api failed! ip:%s\n", ip);
            return;
        }
    }
    infomsg("NVC_MAIN_SET_VIDEO_CONFIGS_ACK\n");
    reply(NVC_MAIN_SET_VIDEO_CONFIGS_ACK, 0, NULL);
}

void taskSetVideoExt(const VIDEO_STREAM_MSG_ENC_EXT *req)
{
    CAMERA_INFO cam;
    char ip[65];
    // The record holds four profiles; a larger count is refused rather
    // than read beyond them.
    if (req->iSize > VIDEO_STREAM_NUM_EXT) {
        // registryCameraAnswers, which otherwise fills ip, has not run yet at this point.
        ipText(ip, sizeof ip, req->ip);
        errmsg("BGTASK_SET_VIDEO_CONFIGS_EXT ip=%s, invalid profile size:%d (at most %d)\n", ip, req->iSize,
               VIDEO_STREAM_NUM_EXT);
        return;
    }
    if (!registryCameraAnswers(req->ip, &cam, ip, sizeof ip, "BGTASK_SET_VIDEO_OPTIONS-> camera is not connected\n"))
        return;
    // A count of 0 sets nothing but is still acknowledged, provided the camera is registered and
    // answers the probe.
    for (int i = 0; i < req->iSize; i++) {
        const CODEC_MSG_ENC_EXT *c = &req->CodeEnc[i];
        qzv_VideoEncoderConfigs cfg;
        if (!encoderSetting("BGTASK_SET_VIDEO_CONFIGS_EXT", ip, c->fps, c->type, &cfg))
            return;
        cfg.Quality = c->qlt;
        cfg.Resolutions.iWidth = (int32_t)c->resWidth;
        cfg.Resolutions.iHeight = (int32_t)c->resHeight;
        // Only the EXT request carries these two values; they replace the zeros left by
        // encoderSetting.
        cfg.GovLength = (int)c->govlength;
        cfg.Bitrate = (int)c->bitrate;
        printf("[BGTASK_SET_VIDEO_CONFIGS_EXT] ip=%s, StreamID= %d, Encoding= %d, FrameRate= %d, Quality= %d, "
               "Width= %d, Height= %d, GovLength=%d, Bitrate=%d\n",
               ip, i, (int)cfg.Encoding, cfg.FrameRate, cfg.Quality, cfg.Resolutions.iWidth,
               cfg.Resolutions.iHeight, cfg.GovLength, cfg.Bitrate);
        if (gNvcCameraApi.media_set_videoencoderconfigs(&cam, i, &cfg) != 0) {
            errmsg("BGTASK_SET_VIDEO_CONFIGS_EXT call ONVIF api failed! ip:%s\n", ip);
            return;
        }
    }
    infomsg("NVC_MAIN_SET_VIDEO_CONFIGS_EXT_ACK\n");
    reply(NVC_MAIN_SET_VIDEO_CONFIGS_EXT_ACK, 0, NULL);
}

void taskColorConfigs(CAMERA_INFO *cam)
{
    logAccess("BGTASK_GET_COLOR_CONFIGS", cam);
    if (!gNvcCameraApi.isCamConnect(cam)) {
        errmsg("BGTASK_GET_COLOR_OPTIONS-> camera is not connected\n");
        return;
    }
    // There are three outcomes: no message for an unreachable camera, an empty acknowledgement for
    // a failed call, and the whole record on success.
    qzv_VideoCollorConfigs col;
    memset(&col, 0, sizeof col);
    ipText(col.ip, sizeof col.ip, cam->ip);
    int r = gNvcCameraApi.imaging_get_colorConfigs(cam, &col);
    reply(NVC_MAIN_GET_COLOR_CONFIGS_ACK, r == 0 ? (int)sizeof col : 0, &col);
}

void taskSetColor(const qzv_VideoCollorConfigs *req)
{
    // The camera call works on a copy, so the write-back below stores the requested values even if
    // the call alters its record.
    qzv_VideoCollorConfigs col = *req;
    CAMERA_INFO cam;
    char ip[65];
    if (!registryCameraAnswers(req->ip, &cam, ip, sizeof ip, "BGTASK_SET_COLOR_OPTIONS-> camera is not connected\n"))
        return;
    if (gNvcCameraApi.imaging_set_colorConfigs(&cam, &col) != 0) {
        // A failed set is answered with the timeout message instead of an empty acknowledgement,
        // since length 0 is what success looks like here. The registry keeps its old values.
        reply(NVC_MAIN_TIMEOUT, 0, NULL);
        return;
    }
    // Written back to the entry found again by its key: it may have been
    // replaced while the camera was asked.
    ipaddr_t key;
    zur_ipaddr_from_text(&key, req->ip, sizeof req->ip);
    // g_zur is not null here, because registryCameraAnswers fails without a registry. The lock is
    // taken only after the camera call, so a slow camera does not hold up other users of the
    // registry, and it covers both the lookup and the writes through d.
    zur_lock(g_zur);
    xdevice_t *d = g_zur->find_dev(g_zur, &key);
    // An entry that has gone in the meantime is skipped, and success is still reported because the
    // camera has taken the values.
    if (d) {
        SYS_VIDEO_INPUT_SETTING_T *v = &d->u.ipcam.vin_conf;
        v->brightnessLevel = (uint16_t)req->iBrightness;
        v->saturationLevel = (uint16_t)req->iColorSaturation;
        v->contrastLevel = (uint16_t)req->iContrastenum;
        v->sharpnessLevel = (uint16_t)req->iSharpness;
        v->hue = (uint16_t)req->iHue;
    }
    zur_unlock(g_zur);
    reply(NVC_MAIN_SET_COLOR_CONFIGS_ACK, 0, NULL);
}

void taskAudioConfigs(CAMERA_INFO *cam)
{
    logAccess("BGTASK_GET_AUDIO_CONFIGS", cam);
    if (!gNvcCameraApi.isCamConnect(cam)) {
        errmsg("BGTASK_GET_AUDIO_OPTIONS-> camera is not connected\n");
        return;
    }
    qzv_AudioEncoderConfigs aud;
    // The record is cleared and given its address before the call, as the whole struct is sent on
    // success; a failed call sends length 0.
    memset(&aud, 0, sizeof aud);
    ipText(aud.ip, sizeof aud.ip, cam->ip);
    int r = gNvcCameraApi.media_get_audioencoderconfigs(cam, &aud);
    if (r == 0)
        dbgmsg("ip: %.64s, Encoding: %d, Bitrate: %d, SampleRate: %d\n", aud.ip, aud.Encoding, aud.Bitrate,
               aud.SampleRate);
    reply(NVC_MAIN_GET_AUDIO_CONFIGS_ACK, r == 0 ? (int)sizeof aud : 0, &aud);
}

// Model prefixes of the motion back ends, first match wins.
struct MotionRow {
    // Compared over its own length only, so "QJB932" also matches longer model names that begin
    // with it.
    const char *prefix;
    // Names a member of the API table, not a function. It is resolved through gNvcCameraApi when
    // the task runs, so a replaced table entry takes effect here too.
    int (*NVC_CAMERA_API::*call)(CAMERA_INFO *, CAM_MotionDetect_Param *);
};
// The scan keeps the first match, so a longer prefix that needs a different back end must stand
// before a shorter one that covers it.
const MotionRow kMotionRows[] = {
    {"QIR7718", &NVC_CAMERA_API::afreey_set_motion_ev},
    {"QIR932M", &NVC_CAMERA_API::jvt_set_motion_qir932m},
    {"QJB932", &NVC_CAMERA_API::jvt_set_motion_qir932m},
    {"QMO932", &NVC_CAMERA_API::jvt_set_motion_qir932m},
    {"QMO932M", &NVC_CAMERA_API::jvt_set_motion_qir932m},
    {"QOT5936_R57", &NVC_CAMERA_API::analytics_set_motion_grid},
    {"QMO722", &NVC_CAMERA_API::analytics_set_motion_grid},
    {"Onvif", &NVC_CAMERA_API::analytics_set_motion_grid},
};

void taskMotion(const MOTION_SETTING *req)
{
    char model[65], ip[65], user[65];
    nvc_field_text(model, sizeof model, req->model, sizeof req->model);
    nvc_field_text(ip, sizeof ip, req->ip, sizeof req->ip);
    nvc_field_text(user, sizeof user, req->username, sizeof req->username);
    printf("========== Set Motion Detection ==========\n");
    printf("Model:       %s\n", model);
    printf("IP:          %s\n", ip);
    printf("Port:        %d\n", req->HttpPort);
    printf("User Name:   %s\n", user);
    printf("Target Size: %d\n", req->targetSize);
    printf("Sensitivity: %d\n", req->sensitivity);
    printf("Point X1:    %d\n", req->pointX1);
    printf("Point Y1:    %d\n", req->pointY1);
    printf("Point X2:    %d\n", req->pointX2);
    printf("Point Y2:    %d\n", req->pointY2);
    // The cast turns a negative value into a huge one, so a single comparison checks both ends: -1
    // becomes 4294967295 and is refused. X may be 0 to 20 and Y 0 to 10, both ends included.
    if ((uint32_t)req->pointX1 > 20 || (uint32_t)req->pointX2 > 20 || (uint32_t)req->pointY1 > 10 ||
        (uint32_t)req->pointY2 > 10)
        return;
    CAMERA_INFO cam;
    memset(&cam, 0, sizeof cam);
    // The models of nvc_isPort2000Model are reached on port 2000 whatever port the request names.
    cam.HttpPort = nvc_isPort2000Model(req->model, sizeof req->model) ? 2000 : req->HttpPort;
    // These lengths are those of the destination, so the request's fields must be at least as wide
    // as those of CAMERA_INFO.
    memcpy(cam.ip, req->ip, sizeof cam.ip);
    memcpy(cam.username, req->username, sizeof cam.username);
    memcpy(cam.password, req->password, sizeof cam.password);
    if (!gNvcCameraApi.isCamConnect(&cam)) {
        errmsg("BGTASK_MOTION_SETTING_BY_NODEJS-> camera is not connected\n");
        return;
    }
    CAM_MotionDetect_Param p;
    memset(&p, 0, sizeof p);
    p.iEnable = 1;
    p.target_size = (uint16_t)req->targetSize;
    p.iSensitivityLevel = req->sensitivity;
    // Two opposite corners are expanded to four, going round the rectangle: (2,3) and (10,8) give
    // (2,3), (10,3), (10,8), (2,8). The points are not sorted, so the direction depends on the
    // corners the request gives.
    p.tGridInfo[0] = {req->pointX1, req->pointY1};
    p.tGridInfo[1] = {req->pointX2, req->pointY1};
    p.tGridInfo[2] = {req->pointX2, req->pointY2};
    p.tGridInfo[3] = {req->pointX1, req->pointY2};
    int (*call)(CAMERA_INFO *, CAM_MotionDetect_Param *) = NULL;
    // Once call is set the remaining rows are passed over, which is what makes the first match
    // win.
    for (const MotionRow &row : kMotionRows)
        if (!call && strncmp(model, row.prefix, strlen(row.prefix)) == 0)
            call = gNvcCameraApi.*row.call;
    // A model without a row goes to the AFREEY back end if nvc_isAfreey accepts it, otherwise to
    // PSIA, so call is set from the table in every case.
    if (!call)
        call = nvc_isAfreey(model) ? gNvcCameraApi.afreey_set_motion : gNvcCameraApi.psia_set_motion;
    call(&cam, &p);
}

// The handled task codes: the data each carries and its task.
struct TaskRow {
    int code;
    // The exact size required. nvc_backgroundTask drops a request of any other length, and the
    // casts in the run functions depend on that.
    int dataLen;
    void (*run)(void *data);
};

CAMERA_INFO *accessOf(void *data)
{
    // Gives a non-const record, because the API calls take the access record by plain pointer.
    return static_cast<CAMERA_INFO *>(data);
}

// A new task needs a row here. If its data is not a CAMERA_INFO it also needs a case in
// nvc_taskAddress, whose default branch reads the address at that struct's offset.
const TaskRow kTasks[] = {
    {BGTASK_GET_STEAM_URI, (int)sizeof(stSET_VIDEO_INPUT),
     [](void *d) { taskStreamUri(static_cast<const stSET_VIDEO_INPUT *>(d), false); }},
    {BGTASK_GET_STEAM_URI_EXT, (int)sizeof(stSET_VIDEO_INPUT),
     [](void *d) { taskStreamUri(static_cast<const stSET_VIDEO_INPUT *>(d), true); }},
    {BGTASK_GET_VIDEO_OPTIONS, (int)sizeof(CAMERA_INFO), [](void *d) { taskVideoOptions(accessOf(d), false); }},
    {BGTASK_GET_VIDEO_OPTIONS_EXT, (int)sizeof(CAMERA_INFO), [](void *d) { taskVideoOptions(accessOf(d), true); }},
    {BGTASK_GET_VIDEO_CONFIGS, (int)sizeof(CAMERA_INFO), [](void *d) { taskVideoConfigs(accessOf(d)); }},
    {BGTASK_GET_VIDEO_CONFIGS_EXT, (int)sizeof(CAMERA_INFO), [](void *d) { taskVideoConfigsExt(accessOf(d)); }},
    {BGTASK_SET_VIDEO_CONFIGS, (int)sizeof(VIDEO_STREAM_MSG_ENC),
     [](void *d) { taskSetVideo(static_cast<const VIDEO_STREAM_MSG_ENC *>(d)); }},
    {BGTASK_SET_VIDEO_CONFIGS_EXT, (int)sizeof(VIDEO_STREAM_MSG_ENC_EXT),
     [](void *d) { taskSetVideoExt(static_cast<const VIDEO_STREAM_MSG_ENC_EXT *>(d)); }},
    {BGTASK_GET_COLOR_CONFIGS, (int)sizeof(CAMERA_INFO), [](void *d) { taskColorConfigs(accessOf(d)); }},
    {BGTASK_SET_COLOR_CONFIGS, (int)sizeof(qzv_VideoCollorConfigs),
     [](void *d) { taskSetColor(static_cast<const qzv_VideoCollorConfigs *>(d)); }},
    {BGTASK_GET_AUDIO_CONFIGS, (int)sizeof(CAMERA_INFO), [](void *d) { taskAudioConfigs(accessOf(d)); }},
    {BGTASK_MOTION_SETTING_BY_NODEJS, (int)sizeof(MOTION_SETTING),
     [](void *d) { taskMotion(static_cast<const MOTION_SETTING *>(d)); }},
};

const TaskRow *taskOf(int code)
{
    for (const TaskRow &t : kTasks)
        if (t.code == code)
            return &t;
    return NULL;
}

// One address of the probe: 1 connected, 0 not.
int probeAddress(const struct addrinfo *ai)
{
    // Non-blocking, so connect returns at once and the wait can be bounded by poll. SOCK_CLOEXEC
    // keeps the descriptor from being inherited across an exec.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
        infomsg("socket failed...%s(%d)\n", strerror(errno), errno);
        return 0;
    }
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        close(fd);
        return 1;
    }
    // EINPROGRESS means the connection is still being set up; any other error is final.
    if (errno != EINPROGRESS) {
        infomsg("connect failed x...%s(%d)\n", strerror(errno), errno);
        close(fd);
        return 0;
    }
    struct pollfd p = {fd, POLLOUT, 0};
    // The deadline is fixed once, so a signal cannot lengthen the wait: interrupted after 200 ms,
    // poll is called again with the remaining 300 ms. Past the deadline the timeout is 0 and poll
    // only looks.
    int64_t end = zur_mono_ms() + PROBE_TIMEOUT_MS;
    int r;
    do {
        int64_t left = end - zur_mono_ms();
        r = poll(&p, 1, left > 0 ? (int)left : 0);
    } while (r < 0 && errno == EINTR);
    if (r > 0) {
        // Poll also returns for a refused connection, so its result alone proves nothing. SO_ERROR
        // holds the outcome of the connect, and 0 means connected.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
            close(fd);
            return 1;
        }
        infomsg("connect failed z...\n");
        close(fd);
        return 0;
    }
    // errno is saved before close can overwrite it. A poll result of 0 sets no errno, so the
    // timeout code is supplied by hand.
    int e = r == 0 ? ETIMEDOUT : errno;
    close(fd);
    infomsg("connect failed y...%s(%d)\n", strerror(e), e);
    return 0;
}

}  // namespace

int nvc_isPort2000Model(const char *model, size_t width)
{
    static const char *const names[] = {"QOT5936_R57", "QEL5936_R57", "QMO5936_R57"};
    char text[65];
    // Copied to a terminated text first, since the model field may fill its width. The comparison
    // is for the whole name, unlike the prefixes of kMotionRows.
    nvc_field_text(text, sizeof text, model, width);
    for (const char *n : names)
        if (strcmp(text, n) == 0)
            return 1;
    return 0;
}

int nvc_taskDataLen(int taskCmd)
{
    const TaskRow *t = taskOf(taskCmd);
    // -1 marks an unknown code. It cannot equal the length of a queued request, as
    // nvc_addBackgroundTask refuses lengths of 0 or less.
    return t ? t->dataLen : -1;
}

void nvc_taskAddress(int taskCmd, const void *data, int dataLen, char *out, size_t size)
{
    // Emptied before any check, so the caller can print out even when the code is unknown or the
    // length is wrong.
    if (size)
        out[0] = 0;
    // The offsets used below are within the data only if it has the full size of its record.
    if (!data || dataLen != nvc_taskDataLen(taskCmd))
        return;
    const char *p = static_cast<const char *>(data);
    switch (taskCmd) {
    case BGTASK_GET_STEAM_URI:
    case BGTASK_GET_STEAM_URI_EXT:
        videoInputAddress(static_cast<const stSET_VIDEO_INPUT *>(data), out, size);
        break;
    case BGTASK_MOTION_SETTING_BY_NODEJS:
        nvc_field_text(out, size, p + offsetof(MOTION_SETTING, ip), 64);
        break;
    case BGTASK_SET_VIDEO_CONFIGS:
    case BGTASK_SET_COLOR_CONFIGS:
    case BGTASK_SET_VIDEO_CONFIGS_EXT:
        // In these three records the address text stands at offset 0.
        nvc_field_text(out, size, p, 64);
        break;
    default:
        // Only codes from kTasks get this far, and those without a case above carry a CAMERA_INFO.
        nvc_field_text(out, size, p + offsetof(CAMERA_INFO, ip), 64);
        break;
    }
}

int nvc_accessFromRegistry(const char *ipField, size_t width, CAMERA_INFO *cam)
{
    // Cleared before anything can fail, so on -1 the caller holds an empty record and no stale
    // credentials.
    memset(cam, 0, sizeof *cam);
    if (!g_zur)
        return -1;
    ipaddr_t key;
    zur_ipaddr_from_text(&key, ipField, width);
    int r = -1;
    // The lock is held until the fields are copied, because d points into the registry. The caller
    // gets its own copy and can talk to the camera without the lock.
    zur_lock(g_zur);
    xdevice_t *d = g_zur->find_dev(g_zur, &key);
    if (d) {
        const SYS_VIDEO_INPUT_SETTING_T *v = &d->u.ipcam.vin_conf;
        memcpy(cam->username, v->username, sizeof v->username);
        memcpy(cam->password, v->password, sizeof v->password);
        cam->HttpPort = v->httpPort;
        // The address is taken from the key, so it has the form the registry lookup used and not
        // the raw text of the request.
        memcpy(cam->ip, key.u.ipstr, sizeof key.u.ipstr);
        r = 0;
    }
    zur_unlock(g_zur);
    return r;
}

int nvc_addBackgroundTask(int taskCmd, int dataLen, void *data)
{
    if (dataLen <= 0 || !data) {
        errmsg("fail! Invalid data length or data pointer, dataLen=%d, data=%p\n", dataLen, data);
        return -1;
    }
    // The queue gets its own copy and the caller keeps data. nvc_backgroundTask frees the block
    // after the task has run.
    void *block = zkr_malloc(dataLen);
    if (!block) {
        errmsg("fail! malloc failed\n");
        return -1;
    }
    memcpy(block, data, (size_t)dataLen);
    int idx = common_addBackgroundTaskCommand(taskCmd, dataLen, block);
    // A refused block has no other owner, so it is freed here; the negative index goes back to the
    // caller.
    if (idx < 0) {
        errmsg("fail! background queue full, taskCmd=%d dropped\n", taskCmd);
        zkr_free(block);
    }
    return idx;
}

int nvc_backgroundTask(void)
{
    // Takes at most one request per call and runs it to its end on the calling thread, so a slow
    // camera delays the requests behind it.
    int idx = common_getBackgroundTaskCommand();
    if (idx < 0) {
        time_t now = zur_time();
        if (now < g_lastNoTask) {
            g_lastNoTask = now;  // the clock was set back: a new reference, no line
        } else if (now - g_lastNoTask >= NO_TASK_PERIOD_S) {
            // After a line at second 100 the next one comes at second 106 at the earliest. As
            // g_lastNoTask starts at 0, the first idle tick normally logs.
            dbgmsg("NO TASK: taskIdx: %d, taskCmd: %d, dataLen = %d, data = %s\n", -1, 0, 0, "");
            g_lastNoTask = now;
        }
        return 0;
    }
    THREAD_TASK_T *t = &gModConf.backgroundTaskCmd[idx];
    int code = t->taskCmd, len = t->dataLen;
    void *data = t->data;
    // Only the camera's address: the records carry credentials, and their
    // texts need not end in a NUL.
    char addr[65];
    nvc_taskAddress(code, data, len, addr, sizeof addr);
    infomsg("taskIdx: %d, taskCmd: %d, dataLen = %d, ip = %s\n", idx, code, len, addr);
    const TaskRow *task = taskOf(code);
    // The length is compared before run because the task casts data to its record without a
    // further check. An unknown code runs nothing and is simply released below.
    if (task && len != task->dataLen)
        errmsg("taskCmd %d: %d data bytes, %d expected; dropped\n", code, len, task->dataLen);
    else if (task)
        task->run(data);
    // Reached on every path, whether the request was run, dropped or unknown. The slot's pointer
    // is cleared afterwards so that it does not keep the freed block.
    zkr_free(data);
    t->data = NULL;
    return 0;
}

int nvc_isCamConnect(CAMERA_INFO *pCamInfo)
{
    if (!pCamInfo)
        return 0;
    // One byte more than the field, leaving room for the NUL when the address fills it.
    char ip[sizeof pCamInfo->ip + 1], port[16];
    nvc_field_text(ip, sizeof ip, pCamInfo->ip, sizeof pCamInfo->ip);
    snprintf(port, sizeof port, "%d", pCamInfo->HttpPort);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only: a name lookup could take far longer than the probe's bound.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    struct addrinfo *list = NULL;
    // With the numeric flags a host name is an error here and counts as not connected.
    int r = getaddrinfo(ip, port, &hints, &list);
    if (r != 0) {
        fprintf(stderr, "selectserver: %s\n", gai_strerror(r));
        return 0;
    }
    int ok = 0;
    // Stops at the first address that answers. The limit of 500 ms applies to each address, not to
    // the whole list.
    for (struct addrinfo *ai = list; ai && !ok; ai = ai->ai_next)
        ok = probeAddress(ai);
    if (!ok)
        infomsg("fail to connect\n");
    // Freed only after the loop, as ai points into this list.
    freeaddrinfo(list);
    return ok;
}
