// ONVIF analytics service version 2.0 (tan,
// ../shared/onvif/ver20/analytics/wsdl/analytics.wsdl).
//
// No operation yet: the analytics wrappers add theirs (see onvif_device.h).

//gsoap tan service name: AnalyticsEngineBinding
//gsoap tan service type: Analytics
//gsoap tan service namespace: http://www.onvif.org/ver20/analytics/wsdl
//gsoap tan schema namespace: http://www.onvif.org/ver20/analytics/wsdl
//gsoap tan schema elementForm: qualified
//gsoap tan schema attributeForm: unqualified
