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
