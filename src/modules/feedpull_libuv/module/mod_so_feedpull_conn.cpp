// The connection manager: every routine tick it starts the enabled camera
// streams that are stopped (after their retry period), stops the streams
// that are no longer wanted or have delivered no video for more than 61 s,
// and supervises the two-way-audio session.
#include <cstdio>
#include <cstring>

#include "cred_mask.h"
#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "mod_common.h"
#include "mod_so_feedpull.h"

using namespace avl_ref;

void *pTwaClient = NULL;
int use_rtsp_backchannel = 0;
int64_t twaEID = -1;
time_t twa_Last_audio_data = 0;
int twa_Try_connect_count = 0;
time_t twa_Last_connect_time = 0;

namespace {

// Seconds without a video frame after which a started stream is restarted.
#define FEEDPULL_NO_DATA_SEC 61
// Seconds without audio after which the two-way-audio session ends.
#define FEEDPULL_TWA_IDLE_SEC 5

// 1 s for the first ten tries, 10 s up to the sixtieth, 60 s after.
int retryPeriod(int tries)
{
    if (tries < 10)
        return 1;
    if (tries < 60)
        return 10;
    return 60;
}

// Whether a retry is still waiting. A wall clock set back makes the last
// attempt lie in the future: that counts as due, so the retry is not held
// up until the clock has caught up again.
int stillWaiting(time_t now, time_t last, int period)
{
    time_t elapsed = now - last;
    return elapsed >= 0 && elapsed < period;
}

int isKolva(const STREAM_SETTING_T *st)
{
    return strcmp(st->connectType, FEEDPULL_CONNECT_TYPE_KOLVA) == 0;
}

const char *maskedUrl(const char *url, char *out, size_t size)
{
    zur_mask_url(url, out, size);
    return out;
}

void manageNode(AVL_NODE *node)
{
    if (node->data)
        connectDevice(static_cast<DEVICE_SETTING_T *>(node->data));
}

FEEDPULL_TWA_OPS *twaOps(void)
{
    return use_rtsp_backchannel ? &gFeedpullBackchannelOps : &gFeedpullTwaOps;
}

void stopTwa(void)
{
    if (pTwaClient) {
        FEEDPULL_TWA_OPS *ops = twaOps();
        if (ops->stop)
            ops->stop(pTwaClient);
    }
    pTwaClient = NULL;
    twa_Try_connect_count = 0;
    twa_Last_connect_time = 0;
}

int twaStatus(void)
{
    FEEDPULL_TWA_OPS *ops = twaOps();
    return (pTwaClient && ops->status) ? ops->status(pTwaClient) : CONNECT_STATUS_STOP;
}

}  // namespace

void connectDevice(DEVICE_SETTING_T *input)
{
    if (!input || input->type != INPUT_DEVICE_TYPE_IPCAM)
        return;
    int n = feedpull_streamCount();
    for (int i = 0; i < n; i++) {
        STREAM_SETTING_T *st = &input->Stream[i];
        const int kolva = isKolva(st);
        FEEDPULL_CLIENT_OPS *ops = kolva ? &gFeedpullHttpOps : &gFeedpullRtspOps;
        const char *kind = kolva ? "http" : "rtspc";
        CONNECT_INFO info;
        memset(&info, 0, sizeof info);
        time_t now = zur_time();
        if (ops->getStatus)
            ops->getStatus(input, i, &info);
        else
            info.status = CONNECT_STATUS_STOP;
        char shown[sizeof st->url + 16];

        const int wanted = input->enabled && input->bConnectCH && st->enabled;
        if (!wanted) {
            if (info.status != CONNECT_STATUS_STOP) {
                printf("http_stopClient %s\n", maskedUrl(st->url, shown, sizeof shown));
                if (ops->stopClient)
                    ops->stopClient(input, i);
            }
            continue;
        }
        switch (info.status) {
        case CONNECT_STATUS_START:
            st->try_connect_count = 0;
            if (now - info.latestTime.tv_sec > FEEDPULL_NO_DATA_SEC) {
                printf("No data for 61 seconds, http_stopClient %s\n", maskedUrl(st->url, shown, sizeof shown));
                if (ops->stopClient)
                    ops->stopClient(input, i);
            }
            break;
        case CONNECT_STATUS_STOP:
        case CONNECT_STATUS_NEED_AUTH:
        case CONNECT_STATUS_ERROR: {
            printf("info.status = %d\n", info.status);
            int period = info.status == CONNECT_STATUS_NEED_AUTH ? 60 : retryPeriod(st->try_connect_count);
            if (stillWaiting(now, st->last_connect_time, period)) {
                printf("EID [%u] stream [%d] try %d times, delay %d seconds\n", input->dwEID, i,
                       st->try_connect_count, period);
                break;
            }
            st->last_connect_time = now;
            st->try_connect_count++;
            maskedUrl(st->url, shown, sizeof shown);
            if (info.status != CONNECT_STATUS_STOP) {
                errmsg("%s_createClient need to stop client first %s\n", kind, shown);
                if (ops->stopClient)
                    ops->stopClient(input, i);
            }
            printf("%s_createClient %s\n", kind, shown);
            if (ops->createClient)
                ops->createClient(input, i);
            break;
        }
        default:
            // CONNECTING: the client's own time-outs end a connection that hangs.
            break;
        }
    }
}

