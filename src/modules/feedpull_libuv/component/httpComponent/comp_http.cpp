// The HTTP live-stream client facade and its frame sinks.
#include "comp_http.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data_type/codec_type.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "module.h"
#include "zur_clock.h"

namespace {

// A bad index and an empty client_info slot both come back as NULL, so callers have one case to
// test.
LIBHTTP_INFO_STRU *clientOf(DEVICE_SETTING_T *input, int stream)
{
    if (!input || stream < 0 || stream >= DEVICE_STREAM_NUM)
        return NULL;
    return static_cast<LIBHTTP_INFO_STRU *>(input->Stream[stream].client_info);
}

// The result holds pointers into the record, so counting through it changes the client's own
// fields. It must not be kept past http_stopClient, which frees the record.
FEEDPULL_STAT_T videoStat(LIBHTTP_INFO_STRU *c)
{
    return FEEDPULL_STAT_T{&c->totalVideoSize, &c->videoTimes, &c->videoAboveTime, &c->framerate,
                           &c->videoBitrate};
}

FEEDPULL_STAT_T audioStat(LIBHTTP_INFO_STRU *c)
{
    // Audio has no frame rate to keep, hence the NULL in that place.
    return FEEDPULL_STAT_T{&c->totalAudioSize, &c->audioTimes, &c->audioAboveTime, NULL, &c->audioBitrate};
}

// Writes one frame into the ring with its notice; -1 when it was dropped. An
// empty frame (a zero wire length) is no frame.
int writeFrame(LIBHTTP_INFO_STRU *c, int size, const char *data, int frametype, int sec, int msec, int src_sec,
               int src_msec, RTSPC_STREAM_DATA *n)
{
    if (!data || size <= 0) {
        printf("rtsp client data is NULL\n");
        return -1;
    }
    return feedpull_frame_writeLive(data, size, c->dwEID, c->dual, frametype, sec, msec, src_sec, src_msec, n);
}

}  // namespace

// Gets the stream's record, refuses a running client, stops and wipes anything older, then copies
// the settings in and starts. The settings are copied, so a later change to input reaches the
// client only through another create.
int http_createClient(DEVICE_SETTING_T *input, int stream)
{
    void *rec = feedpull_clientRecord(input, stream, sizeof(LIBHTTP_INFO_STRU), "http_createClient");
    LIBHTTP_INFO_STRU *c = static_cast<LIBHTTP_INFO_STRU *>(rec);
    if (!c)
        return -1;
    STREAM_SETTING_T *st = &input->Stream[stream];
    // A client that runs or is connecting is left untouched. To apply new settings, call
    // http_stopClient first.
    if (c->status == HTTP_STATUS_START || c->status == HTTP_STATUS_CONNECTING) {
        printf("Client have been create!\n");
        return -1;
    }
    if (c->status != HTTP_STATUS_STOP) {
        printf("Client not stop!\n");
        // The stop below this block runs as well, so libhttp_stop has to accept a client it has
        // already stopped.
        libhttp_stop(c);
    }
    // A stopped client has closed its handles already; a new start begins
    // from a clean record.
    libhttp_stop(c);
    // sessionGen is the one field that outlives the wipe. The wipe must follow the stop, which
    // still needs the handles in the record.
    uint32_t gen = c->sessionGen;
    memset(c, 0, sizeof *c);
    c->sessionGen = gen;
    char type[STREAM_CONNECT_TYPE_LEN];
    feedpull_copyField(type, sizeof type, st->connectType, sizeof st->connectType);
    // The match is exact, including case. On a mismatch the record has already been wiped and
    // nothing is started.
    if (strcmp(type, "Kolva") != 0) {
        printf("Connect Type Error\n");
        return -1;
    }
    feedpull_copyField(c->url, sizeof c->url, st->url, sizeof st->url);
    snprintf(c->connectType, sizeof c->connectType, "%s", type);
    // The stream index is kept because writeFrame passes it, with dwEID, to name the stream a
    // frame belongs to.
    c->dual = stream;
    c->latestTime = feedpull_now();
    c->dwEID = input->dwEID;
    char path[64];
    snprintf(path, sizeof path, LIBHTTP_PATH_FORMAT, stream);
    char address[sizeof c->httpPara.ip_addr], user[DEVICE_CRED_LEN], pass[DEVICE_CRED_LEN];
    feedpull_copyField(address, sizeof address, input->ipAddress, sizeof input->ipAddress);
    feedpull_copyField(user, sizeof user, input->username, sizeof input->username);
    feedpull_copyField(pass, sizeof pass, input->password, sizeof input->password);
    int r = libhttp_start(c, address, input->httpPort, path, user, pass);
    memset(pass, 0, sizeof pass);
    return r;
}

