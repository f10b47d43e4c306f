// Camera HTTP helpers of the PSIA, AFREEY and JVT clients: one blocking TCP
// connection per camera request (connect, send one request text, read the
// reply, close), the Basic credential text and its Base64 pair.
//
// One camera request reads:
//
//     int fd = nw_tcp_bind(ip, port);           // -1: nothing is sent
//     if (fd > 0 && nw_tcp_send(fd, request) == 0) {
//         memset(reply, 0, CMDMSGSIZE);
//         n = nw_tcp_recv(fd, CMDMSGSIZE - 1, reply);  // stays NUL-terminated
//     }
//     nw_close_socket(fd);                      // every path; -1 is ignored
#pragma once

#include "nvc_api_type.h"

// Reply buffer of every camera request; nw_tcp_recv gets one byte less, so
// the reply always stays NUL-terminated.
#define CMDMSGSIZE 30000
// Request texts (and request bodies) are built in buffers of this size.
#define NW_REQUEST_SIZE 4096
// AuthorizationBasic's output: the Base64 text of at most 64 + 1 + 64 bytes.
#define NW_AUTH_TEXT_SIZE 256

// Connects to a camera within 100 ms. ip must be a dotted IPv4 address and
// nothing else (it goes into the requests' Host and Referer lines): any
// other text, a trailing blank or line break included, gives -1 before any
// connection. Returns the connected (blocking) socket, or -1 with the
// console line "Error when connecting! ..." when the camera does not accept
// in time or refuses.
int nw_tcp_bind(const char *ip, int port);

// Sends the NUL-terminated text (without its NUL) in one call; a closed
// connection gives -1, never a signal. 0 or -1.
int nw_tcp_send(int sock, const char *text);

// Receives one reply into buf, storing at most maxLen bytes (buf is not
// terminated here: clear it first and pass one byte less than its size).
// Waits up to 5 s for the first bytes (nothing: 0). The reply then ends at
// the camera's close, once the header block and its Content-Length bytes
// are in, or after 1 s without a further byte; the whole receive takes at
// most 10 s. Returns the bytes received, or -1 on an error, bad arguments or
// a reply longer than maxLen (its first maxLen bytes stay in buf).
int nw_tcp_recv(int sock, int maxLen, char *buf);

// Closes the socket; -1 (no socket) is ignored.
void nw_close_socket(int sock);

// 1 when the len bytes at buf hold a whole HTTP reply by its framing: the
// header block (ended by an empty line, CRLF or bare LF) and as many body
// bytes as its Content-Length announces. 0 otherwise, also for a reply
// without Content-Length, which ends at the close or the idle time-out.
// buf need not be NUL-terminated. Used by nw_tcp_recv.
int nw_reply_complete(const char *buf, int len);

// The Base64 text of username ":" password into out (NW_AUTH_TEXT_SIZE
// bytes), with no line end. Each field is read with at most its width.
// Returns out.
char *AuthorizationBasic(const CAMERA_INFO *pCamInfo, char *out);

// Base64 of length bytes into out (4 * ((length + 2) / 3) + 1 bytes),
// NUL-terminated. Returns the characters written.
int ONVIF_Base64_Encode(const unsigned char *data, int length, char *out);

// Decodes the NUL-terminated text into out, which needs
// 3 * strlen(text) / 4 + 1 bytes; the bytes are followed by a NUL and their
// count goes to *outLen.
void ONVIF_Base64_Decode(const char *text, unsigned char *out, int *outLen);
