// mod_liveserve: the RTSP server module (bus module 8). Its record, hooks and
// the handler of every message MODULE_MAIN sends it.
#include <cstdio>
#include <cstring>

#include "device_info.h"
#include "lvsv_media.h"
#include "lvsv_module.h"
#include "lvsv_playback.h"
#include "mod_common.h"

// Connects the RTSP server to the module framework: the init hook resets the tables and locates
// the shared areas, two periodic hooks report status and expire playback, and the message handler
// passes each bus message to the media, account or playback code. isServerStart gates the handler,
// so until a start message with a port arrives only that message and alive queries have an effect.
// Payloads are accepted by exact length and copied into local records before use. Replies leave
// through rtspSendMessage, which logs them and forwards them to MODULE_MAIN.
bool isServerStart = false;
uint8_t *gRawDataBuffer = nullptr;

// Prints seconds and a six-digit, zero-padded microsecond part: 3000042 us appears as 3.000042.
static void printWallTime(void)
{
    int64_t us = zur_wall_us();
    printf("Current Time: %ld.%06d\n", (long)(us / 1000000), (int)(us % 1000000));
}

// Optional hook that sees each message rtspSendMessage is given; null means no observer.
static lvsv_send_observer gSendObserver = nullptr;

void lvsvSetSendObserver(lvsv_send_observer observer)
{
    gSendObserver = observer;
}

// Logs the known message types and then sends the message whatever its type. The length tests
// protect only the log's reads: a payload too short for its record goes out unlogged. Returns the
// result of the bus send.
int rtspSendMessage(int msgID, int len, const void *data)
{
    const uint8_t *d = (const uint8_t *)data;
    // The observer is called before the bus send, so it also sees messages whose sending then
    // fails.
    if (gSendObserver)
        gSendObserver(msgID, len, data);
    switch (msgID) {
    case LVSV_MAIN_GET_PLAYBACK_ID:
        if (len >= 4) {
            int32_t index;
            // Copied rather than read through a cast, because the payload is plain bytes with no
            // promised alignment. The cases below do the same.
            memcpy(&index, d, 4);
            printf("Send ========== LVSV_MAIN_GET_PLAYBACK_ID ==========\n");
            printf("playback table index: %d\n", index);
        }
        break;
    case LVSV_MAIN_PLAYBACK_STOP:
        if (len >= 1) {
            printf("Send ========== LVSV_MAIN_PLAYBACK_STOP ==========\n");
            printf("playback id: %u\n", d[0]);
        }
        break;
    case LVSV_MAIN_PLAYBACK_FORWARD:
    case LVSV_MAIN_PLAYBACK_BACKWARD:
        if (len >= (int)sizeof(playback_data)) {
            playback_data pd;
            memcpy(&pd, d, sizeof(pd));
            printf(msgID == LVSV_MAIN_PLAYBACK_FORWARD ? "Send ========== LVSV_MAIN_PLAYBACK_FORWARD ==========\n"
                                                       : "Send ========== LVSV_MAIN_PLAYBACK_BACKWARD ==========\n");
            printf("eid: %u\n", pd.eid);
            printf("stream %d\n", pd.dual);
            printf("start time: %u\n", pd.playtime);
            printf("playback id: %u\n", pd.id);
        }
        break;
    case LVSV_MAIN_PLAYBACK_SESSION:
        if (len >= (int)sizeof(NODEJS_PLAYBACK_SESSION)) {
            NODEJS_PLAYBACK_SESSION ps;
            memcpy(&ps, d, sizeof(ps));
            printf("Send ========== LVSV_MAIN_PLAYBACK_SESSION ==========\n");
            printf("session: %u(%08X)\n", ps.session, ps.session);
            printf("eid: %u\n", ps.param.eid);
            printf("stream: %d\n", ps.param.stream);
            printf("start time: %u\n", ps.param.startTime);
        }
        break;
    case LVSV_MAIN_READY_FOR_PLAYBACK:
        if (len >= 4) {
            uint32_t session;
            memcpy(&session, d, 4);
            printf("Send ========== LVSV_MAIN_READY_FOR_PLAYBACK ==========\n");
            printf("ready for playback on session %u(%08X)\n", session, session);
        }
        break;
    }
    return common_vorxSendMessage(MODULE_MAIN, msgID, len, data);
}

