// Events service wrappers (tev with WS-BaseNotification): subscription,
// renewal and cancellation, the pull point and the pull path that turns
// pulled messages into the camera's motion and input states and bus
// messages.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "cred_mask.h"
#include "mod_common.h"
#include "nvc_onvif.h"
#include "nvc_registry.h"
#include "onvif_call.h"
#include "soapH.h"

namespace {

// The WS-Addressing Action for a renewal. ONVIF_Events_Renew puts it into the SOAP header next to
// the To address; the other wrappers here set neither field themselves.
const char kRenewAction[] = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest";

// The termination time asked of the camera, as the literal text PT120S.
char *terminationText(NvcOnvifCall &call)
{
    // The local buffer dies with this function, so the text is duplicated into memory that the
    // soap context manages and the request can point to it until the call is over. call.soap must
    // not be null here; both callers test it first. 32 bytes hold "PT", the longest int, "S" and
    // the terminator.
    char t[32];
    snprintf(t, sizeof t, "PT%dS", EV_TERMINATION_TIME);
    return soap_strdup(call.soap, t);
}

// A failed exchange of wrapper func: with probe, first the runtime's error
// number, fault code and string at level 3; then the fault to standard
// error and the fault text at level 4. Both masked: a camera's fault may
// quote anything, credentials included.
void eventsFault(NvcOnvifCall &call, const char *func, int line, bool probe)
{
    const char *text = call.fault();
    if (probe) {
        struct soap *s = call.soap;
        // gSOAP returns the address of the fault code pointer, so both the address and the pointer
        // behind it are tested. Without a context the probe line shows error -1 and two empty
        // strings.
        const char **code = s ? soap_faultcode(s) : NULL;
        const char *reason = s ? soap_fault_string(s) : NULL;
        char raw[512], shown[512];
        snprintf(raw, sizeof raw, "soap error Probe: %d, %s, %s\n", s ? s->error : -1, code && *code ? *code : "",
                 reason ? reason : "");
        // The raw text never reaches the log, just the masked copy. The replacement line is used
        // when masking reports failure and left nothing in shown; if it failed but left text, that
        // text is logged.
        if (zur_mask_credentials(raw, shown, sizeof shown) < 0 && !shown[0])
            snprintf(shown, sizeof shown, "%s", "soap error Probe: [fault text not shown]\n");
        __sendDbgLog(LOG_LEVEL_INFO, __FILE__, func, line, "%s", shown);
    }
    // The fault goes out as an argument of "%s", never as the format itself, because text quoted
    // from a camera may contain percent signs.
    fprintf(stderr, "%s", text);
    __sendDbgLog(LOG_LEVEL_DBG, __FILE__, func, line, "%s", text);
}
// Macros rather than functions, so that __func__ and __LINE__ name the wrapper that failed and not
// eventsFault. Subscribe and Renew use the plain form, the two pull point wrappers the probing
// one; the remaining wrappers log through dbgmsg.
#define EVENTS_FAULT(call) eventsFault(call, __func__, __LINE__, false)
#define EVENTS_PROBE_FAULT(call) eventsFault(call, __func__, __LINE__, true)

// A subscription address from a reply into the caller's 256 bytes. A
// missing one empties the field; one that does not fit is never cut into
// another endpoint. 0, or -1 (field emptied).
int storeReference(const struct wsa5__EndpointReferenceType *ref, char *out, const char *who)
{
    // A missing reference and a missing address both become an empty text, so the one length test
    // below covers them.
    const char *addr = ref && ref->Address ? ref->Address : "";
    size_t n = strlen(addr);
    // A length equal to Addr_Size is refused too, because the terminator needs a byte: with 256
    // bytes the longest address accepted has 255 characters.
    if (n == 0 || n >= Addr_Size) {
        out[0] = 0;
        if (n)
            infomsg("%s: subscription address of %zu characters refused (at most %d)\n", who, n, Addr_Size - 1);
        return -1;
    }
    // The length n + 1 takes the terminator along.
    memcpy(out, addr, n + 1);
    return 0;
}

// The state a pulled message states, from its whole text; a message that
// states none keeps the previous message's.
int pulledState(const char *text, int state)
{
    // The order of the tests decides, not the order in the text: a message holding both
    // Value="false" and Value="true" gives 0, and one holding Value="0" and Value="true" gives 1.
    // The closing quote is part of the pattern, so Value="10" does not count as Value="1".
    if (strstr(text, "Value=\"false\""))
        return 0;
    if (strstr(text, "Value=\"true\""))
        return 1;
    if (strstr(text, "Value=\"0\""))
        return 0;
    if (strstr(text, "Value=\"1\""))
        return 1;
    return state;
}

// Topics are compared whole and case-sensitively, namespace prefixes included, so another spelling
// of the same topic needs its own entry.
const char *const kPullMotionTopics[] = {
    "tns1:RuleEngine/tns1:FieldDetector/tns1:ObjectsInside",
    "tns1:VideoSource/tns1:MotionAlarm",
    "tns1:RuleEngine/CellMotionDetector/Motion",
    "tns1:VideoAnalytics/tnsaxis:MotionDetection",
};

bool isPullMotionTopic(const char *topic)
{
    for (const char *t : kPullMotionTopics)
        if (strcmp(t, topic) == 0)
            return true;
    return false;
}

// Updates a trigger record with the pulled state and sends it when the state
// changed or an earlier message of this pull was sent.
void updateTrigger(NVC_MSG_MOTION_EV_TRIGGER *rec, int state, const CAMERA_INFO *cam, int msgID, const char *line,
                   int *sent)
{
    int on = state == 1 ? 1 : 0;
    // Must be worked out before the memset, which wipes the previous status. The record lives in
    // the device entry, so the comparison also spans separate pulls.
    bool changed = (uint32_t)state != rec->status;
    memset(rec, 0, sizeof *rec);
    nvc_field_text(rec->ip, sizeof rec->ip, cam->ip, sizeof cam->ip);
    rec->status = (uint32_t)on;
    // The record is already updated at this point, sent or not. With a stored status of 0 and
    // pulled states 0, 1, 1, the first message sends nothing, the second sends because the state
    // changed, and the third sends because sent is now 1.
    if (changed || *sent) {
        // line is used as the format, so it has to take a string and then an int, in that order.
        infomsg(line, rec->ip, on);
        common_vorxSendMessage(MODULE_MAIN, msgID, (int)sizeof *rec, rec);
        *sent = 1;
    }
}

}  // namespace

