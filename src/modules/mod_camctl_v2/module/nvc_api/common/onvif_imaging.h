// ONVIF imaging service version 2.0 (timg,
// ../shared/onvif/ver20/imaging/wsdl/imaging.wsdl).
//
// Adding an operation: see onvif_device.h.

//gsoap timg service name: ImagingBinding
//gsoap timg service type: Imaging
//gsoap timg service namespace: http://www.onvif.org/ver20/imaging/wsdl
//gsoap timg schema namespace: http://www.onvif.org/ver20/imaging/wsdl
//gsoap timg schema elementForm: qualified
//gsoap timg schema attributeForm: unqualified

// GetOptions: the ranges of a video source's settings.
struct _timg__GetOptions {
    tt__ReferenceToken VideoSourceToken 1;
};

struct _timg__GetOptionsResponse {
    struct tt__ImagingOptions20 *ImagingOptions 0;
};

//gsoap timg service method-style: GetOptions document
//gsoap timg service method-encoding: GetOptions literal
//gsoap timg service method-action: GetOptions http://www.onvif.org/ver20/imaging/wsdl/GetOptions
int __timg__GetOptions(struct _timg__GetOptions *timg__GetOptions,
                       struct _timg__GetOptionsResponse *timg__GetOptionsResponse);

struct _timg__GetImagingSettings {
    tt__ReferenceToken VideoSourceToken 1;
};

struct _timg__GetImagingSettingsResponse {
    struct tt__ImagingSettings20 *ImagingSettings 0;
};

//gsoap timg service method-style: GetImagingSettings document
//gsoap timg service method-encoding: GetImagingSettings literal
//gsoap timg service method-action: GetImagingSettings http://www.onvif.org/ver20/imaging/wsdl/GetImagingSettings
int __timg__GetImagingSettings(struct _timg__GetImagingSettings *timg__GetImagingSettings,
                               struct _timg__GetImagingSettingsResponse *timg__GetImagingSettingsResponse);

// SetImagingSettings: the colour writer sends no ForcePersistence.
struct _timg__SetImagingSettings {
    tt__ReferenceToken VideoSourceToken 1;
    struct tt__ImagingSettings20 *ImagingSettings 1;
    bool *ForcePersistence 0;
};

struct _timg__SetImagingSettingsResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap timg service method-style: SetImagingSettings document
//gsoap timg service method-encoding: SetImagingSettings literal
//gsoap timg service method-action: SetImagingSettings http://www.onvif.org/ver20/imaging/wsdl/SetImagingSettings
int __timg__SetImagingSettings(struct _timg__SetImagingSettings *timg__SetImagingSettings,
                               struct _timg__SetImagingSettingsResponse *timg__SetImagingSettingsResponse);
