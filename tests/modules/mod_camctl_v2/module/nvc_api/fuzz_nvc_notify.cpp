// libFuzzer target: the bytes are one whole HTTP request (request line,
// headers, body) as a camera posts it to the notification receiver. A
// receive callback takes the socket's place, so the receiver's
// decode-and-match step (nvc_event_recv_serve: decode as a Notify, match its
// first message, answer 202 or a fault) runs on the input; the handler
// checks what it is given. The corpus (corpus/fuzz_nvc_notify, made by
// make_notify_seeds.py from the camera fixture's Notify) has a seed per
// topic and state, and requests of other shapes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "nvc_api_type.h"
#include "nvc_event_recv.h"
#include "soapH.h"

namespace {

const uint8_t *g_data;
size_t g_size, g_pos;

size_t fakeRecv(struct soap *, char *buf, size_t len)
{
    size_t n = g_size - g_pos < len ? g_size - g_pos : len;
    if (n)
        memcpy(buf, g_data + g_pos, n);
    g_pos += n;
    return n;
}

int fakeSend(struct soap *, const char *, size_t)
{
    return SOAP_OK;
}

int fakeCloseSocket(struct soap *, SOAP_SOCKET)
{
    return SOAP_OK;
}

int fakeShutdown(struct soap *, SOAP_SOCKET, int)
{
    return SOAP_OK;
}

void checkFinding(ev_service_t *, const char *ip, int type, int status)
{
    if (!ip || strcmp(ip, "192.0.2.10") != 0 || (type != EV_TYPE_MOTION && type != EV_TYPE_INPUT_ALARM) ||
        (status != 0 && status != 1))
        abort();
}

}  // namespace

// The fuzz target's logging target: nothing.
int __sendDbgLog(int, const char *, const char *, int, const char *, ...)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A real descriptor that is never read or written (send and receive are
    // replaced): the runtime polls it before sending a fault.
    static int fds[2] = {-1, -1};
    static struct soap *soap = [] {
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        struct soap *s = nvc_event_recv_context();
        s->frecv = fakeRecv;
        s->fsend = fakeSend;
        s->fclosesocket = fakeCloseSocket;
        s->fshutdownsocket = fakeShutdown;
        return s;
    }();
    static ev_service_t svc;
    svc.ev_handler = checkFinding;
    g_data = data;
    g_size = size;
    g_pos = 0;
    soap->socket = fds[0];
    nvc_event_recv_serve(soap, &svc, "192.0.2.10");
    return 0;
}
