// ONVIF media service (trt, ../shared/onvif/ver10/media/wsdl/media.wsdl).
//
// Adding an operation: see onvif_device.h.

//gsoap trt service name: MediaBinding
//gsoap trt service type: Media
//gsoap trt service namespace: http://www.onvif.org/ver10/media/wsdl
//gsoap trt schema namespace: http://www.onvif.org/ver10/media/wsdl
//gsoap trt schema elementForm: qualified
//gsoap trt schema attributeForm: unqualified

// GetProfiles: empty request; Profiles 0..unbounded.
struct _trt__GetProfiles {
    void *__empty;  // no members (an empty element)
};

struct _trt__GetProfilesResponse {
    int __sizeProfiles;
    struct tt__Profile *Profiles 0;
};

//gsoap trt service method-style: GetProfiles document
//gsoap trt service method-encoding: GetProfiles literal
//gsoap trt service method-action: GetProfiles http://www.onvif.org/ver10/media/wsdl/GetProfiles
int __trt__GetProfiles(struct _trt__GetProfiles *trt__GetProfiles,
                       struct _trt__GetProfilesResponse *trt__GetProfilesResponse);
