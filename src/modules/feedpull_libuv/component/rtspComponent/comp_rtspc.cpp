// The RTSP client facade and its frame sink.
#include "comp_rtspc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data_type/codec_type.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "module.h"
#include "rtspc_engine.h"
#include "zur_clock.h"

namespace {

// Connect type of a stream setting: exact texts only.
int connectTypeOf(const char *text)
{
    if (strcmp(text, "UDP") == 0)
        return RTSP_CONNECT_TYPE_UDP;
    if (strcmp(text, "TCP") == 0)
        return RTSP_CONNECT_TYPE_TCP;
    if (strcmp(text, "HTTP") == 0)
        return RTSP_CONNECT_TYPE_HTTP;
    // Anything else, such as lower-case "tcp" or an empty text, is refused, and rtspc_createClient
    // then ends with -1.
    return -1;
}

const char *connectTypeText(int type)
{
    switch (type) {
    case RTSP_CONNECT_TYPE_UDP:
        return "UDP";
    case RTSP_CONNECT_TYPE_HTTP:
        return "HTTP";
    default:
        return "TCP";
    }
}

// A fixed-size text field of a record, which may lack its NUL when full.
void copyField(char *dst, size_t dstSize, const char *src, size_t srcSize)
{
    // strnlen stops at srcSize, so a full field without a NUL is not read past its end. With both
    // sizes 64 and no NUL, n is 64, is lowered to 63, and the NUL lands in dst[63]. dstSize must
    // be at least 1, or dstSize - 1 would wrap.
    size_t n = strnlen(src, srcSize);
    if (n >= dstSize)
        n = dstSize - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// The result holds pointers into the record, so what the feedpull_stat_* helpers write through it
// lands in the session itself. It must not outlive the record.
FEEDPULL_STAT_T videoStat(LIBRTSPC_INFO_STRU *c)
{
    return FEEDPULL_STAT_T{&c->totalVideoSize, &c->videoTimes, &c->videoAboveTime, &c->framerate,
                           &c->videoBitrate};
}

// The NULL takes the place of the frame-rate pointer, as the record keeps no rate of audio blocks.
FEEDPULL_STAT_T audioStat(LIBRTSPC_INFO_STRU *c)
{
    return FEEDPULL_STAT_T{&c->totalAudioSize, &c->audioTimes, &c->audioAboveTime, NULL, &c->audioBitrate};
}

int isIntra(int frametype)
{
    return frametype == FRAME_TYPE_IFRAME || frametype == FRAME_TYPE_MPEG4I || frametype == FRAME_TYPE_H264I ||
           frametype == FRAME_TYPE_H265I;
}

// Starts the engine on a record whose url, connect type and identity are set.
int startSession(LIBRTSPC_INFO_STRU *c, const DEVICE_SETTING_T *input)
{
    char url[RTSP_URL_LEN];
    char user[DEVICE_CRED_LEN], pass[DEVICE_CRED_LEN];
    snprintf(url, sizeof url, "%s", c->url);
    copyField(user, sizeof user, input->username, sizeof input->username);
    copyField(pass, sizeof pass, input->password, sizeof input->password);
    printf("librtspc_start .... \n");
    int r = librtspc_start(c, url, user, pass, c->connectType);
    memset(pass, 0, sizeof pass);
    if (r == LIBRTSPC_ERR_OK) {
        c->status = RTSPC_STATUS_CONNECTING;
        printf("librtspc_start connrcting.... \n");
    } else {
        c->status = RTSPC_STATUS_STOP;
        printf("initialize failed: err=%d\n", r);
    }
    return r;
}

}  // namespace

int rtspc_createClient(DEVICE_SETTING_T *input, int stream)
{
    void *rec = feedpull_clientRecord(input, stream, sizeof(LIBRTSPC_INFO_STRU), "rtspc_createClient");
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(rec);
    if (!c)
        return -1;
    STREAM_SETTING_T *st = &input->Stream[stream];
    // Refused before anything in the record is changed, so the running session goes on
    // undisturbed.
    if (c->status == RTSPC_STATUS_START || c->status == RTSPC_STATUS_CONNECTING) {
        printf("Client have been create!\n");
        return -1;
    }
    // Of the defined statuses only NEED_AUTH and ERROR get here. The close must come before the
    // memset, which wipes the socket and timer pointers held in the record.
    if (c->status != RTSPC_STATUS_STOP) {
        printf("Client not stop!\n");
        librtspc_close_allfd(c);
        c->status = RTSPC_STATUS_STOP;
    }
    memset(c, 0, sizeof *c);
    char type[STREAM_CONNECT_TYPE_LEN];
    copyField(type, sizeof type, st->connectType, sizeof st->connectType);
    int connectType = connectTypeOf(type);
    // The record was just zeroed, so this exit and the URL one below leave it with status STOP,
    // and the stream can be started again.
    if (connectType < 0) {
        printf("Connect Type Error\n");
        return -1;
    }
    size_t urlLen = strnlen(st->url, sizeof st->url);
    if (urlLen > RTSP_URL_LEN - 1) {
        printf("url too long: %d.  Max 255 chars\n", (int)urlLen);
        return -1;
    }
    memcpy(c->url, st->url, urlLen);
    c->url[urlLen] = '\0';
    c->connectType = connectType;
    c->port = input->httpPort;
    c->backchannel = 0;
    c->videoOnly = 0;
    c->dual = stream;
    c->dwEID = input->dwEID;
    c->latestTime = feedpull_now();
    return startSession(c, input);
}

int rtspc_stopClient(DEVICE_SETTING_T *input, int stream)
{
    if (!input)
        return -1;
    LIBRTSPC_INFO_STRU *c = (stream >= 0 && stream < DEVICE_STREAM_NUM)
                                ? static_cast<LIBRTSPC_INFO_STRU *>(input->Stream[stream].client_info)
                                : NULL;
    if (!c) {
        printf("rtsp client eid:%u:%d is NULL\n", input->dwEID, stream);
        return -1;
    }
    if (c->status != RTSPC_STATUS_STOP) {
        librtspc_close_allfd(c);
        c->status = RTSPC_STATUS_STOP;
    }
    // A session that ended by itself may still hold closed handles: closing
    // is idempotent, so every socket and timer is gone before the free.
    librtspc_close_allfd(c);
    printf("rtspc_stopClient free for eid:%u:%d\n", input->dwEID, stream);
    // Cleared before the free, so that a repeated stop or a status query finds no record instead
    // of a freed one.
    input->Stream[stream].client_info = NULL;
    free(c);
    return 0;
}

int rtspc_getStatus(DEVICE_SETTING_T *input, int stream, CONNECT_INFO *info)
{
    if (!info)
        return 0;
    LIBRTSPC_INFO_STRU *c = (input && stream >= 0 && stream < DEVICE_STREAM_NUM)
                                ? static_cast<LIBRTSPC_INFO_STRU *>(input->Stream[stream].client_info)
                                : NULL;
    if (!c) {
        // Without a record only these three fields are written; the rest of info keeps what the
        // caller put there.
        info->status = 0;
        info->bitrate = 0;
        info->framerate = 0;
        return 0;
    }
    rtspc_sessionStatus(c, info);
    snprintf(info->connectType, sizeof info->connectType, "%s", connectTypeText(c->connectType));
    return 0;
}

void rtspc_sessionStatus(LIBRTSPC_INFO_STRU *c, CONNECT_INFO *info)
{
    int now = (int)zur_time();
    FEEDPULL_STAT_T vs = videoStat(c), as = audioStat(c);
    // Done before the switch reads the rates, since the rollover works on the record's own
    // counters through the pointers in vs and as. A status query is therefore not a pure read of
    // the session.
    feedpull_stat_rollover(&vs, now);
    feedpull_stat_rollover(&as, now);
    switch (c->status) {
    case RTSPC_STATUS_START:
        info->status = CONNECT_STATUS_START;
        // Both rates are in kbit/s, so they add up directly: 2048 of video and 64 of audio give
        // 2112.
        info->bitrate = c->videoBitrate + c->audioBitrate;
        info->framerate = c->framerate;
        break;
    case RTSPC_STATUS_NEED_AUTH:
    case RTSPC_STATUS_CONNECTING:
        info->status = c->status;
        info->bitrate = 0;
        info->framerate = 0;
        break;
    case RTSPC_STATUS_STOP:
        info->status = CONNECT_STATUS_STOP;
        info->bitrate = 0;
        info->framerate = 0;
        break;
    default:
        // RTSPC_STATUS_ERROR ends up here. info->status stays as the caller had it, which is why
        // lumbra_getStatus sets it again after this call.
        printf("Unknown status %d\n", c->status);
        info->bitrate = 0;
        info->framerate = 0;
        break;
    }
    info->port = c->port;
    snprintf(info->ip, sizeof info->ip, "%s", c->rtspPara.ip_addr);
    copyField(info->url, sizeof info->url, c->url, sizeof c->url);
    snprintf(info->username, sizeof info->username, "%s", c->rtspPara.username);
    snprintf(info->password, sizeof info->password, "%s", c->rtspPara.password);
    info->latestTime = c->latestTime;
    info->width = c->width;
    info->height = c->height;
}

LIBRTSPC_INFO_STRU *rtspc_createBackchannel(DEVICE_SETTING_T *input)
{
    if (!input)
        return NULL;
    LIBRTSPC_INFO_STRU *c = static_cast<LIBRTSPC_INFO_STRU *>(calloc(1, sizeof(LIBRTSPC_INFO_STRU)));
    if (!c) {
        printf("rtspc_createBackchannel malloc fail for %u\n", input->dwEID);
        return NULL;
    }
    char mainType[STREAM_CONNECT_TYPE_LEN];
    copyField(mainType, sizeof mainType, input->Stream[0].connectType, sizeof input->Stream[0].connectType);
    // Unlike connectTypeOf, this refuses nothing: "HTTP" and unrecognised texts both become TCP.
    c->connectType = strcmp(mainType, "UDP") == 0 ? RTSP_CONNECT_TYPE_UDP : RTSP_CONNECT_TYPE_TCP;
    size_t urlLen = strnlen(input->backchannel_url, sizeof input->backchannel_url);
    if (urlLen > RTSP_URL_LEN - 1) {
        printf("url too long: %d.  Max 255 chars\n", (int)urlLen);
        // No slot of the input holds this record, so it would be lost if it were not freed here.
        free(c);
        return NULL;
    }
    memcpy(c->url, input->backchannel_url, urlLen);
    c->url[urlLen] = '\0';
    c->backchannel = 1;
    c->videoOnly = 0;
    c->dual = 0;
    c->dwEID = input->dwEID;
    c->latestTime = feedpull_now();
    // A failed start still hands back the record, with status STOP, so the caller has to ask
    // rtspc_backchannelStatus rather than rely on a non-NULL pointer.
    startSession(c, input);
    return c;
}

int rtspc_stopBackchannel(LIBRTSPC_INFO_STRU *c)
{
    if (!c)
        return 0;
    // The close comes first because it works on the sockets and timers in the record. The caller's
    // pointer is dead after the free; there is no slot to clear here.
    librtspc_close_allfd(c);
    c->status = RTSPC_STATUS_STOP;
    free(c);
    return 0;
}

int rtspc_backchannelStatus(LIBRTSPC_INFO_STRU *c)
{
    return c ? c->status : RTSPC_STATUS_STOP;
}

int rtspc_saveVideo(LIBRTSPC_INFO_STRU *c, int size, const char *data, int frametype, int framerate, int width,
                    int height, int sec, int msec, int src_sec, int src_msec)
{
    RTSPC_STREAM_DATA n;
    // The tests run left to right, so nothing is written for a back-channel session, and a frame
    // that could not be written is neither announced nor counted.
    if (!c || c->backchannel ||
        feedpull_frame_writeLive(data, size, c->dwEID, c->dual, frametype, sec, msec, src_sec, src_msec, &n) != 0)
        return 0;
    c->latestTime = feedpull_now();
    n.videoWidth = (uint16_t)width;
    n.videoHeight = (uint16_t)height;
    n.framerate = (uint8_t)framerate;
    if (isIntra(frametype))
        c->frameMark++;
    n.frameMark = c->frameMark;
    c->width = width;
    c->height = height;
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_VIDEO_RECEIVED, (int)sizeof n, reinterpret_cast<char *>(&n));
    FEEDPULL_STAT_T st = videoStat(c);
    feedpull_stat_count(&st, size, (int)zur_time());
    return 0;
}

int rtspc_saveAudio(LIBRTSPC_INFO_STRU *c, int size, const char *data, int sec, int msec, int src_sec, int src_msec)
{
    RTSPC_STREAM_DATA n;
    // The same gate as for video, but latestTime and frameMark are left alone: a session that
    // delivers only audio keeps its start time as latestTime.
    if (!c || c->backchannel ||
        feedpull_frame_writeLive(data, size, c->dwEID, c->dual, FRAME_TYPE_G711, sec, msec, src_sec, src_msec,
                                 &n) != 0)
        return 0;
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_AUDIO_RECEIVED, (int)sizeof n, reinterpret_cast<char *>(&n));
    FEEDPULL_STAT_T st = audioStat(c);
    feedpull_stat_count(&st, size, (int)zur_time());
    return 0;
}
