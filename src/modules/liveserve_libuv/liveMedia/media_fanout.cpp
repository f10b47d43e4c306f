// Viewer lists per media buffer and stream, the no-viewer timers, and the
// hand-over of a frame to every viewer of a stream.
#include "liveMedia/media_fanout.h"

#include <cstdio>

#include "lvsv_module.h"

// Keeps, for streams 0 and 1 of a buffer, a singly linked list of sessions with its count, and
// walks that list to give each session an incoming frame. The count drives the connection reports
// of live and TRAVIKPB buffers: going from 0 to 1 reports "true" at once, while falling back to 0
// only arms the stream's idle timer, whose expiry reports "false". The timers must first be
// created by setNoConnectionTimer; without one, viewers are still served but no "false" follows.
static const char *streamName(int stream)
{
    return stream == 1 ? "sub" : "main";
}

static int reportsConnection(const LVSV_MEDIA_BUF *buf)
{
    return buf->videoType == RTSP_URL_TYPE_LIVE || buf->videoType == RTSP_URL_TYPE_TRAVIKPB;
}

void lvsvReportStreamConnected(LVSV_MEDIA_BUF *buf, int stream, int connected)
{
    char text[LVSV_JSON_STREAM_MAX];
    const char *value = connected ? "true" : "false";
    int n;
    // A TRAVIKPB eid packs two numbers, so 513 is reported as 2 and 1; a live eid is reported
    // whole.
    if (buf->videoType == RTSP_URL_TYPE_TRAVIKPB)
        n = snprintf(text, sizeof(text), LVSV_JSON_TRAVIKPB_CONNECTED, (int)(buf->eid / 256), (int)(buf->eid % 256),
                     streamName(stream), value);
    else
        n = snprintf(text, sizeof(text), LVSV_JSON_LIVE_CONNECTED, buf->eid, streamName(stream), value);
    if (n < 0)
        return;
    // snprintf returns the length the full text would have had, so a cut text is sent with the
    // length that is really in the buffer.
    if (n >= (int)sizeof(text))
        n = (int)sizeof(text) - 1;
    printf("%s\n", text);
    rtspSendMessage(LVSV_MAIN_REPORT_STREAM_STATUS, n, text);
}

// The session goes in at the head through its own next link, so it can be in one list at a time
// and must be removed before it is added elsewhere.
int media_client_add(LVSV_MEDIA_BUF *buf, int stream, RTSP_CLIENT_INFO *session)
{
    if (!buf || !session || stream < 0 || stream > 1)
        return -1;
    session->next = buf->client_list[stream];
    buf->client_list[stream] = session;
    buf->client_count[stream]++;
    printf("media_client_add :: videoType = %d, client_count[%d] = %d\n", buf->videoType, stream,
           buf->client_count[stream]);
    // Only the first viewer reports, and it stops the countdown left by the last one so that no
    // late "false" follows the "true".
    if (buf->client_count[stream] == 1 && reportsConnection(buf)) {
        if (buf->idle_timeout[stream])
            stopTimer(buf->idle_timeout[stream]);
        lvsvReportStreamConnected(buf, stream, 1);
    }
    return 0;
}

int media_client_remove(LVSV_MEDIA_BUF *buf, int stream, RTSP_CLIENT_INFO *session)
{
    if (!buf || !session || stream < 0 || stream > 1)
        return -1;
    // Walking the links rather than the sessions lets the head and a later entry be unlinked by
    // the same assignment.
    RTSP_CLIENT_INFO **link = &buf->client_list[stream];
    while (*link && *link != session)
        link = &(*link)->next;
    if (!*link) {
        printf("media_client_remove :: videoType = %d, client_count[%d] = %d, client not found.\n", buf->videoType,
               stream, buf->client_count[stream]);
        return -1;
    }
    *link = session->next;
    session->next = nullptr;
    buf->client_count[stream]--;
    printf("media_client_remove :: videoType = %d, client_count[%d] = %d\n", buf->videoType, stream,
           buf->client_count[stream]);
    // A viewer who returns within the 30000 ms stops this countdown, so a short gap yields no
    // "false", though "true" is sent again.
    if (buf->client_count[stream] == 0 && reportsConnection(buf) && buf->idle_timeout[stream])
        resetTimer(buf->idle_timeout[stream],
                   buf->videoType == RTSP_URL_TYPE_TRAVIKPB ? travikpb_no_connection_timer : live_no_connection_timer,
                   LVSV_NO_CONNECTION_TIMEOUT_MS, 0);
    return 0;
}

