// ONVIF events service (tev, ../shared/onvif/ver10/events/wsdl/event.wsdl)
// with WS-BaseNotification 1.3 (wsnt), WS-Topics 1.3 (wstop) and the
// WS-Resource framework faults (wsrfbf, wsrfr) it refers to.
//
// Every operation of event.wsdl's bindings is an operation of the tev service
// here (the WS-BaseNotification ones take wsnt elements), with the soapAction
// of its port type: NotificationProducer/SubscribeRequest,
// SubscriptionManager/RenewRequest and /UnsubscribeRequest under
// http://docs.oasis-open.org/wsn/bw-2/, EventPortType/... and
// PullPointSubscription/... under http://www.onvif.org/ver10/events/wsdl/.
// Notify is one-way: the notification receiver reads it with
// soap_recv___tev__Notify and answers 202 itself.
//
// Termination times and PullMessages' Timeout are declared as strings and go
// out as the literal texts PT120S, PT1M and PT5S: the duration serializer of
// the bindings (custom/duration.h) would write PT00H02M00S, which some
// cameras refuse. Topic is read as text, Message kept as literal XML.
//
// Only the elements the events API sends or reads are declared; everything
// else in a reply is skipped by the runtime.

//gsoap tev service name: EventBinding
//gsoap tev service type: Events
//gsoap tev service namespace: http://www.onvif.org/ver10/events/wsdl
//gsoap tev schema namespace: http://www.onvif.org/ver10/events/wsdl
//gsoap tev schema elementForm: qualified
//gsoap tev schema attributeForm: unqualified

//gsoap wsnt schema namespace: http://docs.oasis-open.org/wsn/b-2
//gsoap wsnt schema elementForm: qualified
//gsoap wsnt schema attributeForm: unqualified

//gsoap wstop schema namespace: http://docs.oasis-open.org/wsn/t-1
//gsoap wstop schema elementForm: qualified
//gsoap wstop schema attributeForm: unqualified

//gsoap wsrfbf schema namespace: http://docs.oasis-open.org/wsrf/bf-2
//gsoap wsrfbf schema elementForm: qualified
//gsoap wsrfbf schema attributeForm: unqualified

//gsoap wsrfr schema namespace: http://docs.oasis-open.org/wsrf/r-2
//gsoap wsrfr schema elementForm: qualified
//gsoap wsrfr schema attributeForm: unqualified

// WS-Addressing 1.0 (W3C 2005/08), declared by hand (see onvif.h): the
// endpoint references of WS-BaseNotification and the To and Action header
// elements of Renew.
//gsoap wsa5 schema namespace: http://www.w3.org/2005/08/addressing
//gsoap wsa5 schema elementForm: qualified
//gsoap wsa5 schema attributeForm: unqualified

// wsa5:EndpointReferenceType: Address (required; ReferenceParameters and
// Metadata follow).
struct wsa5__EndpointReferenceType {
    xsd__anyURI Address 0;
};

// The request header of Renew (To = the subscription address, Action = the
// RenewRequest action); also understood in a received Notify's header.
struct SOAP_ENV__Header {
    xsd__anyURI wsa5__To 0;
    xsd__anyURI wsa5__Action 0;
};

// ---- WS-BaseNotification types ----

// wsnt:TopicExpressionType (mixed, attribute Dialect): the topic as text.
struct wsnt__TopicExpressionType {
    char *__item;
    @xsd__anyURI Dialect 0;
};

// The Message element of a NotificationMessage: one element of any kind,
// kept as XML text.
struct _wsnt__NotificationMessageHolderType_Message {
    _XML __any;
};

// wsnt:NotificationMessageHolderType: SubscriptionReference, Topic,
// ProducerReference, Message.
struct wsnt__NotificationMessageHolderType {
    struct wsnt__TopicExpressionType *Topic 0;
    struct _wsnt__NotificationMessageHolderType_Message *Message 0;
};

// wstop:TopicSetType: documentation, then any elements; any attributes.
struct wstop__TopicSetType {
    int __size;
    _XML *__any;
    @_XML __anyAttribute;
};

// ---- Subscribe (NotificationProducer) ----

// wsnt:Subscribe: ConsumerReference, Filter, InitialTerminationTime,
// SubscriptionPolicy (no filter, no policy are sent).
struct _wsnt__Subscribe {
    struct wsa5__EndpointReferenceType ConsumerReference 1;
    xsd__string InitialTerminationTime 0;
};

// wsnt:SubscribeResponse: SubscriptionReference, CurrentTime, TerminationTime.
struct _wsnt__SubscribeResponse {
    struct wsa5__EndpointReferenceType *SubscriptionReference 0;
};

//gsoap tev service method-style: Subscribe document
//gsoap tev service method-encoding: Subscribe literal
//gsoap tev service method-action: Subscribe http://docs.oasis-open.org/wsn/bw-2/NotificationProducer/SubscribeRequest
int __tev__Subscribe(struct _wsnt__Subscribe *wsnt__Subscribe, struct _wsnt__SubscribeResponse *wsnt__SubscribeResponse);

