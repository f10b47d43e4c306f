// The ONVIF client bindings: the one interface header soapcpp2 reads
// (C++, SOAP 1.2, client side; bindings.cmake runs it). wsdl2h cannot read
// the ONVIF descriptions here (they import their schemas by URL), so the
// services are declared by hand, one header each, checked against
// ../shared/onvif.
//
// gSOAP's own headers bring WS-Security (wsse.h, with wsu, ds, xenc, wsc,
// c14n, saml1, saml2), WS-Addressing 2004/08 (wsa.h, through wsdd10.h),
// WS-Discovery April 2005 (wsdd10.h), xs:duration as 64-bit milliseconds,
// xs:dateTime as struct timeval, and xs:anyType as DOM nodes (dom.h). gSOAP's wsa5.h cannot join them: it declares
// the same SOAP_ENV__Fault operation as wsa.h. Where a request needs
// WS-Addressing 1.0 header elements (the events' Renew), they are declared
// by hand in the service's header, in the wsa5 namespace of the table.
//
// The namespace table of every call context is written by hand
// (onvif_namespaces.cpp), not taken from soapcpp2's .nsmap.

#import "wsse.h"
#import "wsdd10.h"
#import "custom/duration.h"
#import "custom/struct_timeval.h"
#import "dom.h"

#import "onvif_tt.h"
#import "onvif_device.h"
#import "onvif_media.h"
#import "onvif_ptz.h"
#import "onvif_events.h"
#import "onvif_imaging.h"
#import "onvif_analytics.h"
