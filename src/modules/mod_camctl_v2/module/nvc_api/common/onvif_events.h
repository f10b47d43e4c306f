// ONVIF events service (tev, ../shared/onvif/ver10/events/wsdl/event.wsdl)
// with WS-BaseNotification 1.3 (wsnt), WS-Topics 1.3 (wstop) and the
// WS-Resource framework faults (wsrfbf, wsrfr) it refers to.
//
// No operation yet: the events wrappers add theirs (see onvif_device.h). Their
// soapActions are the port-type actions of event.wsdl.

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