// The callback may remove the session it is given, but not the one after it, whose pointer is
// already saved.
void media_client_iterator(LVSV_MEDIA_BUF *buf, int stream, RTSP_FRAME_DATA *frame,
                           void (*func)(RTSP_CLIENT_INFO *session, RTSP_FRAME_DATA *frame))
{
    if (!buf || !func || stream < 0 || stream > 1)
        return;
    for (RTSP_CLIENT_INFO *s = buf->client_list[stream]; s;) {
        RTSP_CLIENT_INFO *next = s->next;  // a delivery may end the session
        func(s, frame);
        s = next;
    }
}

int media_video_data_ready(LVSV_MEDIA_BUF *buf, int stream, RTSP_FRAME_DATA *frame)
{
    media_client_iterator(buf, stream, frame, video_data_ready);
    return 0;
}

int media_audio_data_ready(LVSV_MEDIA_BUF *buf, int stream, RTSP_FRAME_DATA *frame)
{
    media_client_iterator(buf, stream, frame, audio_data_ready);
    return 0;
}

static void noConnectionExpired(uv_timer t)
{
    LVSV_MEDIA_BUF *buf = (LVSV_MEDIA_BUF *)timerGetData(t);
    if (!buf)
        return;
    // The timer carries only its buffer, so the stream is found by comparing handles.
    for (int s = 0; s < 2; s++) {
        if (buf->idle_timeout[s] == t) {
            lvsvReportStreamConnected(buf, s, 0);
            return;
        }
    }
}

void live_no_connection_timer(uv_timer t, int status)
{
    (void)status;
    noConnectionExpired(t);
}

void travikpb_no_connection_timer(uv_timer t, int status)
{
    (void)status;
    noConnectionExpired(t);
}

// Can be called again at any time: an existing timer is kept, and stopped or restarted to suit the
// present viewer count.
void setNoConnectionTimer(LVSV_MEDIA_BUF *buf, int stream)
{
    if (!buf || stream < 0 || stream > 1 || !reportsConnection(buf))
        return;
    timer_callback cb =
        buf->videoType == RTSP_URL_TYPE_TRAVIKPB ? travikpb_no_connection_timer : live_no_connection_timer;
    if (!buf->idle_timeout[stream]) {
        buf->idle_timeout[stream] = newTimer(cb, LVSV_NO_CONNECTION_TIMEOUT_MS, 0);
        if (!buf->idle_timeout[stream])
            return;
        timerSetData(buf->idle_timeout[stream], buf);
        // Viewers may have joined before the timer existed, and the countdown must not run while
        // they watch.
        if (buf->client_count[stream] > 0)
            stopTimer(buf->idle_timeout[stream]);
        return;
    }
    if (buf->client_count[stream] > 0)
        stopTimer(buf->idle_timeout[stream]);
    else
        resetTimer(buf->idle_timeout[stream], cb, LVSV_NO_CONNECTION_TIMEOUT_MS, 0);
}

void clearNoConnectionTimer(LVSV_MEDIA_BUF *buf, int stream)
{
    if (!buf || stream < 0 || stream > 1 || !buf->idle_timeout[stream])
        return;
    deleteTimer(buf->idle_timeout[stream]);
    // The null tells the add and remove paths that there is no timer to touch, and lets
    // setNoConnectionTimer create a new one.
    buf->idle_timeout[stream] = nullptr;
}
