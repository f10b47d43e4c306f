// The RTSP client's text layer: URL parsing, request texts, response parsing,
// Basic and Digest credentials, and the SDP parser with its media selection.
// Everything here works on the records of librtspc.h and never touches a
// socket, except librtspc_RtspSendCommand, which queues the built request.
#pragma once

#include <cstddef>

#include "librtspc.h"

// ---- URL ----

// Fills ip_addr, ip_port, ip_family and path of para from an rtsp:// (or
// http://) URL. A user:password@ part is skipped; a ":" in the path is part of
// the path. Returns 0, or -1 for a URL that gives no usable host or port.
int librtspc_ParseNetURL(const char *url, RTSP_PARA *para);

// ---- Requests ----

// The selected medium of para for RTSP_MEDIUM_*, or NULL.
RTSP_SUBSESSION_PARA *librtspc_GetMedium(RTSP_PARA *para, int medium);

// Writes the request text of command (RTSP_CMD_*) into out (at most size - 1
// characters, NUL-terminated). opt picks the medium of SETUP
// (RTSP_MEDIUM_*). Returns the text length, or -1 for a command that is
// never sent or a medium without a control URL.
int librtspc_RtspBuildCommand(int command, RTSP_PARA *para, int opt, char *out, int size);

// Builds the request, logs it (credentials masked by zur_mask_credentials)
// and queues it on
// para->socket_fd. Returns socketWrite's result, or -1.
int librtspc_RtspSendCommand(int command, RTSP_PARA *para, int opt);
// Method name of a command that is sent ("OPTIONS", ...), or NULL.
const char *librtspc_CommandName(int command);
// The request URI the request line of command names (opt: the medium of
// SETUP) into out; 0, or -1 for a command that is never sent or no medium.
int librtspc_RequestUri(int command, RTSP_PARA *para, int opt, char *out, size_t size);

// ---- Replies ----

// Replies to OPTIONS, PLAY and GET_PARAMETER: 0, LIBRTSPC_ERR_CMD_NEED_AUTH
// (challenge taken into para) or -1.
int librtspc_ParseGenericRespond(const char *head, RTSP_PARA *para);
// Reply to DESCRIBE: 0, LIBRTSPC_ERR_CMD_NEED_AUTH,
// LIBRTSPC_ERR_OPTION_NOT_SUPPORT (551) or -1.
int librtspc_ParseDescribeRespond(const char *head, RTSP_PARA *para);
// Reply to SETUP of one medium (RTSP_MEDIUM_*): 0 or -1 (no Session).
int librtspc_ParseSetupRespond(const char *head, RTSP_PARA *para, int medium);
// Transport header of a SETUP reply into the medium: 1 multicast, 0 not,
// -1 without a Transport header.
int parseTransportHeader(const char *head, RTSP_SUBSESSION_PARA *medium);
// Status code of a reply's first line, or -1 when it has none.
int librtspc_GetResponseCode(const char *head);
// The same without the log line, for a head a parser has read already.
int librtspc_StatusOf(const char *head);
// Content-Length of a reply head (0 when absent), -1 when it does not scan.
int librtspc_GetContentLength(const char *head);
// 1 for a 2xx status code: the request was granted.
static inline int librtspc_IsSuccess(int code)
{
    return code >= 200 && code <= 299;
}
// The level-1 line of a reply that refuses a request: "%s refused: %d %s %s"
// with what was asked (a method, "SETUP video"), the status code, the
// reason phrase of the head's status line and the request URI, masked.
void librtspc_LogRefusal(const char *what, int code, const char *head, const char *uri);

// ---- Credentials ----

// Takes realm and nonce of one challenge (the text after "Digest " or
// "Basic ") into para. Returns 1.
int librtspc_RtspGetAuthenticate(const char *challenge, RTSP_PARA *para);
// Walks the name=value parameters of one challenge (token or quoted values,
// the quotes left out, commas inside quotes kept), calling take for each; a
// malformed parameter ends the walk with "Invalud response" at level 4.
// Returns 1. Shared with the module's HTTP clients.
typedef void (*librtspc_auth_param_func)(void *ctx, const char *name, size_t nameLen, const char *value,
                                         size_t valueLen);
int librtspc_ForEachAuthParam(const char *challenge, librtspc_auth_param_func take, void *ctx);
// Copies a challenge value of n characters into field (size bytes) with its
// NUL; a value that does not fit is refused with a warning (-1), 0 otherwise.
int librtspc_TakeAuthValue(char *field, size_t size, const char *name, const char *value, size_t n);
// MD5 of the parts joined by ":" as 32 lower-case hexadecimal digits and a
// NUL (out holds at least 33 bytes).
void librtspc_Md5Join(char *out, const char *const *parts, int n);
// RFC 2617 response without qop, as 32 lower-case hexadecimal digits and a
// NUL into response (at least 33 bytes). Returns 0, or 1 when an argument is
// missing.
int compute_digest_response(const char *method, const char *username, const char *realm, const char *password,
                            const char *uri, const char *nonce, char *response);

// ---- Lines ----

// Start of the next line (after "\r", "\n" or "\r\n"), or NULL at the end.
const char *getLine2(const char *text);
// The same, and ends the current line with a NUL.
char *getLine(char *text);

// ---- SDP ----

// Parses the DESCRIBE body into para->sdp_para and selects the video, audio
// and back-channel media. Returns 0, or -1 for a null argument.
int librtspc_ParseDescribeContent(const char *sdp, RTSP_PARA *para);
// Parses the media sections into sdp->subsessionPara. 1 parsed, 0 not.
int initializeWithSDP(const char *sdpText, RTSP_SDP_PARA *sdp);
int ParseVideoParameters(RTSP_SUBSESSION_PARA *medium);
int ParseAudioParameters(RTSP_SUBSESSION_PARA *medium);
// Codec name of a static payload type (a constant text), or NULL.
const char *lookupPayloadFormat(unsigned char rtpPayloadType, unsigned *freq, unsigned *nCh);
unsigned guessRTPTimestampFrequency(const char *mediumName, const char *codecName);
// Debug dump of the parsed SDP on standard output.
void printfSDP(int ignored, const RTSP_SDP_PARA *sdp);