// The stream client and remote-playback areas inside the raw data buffer;
// offsets are the sums of the areas' sizes before them.
static void lvsvLocateAreas(void)
{
    // The areas lie in the order codec, stream client, fs, playback, search, remote. With sizes
    // 100, 50, 10, 20 and 5 before it, the remote area starts at 185. The sums are made in 64 bits
    // so that they cannot wrap before they are compared with the 32-bit limit.
    const MODULE_DI_SHM_T &m = gDeviceInfo.ram.shm;
    uint64_t rtspcOff = m.codec_buffer_size;
    uint64_t remoteOff = (uint64_t)m.codec_buffer_size + m.rtspc_buffer_size + m.fs_buffer_size +
                         m.playback_buffer_size + m.search_buffer_size;
    // Cleared first, so an area that fails its range test below keeps offset 0 and size 0.
    memset(&gLvsvAreas, 0, sizeof(gLvsvAreas));
    gLvsvAreas.base = gRawDataBuffer;
    if (rtspcOff <= 0xFFFFFFFFu) {
        gLvsvAreas.rtspcOffset = (uint32_t)rtspcOff;
        gLvsvAreas.rtspcSize = m.rtspc_buffer_size;
    }
    if (remoteOff + m.remote_buffer_size <= 0xFFFFFFFFu) {
        gLvsvAreas.remoteOffset = (uint32_t)remoteOff;
        gLvsvAreas.remoteSize = m.remote_buffer_size;
    }
}

// Prepares the module's state but does not open the server; that waits for MAIN_LVSV_SERVER_START
// in the message handler.
int modLiveserve_init(void)
{
    printf("modSimple_init.\n");
    memset(gptShareMemory, 0, sizeof(gptShareMemory));
    cleanAccount();
    cleanPlaybackTable();
    lvsvStartClock();
    // Has to be set before lvsvLocateAreas, which takes it as the base of the areas.
    gRawDataBuffer = gModConf.gpRawDataBuffer;
    lvsvLocateAreas();
    return 0;
}

int modLiveserve_routineTask(void)
{
    reportPlaybackSessionStatus();
    return 0;
}

int modLiveserve_backgroundTask(void)
{
    reportServerStatus();
    reportClientStatus();
    checkPlaybackTimeout();
    return 0;
}

// Reads a 32-bit value at a byte offset, in host byte order and without alignment needs. It does
// no bounds check, so callers test the payload length first.
static int32_t payloadInt(const void *payload, int offset)
{
    int32_t v;
    memcpy(&v, (const uint8_t *)payload + offset, 4);
    return v;
}

// The payload holds the session at 0, a channel count at 4 and one 32-bit enable value per channel
// from 8 on. The count is only printed; the loop sets the state of all LVSV_TRAVIKPB_CHANNELS
// channels, disabled ones included.
static void handleTravikpbStatus(const void *payload)
{
    int32_t sessionID = payloadInt(payload, 0);
    printf("Got MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS...");
    printf("sessionID = %d, channelNum = %d \n", sessionID, payloadInt(payload, 4));
    printf("enable channels = [");
    for (int ch = 0; ch < LVSV_TRAVIKPB_CHANNELS; ch++) {
        // Only the low byte counts as the enable value, so 0x100 means off.
        int enable = payloadInt(payload, 8 + 4 * ch) & 0xFF;
        setMediaStatus(RTSP_URL_TYPE_TRAVIKPB, enable, (uint32_t)sessionID * 256 + (uint32_t)ch, 0);
        if (enable)
            printf("%d ", ch);
    }
    printf("]\n");
}

