// ONVIF device service (tds, ../shared/onvif/ver10/device/wsdl/devicemgmt.wsdl).
//
// Adding an operation: its request and reply elements (struct _tds__Name,
// struct _tds__NameResponse) with the WSDL's members in order, a
// method-action line with the WSDL's soapAction, and the call prototype.

//gsoap tds service name: DeviceBinding
//gsoap tds service type: Device
//gsoap tds service namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap tds schema namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap tds schema elementForm: qualified
//gsoap tds schema attributeForm: unqualified

// GetCapabilities: Category 0..unbounded (the lookup sends exactly one).
struct _tds__GetCapabilities {
    int __sizeCategory;
    enum tt__CapabilityCategory *Category 0;
};

struct _tds__GetCapabilitiesResponse {
    struct tt__Capabilities *Capabilities 0;
};

//gsoap tds service method-style: GetCapabilities document
//gsoap tds service method-encoding: GetCapabilities literal
//gsoap tds service method-action: GetCapabilities http://www.onvif.org/ver10/device/wsdl/GetCapabilities
int __tds__GetCapabilities(struct _tds__GetCapabilities *tds__GetCapabilities,
                           struct _tds__GetCapabilitiesResponse *tds__GetCapabilitiesResponse);