int ONVIF_Events_Subscribe(CAMERA_INFO *pCamInfo, qzv_Ovf_Notify_Server_Info *pOvfNotifySerInfo,
                           qzv_ONVIF_Infos *pOnvifInfo, char *pSubscrRefAddr)
{
    if (!pCamInfo || !pOvfNotifySerInfo || !pOnvifInfo || !pSubscrRefAddr)
        return -1;
    // One byte longer than the record's field, so an address that fills the field without a
    // terminator still fits with one.
    char server[sizeof pOvfNotifySerInfo->cServerAddr + 1];
    char host[sizeof server + 2];
    // The fixed parts of the URL take 29 characters and a port printed with %d at most 11, so 48
    // extra bytes are enough beside the host.
    char consumer[sizeof host + 48];
    nvc_field_text(server, sizeof server, pOvfNotifySerInfo->cServerAddr, sizeof pOvfNotifySerInfo->cServerAddr);
    nvc_url_host(host, sizeof host, server);
    snprintf(consumer, sizeof consumer, "http://%s:%d/onvif_notify_server/", host, pOvfNotifySerInfo->iPort);

    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _wsnt__Subscribe req;
    struct _wsnt__SubscribeResponse resp;
    // Without a context the request stays unfilled. That works because prepare is relied on to
    // fail in this case, and the || below then skips the exchange. The other wrappers here follow
    // the same pattern.
    if (call.soap) {
        // The structures are on the stack; the defaults clear their optional members, so the
        // serializer leaves those elements out instead of following stray pointers.
        soap_default__wsnt__Subscribe(call.soap, &req);
        soap_default__wsnt__SubscribeResponse(call.soap, &resp);
        req.ConsumerReference.Address = soap_strdup(call.soap, consumer);
        req.InitialTerminationTime = terminationText(call);
    }
    if (call.prepare(pCamInfo, pOnvifInfo->cServicePath) ||
        soap_call___tev__Subscribe(call.soap, call.endpoint(), NULL, &req, &resp)) {
        EVENTS_FAULT(call);
        return -2;
    }
    // The reply's strings belong to the soap context, hence the copy into the caller's buffer. A
    // result of -1 therefore has two meanings: a missing argument, or an accepted subscription
    // whose address is unusable, with the caller's field emptied.
    return storeReference(resp.SubscriptionReference, pSubscrRefAddr, "ONVIF_Events_Subscribe");
}