int http_stopClient(DEVICE_SETTING_T *input, int stream)
{
    LIBHTTP_INFO_STRU *c = clientOf(input, stream);
    if (!c) {
        // input itself may be the NULL that clientOf rejected, so it is tested before dwEID is
        // read.
        printf("http client eid:%u:%d is NULL\n", input ? input->dwEID : 0, stream);
        return -1;
    }
    libhttp_stop(c);
    printf("http_stopClient free for eid:%u:%d\n", input->dwEID, stream);
    // The slot is emptied before the record is freed, so clientOf cannot hand out a dead pointer.
    input->Stream[stream].client_info = NULL;
    memset(c->httpPara.password, 0, sizeof c->httpPara.password);
    free(c);
    return 0;
}

// Without a client only status, bitrate and framerate are written; the other fields of info keep
// what the caller had in them.
int http_getStatus(DEVICE_SETTING_T *input, int stream, CONNECT_INFO *info)
{
    if (!info)
        return 0;
    LIBHTTP_INFO_STRU *c = clientOf(input, stream);
    if (!c) {
        info->status = CONNECT_STATUS_STOP;
        info->bitrate = 0;
        info->framerate = 0;
        return 0;
    }
    int now = (int)zur_time();
    FEEDPULL_STAT_T vs = videoStat(c), as = audioStat(c);
    // Frames are counted only as they arrive, so both counters are brought up to now before the
    // rates are read. Otherwise a stalled stream would go on showing its last rates.
    feedpull_stat_rollover(&vs, now);
    feedpull_stat_rollover(&as, now);
    // An unknown value is only printed; it is still reported unchanged below.
    if (c->status < HTTP_STATUS_STOP || c->status > HTTP_STATUS_ERROR)
        printf("Unknown status %d\n", c->status);
    info->status = c->status;
    // Rates count only while the stream runs. The bitrate is the sum of both tracks: video 2000
    // and audio 64 give 2064.
    if (c->status == HTTP_STATUS_START) {
        info->framerate = c->framerate;
        info->bitrate = c->videoBitrate + c->audioBitrate;
    } else {
        info->framerate = 0;
        info->bitrate = 0;
    }
    info->port = c->httpPara.port;
    snprintf(info->ip, sizeof info->ip, "%s", c->httpPara.ip_addr);
    snprintf(info->url, sizeof info->url, "%s", c->url);
    snprintf(info->username, sizeof info->username, "%s", c->httpPara.username);
    snprintf(info->password, sizeof info->password, "%s", c->httpPara.password);
    snprintf(info->connectType, sizeof info->connectType, "%s", c->connectType);
    info->latestTime = c->latestTime;
    info->width = c->width;
    info->height = c->height;
    return 0;
}

// A dropped frame also returns 0, but sends no notice and leaves latestTime, the picture size and
// the counters alone.
int http_saveVideo(LIBHTTP_INFO_STRU *c, int size, const char *data, int frametype, int framerate, int width,
                   int height, int sec, int msec, int src_sec, int src_msec)
{
    RTSPC_STREAM_DATA n;
    if (!c || writeFrame(c, size, data, frametype, sec, msec, src_sec, src_msec, &n) != 0)
        return 0;
    c->latestTime = feedpull_now();
    // The ring write is not given the picture size or rate, so they are added to its notice here,
    // before it is sent.
    n.videoWidth = (uint16_t)width;
    n.videoHeight = (uint16_t)height;
    n.framerate = (uint8_t)framerate;
    c->width = width;
    c->height = height;
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_VIDEO_RECEIVED, (int)sizeof n, reinterpret_cast<char *>(&n));
    FEEDPULL_STAT_T st = videoStat(c);
    feedpull_stat_count(&st, size, (int)zur_time());
    return 0;
}

// Works like http_saveVideo, but leaves latestTime alone, so that field follows video only. Each
// frame is stored as G.711.
int http_saveAudio(LIBHTTP_INFO_STRU *c, int size, const char *data, int sec, int msec, int src_sec, int src_msec)
{
    RTSPC_STREAM_DATA n;
    if (!c || writeFrame(c, size, data, FRAME_TYPE_G711, sec, msec, src_sec, src_msec, &n) != 0)
        return 0;
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_AUDIO_RECEIVED, (int)sizeof n, reinterpret_cast<char *>(&n));
    FEEDPULL_STAT_T st = audioStat(c);
    feedpull_stat_count(&st, size, (int)zur_time());
    return 0;
}
