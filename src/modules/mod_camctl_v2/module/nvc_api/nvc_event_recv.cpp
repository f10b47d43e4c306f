// The notification receiver: a SOAP server side that takes the cameras'
// Notify requests one connection at a time and turns the first
// NotificationMessage of each into a motion or digital-input state of the
// sending camera, reported through the event service's ev_handler.
#include "nvc_event_recv.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "cred_mask.h"
#include "gsoap_qzv_conf.h"
#include "nvc_api.h"
#include "nvc_api_type.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "soapH.h"

namespace {

std::atomic<void (*)(struct soap *)> g_testHook{nullptr};

// What a recognised topic logs besides its ON/OFF line.
enum TopicLog { kLogNone, kLogData, kLogMessage };

// A topic the receiver recognises: its event type, the text in the Message
// (after the Data element's opening tag) that means "off", its log lines.
struct NotifyTopic {
    const char *topic;
    const char *offMarker;
    int type;
    const char *offLine;
    const char *onLine;
    TopicLog extra;
};

const char kDataTag[] = ":Data>";

// Motion topics first, then the inputs; matched exactly, in order.
const NotifyTopic kTopics[] = {
    {"tns1:RuleEngine/tns1:FieldDetector/tns1:ObjectsInside", "IsInside=\"false\"", EV_TYPE_MOTION,
     "1-Motion OFF m_IPAddr:%s\n", "1-Motion ON m_IPAddr:%s\n", kLogNone},
    {"tns1:VideoSource/tns1:MotionAlarm", "Value=\"false\"", EV_TYPE_MOTION, "2-Motion OFF m_IPAddr:%s\n",
     "2-Motion ON m_IPAddr:%s\n", kLogNone},
    {"tns1:RuleEngine/tt:CellMotionDetector/tt:Motion", "Value=\"false\"", EV_TYPE_MOTION,
     "3-Motion OFF m_IPAddr:%s\n", "3-Motion ON m_IPAddr:%s\n", kLogNone},
    {"tns1:RuleEngine/CellMotionDetector/Motion", "Value=\"false\"", EV_TYPE_MOTION, "3-Motion OFF m_IPAddr:%s\n",
     "3-Motion ON m_IPAddr:%s\n", kLogNone},
    {"tns1:VideoAnalytics/tnsaxis:MotionDetection", "Value=\"0\"", EV_TYPE_MOTION, "4-Motion OFF m_IPAddr:%s\n",
     "4-Motion ON m_IPAddr:%s\n", kLogNone},
    {"tns1:VideoSource/MotionAlarm", "Value=\"false\"", EV_TYPE_MOTION, "5-Motion OFF m_IPAddr:%s\n",
     "5-Motion ON m_IPAddr:%s\n", kLogData},
    {"tns1:Device/tns1:Trigger/tns1:DigitalInput", "Value=\"inactive\"", EV_TYPE_INPUT_ALARM,
     "ALARM OFF m_IPAddr:%s\n", "ALARM ON m_IPAddr:%s\n", kLogMessage},
    {"tns1:Device/Trigger/DigitalInput", "Value=\"false\"", EV_TYPE_INPUT_ALARM, "ALARM OFF m_IPAddr:%s\n",
     "ALARM ON m_IPAddr:%s\n", kLogNone},
    {"tnsExt:Device/Trigger/Relay", "Value=\"false\"", EV_TYPE_INPUT_ALARM, "ALARM OFF m_IPAddr:%s\n",
     "ALARM ON m_IPAddr:%s\n", kLogNone},
    {"tns1:UserAlarm/tnsaxis:Recurring/Interval", "Value=\"0\"", EV_TYPE_INPUT_ALARM, "ALARM OFF m_IPAddr:%s\n",
     "ALARM ON m_IPAddr:%s\n", kLogNone},
};

// Exact topic match; a recognised topic needs a Message with a Data
// element, whose whole text (a camera's message may be longer than any
// buffer) is searched for the off marker from the Data element's opening
// tag on.
void matchNotification(ev_service_t *svc, const char *peer, const struct wsnt__NotificationMessageHolderType *m)
{
    const char *topic = m->Topic && m->Topic->__item ? m->Topic->__item : "";
    const char *message = m->Message && m->Message->__any ? m->Message->__any : NULL;
    const NotifyTopic *t = NULL;
    for (const NotifyTopic &c : kTopics)
        if (strcmp(c.topic, topic) == 0) {
            t = &c;
            break;
        }
    if (!t || !message)
        return;
    if (t->extra == kLogMessage)
        infomsg("xxxxxxx alarm=%s\n", message);
    const char *data = strstr(message, kDataTag);
    if (!data)
        return;
    if (t->extra == kLogData)
        infomsg("m_TempStr=%s\n", data);
    int on = strstr(data, t->offMarker) == NULL;
    infomsg(on ? t->onLine : t->offLine, peer);
    if (svc->ev_handler)
        svc->ev_handler(svc, peer, t->type, on);
}

// The masked fault of a request to standard error (a camera's request may
// carry anything, credentials included).
void printFault(struct soap *soap)
{
    char text[512];
    if (zur_mask_credentials(soap_dbgmsg(soap), text, sizeof text) < 0 && !text[0])
        snprintf(text, sizeof text, "%s", "[fault text not shown]");
    fprintf(stderr, "%s", text);
}

void peerText(const struct soap *soap, char *out, size_t size)
{
    unsigned int ip = soap->ip;
    snprintf(out, size, "%d.%d.%d.%d", (int)((ip >> 24) & 0xFF), (int)((ip >> 16) & 0xFF), (int)((ip >> 8) & 0xFF),
             (int)(ip & 0xFF));
}

// The port actually bound (the start port, or the system's choice for 0).
int boundPort(const struct soap *soap, int asked)
{
    struct sockaddr_storage sa;
    socklen_t len = sizeof sa;
    if (getsockname(soap->master, (struct sockaddr *)&sa, &len) != 0)
        return asked;
    if (sa.ss_family == AF_INET)
        return ntohs(((struct sockaddr_in *)&sa)->sin_port);
    if (sa.ss_family == AF_INET6)
        return ntohs(((struct sockaddr_in6 *)&sa)->sin6_port);
    return asked;
}

// The steps of the generated soap_recv___tev__Notify, with the server's
// answer to a body element that is no Notify (SOAP_NO_METHOD, as a service
// dispatcher gives) and without its close: the generated receive closes a
// connection without keep-alive once the request is read, and takes a
// foreign element for no error, reading on past it (a self-closing one
// makes it wait for the end of an element that has none).
int receiveNotify(struct soap *soap, struct __tev__Notify *req)
{
    soap_default___tev__Notify(soap, req);
    soap_begin(soap);
    if (soap_begin_recv(soap) || soap_envelope_begin_in(soap) || soap_recv_header(soap) || soap_body_begin_in(soap))
        return soap->error;
    soap_get___tev__Notify(soap, req, "-tev:Notify", NULL);
    if (soap->error == SOAP_TAG_MISMATCH && soap->level == 2)
        soap->error = SOAP_NO_METHOD;
    if (soap->error || soap_body_end_in(soap) || soap_envelope_end_in(soap) || soap_end_recv(soap))
        return soap->error;
    return SOAP_OK;
}

}  // namespace