int ONVIF_Events_Renew(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr)
{
    if (!pCamInfo || !pSubscrRefAddr)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _wsnt__Renew req;
    struct _wsnt__RenewResponse resp;
    if (call.soap) {
        soap_default__wsnt__Renew(call.soap, &req);
        soap_default__wsnt__RenewResponse(call.soap, &resp);
        req.TerminationTime = terminationText(call);
    }
    // The request goes to the address that the subscription returned, not to the service path. Its
    // read is bounded by Addr_Size, the size storeReference works with.
    int rc = call.prepare(pCamInfo, call.soap ? call.text(pSubscrRefAddr, Addr_Size) : NULL);
    // The header is touched only after prepare succeeded, since before that neither the context
    // nor its header is certain to exist.
    if (rc == 0) {
        // WS-Addressing 1.0: the subscription manager is addressed by To.
        call.soap->header->wsa5__To = soap_strdup(call.soap, call.endpoint());
        call.soap->header->wsa5__Action = soap_strdup(call.soap, kRenewAction);
        rc = soap_call___tev__Renew(call.soap, call.endpoint(), NULL, &req, &resp);
    }
    if (rc) {
        EVENTS_FAULT(call);
        return -2;
    }
    return 0;
}

int ONVIF_Events_Unsubscribe(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr)
{
    if (!pCamInfo || !pSubscrRefAddr)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _wsnt__Unsubscribe req;
    struct _wsnt__UnsubscribeResponse resp;
    if (call.soap) {
        soap_default__wsnt__Unsubscribe(call.soap, &req);
        soap_default__wsnt__UnsubscribeResponse(call.soap, &resp);
    }
    if (call.prepare(pCamInfo, call.soap ? call.text(pSubscrRefAddr, Addr_Size) : NULL) ||
        soap_call___tev__Unsubscribe(call.soap, call.endpoint(), NULL, &req, &resp)) {
        // A failed cancellation goes to the debug log alone, not to standard error.
        dbgmsg("%s", call.fault());
        return -2;
    }
    return 0;
}

int ONVIF_Events_CreatePullPointSubscription(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, char *pSubscrRefAddr)
{
    if (!pCamInfo || !pOnvifInfo || !pSubscrRefAddr)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tev__CreatePullPointSubscription req;
    struct _tev__CreatePullPointSubscriptionResponse resp;
    if (call.soap) {
        soap_default__tev__CreatePullPointSubscription(call.soap, &req);
        soap_default__tev__CreatePullPointSubscriptionResponse(call.soap, &resp);
        // This constant is already a duration text, whereas terminationText builds one from a
        // number of seconds.
        req.InitialTerminationTime = soap_strdup(call.soap, EV_PULLPOINT_TERMINATION_TIME);
    }
    if (call.prepare(pCamInfo, pOnvifInfo->cServicePath) ||
        soap_call___tev__CreatePullPointSubscription(call.soap, call.endpoint(), NULL, &req, &resp)) {
        EVENTS_PROBE_FAULT(call);
        return -2;
    }
    // A reply without an address leaves the caller's as it was.
    if (!resp.SubscriptionReference || !resp.SubscriptionReference->Address)
        return 0;
    // An address that is present but empty or too long empties the caller's field and gives -1,
    // unlike an absent one, which gives 0 above.
    return storeReference(resp.SubscriptionReference, pSubscrRefAddr, "ONVIF_Events_CreatePullPointSubscription");
}

