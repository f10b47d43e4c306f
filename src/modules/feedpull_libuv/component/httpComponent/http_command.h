// The HTTP text layer of the module's two HTTP clients, the maker's live
// stream (this component) and the two-way-audio uploader: taking a response
// head off the received bytes, reading what a head says (status code,
// authentication challenge, "Invalid Operation"), the Basic credentials and
// the logged form of a request, and the one write both clients send through.
#pragma once

#include <cstddef>

#include "libuv_socket.h"

// Results of the response parsers.
#define LIBHTTP_ERR_OK 0
#define LIBHTTP_ERR_CMD_NEED_AUTH_DIGEST -4
#define LIBHTTP_ERR_CMD_NEED_AUTH_BASIC -5
#define LIBHTTP_ERR_CMD_INVALID_OPERATION -6
#define LIBHTTP_ERR_CMD_GET_FAIL -20

// A response head is at most this long, its blank line included.
#define LIBHTTP_MAX_HEAD 4096
// Lines of a head that are looked at.
#define MAX_HTTP_RESPOND_NUM 30

// Longest request either client builds.
#define LIBHTTP_REQUEST_LEN 2048

// The text after the Authorization line's "Basic " for a request, into out.
#define LIBHTTP_BASIC_LEN (((64 + 64 + 2) / 3) * 4 + 1)

// What a head scan fills in and how it counts. Fields left NULL are not kept.
typedef struct {
    int *errorCode;      // the status line's code
    int *needAuth;       // set to 1 by a challenge
    int statusDecides;   // 1: a status of 400 or more gives LIBHTTP_ERR_CMD_GET_FAIL
    int authLogLevel;    // level of the "need ... Authenticate" lines
    char *realm;         // Digest challenge values, each refused when it does not fit
    size_t realmSize;
    char *nonce;
    size_t nonceSize;
    char *qop;
    size_t qopSize;
} LIBHTTP_HEAD_SCAN;

// A scan that keeps the status code, and a Digest challenge's realm and
// nonce, in the given fields (the "need ... Authenticate" lines at level 3).
LIBHTTP_HEAD_SCAN libhttp_headScan(int *errorCode, char *realm, size_t realmSize, char *nonce, size_t nonceSize);

// The head at the front of len received bytes: its length with the blank
// line (the head copied into out with a NUL, out holding LIBHTTP_MAX_HEAD + 1
// bytes), 0 while the blank line has not come and fewer than
// LIBHTTP_MAX_HEAD bytes wait, -1 for a head that cannot fit.
int libhttp_takeHead(const char *buf, int len, char *out);

// Reads a head line by line (at most MAX_HTTP_RESPOND_NUM lines, cut at CR
// and LF): status line, Digest or Basic challenge, "Invalid Operation". The
// last matching line decides the result: LIBHTTP_ERR_OK, _NEED_AUTH_DIGEST,
// _NEED_AUTH_BASIC, _INVALID_OPERATION, _GET_FAIL (statusDecides only), or
// -1 for a missing argument.
int libhttp_scanHead(const char *head, const LIBHTTP_HEAD_SCAN *scan);

// The number after the blanks of a status line ("HTTP/1.1 401 ..."), 0 when
// there is none.
int libhttp_HttpGetErrorCode(const char *line);

// The parameters of a Digest challenge (the text after "Digest ") into the
// scan's fields: a name that contains "realm" sets realm, else "nonce" nonce,
// else "qop" qop. Returns 0.
int libhttp_HttpGetAuthenticateDigest(const char *challenge, const LIBHTTP_HEAD_SCAN *scan);

// Base64 of "user:password" into out (LIBHTTP_BASIC_LEN bytes).
void libhttp_basicCredentials(const char *username, const char *password, char *out);

// Logs a request at level 4 as "SEND HTTP COMMAND(%d) : " and its text, the
// Authorization line left out.
void libhttp_logRequest(int command, const char *request);

// Queues len bytes on s: socketWrite, or what a test put in its place (NULL
// restores socketWrite). 0, or -1 when nothing was queued.
typedef int (*libhttp_writer)(uv_socket s, const void *data, int len);
void libhttp_setWriter(libhttp_writer writer);
int libhttp_write(uv_socket s, const void *data, int len);

// ---- the socket as both clients use it ----

// A TCP socket owned by owner, connecting to ip:port with cb; NULL when the
// connect could not start (nothing is left behind).
uv_socket libhttp_connect(const char *ip, int port, void *owner, connect_callback cb);
// Closes the socket in *slot, if any, so that nothing of it calls back
// again, and clears the slot.
void libhttp_close(uv_socket *slot);
// The owner of a callback's socket; a socket without one is closed (NULL).
void *libhttp_owner(uv_socket s);

// The clients' time-outs: a timer in *slot (made when there is none) that
// calls cb with owner as its data every LIBHTTP_TICK_MS, so that the callback
// compares the framework's clock with its deadline and a test that moves the
// clock sees it fire without waiting. 0, or -1 with the line logged.
#define LIBHTTP_TICK_MS 500
int libhttp_ticks(uv_timer *slot, void *owner, timer_callback cb, unsigned eid);
// Deletes the timer in *slot, if any, and clears the slot.
void libhttp_stopTicks(uv_timer *slot);
