// The mobile recorders' playback sessions: hand-over, reading, close.
#include <cstdio>

#include "comp_travik.h"
#include "travik_main.h"
#include "travik_playback_media.h"

// Shared end of the timeout, peer-close, parse-error and replacement paths. The configuration
// entry is deleted while s is still valid; after travik_release no caller may touch s.
void travik_playback_close(LIBTRAVIK_INFO_STRU *s)
{
    mod_so_FDPL_Cfg_DeleteTravikPlayback(s);
    travik_release(&travik_playback_client_info_head, s);
}

void travik_playback_nodata_timeout(LIBTRAVIK_INFO_STRU *s)
{
    printf("travik playback %s:%d nodata timeout.\n", s->networkID, s->sessionID);
    travik_playback_close(s);
}

void travik_playback_close_by_peer(LIBTRAVIK_INFO_STRU *s)
{
    printf("travik playback %s:%d close by peer.\n", s->networkID, s->sessionID);
    travik_playback_close(s);
}

void travik_playback_takeHandover(uv_socket tcp, const char *text, int len)
{
    LIBTRAVIK_INFO_STRU *s = travik_newSession(tcp, text, len);
    if (!s)
        return;
    printf("SessionID=%d\n", s->sessionID);
    // One session per session ID: a new hand-over replaces the old one.
    for (LIBTRAVIK_INFO_STRU *p = travik_playback_client_info_head; p;) {
        // The successor is read before the close, because closing p takes it off the list.
        LIBTRAVIK_INFO_STRU *next = p->next;
        if (p->sessionID == s->sessionID)
            travik_playback_close(p);
        p = next;
    }
    // Linked only after the loop; otherwise the new session would match its own ID and be closed
    // at once.
    s->next = travik_playback_client_info_head;
    travik_playback_client_info_head = s;
    mod_so_FDPL_Cfg_AddTravikPlayback(s);
    printf("travik remote playback....\n");
    printf("sessionID = %d, channelNum = %d\n", s->sessionID, s->channelNum);
    printf("enable channels = [");
    for (int ch = 0; ch < MAX_TRAVIK_CHANNEL_NUM; ch++)
        if (s->enable[ch])
            printf("%d ", ch);
    printf("]\n");
    // The parser starts by searching for a video header, so this state must be set before reading
    // can begin.
    s->parsingState = THREAD_RECV_STEP_SYNC_HEADER;
    travik_startSession(s, travik_playback_read_callback, travik_playback_nodata_timeout,
                        travik_playback_close_by_peer);
}

void travik_playback_read_callback(uv_socket sock, ssize_t nread, char *buf, ssize_t inbuff)
{
    LIBTRAVIK_INFO_STRU *s = travik_readSession(sock, nread, inbuff);
    if (!s)
        return;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(buf);
    int used = 0;
    // Runs the parser until the data is used up or it returns 0. With 1000 bytes buffered and 994
    // used, the last 6 are too few for a packet header and stay for the next read.
    while (used < inbuff) {
        int r = travik_playback_process_packet(s, p + used, (int)inbuff - used);
        if (r < 0) {
            // The session and its socket are gone after this: nothing more is read.
            printf("travik_playback_process_packet fail.\n");
            travik_playback_close_by_peer(s);
            return;
        }
        if (r == 0)
            break;
        used += r;
    }
    // One flush for the whole pass, so buf stays in place while p + used points into it.
    if (used > 0)
        socketFlushBuffer(sock, used);
}