int ONVIF_Events_PullMessages(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr, qzv_PullMessagesResponse *pMsgResponsens,
                              xdevice_t *xdev)
{
    if (!pCamInfo || !pSubscrRefAddr || !pMsgResponsens || !xdev)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tev__PullMessages req;
    struct _tev__PullMessagesResponse resp;
    if (call.soap) {
        soap_default__tev__PullMessages(call.soap, &req);
        soap_default__tev__PullMessagesResponse(call.soap, &resp);
        // The camera may hold the request open for this long when it has no messages, so the
        // call's own timeout has to be longer for a quiet pull to end in a normal reply.
        req.Timeout = soap_strdup(call.soap, EV_PULL_TIMEOUT);
        req.MessageLimit = EV_PULL_MESSAGE_LIMIT;
    }
    if (call.prepare(pCamInfo, call.soap ? call.text(pSubscrRefAddr, Addr_Size) : NULL) ||
        soap_call___tev__PullMessages(call.soap, call.endpoint(), NULL, &req, &resp)) {
        EVENTS_PROBE_FAULT(call);
        return -2;
    }

    int n = resp.wsnt__NotificationMessage ? resp.__sizeNotificationMessage : 0;
    // The camera was asked for a limited number but its count is still checked, because EnevtMsg
    // is filled by index. Messages beyond the limit are dropped entirely: they change no state and
    // trigger nothing.
    if (n > Event_Msg_Size) {
        infomsg("PullMessages: %d messages in one reply, the first %d examined\n", n, Event_Msg_Size);
        n = Event_Msg_Size;
    }
    if (n < 0)
        n = 0;
    // Entries from n onwards keep what an earlier pull left in them, so readers must stop at
    // iMsgSize.
    pMsgResponsens->iMsgSize = n;
    int64_t termination = resp.TerminationTime ? (int64_t)resp.TerminationTime->tv_sec : 0;
    // Both start afresh with each pull. sent is shared by the motion and input records, so a
    // motion message that went out also makes a later, unchanged input message of the same pull go
    // out.
    int state = 0, sent = 0;
    for (int i = 0; i < n; i++) {
        const struct wsnt__NotificationMessageHolderType *m = &resp.wsnt__NotificationMessage[i];
        // Missing topics and messages become empty texts. An empty topic matches no branch below,
        // yet the message is still stored for the caller.
        const char *topic = m->Topic && m->Topic->__item ? m->Topic->__item : "";
        const char *text = m->Message && m->Message->__any ? m->Message->__any : "";
        qzv_EnevtMsg *e = &pMsgResponsens->EnevtMsg[i];
        e->TerminationTime = termination;
        nvc_copy_text(e->cEventMsg, sizeof e->cEventMsg, topic);
        nvc_copy_text(e->cAnyMsg, sizeof e->cAnyMsg, text);

        // Whole texts: what was cut above still decides the state and topic.
        state = pulledState(text, state);
        // The state carries over between messages whatever their topics: after a message with
        // Value="true", a motion message that states no value counts as 1.
        if (isPullMotionTopic(topic)) {
            updateTrigger(&xdev->u.ipcam.ev_motion, state, pCamInfo, NVC_MAIN_MOTION_EVENT,
                          "Event Motion Changed: IP->%s, status->%d\n", &sent);
        } else if (strcmp(topic, "tns1:Device/tns1:Trigger/tns1:DigitalInput") == 0) {
            // Replaces the state found by pulledState: this topic reports words, and text without
            // "inactive", even an empty one, counts as active. The result also carries on to the
            // next message.
            state = strstr(text, "Value=\"inactive\"") ? 0 : 1;
            updateTrigger(&xdev->u.ipcam.ev_input, state, pCamInfo, NVC_MAIN_INPUT_EVENT,
                          "Event Input Alarm Changed: IP->%s, status->%d\n", &sent);
        } else if (strcmp(topic, "tns1:Device/Trigger/DigitalInput") == 0) {
            // The spelling of this topic goes with true and false values; text without
            // Value="false" counts as active.
            state = strstr(text, "Value=\"false\"") ? 0 : 1;
            updateTrigger(&xdev->u.ipcam.ev_input, state, pCamInfo, NVC_MAIN_INPUT_EVENT,
                          "Event Input Alarm Changed: IP->%s, status->%d\n", &sent);
        }
    }
    return 0;
}

int ONVIF_Events_SetSynchronizationPoint(CAMERA_INFO *pCamInfo, char *pSubscrRefAddr)
{
    if (!pCamInfo || !pSubscrRefAddr)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tev__SetSynchronizationPoint req;
    struct _tev__SetSynchronizationPointResponse resp;
    if (call.soap) {
        soap_default__tev__SetSynchronizationPoint(call.soap, &req);
        soap_default__tev__SetSynchronizationPointResponse(call.soap, &resp);
    }
    // In ONVIF this asks the camera to report the current state of its properties again. Those
    // messages do not come in this reply but through a later PullMessages on the same address.
    if (call.prepare(pCamInfo, call.soap ? call.text(pSubscrRefAddr, Addr_Size) : NULL) ||
        soap_call___tev__SetSynchronizationPoint(call.soap, call.endpoint(), NULL, &req, &resp)) {
        dbgmsg("%s", call.fault());
        return -2;
    }
    return 0;
}

int ONVIF_Events_GetEventProperties(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo)
{
    if (!pCamInfo || !pOnvifInfo)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tev__GetEventProperties req;
    struct _tev__GetEventPropertiesResponse resp;
    if (call.soap) {
        soap_default__tev__GetEventProperties(call.soap, &req);
        soap_default__tev__GetEventPropertiesResponse(call.soap, &resp);
    }
    if (call.prepare(pCamInfo, pOnvifInfo->cServicePath) ||
        soap_call___tev__GetEventProperties(call.soap, call.endpoint(), NULL, &req, &resp)) {
        dbgmsg("%s", call.fault());
        return -2;
    }
    // The topic set is written to the debug log and not handed to the caller, and a reply without
    // one still returns 0.
    const struct wstop__TopicSetType *set = resp.wstop__TopicSet;
    if (set) {
        dbgmsg("wstop__TopicSet->__size: %d\n", set->__size);
        dbgmsg("wstop__TopicSet->__anyAttribute: %s\n", set->__anyAttribute ? set->__anyAttribute : "");
        // The array and each entry are tested separately, since the size alone does not prove that
        // either is there.
        for (int i = 0; set->__any && i < set->__size; i++)
            dbgmsg("wstop__TopicSet->__any: %s\n", set->__any[i] ? set->__any[i] : "");
    }
    return 0;
}
