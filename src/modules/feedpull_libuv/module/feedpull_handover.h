// The hand-over receiver of the stream ingest module: the web server passes
// a connected TCP socket with a short JSON text over one of the module's Unix
// sockets (the RTSP bridge's and the two mobile-recorder sockets). This is
// the part the three share: the listener, the pipe connection that carries
// one hand-over, the passed socket and its peer's address, and the JSON text
// with its keys recognised by prefix. Each hand-over kind brings its own
// handling of what arrived. Everything runs on the module's loop thread.
#pragma once

#include <cstdint>

#include "libuv_socket.h"

#define FEEDPULL_HANDOVER_BACKLOG 128
#define FEEDPULL_NETWORK_ID_LEN 256
#define FEEDPULL_PEER_ADDR_LEN 64

// One kind of hand-over.
typedef struct {
    // Names the callbacks in their messages: "error on %s_pipe_connect_callback %d.\n".
    const char *name;
    // Called with the passed TCP connection and the text that came with it
    // (len bytes, NUL-terminated behind them). It owns tcp from here on: it
    // starts a session on it or closes it.
    void (*take)(uv_socket tcp, const char *text, int len);
} FEEDPULL_HANDOVER;

// Closes the listener in *listener (if any), then listens on the Unix socket
// path (zur_path applied, mode 0660) for pipe connections of this kind.
// 0, or -1 when no socket could be made or listening failed (logged).
int feedpull_handover_listen(uv_socket *listener, const char *path, const FEEDPULL_HANDOVER *kind);
// Closes the listener in *listener and clears it.
void feedpull_handover_close(uv_socket *listener);

// The connect and read callbacks of every hand-over socket.
void feedpull_handover_connect_callback(uv_socket listener, int status);
void feedpull_handover_read_callback(uv_socket pipe, ssize_t nread, char *buf, ssize_t inbuff);

// The peer of a passed connection: IPv4 (text and the 4 address bytes in
// network order) or IPv6 (text, bytes 0). ip empty when unknown.
void feedpull_handover_peer(uv_socket tcp, char ip[FEEDPULL_PEER_ADDR_LEN], uint8_t bAddress[16]);

// ---- the JSON text --------------------------------------------------------------

// One object of "ChannelEID".
typedef struct {
    int channel;   // "Channel"; the object before it's when absent (0 for the first)
    uint32_t eid;  // "EID"; 0xFFFFFFFF when absent
    int enabled;   // "Enabled" begins with "true"
} FEEDPULL_HANDOVER_CHANNEL;

// The keys of a hand-over text. Fields the text does not name keep what the
// caller put there.
typedef struct {
    char networkID[FEEDPULL_NETWORK_ID_LEN];  // "NetworkID", at most 255 characters
    int channelNum;                           // "ChannelNum"
    int sessionID;                            // "SessionID"
    int hasSessionID;                         // 1 when the text named "SessionID"
    // Called after each object of "ChannelEID", in the text's order.
    void (*channel)(void *ctx, const FEEDPULL_HANDOVER_CHANNEL *ch);
    void *ctx;
} FEEDPULL_HANDOVER_TEXT;

// Parses a hand-over text, printing each key it takes ("NetworkID=%s\n",
// "ChannelNum=%d\n", "Channel=%d\n", "EID=%d\n", "Enable=%d\n"; the caller
// prints "SessionID"). 0; -1 when the text does not parse or is not an object
// whose first key is a string (nothing is taken then).
int feedpull_handover_parse(const char *text, int len, FEEDPULL_HANDOVER_TEXT *out);
