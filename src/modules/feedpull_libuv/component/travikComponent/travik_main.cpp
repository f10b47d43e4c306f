// The mobile recorders' hand-over sockets, the sessions' life and the live
// sessions' reading.
#include "travik_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "comp_travik.h"
#include "travik_media.h"
#include "zur_clock.h"

uv_socket travik_live_server = NULL;
uv_socket travik_playback_server = NULL;
// This list owns the live sessions: travik_takeHandover puts a new one at the front, and
// travik_release unlinks and frees it.
LIBTRAVIK_INFO_STRU *travik_live_client_info_head = NULL;
LIBTRAVIK_INFO_STRU *travik_playback_client_info_head = NULL;

namespace {

const FEEDPULL_HANDOVER kLiveHandover = {"travik", travik_takeHandover};
const FEEDPULL_HANDOVER kPlaybackHandover = {"travik_playback", travik_playback_takeHandover};

// Called back from feedpull_handover_parse with the session as ctx. It writes straight into the
// session, so a channel named twice keeps its last values, and channels passed before a failed
// parse stay set.
void takeChannel(void *ctx, const FEEDPULL_HANDOVER_CHANNEL *ch)
{
    LIBTRAVIK_INFO_STRU *s = static_cast<LIBTRAVIK_INFO_STRU *>(ctx);
    if (ch->channel < 0 || ch->channel >= MAX_TRAVIK_CHANNEL_NUM)
        return;
    s->dwEID[ch->channel] = ch->eid;
    s->enable[ch->channel] = ch->enabled;
}

void onNoDataTimer(uv_timer t, int);

// The timer wakes at most every TRAVIK_TIMER_TICK_MS and compares the
// framework's clock with the deadline: a read only moves the deadline, and
// a clock a test moves forward is seen within a tick.
void armTimer(LIBTRAVIK_INFO_STRU *s)
{
    // With 60000 ms left the wait is cut to 500; with 200 left it is 200; a deadline already
    // passed gives 0.
    int64_t wait = s->nodataDeadline - zur_mono_ms();
    if (wait < 0)
        wait = 0;
    if (wait > TRAVIK_TIMER_TICK_MS)
        wait = TRAVIK_TIMER_TICK_MS;
    // The first call makes the timer, later ones set the same timer again. Each wake covers one
    // wait only, and onNoDataTimer arms the next.
    if (!s->timer) {
        s->timer = newTimer(onNoDataTimer, (uint64_t)wait, 0);
        if (!s->timer) {
            errmsg("no timer for the mobile recorder %s\n", s->networkID);
            return;
        }
        timerSetData(s->timer, s);
    } else {
        resetTimer(s->timer, onNoDataTimer, (uint64_t)wait, 0);
    }
}

void onNoDataTimer(uv_timer t, int)
{
    LIBTRAVIK_INFO_STRU *s = static_cast<LIBTRAVIK_INFO_STRU *>(timerGetData(t));
    if (!s)
        return;
    // The deadline is still ahead, either because bytes moved it or because this was just one tick
    // of the wait.
    if (zur_mono_ms() < s->nodataDeadline) {
        armTimer(s);
        return;
    }
    // The callback closes the session, which frees it and deletes this timer, so nothing may use s
    // or t afterwards.
    if (s->onNoData)
        s->onNoData(s);
}

// Reads *head afresh on each turn because close frees the session. It ends only if close unlinks
// its session from that same list, as travik_release does.
void closeAll(LIBTRAVIK_INFO_STRU **head, void (*close)(LIBTRAVIK_INFO_STRU *))
{
    while (*head)
        close(*head);
}

}  // namespace

int libtravik_init(void)
{
    // Both sockets are tried even when the first fails, so with -1 one kind of session may still
    // be served.
    int live = feedpull_handover_listen(&travik_live_server, TRAVIK_PIPE, &kLiveHandover);
    int playback = feedpull_handover_listen(&travik_playback_server, TRAVIK_PLAYBACK_PIPE, &kPlaybackHandover);
    return live == 0 && playback == 0 ? 0 : -1;
}

void libtravik_exit(void)
{
    // Listeners go first, so no hand-over can add a session to a list that has just been emptied.
    feedpull_handover_close(&travik_live_server);
    feedpull_handover_close(&travik_playback_server);
    closeAll(&travik_live_client_info_head, travik_close);
    closeAll(&travik_playback_client_info_head, travik_playback_close);
}

void travik_parseText(LIBTRAVIK_INFO_STRU *s, const char *text, int len)
{
    FEEDPULL_HANDOVER_TEXT t;
    memset(&t, 0, sizeof t);
    // The parser starts from the session's present values, so a text that leaves one out keeps it,
    // such as the 32 channels set by travik_newSession.
    t.channelNum = s->channelNum;
    t.sessionID = s->sessionID;
    t.channel = takeChannel;
    t.ctx = s;
    // After a failed parse the session keeps its old networkID, channelNum and sessionID.
    if (feedpull_handover_parse(text, len, &t) != 0)
        return;
    memcpy(s->networkID, t.networkID, sizeof s->networkID);
    s->channelNum = t.channelNum;
    s->sessionID = t.sessionID;
}

