// The namespace table of every ONVIF call context, declared in every request
// envelope. Written by hand, not taken from soapcpp2's .nsmap: the prefixes
// and namespaces are the ones the camera-control module has always
// declared, with the reply alternatives it accepts (the fourth column is a
// pattern or the later version of the namespace a reply may use).
// WS-Discovery uses shorter tables of its own and sets them on its context.
#include "soapH.h"

SOAP_NMAC struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", NULL, NULL},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", NULL, NULL},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", NULL},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", NULL},
    {"wsa", "http://schemas.xmlsoap.org/ws/2004/08/addressing", NULL, NULL},
    {"wsdd", "http://schemas.xmlsoap.org/ws/2005/04/discovery", NULL, NULL},
    {"wsdd10", "http://schemas.xmlsoap.org/ws/2005/04/discovery", NULL, NULL},
    {"chan", "http://schemas.microsoft.com/ws/2005/02/duplex", NULL, NULL},
    {"wsa5", "http://www.w3.org/2005/08/addressing", "http://schemas.xmlsoap.org/ws/2004/08/addressing", NULL},
    {"c14n", "http://www.w3.org/2001/10/xml-exc-c14n#", NULL, NULL},
    {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd", NULL, NULL},
    {"xenc", "http://www.w3.org/2001/04/xmlenc#", NULL, NULL},
    {"wsc", "http://schemas.xmlsoap.org/ws/2005/02/sc", NULL, NULL},
    {"ds", "http://www.w3.org/2000/09/xmldsig#", NULL, NULL},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
     "http://docs.oasis-open.org/wss/oasis-wss-wssecurity-secext-1.1.xsd", NULL},
    {"xmime", "http://www.w3.org/2004/06/xmlmime", NULL, NULL},
    {"xop", "http://www.w3.org/2004/08/xop/include", NULL, NULL},
    {"wsrfbf", "http://docs.oasis-open.org/wsrf/bf-2", NULL, NULL},
    {"wsrfr", "http://docs.oasis-open.org/wsrf/r-2", NULL, NULL},
    {"wstop", "http://docs.oasis-open.org/wsn/t-1", NULL, NULL},
    {"wsnt", "http://docs.oasis-open.org/wsn/b-2", NULL, NULL},
    {"tt", "http://www.onvif.org/ver10/schema", NULL, NULL},
    {"tad", "http://www.onvif.org/ver10/analyticsdevice/wsdl", NULL, NULL},
    {"tan", "http://www.onvif.org/ver20/analytics/wsdl", NULL, NULL},
    {"tds", "http://www.onvif.org/ver10/device/wsdl", NULL, NULL},
    {"tev", "http://www.onvif.org/ver10/events/wsdl", NULL, NULL},
    {"tls", "http://www.onvif.org/ver10/display/wsdl", NULL, NULL},
    {"tmd", "http://www.onvif.org/ver10/deviceIO/wsdl", NULL, NULL},
    {"timg", "http://www.onvif.org/ver20/imaging/wsdl", NULL, NULL},
    {"tptz", "http://www.onvif.org/ver20/ptz/wsdl", NULL, NULL},
    {"trc", "http://www.onvif.org/ver10/recording/wsdl", NULL, NULL},
    {"trp", "http://www.onvif.org/ver10/replay/wsdl", NULL, NULL},
    {"trt", "http://www.onvif.org/ver10/media/wsdl", NULL, NULL},
    {"trv", "http://www.onvif.org/ver10/receiver/wsdl", NULL, NULL},
    {"tse", "http://www.onvif.org/ver10/search/wsdl", NULL, NULL},
    {NULL, NULL, NULL, NULL},
};
