// ONVIF PTZ service version 2.0 (tptz, ../shared/onvif/ver20/ptz/wsdl/ptz.wsdl).
//
// Adding an operation: see onvif_device.h.

//gsoap tptz service name: PTZBinding
//gsoap tptz service type: PTZ
//gsoap tptz service namespace: http://www.onvif.org/ver20/ptz/wsdl
//gsoap tptz schema namespace: http://www.onvif.org/ver20/ptz/wsdl
//gsoap tptz schema elementForm: qualified
//gsoap tptz schema attributeForm: unqualified

// GetConfigurationOptions: ConfigurationToken (required).
struct _tptz__GetConfigurationOptions {
    tt__ReferenceToken ConfigurationToken 1;
};

struct _tptz__GetConfigurationOptionsResponse {
    struct tt__PTZConfigurationOptions *PTZConfigurationOptions 0;
};

//gsoap tptz service method-style: GetConfigurationOptions document
//gsoap tptz service method-encoding: GetConfigurationOptions literal
//gsoap tptz service method-action: GetConfigurationOptions http://www.onvif.org/ver20/ptz/wsdl/GetConfigurationOptions
int __tptz__GetConfigurationOptions(struct _tptz__GetConfigurationOptions *tptz__GetConfigurationOptions,
                                    struct _tptz__GetConfigurationOptionsResponse *tptz__GetConfigurationOptionsResponse);

// GetConfigurations: empty request; PTZConfiguration 0..unbounded.
struct _tptz__GetConfigurations {
    void *__empty;  // no members (an empty element)
};

struct _tptz__GetConfigurationsResponse {
    int __sizePTZConfiguration;
    struct tt__PTZConfiguration *PTZConfiguration 0;
};

//gsoap tptz service method-style: GetConfigurations document
//gsoap tptz service method-encoding: GetConfigurations literal
//gsoap tptz service method-action: GetConfigurations http://www.onvif.org/ver20/ptz/wsdl/GetConfigurations
int __tptz__GetConfigurations(struct _tptz__GetConfigurations *tptz__GetConfigurations,
                              struct _tptz__GetConfigurationsResponse *tptz__GetConfigurationsResponse);