// ---- Renew and Unsubscribe (SubscriptionManager) ----

// wsnt:Renew: TerminationTime (required).
struct _wsnt__Renew {
    xsd__string TerminationTime 1;
};

// wsnt:RenewResponse: TerminationTime, CurrentTime (not read).
struct _wsnt__RenewResponse {
};

//gsoap tev service method-style: Renew document
//gsoap tev service method-encoding: Renew literal
//gsoap tev service method-action: Renew http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest
int __tev__Renew(struct _wsnt__Renew *wsnt__Renew, struct _wsnt__RenewResponse *wsnt__RenewResponse);

struct _wsnt__Unsubscribe {
};

struct _wsnt__UnsubscribeResponse {
};

//gsoap tev service method-style: Unsubscribe document
//gsoap tev service method-encoding: Unsubscribe literal
//gsoap tev service method-action: Unsubscribe http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest
int __tev__Unsubscribe(struct _wsnt__Unsubscribe *wsnt__Unsubscribe,
                       struct _wsnt__UnsubscribeResponse *wsnt__UnsubscribeResponse);

// ---- Notify (NotificationConsumer, one-way; the receiver's side) ----

// wsnt:Notify: NotificationMessage 1..unbounded (only the first is examined).
struct _wsnt__Notify {
    int __sizeNotificationMessage;
    struct wsnt__NotificationMessageHolderType *NotificationMessage 0;
};

//gsoap tev service method-style: Notify document
//gsoap tev service method-encoding: Notify literal
//gsoap tev service method-action: Notify http://docs.oasis-open.org/wsn/bw-2/NotificationConsumer/Notify
int __tev__Notify(struct _wsnt__Notify *wsnt__Notify, void);

// ---- Pull point (EventPortType, PullPointSubscription) ----

// CreatePullPointSubscription: Filter, InitialTerminationTime,
// SubscriptionPolicy (no filter is sent).
struct _tev__CreatePullPointSubscription {
    xsd__string InitialTerminationTime 0;
};

// CreatePullPointSubscriptionResponse: SubscriptionReference, CurrentTime,
// TerminationTime.
struct _tev__CreatePullPointSubscriptionResponse {
    struct wsa5__EndpointReferenceType *SubscriptionReference 0;
};

//gsoap tev service method-style: CreatePullPointSubscription document
//gsoap tev service method-encoding: CreatePullPointSubscription literal
//gsoap tev service method-action: CreatePullPointSubscription http://www.onvif.org/ver10/events/wsdl/EventPortType/CreatePullPointSubscriptionRequest
int __tev__CreatePullPointSubscription(
    struct _tev__CreatePullPointSubscription *tev__CreatePullPointSubscription,
    struct _tev__CreatePullPointSubscriptionResponse *tev__CreatePullPointSubscriptionResponse);

// PullMessages: Timeout (xs:duration, sent as text), MessageLimit.
struct _tev__PullMessages {
    xsd__string Timeout 1;
    int MessageLimit 1;
};

// PullMessagesResponse: CurrentTime, TerminationTime, NotificationMessage*.
struct _tev__PullMessagesResponse {
    xsd__dateTime *TerminationTime 0;
    int __sizeNotificationMessage;
    struct wsnt__NotificationMessageHolderType *wsnt__NotificationMessage 0;
};

//gsoap tev service method-style: PullMessages document
//gsoap tev service method-encoding: PullMessages literal
//gsoap tev service method-action: PullMessages http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest
int __tev__PullMessages(struct _tev__PullMessages *tev__PullMessages,
                        struct _tev__PullMessagesResponse *tev__PullMessagesResponse);

struct _tev__SetSynchronizationPoint {
};

struct _tev__SetSynchronizationPointResponse {
};

//gsoap tev service method-style: SetSynchronizationPoint document
//gsoap tev service method-encoding: SetSynchronizationPoint literal
//gsoap tev service method-action: SetSynchronizationPoint http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/SetSynchronizationPointRequest
int __tev__SetSynchronizationPoint(struct _tev__SetSynchronizationPoint *tev__SetSynchronizationPoint,
                                   struct _tev__SetSynchronizationPointResponse *tev__SetSynchronizationPointResponse);

struct _tev__GetEventProperties {
};

// GetEventPropertiesResponse: TopicNamespaceLocation, FixedTopicSet,
// TopicSet, TopicExpressionDialect, ... (only the topic set is read).
struct _tev__GetEventPropertiesResponse {
    struct wstop__TopicSetType *wstop__TopicSet 0;
};

//gsoap tev service method-style: GetEventProperties document
//gsoap tev service method-encoding: GetEventProperties literal
//gsoap tev service method-action: GetEventProperties http://www.onvif.org/ver10/events/wsdl/EventPortType/GetEventPropertiesRequest
int __tev__GetEventProperties(struct _tev__GetEventProperties *tev__GetEventProperties,
                              struct _tev__GetEventPropertiesResponse *tev__GetEventPropertiesResponse);
