// The request layer every PSIA operation is built on: the request text
// (header lines in a fixed order, line feeds only, one of six header sets),
// the request procedure (one connection per request, closed on every path),
// and the reply document of a GET.
//
// An operation reads:
//
//     if (!pCamInfo)
//         return -1;                                   // no connection
//     return psia_request(pCamInfo, [&](PsiaBuffers &b) {
//         ... the body into b.body ...
//         return psia_build_request(b.request, sizeof b.request, pCamInfo, "PUT",
//                                   "/PTZ/channels/0/continuous", PTZ_MainMenu,
//                                   PSIA_HDR_COMMAND, b.body);
//     }, "/PTZ/channels/0/continuous", PSIA_LOG_REQUEST);
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <ixml.h>

#include "client_psia_ptz.h"
#include "network_api.h"

// Which of the optional lines 8 (Content-Length), 10 (Cache-Control) and 11
// (Cookie) a request carries.
typedef enum {
    PSIA_HDR_COMMAND,         // body length, no-cache
    PSIA_HDR_READ,            // slidetabsmenu=0
    PSIA_HDR_DOCUMENT,        // body length, slidetabsmenu=0
    PSIA_HDR_PRESET_TITLE,    // body length, no-cache, slidetabsmenu=0
    PSIA_HDR_TRACK_ACTION,    // "Content-Length: 0", no-cache, slidetabsmenu=2
    PSIA_HDR_TRACK_MODE,      // body length
} PsiaHeaderSet;

// Writes "METHOD /PSIA<target> HTTP/1.1", the header lines of the set with
// page in the Referer line, the empty line and body (NULL: none) into out.
// Every line ends with one line feed; Content-Length counts exactly the
// bytes after the empty line. The camera's address and credentials are
// read with at most their fields' widths. Returns the length, or -1 (out
// then empty) when the text would not fit in size bytes.
int psia_build_request(char *out, size_t size, const CAMERA_INFO *cam, const char *method, const char *target,
                       const char *page, PsiaHeaderSet set, const char *body);

// One call's buffers, zeroed, on the heap (the reply alone is 30000
// bytes): psia_buffers() gives them, and they go when the call returns.
struct PsiaBuffers {
    char body[NW_REQUEST_SIZE];
    char request[NW_REQUEST_SIZE];
    char reply[CMDMSGSIZE];
};
std::unique_ptr<PsiaBuffers> psia_buffers();

// What the procedure logs at level 4 (the request with its Authorization
// value masked).
enum { PSIA_LOG_NONE = 0, PSIA_LOG_REQUEST = 1, PSIA_LOG_REPLY = 2 };

// Writes the request text into b.request (the body, if any, into b.body
// first); a negative result when it cannot be built (nothing is sent).
typedef std::function<int(PsiaBuffers &b)> PsiaBuild;

// The request procedure: connect to the camera's ip and HttpPort, build,
// send, clear b.reply and receive into it (at most CMDMSGSIZE - 1 bytes),
// close on every path. Returns the reply's length (> 0), or -1 when the
// connect, the build, the send or the receive fails or no byte came. With
// trace set, the steps log the progress lines "<trace>-3" (connected) to
// "<trace>-8" (closed) and the reply's size and text at level 1.
int psia_exchange(const CAMERA_INFO *cam, PsiaBuffers &b, const PsiaBuild &build, int log,
                  const char *trace = nullptr);

// psia_exchange with buffers of its own, then the judgement: with
// expectedPath NULL any reply bytes succeed, otherwise
// PSIA_PTZ_Response_Parser against it decides. 0 or -1.
int psia_request(const CAMERA_INFO *cam, const PsiaBuild &build, const char *expectedPath, int log,
                 const char *trace = nullptr);

// The serial command of a PTZ_CMD_* code (PSIA_PTZ_Action_Command) by the
// request procedure, judged as psia_request judges. -1 also for a code
// without a serial command.
int psia_serial_command(const CAMERA_INFO *cam, int cmd, int speed, int num, const char *expectedPath, int log,
                        const char *trace = nullptr);

// The document of a reply for reading: a work copy cut as the reply check
// cuts it (the text before the first "<", then the XML declaration), then
// parsed. Returns the document's index, to be released with free_DocPtr
// after reading, with *root its root element; or -1 (console line "xml:
// Error ! idx:%d") when it does not parse.
int psia_reply_document(const char *reply, IXML_Node **root);

// The request text with every Authorization value masked, for a log line.
void psia_masked_request(const char *request, char *out, size_t size);
