// The mobile recorders' hand-over sockets and sessions: "/tmp/travik.pipe"
// for live streams, "/tmp/travik_playback.pipe" for playback streams. A
// session lives from its hand-over until 60 s without a byte, the end of
// its connection, a protocol error (playback only) or a new hand-over that
// replaces it. Loop thread only.
#pragma once

#include "feedpull_handover.h"
#include "libtravik.h"

extern uv_socket travik_live_server;
extern uv_socket travik_playback_server;
extern LIBTRAVIK_INFO_STRU *travik_live_client_info_head;
extern LIBTRAVIK_INFO_STRU *travik_playback_client_info_head;

// Listens on both sockets. 0; -1 when either could not be opened.
int libtravik_init(void);
// Closes both listeners and every session (tests, shutdown).
void libtravik_exit(void);

// ---- shared by the live and playback sessions ----------------------------------------

// A new session for a handed-over connection: cleared, attached to tcp,
// peer address, 32 channels without EID, the text parsed. NULL (tcp closed)
// when no memory.
LIBTRAVIK_INFO_STRU *travik_newSession(uv_socket tcp, const char *text, int len);
// Fills the session's channels from a hand-over text.
void travik_parseText(LIBTRAVIK_INFO_STRU *s, const char *text, int len);
// Starts reading the connection with cb and the no-data timer with
// timeout; closed is the kind's close when the recorder ends the connection.
void travik_startSession(LIBTRAVIK_INFO_STRU *s, read_callback cb, void (*timeout)(LIBTRAVIK_INFO_STRU *),
                         void (*closed)(LIBTRAVIK_INFO_STRU *));
// The start of a session's read callback: the session with bytes to parse,
// or NULL when there are none or the end of the connection closed the
// session (a socket without a session is closed). Bytes restart the limit.
LIBTRAVIK_INFO_STRU *travik_readSession(uv_socket sock, ssize_t nread, ssize_t inbuff);
// A byte arrived: the no-data timer starts over.
void travik_touch(LIBTRAVIK_INFO_STRU *s);
// Closes the socket and the timer, unlinks the session from *head, frees it.
void travik_release(LIBTRAVIK_INFO_STRU **head, LIBTRAVIK_INFO_STRU *s);

// ---- live ---------------------------------------------------------------------------

void travik_takeHandover(uv_socket tcp, const char *text, int len);
void travik_read_callback(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff);
void travik_nodata_timeout(LIBTRAVIK_INFO_STRU *s);
void travik_close_by_peer(LIBTRAVIK_INFO_STRU *s);
void travik_close(LIBTRAVIK_INFO_STRU *s);

// ---- playback (travik_playback.cpp) ------------------------------------------------------

void travik_playback_takeHandover(uv_socket tcp, const char *text, int len);
void travik_playback_read_callback(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff);
void travik_playback_nodata_timeout(LIBTRAVIK_INFO_STRU *s);
void travik_playback_close_by_peer(LIBTRAVIK_INFO_STRU *s);
void travik_playback_close(LIBTRAVIK_INFO_STRU *s);
