// ONVIF analytics service version 2.0 (tan,
// ../shared/onvif/ver20/analytics/wsdl/analytics.wsdl).
//
// Adding an operation: see onvif_device.h.

//gsoap tan service name: AnalyticsEngineBinding
//gsoap tan service type: Analytics
//gsoap tan service namespace: http://www.onvif.org/ver20/analytics/wsdl
//gsoap tan schema namespace: http://www.onvif.org/ver20/analytics/wsdl
//gsoap tan schema elementForm: qualified
//gsoap tan schema attributeForm: unqualified

// GetRules and GetAnalyticsModules of an analytics configuration.
struct _tan__GetRules {
    tt__ReferenceToken ConfigurationToken 1;
};

struct _tan__GetRulesResponse {
    int __sizeRule;
    struct tt__Config *Rule 0;
};

//gsoap tan service method-style: GetRules document
//gsoap tan service method-encoding: GetRules literal
//gsoap tan service method-action: GetRules http://www.onvif.org/ver20/analytics/wsdl/GetRules
int __tan__GetRules(struct _tan__GetRules *tan__GetRules, struct _tan__GetRulesResponse *tan__GetRulesResponse);

struct _tan__GetAnalyticsModules {
    tt__ReferenceToken ConfigurationToken 1;
};

struct _tan__GetAnalyticsModulesResponse {
    int __sizeAnalyticsModule;
    struct tt__Config *AnalyticsModule 0;
};

//gsoap tan service method-style: GetAnalyticsModules document
//gsoap tan service method-encoding: GetAnalyticsModules literal
//gsoap tan service method-action: GetAnalyticsModules http://www.onvif.org/ver20/analytics/wsdl/GetAnalyticsModules
int __tan__GetAnalyticsModules(struct _tan__GetAnalyticsModules *tan__GetAnalyticsModules,
                               struct _tan__GetAnalyticsModulesResponse *tan__GetAnalyticsModulesResponse);

// ModifyRules and ModifyAnalyticsModules: one Config each here.
struct _tan__ModifyRules {
    tt__ReferenceToken ConfigurationToken 1;
    int __sizeRule;
    struct tt__Config *Rule 1;
};

struct _tan__ModifyRulesResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tan service method-style: ModifyRules document
//gsoap tan service method-encoding: ModifyRules literal
//gsoap tan service method-action: ModifyRules http://www.onvif.org/ver20/analytics/wsdl/ModifyRules
int __tan__ModifyRules(struct _tan__ModifyRules *tan__ModifyRules,
                       struct _tan__ModifyRulesResponse *tan__ModifyRulesResponse);

struct _tan__ModifyAnalyticsModules {
    tt__ReferenceToken ConfigurationToken 1;
    int __sizeAnalyticsModule;
    struct tt__Config *AnalyticsModule 1;
};

struct _tan__ModifyAnalyticsModulesResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tan service method-style: ModifyAnalyticsModules document
//gsoap tan service method-encoding: ModifyAnalyticsModules literal
//gsoap tan service method-action: ModifyAnalyticsModules http://www.onvif.org/ver20/analytics/wsdl/ModifyAnalyticsModules
int __tan__ModifyAnalyticsModules(struct _tan__ModifyAnalyticsModules *tan__ModifyAnalyticsModules,
                                  struct _tan__ModifyAnalyticsModulesResponse *tan__ModifyAnalyticsModulesResponse);
