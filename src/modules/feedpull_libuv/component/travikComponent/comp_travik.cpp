// The mobile recorders' inputs and status.
#include "comp_travik.h"

#include <cstdio>
#include <cstring>

#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "mod_so_feedpull.h"
#include "module.h"
#include "travik_media.h"
#include "travik_playback_media.h"

using namespace avl_ref;

namespace {

// What every mobile-recorder input holds, live or playback.
void fillInput(DEVICE_SETTING_T *in, LIBTRAVIK_INFO_STRU *s, uint32_t key, int ch, int enabled)
{
    // Everything the last holder of the record left is wiped here, so a caller's own fields,
    // networkID for live and sessionID for playback, must be set after this function returns.
    memset(in, 0, sizeof *in);
    in->type = INPUT_DEVICE_TYPE_TRAVIK;
    in->dwEID = key;
    in->channel = ch;
    in->enabled = enabled;
    in->ipAddrType = ADDR_TYPE_IPV4;
    feedpull_copyField(in->ipAddress, sizeof in->ipAddress, s->ip, sizeof s->ip);
    snprintf(in->brand, sizeof in->brand, "%s", TRAVIK_BRAND);
    snprintf(in->model, sizeof in->model, "%s", TRAVIK_MODEL);
    // The pointer goes into all streams of the record, and ownInput later reads only Stream[0] to
    // recognise the owner, so the entries must be set together.
    for (int i = 0; i < DEVICE_STREAM_NUM; i++) {
        STREAM_SETTING_T *st = &in->Stream[i];
        st->client_info = s;
        st->enabled = 1;
        snprintf(st->url, sizeof st->url, "%s", TRAVIK_URL);
        snprintf(st->connectType, sizeof st->connectType, "%s", TRAVIK_CONNECT_TYPE);
    }
}

// The record for a channel's key, or NULL with the reason printed.
DEVICE_SETTING_T *takeInput(AVL_NODE **root, uint32_t key, const char *keyName)
{
    // Stays NULL unless the call hands a record over; callers test the pointer and not the code,
    // so a result other than -1 or -2 prints nothing here.
    DEVICE_SETTING_T *in = NULL;
    int r = feedpull_so_takeInput(root, key, &in);
    if (r == -1)
        printf("mod_so_FDPL_Cfg_AddTravik fail!!! %s=%d\n", keyName, (int)key);
    else if (r == -2)
        printf("mod_so_FDPL_Cfg_AddTravik can't malloc pvideoInSetting, it is NULL!!! %s=%u\n", keyName, key);
    return in;
}

// An input of the session being closed, cleared unless another session or
// MODULE_MAIN has taken its key since.
DEVICE_SETTING_T *ownInput(AVL_NODE *root, uint32_t key, const LIBTRAVIK_INFO_STRU *s)
{
    AVL_NODE *node = avl_find(key, root);
    DEVICE_SETTING_T *in = node ? static_cast<DEVICE_SETTING_T *>(node->data) : NULL;
    // Two sessions may name the same EID, say 7. The one added last owns the record, so closing
    // the other fails this comparison and leaves the input in use.
    if (!in || in->type != INPUT_DEVICE_TYPE_TRAVIK || in->Stream[0].client_info != s)
        return NULL;
    // The session is freed right after its inputs are cleared, so no stream entry may keep the
    // pointer. The node stays in the tree for the next session with this key.
    for (int i = 0; i < DEVICE_STREAM_NUM; i++) {
        in->Stream[i].client_info = NULL;
        in->Stream[i].enabled = 0;
    }
    in->dwEID = 0;
    in->channel = 0;
    in->enabled = 0;
    return in;
}

// channelNum comes from the hand-over text and bounds loops over arrays of 32 entries, so it is
// brought into 0..32 first: -1 gives 0, 40 gives 32.
int channelsOf(const LIBTRAVIK_INFO_STRU *s)
{
    if (s->channelNum < 0)
        return 0;
    return s->channelNum < MAX_TRAVIK_CHANNEL_NUM ? s->channelNum : MAX_TRAVIK_CHANNEL_NUM;
}

// One message covers the whole session. With on = 0 each channel is reported off whatever
// s->enable holds; with on = 1 only the enabled ones are reported on.
void sendPlaybackStatus(const LIBTRAVIK_INFO_STRU *s, int on)
{
    TRAVIKPB_STREAM_STATUS st;
    memset(&st, 0, sizeof st);
    st.sessionID = s->sessionID;
    st.channelNum = s->channelNum;
    for (int ch = 0; ch < MAX_TRAVIK_CHANNEL_NUM; ch++)
        st.enable[ch] = on && s->enable[ch] ? 1 : 0;
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_TRAVIKPB_SET_STREAM_STATUS, (int)sizeof st,
                             reinterpret_cast<char *>(&st));
}

}  // namespace