void nvc_event_recv_set_test_hook(void (*hook)(struct soap *soap))
{
    g_testHook.store(hook);
}

struct soap *nvc_event_recv_context(void)
{
    nvc_onvif_global_init();
    struct soap *soap = soap_new1(SOAP_C_UTFSTRING);
    if (!soap)
        return NULL;
    soap_set_namespaces(soap, namespaces);
    soap->socket_flags = MSG_NOSIGNAL;
    soap->bind_flags = SO_REUSEADDR;
    SET_SOAP_SOCKET_TIMEOUT(soap, EV_NOTIFY_TIMEOUT);
    soap->accept_timeout = 0;
    soap->recv_maxlength = EV_NOTIFY_MAX_REQUEST_BYTES;
    soap->transfer_timeout = EV_NOTIFY_TRANSFER_TIMEOUT;
    return soap;
}

int nvc_event_recv_serve(struct soap *soap, ev_service_t *svc, const char *peer)
{
    struct __tev__Notify req;
    int rc = receiveNotify(soap, &req);
    const struct _wsnt__Notify *notify = req.wsnt__Notify;
    if (rc != SOAP_OK)
        printFault(soap);
    // A Notify decoded before a later fault still counts.
    if (notify && notify->__sizeNotificationMessage > 0 && notify->NotificationMessage)
        matchNotification(svc, peer, &notify->NotificationMessage[0]);
    if (notify) {
        soap->error = SOAP_OK;
        soap_send_empty_response(soap, 202);
    } else {
        soap_send_fault(soap);
    }
    soap_force_closesock(soap);
    soap_destroy(soap);
    soap_end(soap);
    return notify ? 1 : 0;
}

int nvc_api_event_recv_notify_thread(void *arg)
{
    ev_service_t *svc = (ev_service_t *)arg;
    if (!svc) {
        errmsg("notify receiver started without an event service, not listening\n");
        return -1;
    }
    struct soap *soap = nvc_event_recv_context();
    if (!soap) {
        errmsg("notify receiver: no SOAP context, not listening\n");
        return -1;
    }
    // From the stored port upward, a bounded walk within the port range.
    int first = svc->port.load();
    int port = -1;
    for (int i = 0; i < EV_NOTIFY_PORT_TRIES && first + i <= 65535; i++) {
        if (soap_valid_socket(soap_bind(soap, NULL, first + i, EV_NOTIFY_BACKLOG))) {
            port = boundPort(soap, first + i);
            break;
        }
        printFault(soap);
    }
    if (port < 0) {
        int last = first + EV_NOTIFY_PORT_TRIES - 1 > 65535 ? 65535 : first + EV_NOTIFY_PORT_TRIES - 1;
        errmsg("notify receiver: no port from %d to %d could be bound, receiver ends\n", first, last);
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
        return -1;
    }
    svc->port.store(port);
    infomsg("Socket connection successful\n");
    if (void (*hook)(struct soap *) = g_testHook.load())
        hook(soap);

    int rc = 0;
    for (;;) {
        if (!soap_valid_socket(soap_accept(soap))) {
            printFault(soap);
            rc = -1;
            break;
        }
        char peer[16];
        peerText(soap, peer, sizeof peer);
        nvc_event_recv_serve(soap, svc, peer);
    }
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return rc;
}