// Dispatches one bus message and returns 0 in each case. A message whose length does not match its
// record is dropped, mostly without a log line.
int modLiveserve_messageHandler(SIMPLE_BUS_MESSAGE_T header, void *payload)
{
    int len = header.dataLen;
    // A missing payload is treated as empty, which makes it fail the exact length tests below.
    if (!payload)
        len = 0;
    if (!isServerStart) {
        if (header.msgID == MAIN_LVSV_SERVER_START && len == 4) {
            int port = payloadInt(payload, 0);
            isServerStart = true;
            librtsp_init(port, nullptr);
            infomsg("Server start at port %d\n", port);
        } else if (header.msgID == MAIN_LVSV_ALIVE_QUERY) {
            // The alive query is answered before the start too, so a module still waiting for its
            // port can be seen to be running.
            int32_t id = MODULE_LVSV;
            rtspSendMessage(LVSV_MAIN_REMAIN_ALIVE, 4, &id);
        }
        return 0;
    }

    switch (header.msgID) {
    case MAIN_LVSV_VIDEO_DATA:
    case MAIN_LVSV_AUDIO_DATA:
    case MAIN_LVSV_TRAVIKPB_VIDEO_DATA:
    case MAIN_LVSV_TRAVIKPB_AUDIO_DATA:
        // The four frame messages share one intake, which gets the message ID to tell them apart.
        lvsvLiveFrameIntake(header.msgID, (const uint8_t *)payload, len);
        break;
    case MAIN_LVSV_TRAVIKPB_SET_STREAM_STATUS:
        if (len == LVSV_TRAVIKPB_STATUS_SIZE)
            handleTravikpbStatus(payload);
        break;
    case MAIN_LVSV_SERVER_START:
        // A second start does not change the port; only a restart message closes the server and
        // opens it on a new one.
        infomsg("RTSP Server is running...\n");
        break;
    case MAIN_LVSV_SERVER_RESTART:
        if (len == 4) {
            int port = payloadInt(payload, 0);
            librtsp_exit();
            librtsp_init(port, nullptr);
            infomsg("Server restart at port %d\n", port);
        }
        break;
    case MAIN_LVSV_SET_STREAM_STATUS:
        if (len == LVSV_STREAM_STATUS_SIZE)
            setMediaStatus(RTSP_URL_TYPE_LIVE, payloadInt(payload, 0) & 0xFF, (uint32_t)payloadInt(payload, 4),
                           payloadInt(payload, 8));
        break;
    case MAIN_LVSV_SET_USER_STATUS:
        if (len == (int)sizeof(RTSP_USER)) {
            RTSP_USER user;
            memcpy(&user, payload, sizeof(user));
            if (user.enable)
                addAccount(&user);
            else
                removeAccount(&user);
        }
        break;
    case MAIN_LVSV_SET_USERS_STATUS:
        // The list has no fixed size, so its length is passed on instead of being tested here.
        lvsvApplyAccountList((const char *)payload, len);
        break;
    case MAIN_LVSV_PLAYBACK_ID:
        if (len == (int)sizeof(REGISTER_PLAYBACK_DATA)) {
            REGISTER_PLAYBACK_DATA pb;
            memcpy(&pb, payload, sizeof(pb));
            printf("========== Receive Message MAIN_LVSV_PLAYBACK_ID ==========\n");
            printf("index(%d), playbackid(%d)\n", pb.stream_id, pb.id);
            infomsg("setPlaybackId(playback->stream_id(%d), playback->id(%d))\n", pb.stream_id, pb.id);
            int64_t us = zur_wall_us();
            infomsg("Current Time: %ld.%06d\n", (long)(us / 1000000), (int)(us % 1000000));
            // stream_id carries the playback table index, as the log line above prints it, and id
            // is the playback id stored for that entry.
            setPlaybackId(pb.stream_id, pb.id);
        }
        break;
    case MAIN_LVSV_PLAYBACK_MEDIA:
        lvsvPlaybackFrameIntake((const uint8_t *)payload, len);
        break;
    case MAIN_LVSV_PLAYBACK_CONTROL:
        if (len == (int)sizeof(NODEJS_PBCTRL)) {
            NODEJS_PBCTRL ctrl;
            memcpy(&ctrl, payload, sizeof(ctrl));
            printf("========== Receive Message MAIN_LVSV_PLAYBACK_CONTROL ==========\n");
            printf("Session ID: %u(%08X)\n", ctrl.session, ctrl.session);
            // The field as it came: a word without its NUL is printed whole and matches no command.
            printf("Command:    %.*s\n", (int)sizeof(ctrl.command), ctrl.command);
            printf("Time:       %u\n", ctrl.time);
            printf("Speed:      %d\n", ctrl.speed);
            controlPlayback(&ctrl);
        } else {
            errmsg("playback control message error\n");
        }
        break;
    case MAIN_LVSV_PREPARE_PLAYBACK:
        if (len == (int)sizeof(NODEJS_PREPARE_PLAYBACK)) {
            NODEJS_PREPARE_PLAYBACK pp;
            memcpy(&pp, payload, sizeof(pp));
            printf("========== Receive Message MAIN_LVSV_PREPARE_PLAYBACK ==========\n");
            printf("EID:    %u\n", pp.eid);
            printf("Stream: %d\n", pp.stream);
            printf("Time:   %u\n", pp.startTime);
            printWallTime();
            preparePlayback(pp.eid, pp.stream, pp.startTime);
        }
        break;
    case MAIN_LVSV_ALIVE_QUERY: {
        int32_t id = MODULE_LVSV;
        rtspSendMessage(LVSV_MAIN_REMAIN_ALIVE, 4, &id);
        break;
    }
    default:
        break;
    }
    return 0;
}