int travik_getStatus(void *session, int channel, int stream, CONNECT_INFO *info)
{
    if (!info)
        return 0;
    LIBTRAVIK_INFO_STRU *s = static_cast<LIBTRAVIK_INFO_STRU *>(session);
    // Both numbers index StreamInfo, so they are checked first. For STOP only status and the two
    // rates are written; the other fields keep what the caller had in them.
    if (!s || channel < 0 || channel >= MAX_TRAVIK_CHANNEL_NUM || stream < 0 || stream >= TRAVIK_STREAM_NUM) {
        info->status = CONNECT_STATUS_STOP;
        info->bitrate = 0;
        info->framerate = 0;
        return 0;
    }
    TRAVIK_STREAM_INFORMATION *si = &s->StreamInfo[channel][stream];
    // Frames move the counters when they arrive. Rolling them to the current time before the rates
    // are read keeps a quiet stream from reporting what its last frame left.
    travik_rollStats(si);
    info->status = CONNECT_STATUS_START;
    info->framerate = si->framerate;
    // Audio is counted in stream 0 only, so the sum for stream 1 is its video rate alone.
    info->bitrate = si->videoBitrate + si->audioBitrate;
    info->port = 0;
    feedpull_copyField(info->ip, sizeof info->ip, s->ip, sizeof s->ip);
    info->url[0] = '\0';
    info->username[0] = '\0';
    info->password[0] = '\0';
    snprintf(info->connectType, sizeof info->connectType, "%s", TRAVIK_CONNECT_TYPE);
    info->latestTime = si->latestTime;
    info->width = si->width;
    info->height = si->height;
    return 0;
}

int mod_so_FDPL_Cfg_AddTravik(LIBTRAVIK_INFO_STRU *s)
{
    const int n = channelsOf(s);
    for (int ch = 0; ch < n; ch++) {
        const uint32_t eid = s->dwEID[ch];
        DEVICE_SETTING_T *in = takeInput(&videoInputRoot, eid, "dwEID");
        // Channels handled before the failure stay filled and announced, and go on pointing at s
        // until mod_so_FDPL_Cfg_DeleteTravik clears them.
        if (!in)
            return -1;
        fillInput(in, s, eid, ch, s->enable[ch]);
        feedpull_copyField(in->networkID, sizeof in->networkID, s->networkID, sizeof s->networkID);
        for (int stream = 0; stream < DEVICE_STREAM_NUM; stream++) {
            RTSP_STREAM_STATUS st;
            memset(&st, 0, sizeof st);
            // Reduced to 0 or 1 before the cast, because a plain cast to 8 bits would turn a value
            // such as 256 into 0.
            st.enable = (uint8_t)(s->enable[ch] ? 1 : 0);
            st.eid = (int32_t)eid;
            st.stream = stream;
            feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_SET_STREAM_STATUS, (int)sizeof st,
                                     reinterpret_cast<char *>(&st));
        }
    }
    return 0;
}

int mod_so_FDPL_Cfg_DeleteTravik(LIBTRAVIK_INFO_STRU *s)
{
    const int n = channelsOf(s);
    for (int ch = 0; ch < n; ch++) {
        DEVICE_SETTING_T *in = ownInput(videoInputRoot, s->dwEID[ch], s);
        if (in)
            memset(in->networkID, 0, sizeof in->networkID);
    }
    return 0;
}

int mod_so_FDPL_Cfg_AddTravikPlayback(LIBTRAVIK_INFO_STRU *s)
{
    // channelNum plays no part here: all 32 slots are walked and the enabled ones taken. Session
    // 5, channel 3 gets the key 5 * 256 + 3 = 1283.
    for (int ch = 0; ch < MAX_TRAVIK_CHANNEL_NUM; ch++) {
        if (!s->enable[ch])
            continue;
        const uint32_t key = travik_playback_key(s->sessionID, ch);
        DEVICE_SETTING_T *in = takeInput(&travikplaybackRoot, key, "dwKey");
        if (!in)
            return -1;
        fillInput(in, s, key, ch, 1);
        in->sessionID = s->sessionID;
    }
    // Sent once all inputs exist; a failure above returns before it, so no channel is announced
    // without its input.
    sendPlaybackStatus(s, 1);
    return 0;
}

int mod_so_FDPL_Cfg_DeleteTravikPlayback(LIBTRAVIK_INFO_STRU *s)
{
    sendPlaybackStatus(s, 0);
    // No look at s->enable is needed: for a channel that was never added, ownInput finds no record
    // pointing at s and returns NULL.
    for (int ch = 0; ch < MAX_TRAVIK_CHANNEL_NUM; ch++) {
        DEVICE_SETTING_T *in = ownInput(travikplaybackRoot, travik_playback_key(s->sessionID, ch), s);
        if (in)
            in->sessionID = 0;
    }
    return 0;
}
