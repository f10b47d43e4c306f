// The PSIA request layer (psia_request.h) and the reply check.
#include "psia_request.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "brevantis.h"
#include "cred_mask.h"
#include "ixml_func.h"
#include "nvc_text.h"

namespace {

// Builds PSIA requests as text, sends each over its own TCP connection and judges or parses the
// XML reply. psia_request chains the steps: psia_exchange connects, runs the caller's build
// callback, sends and receives, then PSIA_PTZ_Response_Parser checks the reply if a path is
// expected. psia_serial_command takes the same route with a ready-made callback. One PsiaBuffers
// object carries the request and reply through these steps.
const char kUserAgent[] =
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; Foxy/1; .NET CLR 2.0.50727; .NET CLR "
    "3.0.4506.2152; .NET CLR 3.5.30729; .NET CLR 1.1.4322; .NET4.0C; .NET4.0E)";

// Lines 8, 10 and 11 of each header set.
enum LengthLine { LENGTH_NONE, LENGTH_BODY, LENGTH_ZERO };
struct HeaderSetLines {
    LengthLine length;
    bool noCache;
    const char *cookie;  // slidetabsmenu value, or NULL
};
// Indexed directly by PsiaHeaderSet, so the rows must stay in the order of that enum.
const HeaderSetLines kHeaderSets[] = {
    {LENGTH_BODY, true, NULL},   // PSIA_HDR_COMMAND
    {LENGTH_NONE, false, "0"},   // PSIA_HDR_READ
    {LENGTH_BODY, false, "0"},   // PSIA_HDR_DOCUMENT
    {LENGTH_BODY, true, "0"},    // PSIA_HDR_PRESET_TITLE
    {LENGTH_ZERO, true, "2"},    // PSIA_HDR_TRACK_ACTION
    {LENGTH_BODY, false, NULL},  // PSIA_HDR_TRACK_MODE
};

// The text in front of the first "<" (status line and headers) goes, then
// everything up to and including the first ">" (the XML declaration).
void cutToDocument(char *text)
{
    // For example, a status line and headers followed by <?xml version="1.0"?><R/> become <R/>.
    // The first tag goes whatever it is, so the reply needs its declaration in front of the root.
    char *lt = strchr(text, '<');
    if (!lt) {
        text[0] = 0;
        return;
    }
    // Source and target overlap, hence memmove; the extra byte carries the terminator along.
    memmove(text, lt, strlen(lt) + 1);
    char *gt = strchr(text, '>');
    if (!gt) {
        text[0] = 0;
        return;
    }
    memmove(text, gt + 1, strlen(gt + 1) + 1);
}

// Index 0 is a valid document, so only a negative result means failure. The caller owes a
// free_DocPtr for a returned index.
int parseDocument(const char *text, IXML_Node **root)
{
    int idx = xmlinit(text, (int)strlen(text), root);
    if (idx < 0) {
        printf("xml: Error ! idx:%d\n", idx);
        return -1;
    }
    return idx;
}

void cameraAddress(const CAMERA_INFO *cam, char (&ip)[sizeof(CAMERA_INFO::ip) + 1])
{
    nvc_field_text(ip, sizeof ip, cam->ip, sizeof cam->ip);
}

}  // namespace

int psia_build_request(char *out, size_t size, const CAMERA_INFO *cam, const char *method, const char *target,
                       const char *page, PsiaHeaderSet set, const char *body)
{
    if (!out || !size)
        return -1;
    // Emptied before the other checks, so a rejected request cannot leave older text to be sent.
    out[0] = 0;
    if (!cam || !method || !target || !page || set < PSIA_HDR_COMMAND || set > PSIA_HDR_TRACK_MODE)
        return -1;
    const HeaderSetLines &lines = kHeaderSets[set];
    const char *content = body ? body : "";
    size_t contentLen = strlen(content);
    // A set without a body length carries no body: the camera would not
    // know where the request ends.
    if (lines.length != LENGTH_BODY && contentLen)
        return -1;
    // Optional lines start as empty strings and then vanish from the format. A body of <a/> gives
    // "Content-Length: 4".
    char lengthLine[40] = "";
    if (lines.length != LENGTH_NONE)
        snprintf(lengthLine, sizeof lengthLine, "Content-Length: %zu\n", contentLen);
    char cookieLine[40] = "";
    if (lines.cookie)
        snprintf(cookieLine, sizeof cookieLine, "Cookie: slidetabsmenu=%s\n", lines.cookie);
    char ip[sizeof cam->ip + 1];
    cameraAddress(cam, ip);
    char auth[NW_AUTH_TEXT_SIZE];
    AuthorizationBasic(cam, auth);
    int n = snprintf(out, size,
                     "%s /PSIA%s HTTP/1.1\n"
                     "Accept: */*\n"
                     "Accept-Language: zh-tw\n"
                     "Referer: http://%s/%s\n"
                     "Accept-Encoding: gzip, deflate\n"
                     "User-Agent: %s\n"
                     "Host: %s\n"
                     "%s"
                     "Connection: Keep-Alive\n"
                     "%s"
                     "%s"
                     "Authorization: Basic %s\n"
                     "\n"
                     "%s",
                     method, target, ip, page, kUserAgent, ip, lengthLine, lines.noCache ? "Cache-Control: no-cache\n" : "",
                     cookieLine, auth, content);
    explicit_bzero(auth, sizeof auth);
    // snprintf returns the length the full text needs, without the terminator: with size 100, a
    // result of 99 fits and 100 is already cut.
    if (n < 0 || (size_t)n >= size) {
        // The cut text may hold the credentials.
        explicit_bzero(out, size);
        return -1;
    }
    return n;
}