LIBTRAVIK_INFO_STRU *travik_newSession(uv_socket tcp, const char *text, int len)
{
    // The 2 MiB frame buffer is part of the record: one allocation per session.
    LIBTRAVIK_INFO_STRU *s = static_cast<LIBTRAVIK_INFO_STRU *>(calloc(1, sizeof(LIBTRAVIK_INFO_STRU)));
    if (!s) {
        errmsg("no memory for a mobile-recorder session\n");
        closeSocket(tcp);
        return NULL;
    }
    s->socket = tcp;
    // This back pointer is how travik_readSession gets from the socket to its session.
    socketSetData(tcp, s);
    feedpull_handover_peer(tcp, s->ip, s->bAddress);
    // Defaults must come before the parse, which replaces only what the text names; set afterwards
    // they would wipe the parsed channels.
    s->channelNum = MAX_TRAVIK_CHANNEL_NUM;
    for (int ch = 0; ch < MAX_TRAVIK_CHANNEL_NUM; ch++) {
        s->dwEID[ch] = 0xFFFFFFFFu;
        s->enable[ch] = 0;
    }
    travik_parseText(s, text, len);
    return s;
}

void travik_touch(LIBTRAVIK_INFO_STRU *s)
{
    s->nodataDeadline = zur_mono_ms() + TRAVIK_NODATA_TIMEOUT;
}

void travik_startSession(LIBTRAVIK_INFO_STRU *s, read_callback cb, void (*timeout)(LIBTRAVIK_INFO_STRU *),
                         void (*closed)(LIBTRAVIK_INFO_STRU *))
{
    // Callbacks and deadline are set before the timer and the reading start: travik_readSession
    // calls onPeerClosed without a check, and a deadline still 0 would make the timer fire at
    // once.
    s->onNoData = timeout;
    s->onPeerClosed = closed;
    travik_touch(s);
    armTimer(s);
    if (socketStartRead(s->socket, cb) != 0)
        errmsg("cannot read the mobile recorder %s\n", s->networkID);
}

LIBTRAVIK_INFO_STRU *travik_readSession(uv_socket sock, ssize_t nread, ssize_t inbuff)
{
    LIBTRAVIK_INFO_STRU *s = static_cast<LIBTRAVIK_INFO_STRU *>(socketGetData(sock));
    if (!s) {
        closeSocket(sock);
        return NULL;
    }
    // The close frees the session, so the NULL returned here must stop the caller from using it.
    if (nread < 0) {
        s->onPeerClosed(s);
        return NULL;
    }
    if (nread > 0)
        travik_touch(s);
    // inbuff counts the bytes waiting to be parsed, while nread alone decides whether the deadline
    // moves.
    return inbuff > 0 ? s : NULL;
}

void travik_release(LIBTRAVIK_INFO_STRU **head, LIBTRAVIK_INFO_STRU *s)
{
    if (s->socket) {
        // Cleared before the session is freed, so a callback that still arrives for this socket
        // finds NULL in travik_readSession and not freed memory.
        socketSetData(s->socket, NULL);
        closeSocket(s->socket);
        s->socket = NULL;
    }
    if (s->timer) {
        deleteTimer(s->timer);
        s->timer = NULL;
    }
    // Walking the links themselves lets the first session be unlinked like one in the middle; a
    // session that is not in the list is simply freed.
    for (LIBTRAVIK_INFO_STRU **p = head; *p; p = &(*p)->next) {
        if (*p == s) {
            *p = s->next;
            break;
        }
    }
    free(s);
}

// ---- live ----------------------------------------------------------------------------

void travik_close(LIBTRAVIK_INFO_STRU *s)
{
    // The inputs hold pointers to s, so they are cleared before travik_release frees it.
    mod_so_FDPL_Cfg_DeleteTravik(s);
    travik_release(&travik_live_client_info_head, s);
}

void travik_nodata_timeout(LIBTRAVIK_INFO_STRU *s)
{
    printf("travik %s no data timeout.\n", s->networkID);
    travik_close(s);
}

void travik_close_by_peer(LIBTRAVIK_INFO_STRU *s)
{
    printf("travik %s close by peer.\n", s->networkID);
    travik_close(s);
}

void travik_takeHandover(uv_socket tcp, const char *text, int len)
{
    LIBTRAVIK_INFO_STRU *s = travik_newSession(tcp, text, len);
    if (!s)
        return;
    // One session per recorder: a new hand-over replaces the old one.
    for (LIBTRAVIK_INFO_STRU *p = travik_live_client_info_head; p;) {
        // Fetched before travik_close frees p. The new session is not linked yet, so it cannot
        // match itself.
        LIBTRAVIK_INFO_STRU *next = p->next;
        if (strcmp(p->networkID, s->networkID) == 0)
            travik_close(p);
        p = next;
    }
    s->next = travik_live_client_info_head;
    travik_live_client_info_head = s;
    printf("travik live %s from %s, channelNum = %d\n", s->networkID, s->ip, s->channelNum);
    mod_so_FDPL_Cfg_AddTravik(s);
    // The parser must be in its starting state before travik_startSession lets bytes in. With
    // chunk_size 0 the first bytes are taken as a chunk head.
    s->parsingState = THREAD_RECV_STEP_PACKET_HEADER;
    s->chunk_size = 0;
    s->chunk_read = 0;
    travik_startSession(s, travik_read_callback, travik_nodata_timeout, travik_close_by_peer);
}

void travik_read_callback(uv_socket sock, ssize_t nread, char *buf, ssize_t inbuff)
{
    LIBTRAVIK_INFO_STRU *s = travik_readSession(sock, nread, inbuff);
    if (!s)
        return;
    // Unused bytes stay in the socket's buffer and come again with the next read: if just 5 bytes
    // of a 9-byte packet header have arrived, those 5 are not flushed.
    int used = travik_live_process_stream(s, reinterpret_cast<const uint8_t *>(buf), (int)inbuff);
    if (used > 0)
        socketFlushBuffer(sock, used);
}