int feedpull_so_putAudioInputData(uint32_t eid, const char *data, int len)
{
    twa_Last_audio_data = zur_time();
    if (pTwaClient) {
        if ((int64_t)eid != twaEID) {
            stopTwa();
        } else if (twaStatus() == CONNECT_STATUS_START) {
            twa_Try_connect_count = 0;
            FEEDPULL_TWA_OPS *ops = twaOps();
            if (ops->audioInput)
                ops->audioInput(pTwaClient, data, len);
        }
    }
    twaEID = eid;
    return 0;
}

void check_two_way_audio(void)
{
    time_t now = zur_time();
    // Audio stamped ahead of a wall clock set back counts from now.
    if (twa_Last_audio_data > now)
        twa_Last_audio_data = now;
    if (now - twa_Last_audio_data > FEEDPULL_TWA_IDLE_SEC) {
        if (pTwaClient) {
            printf("No TWA for 5 seconds stop client.\n");
            stopTwa();
        }
        twaEID = -1;
        return;
    }
    if (pTwaClient) {
        int s = twaStatus();
        if (s == CONNECT_STATUS_START || s == CONNECT_STATUS_CONNECTING)
            return;
        stopTwa();
    }
    int period = retryPeriod(twa_Try_connect_count);
    if (stillWaiting(now, twa_Last_connect_time, period)) {
        printf("TWA EID [%u] try %d times, delay %d seconds\n", (unsigned)twaEID, twa_Try_connect_count, period);
        return;
    }
    twa_Last_connect_time = now;
    twa_Try_connect_count++;
    int32_t result = TWA_ACK_STARTED;
    DEVICE_SETTING_T *input = twaEID >= 0 ? feedpull_findInput((uint32_t)twaEID) : NULL;
    if (!input) {
        result = TWA_ACK_NO_INPUT;
    } else if (!input->enabled) {
        result = TWA_ACK_DISABLED;
    } else {
        printf("TWA connecting EID:%u \n", input->dwEID);
        printf("Brand:%s, Model:%s \n", input->brand, input->model);
        if (input->backchannel_url[0]) {
            use_rtsp_backchannel = 1;
        } else {
            use_rtsp_backchannel = 0;
        }
        FEEDPULL_TWA_OPS *ops = twaOps();
        pTwaClient = ops->create ? ops->create(input) : NULL;
        if (!pTwaClient)
            result = TWA_ACK_NO_SESSION;
    }
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_TWO_WAY_AUDIO_ACK, (int)sizeof result,
                             reinterpret_cast<char *>(&result));
}

int feedpull_so_expandRoutineTask(void)
{
    avl_iterator(videoInputRoot, manageNode);
    check_two_way_audio();
    return 0;
}

void feedpull_so_resetTwoWayAudio(void)
{
    stopTwa();
    use_rtsp_backchannel = 0;
    twaEID = -1;
    twa_Last_audio_data = 0;
}