std::unique_ptr<PsiaBuffers> psia_buffers()
{
    // The parentheses after the type value-initialize the struct, which zeroes its arrays.
    return std::unique_ptr<PsiaBuffers>(new PsiaBuffers());
}

void psia_masked_request(const char *request, char *out, size_t size)
{
    zur_mask_credentials(request ? request : "", out, size);
}

int psia_exchange(const CAMERA_INFO *cam, PsiaBuffers &b, const PsiaBuild &build, int log, const char *trace)
{
    if (!cam || !build)
        return -1;
    char ip[sizeof cam->ip + 1];
    cameraAddress(cam, ip);
    int fd = nw_tcp_bind(ip, cam->HttpPort);
    if (fd <= 0) {
        nw_close_socket(fd);
        return -1;
    }
    if (trace)
        errmsg("%s-3\n", trace);
    if (trace)
        errmsg("%s-4\n", trace);
    int n = -1;
    // The build runs with the connection already open, so its failure must still reach the close
    // below; n then stays -1.
    int built = build(b);
    if (trace)
        errmsg("%s-5\n", trace);
    if (built >= 0 && (log & PSIA_LOG_REQUEST)) {
        // Masking writes to a separate buffer because b.request is sent afterwards and must keep
        // its real credentials.
        char masked[NW_REQUEST_SIZE + 64];
        psia_masked_request(b.request, masked, sizeof masked);
        dbgmsg("SendBuf: %s\n", masked);
    }
    if (built >= 0 && nw_tcp_send(fd, b.request) == 0) {
        if (trace)
            errmsg("%s-6\n", trace);
        // Clearing the buffer and receiving one byte less than its size keeps the reply terminated
        // for the string functions that read it.
        memset(b.reply, 0, sizeof b.reply);
        n = nw_tcp_recv(fd, CMDMSGSIZE - 1, b.reply);
        if (trace) {
            errmsg("\t[%s]RecvSize= %d\n", trace, n);
            errmsg("\t[%s]RecvBuf: %s\n", trace, b.reply);
        }
        if (log & PSIA_LOG_REPLY)
            dbgmsg("RecvSize= %d RecvBuf: %s\n", n, b.reply);
    }
    if (trace)
        errmsg("%s-7\n", trace);
    nw_close_socket(fd);
    if (trace)
        errmsg("%s-8\n", trace);
    return n > 0 ? n : -1;
}

int psia_request(const CAMERA_INFO *cam, const PsiaBuild &build, const char *expectedPath, int log,
                 const char *trace)
{
    std::unique_ptr<PsiaBuffers> b = psia_buffers();
    if (psia_exchange(cam, *b, build, log, trace) <= 0)
        return -1;
    return expectedPath ? PSIA_PTZ_Response_Parser(b->reply, expectedPath) : 0;
}

int psia_serial_command(const CAMERA_INFO *cam, int cmd, int speed, int num, const char *expectedPath, int log,
                        const char *trace)
{
    return psia_request(
        cam,
        [&](PsiaBuffers &b) {
            PSIA_PTZ_Action_Command(cam, cmd, speed, num, b.request);
            // The request buffer starts zeroed, so an empty first byte shows that no command was
            // written for this code, and nothing is sent.
            return b.request[0] ? 0 : -1;
        },
        expectedPath, log, trace);
}

// Cuts reply in place, so the caller's buffer no longer holds the headers afterwards.
int PSIA_PTZ_Response_Parser(char *reply, const char *expectedPath)
{
    if (!reply || !expectedPath)
        return -1;
    cutToDocument(reply);
    IXML_Node *root = NULL;
    int idx = parseDocument(reply, &root);
    if (idx < 0)
        return -1;
    char url[256];
    char status[256];
    getNodeStr(getChildNode(root, "requestURL"), url, sizeof url);
    getNodeStr(getChildNode(root, "statusString"), status, sizeof status);
    // Both texts are copied out first, because the nodes belong to the document released here.
    free_DocPtr(idx);
    // Both must match exactly: a status of "OK" for a different requestURL still counts as an
    // error.
    if (strcmp(url, expectedPath) == 0 && strcmp(status, "OK") == 0) {
        printf("[PSIA_PTZ_Response_Parser]Set OK\n");
        return 0;
    }
    printf("[PSIA_PTZ_Response_Parser]Set ERROR\n");
    return -1;
}

int psia_reply_document(const char *reply, IXML_Node **root)
{
    if (root)
        *root = NULL;
    if (!reply || !root)
        return -1;
    // The cut shortens the text inside the copy but not the string's own size, so the length is
    // taken from the terminator when parsing. The caller's reply stays whole.
    std::string copy(reply);
    cutToDocument(&copy[0]);
    return parseDocument(copy.c_str(), root);
}
