// ONVIF media service (trt, ../shared/onvif/ver10/media/wsdl/media.wsdl).
//
// Adding an operation: see onvif_device.h. Four soapActions of media.wsdl
// are misprinted there (".../wsdlGetProfile/" for ".../wsdl/GetProfile":
// GetVideoSources, GetProfile, GetAudioSourceConfigurations and
// GetVideoSourceConfigurationOptions); these operations send the service
// namespace, "/" and the operation name like every other.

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

// ---- Profiles and the stream address ----

struct _trt__GetProfile {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__GetProfileResponse {
    struct tt__Profile *Profile 0;
};

//gsoap trt service method-style: GetProfile document
//gsoap trt service method-encoding: GetProfile literal
//gsoap trt service method-action: GetProfile http://www.onvif.org/ver10/media/wsdl/GetProfile
int __trt__GetProfile(struct _trt__GetProfile *trt__GetProfile,
                      struct _trt__GetProfileResponse *trt__GetProfileResponse);

// CreateProfile: Name; the API sends no Token.
struct _trt__CreateProfile {
    tt__Name Name 1;
    tt__ReferenceToken Token 0;
};

struct _trt__CreateProfileResponse {
    struct tt__Profile *Profile 0;
};

//gsoap trt service method-style: CreateProfile document
//gsoap trt service method-encoding: CreateProfile literal
//gsoap trt service method-action: CreateProfile http://www.onvif.org/ver10/media/wsdl/CreateProfile
int __trt__CreateProfile(struct _trt__CreateProfile *trt__CreateProfile,
                         struct _trt__CreateProfileResponse *trt__CreateProfileResponse);

struct _trt__DeleteProfile {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__DeleteProfileResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: DeleteProfile document
//gsoap trt service method-encoding: DeleteProfile literal
//gsoap trt service method-action: DeleteProfile http://www.onvif.org/ver10/media/wsdl/DeleteProfile
int __trt__DeleteProfile(struct _trt__DeleteProfile *trt__DeleteProfile,
                         struct _trt__DeleteProfileResponse *trt__DeleteProfileResponse);

// GetStreamUri: StreamSetup comes before ProfileToken.
struct _trt__GetStreamUri {
    struct tt__StreamSetup *StreamSetup 1;
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__GetStreamUriResponse {
    struct tt__MediaUri *MediaUri 0;
};

//gsoap trt service method-style: GetStreamUri document
//gsoap trt service method-encoding: GetStreamUri literal
//gsoap trt service method-action: GetStreamUri http://www.onvif.org/ver10/media/wsdl/GetStreamUri
int __trt__GetStreamUri(struct _trt__GetStreamUri *trt__GetStreamUri,
                        struct _trt__GetStreamUriResponse *trt__GetStreamUriResponse);

struct _trt__GetVideoSources {
    void *__empty;  // no members (an empty element)
};

struct _trt__GetVideoSourcesResponse {
    int __sizeVideoSources;
    struct tt__VideoSource *VideoSources 0;
};

//gsoap trt service method-style: GetVideoSources document
//gsoap trt service method-encoding: GetVideoSources literal
//gsoap trt service method-action: GetVideoSources http://www.onvif.org/ver10/media/wsdl/GetVideoSources
int __trt__GetVideoSources(struct _trt__GetVideoSources *trt__GetVideoSources,
                           struct _trt__GetVideoSourcesResponse *trt__GetVideoSourcesResponse);

// ---- Configuration lists (the first token is kept) ----

struct _trt__GetVideoSourceConfigurations {
    void *__empty;  // no members (an empty element)
};

struct _trt__GetVideoSourceConfigurationsResponse {
    int __sizeConfigurations;
    struct tt__VideoSourceConfiguration *Configurations 0;
};

//gsoap trt service method-style: GetVideoSourceConfigurations document
//gsoap trt service method-encoding: GetVideoSourceConfigurations literal
//gsoap trt service method-action: GetVideoSourceConfigurations http://www.onvif.org/ver10/media/wsdl/GetVideoSourceConfigurations
int __trt__GetVideoSourceConfigurations(struct _trt__GetVideoSourceConfigurations *trt__GetVideoSourceConfigurations,
                                        struct _trt__GetVideoSourceConfigurationsResponse *trt__GetVideoSourceConfigurationsResponse);

struct _trt__GetVideoEncoderConfigurations {
    void *__empty;  // no members (an empty element)
};

struct _trt__GetVideoEncoderConfigurationsResponse {
    int __sizeConfigurations;
    struct tt__VideoEncoderConfiguration *Configurations 0;
};

//gsoap trt service method-style: GetVideoEncoderConfigurations document
//gsoap trt service method-encoding: GetVideoEncoderConfigurations literal
//gsoap trt service method-action: GetVideoEncoderConfigurations http://www.onvif.org/ver10/media/wsdl/GetVideoEncoderConfigurations
int __trt__GetVideoEncoderConfigurations(struct _trt__GetVideoEncoderConfigurations *trt__GetVideoEncoderConfigurations,
                                         struct _trt__GetVideoEncoderConfigurationsResponse *trt__GetVideoEncoderConfigurationsResponse);

struct _trt__GetAudioSourceConfigurations {
    void *__empty;  // no members (an empty element)
};

struct _trt__GetAudioSourceConfigurationsResponse {
    int __sizeConfigurations;
    struct tt__AudioSourceConfiguration *Configurations 0;
};

//gsoap trt service method-style: GetAudioSourceConfigurations document
//gsoap trt service method-encoding: GetAudioSourceConfigurations literal
//gsoap trt service method-action: GetAudioSourceConfigurations http://www.onvif.org/ver10/media/wsdl/GetAudioSourceConfigurations
int __trt__GetAudioSourceConfigurations(struct _trt__GetAudioSourceConfigurations *trt__GetAudioSourceConfigurations,
                                        struct _trt__GetAudioSourceConfigurationsResponse *trt__GetAudioSourceConfigurationsResponse);

struct _trt__GetAudioEncoderConfigurations {
    void *__empty;  // no members (an empty element)
};

struct _trt__GetAudioEncoderConfigurationsResponse {
    int __sizeConfigurations;
    struct tt__AudioEncoderConfiguration *Configurations 0;
};

//gsoap trt service method-style: GetAudioEncoderConfigurations document
//gsoap trt service method-encoding: GetAudioEncoderConfigurations literal
//gsoap trt service method-action: GetAudioEncoderConfigurations http://www.onvif.org/ver10/media/wsdl/GetAudioEncoderConfigurations
int __trt__GetAudioEncoderConfigurations(struct _trt__GetAudioEncoderConfigurations *trt__GetAudioEncoderConfigurations,
                                         struct _trt__GetAudioEncoderConfigurationsResponse *trt__GetAudioEncoderConfigurationsResponse);

struct _trt__GetVideoAnalyticsConfigurations {
    void *__empty;  // no members (an empty element)
};

struct _trt__GetVideoAnalyticsConfigurationsResponse {
    int __sizeConfigurations;
    struct tt__VideoAnalyticsConfiguration *Configurations 0;
};

//gsoap trt service method-style: GetVideoAnalyticsConfigurations document
//gsoap trt service method-encoding: GetVideoAnalyticsConfigurations literal
//gsoap trt service method-action: GetVideoAnalyticsConfigurations http://www.onvif.org/ver10/media/wsdl/GetVideoAnalyticsConfigurations
int __trt__GetVideoAnalyticsConfigurations(struct _trt__GetVideoAnalyticsConfigurations *trt__GetVideoAnalyticsConfigurations,
                                           struct _trt__GetVideoAnalyticsConfigurationsResponse *trt__GetVideoAnalyticsConfigurationsResponse);

struct _trt__GetMetadataConfigurations {
    void *__empty;  // no members (an empty element)
};

struct _trt__GetMetadataConfigurationsResponse {
    int __sizeConfigurations;
    struct tt__MetadataConfiguration *Configurations 0;
};

//gsoap trt service method-style: GetMetadataConfigurations document
//gsoap trt service method-encoding: GetMetadataConfigurations literal
//gsoap trt service method-action: GetMetadataConfigurations http://www.onvif.org/ver10/media/wsdl/GetMetadataConfigurations
int __trt__GetMetadataConfigurations(struct _trt__GetMetadataConfigurations *trt__GetMetadataConfigurations,
                                     struct _trt__GetMetadataConfigurationsResponse *trt__GetMetadataConfigurationsResponse);

// ---- Queries whose reply is not kept: the reply element is accepted and
// its content skipped ----

struct _trt__GetVideoSourceConfiguration {
    tt__ReferenceToken ConfigurationToken 1;
};

struct _trt__GetVideoSourceConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: GetVideoSourceConfiguration document
//gsoap trt service method-encoding: GetVideoSourceConfiguration literal
//gsoap trt service method-action: GetVideoSourceConfiguration http://www.onvif.org/ver10/media/wsdl/GetVideoSourceConfiguration
int __trt__GetVideoSourceConfiguration(struct _trt__GetVideoSourceConfiguration *trt__GetVideoSourceConfiguration,
                                       struct _trt__GetVideoSourceConfigurationResponse *trt__GetVideoSourceConfigurationResponse);

struct _trt__GetVideoSourceConfigurationOptions {
    tt__ReferenceToken ConfigurationToken 0;
    tt__ReferenceToken ProfileToken 0;
};

struct _trt__GetVideoSourceConfigurationOptionsResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: GetVideoSourceConfigurationOptions document
//gsoap trt service method-encoding: GetVideoSourceConfigurationOptions literal
//gsoap trt service method-action: GetVideoSourceConfigurationOptions http://www.onvif.org/ver10/media/wsdl/GetVideoSourceConfigurationOptions
int __trt__GetVideoSourceConfigurationOptions(struct _trt__GetVideoSourceConfigurationOptions *trt__GetVideoSourceConfigurationOptions,
                                              struct _trt__GetVideoSourceConfigurationOptionsResponse *trt__GetVideoSourceConfigurationOptionsResponse);

struct _trt__GetCompatibleVideoSourceConfigurations {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__GetCompatibleVideoSourceConfigurationsResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: GetCompatibleVideoSourceConfigurations document
//gsoap trt service method-encoding: GetCompatibleVideoSourceConfigurations literal
//gsoap trt service method-action: GetCompatibleVideoSourceConfigurations http://www.onvif.org/ver10/media/wsdl/GetCompatibleVideoSourceConfigurations
int __trt__GetCompatibleVideoSourceConfigurations(struct _trt__GetCompatibleVideoSourceConfigurations *trt__GetCompatibleVideoSourceConfigurations,
                                                  struct _trt__GetCompatibleVideoSourceConfigurationsResponse *trt__GetCompatibleVideoSourceConfigurationsResponse);

struct _trt__GetCompatibleAudioSourceConfigurations {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__GetCompatibleAudioSourceConfigurationsResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: GetCompatibleAudioSourceConfigurations document
//gsoap trt service method-encoding: GetCompatibleAudioSourceConfigurations literal
//gsoap trt service method-action: GetCompatibleAudioSourceConfigurations http://www.onvif.org/ver10/media/wsdl/GetCompatibleAudioSourceConfigurations
int __trt__GetCompatibleAudioSourceConfigurations(struct _trt__GetCompatibleAudioSourceConfigurations *trt__GetCompatibleAudioSourceConfigurations,
                                                  struct _trt__GetCompatibleAudioSourceConfigurationsResponse *trt__GetCompatibleAudioSourceConfigurationsResponse);

struct _trt__GetCompatibleAudioEncoderConfigurations {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__GetCompatibleAudioEncoderConfigurationsResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: GetCompatibleAudioEncoderConfigurations document
//gsoap trt service method-encoding: GetCompatibleAudioEncoderConfigurations literal
//gsoap trt service method-action: GetCompatibleAudioEncoderConfigurations http://www.onvif.org/ver10/media/wsdl/GetCompatibleAudioEncoderConfigurations
int __trt__GetCompatibleAudioEncoderConfigurations(struct _trt__GetCompatibleAudioEncoderConfigurations *trt__GetCompatibleAudioEncoderConfigurations,
                                                   struct _trt__GetCompatibleAudioEncoderConfigurationsResponse *trt__GetCompatibleAudioEncoderConfigurationsResponse);

struct _trt__GetMetadataConfiguration {
    tt__ReferenceToken ConfigurationToken 1;
};

struct _trt__GetMetadataConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: GetMetadataConfiguration document
//gsoap trt service method-encoding: GetMetadataConfiguration literal
//gsoap trt service method-action: GetMetadataConfiguration http://www.onvif.org/ver10/media/wsdl/GetMetadataConfiguration
int __trt__GetMetadataConfiguration(struct _trt__GetMetadataConfiguration *trt__GetMetadataConfiguration,
                                    struct _trt__GetMetadataConfigurationResponse *trt__GetMetadataConfigurationResponse);

struct _trt__GetMetadataConfigurationOptions {
    tt__ReferenceToken ConfigurationToken 0;
    tt__ReferenceToken ProfileToken 0;
};

struct _trt__GetMetadataConfigurationOptionsResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: GetMetadataConfigurationOptions document
//gsoap trt service method-encoding: GetMetadataConfigurationOptions literal
//gsoap trt service method-action: GetMetadataConfigurationOptions http://www.onvif.org/ver10/media/wsdl/GetMetadataConfigurationOptions
int __trt__GetMetadataConfigurationOptions(struct _trt__GetMetadataConfigurationOptions *trt__GetMetadataConfigurationOptions,
                                           struct _trt__GetMetadataConfigurationOptionsResponse *trt__GetMetadataConfigurationOptionsResponse);

// ---- Attaching and detaching configurations, multicast ----

struct _trt__AddVideoSourceConfiguration {
    tt__ReferenceToken ProfileToken 1;
    tt__ReferenceToken ConfigurationToken 1;
};

struct _trt__AddVideoSourceConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: AddVideoSourceConfiguration document
//gsoap trt service method-encoding: AddVideoSourceConfiguration literal
//gsoap trt service method-action: AddVideoSourceConfiguration http://www.onvif.org/ver10/media/wsdl/AddVideoSourceConfiguration
int __trt__AddVideoSourceConfiguration(struct _trt__AddVideoSourceConfiguration *trt__AddVideoSourceConfiguration,
                                       struct _trt__AddVideoSourceConfigurationResponse *trt__AddVideoSourceConfigurationResponse);

struct _trt__RemoveVideoSourceConfiguration {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__RemoveVideoSourceConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: RemoveVideoSourceConfiguration document
//gsoap trt service method-encoding: RemoveVideoSourceConfiguration literal
//gsoap trt service method-action: RemoveVideoSourceConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveVideoSourceConfiguration
int __trt__RemoveVideoSourceConfiguration(struct _trt__RemoveVideoSourceConfiguration *trt__RemoveVideoSourceConfiguration,
                                          struct _trt__RemoveVideoSourceConfigurationResponse *trt__RemoveVideoSourceConfigurationResponse);

struct _trt__AddVideoEncoderConfiguration {
    tt__ReferenceToken ProfileToken 1;
    tt__ReferenceToken ConfigurationToken 1;
};

struct _trt__AddVideoEncoderConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: AddVideoEncoderConfiguration document
//gsoap trt service method-encoding: AddVideoEncoderConfiguration literal
//gsoap trt service method-action: AddVideoEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/AddVideoEncoderConfiguration
int __trt__AddVideoEncoderConfiguration(struct _trt__AddVideoEncoderConfiguration *trt__AddVideoEncoderConfiguration,
                                        struct _trt__AddVideoEncoderConfigurationResponse *trt__AddVideoEncoderConfigurationResponse);

struct _trt__RemoveVideoEncoderConfiguration {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__RemoveVideoEncoderConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: RemoveVideoEncoderConfiguration document
//gsoap trt service method-encoding: RemoveVideoEncoderConfiguration literal
//gsoap trt service method-action: RemoveVideoEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveVideoEncoderConfiguration
int __trt__RemoveVideoEncoderConfiguration(struct _trt__RemoveVideoEncoderConfiguration *trt__RemoveVideoEncoderConfiguration,
                                           struct _trt__RemoveVideoEncoderConfigurationResponse *trt__RemoveVideoEncoderConfigurationResponse);

struct _trt__AddAudioSourceConfiguration {
    tt__ReferenceToken ProfileToken 1;
    tt__ReferenceToken ConfigurationToken 1;
};

struct _trt__AddAudioSourceConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: AddAudioSourceConfiguration document
//gsoap trt service method-encoding: AddAudioSourceConfiguration literal
//gsoap trt service method-action: AddAudioSourceConfiguration http://www.onvif.org/ver10/media/wsdl/AddAudioSourceConfiguration
int __trt__AddAudioSourceConfiguration(struct _trt__AddAudioSourceConfiguration *trt__AddAudioSourceConfiguration,
                                       struct _trt__AddAudioSourceConfigurationResponse *trt__AddAudioSourceConfigurationResponse);

struct _trt__RemoveAudioSourceConfiguration {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__RemoveAudioSourceConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: RemoveAudioSourceConfiguration document
//gsoap trt service method-encoding: RemoveAudioSourceConfiguration literal
//gsoap trt service method-action: RemoveAudioSourceConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveAudioSourceConfiguration
int __trt__RemoveAudioSourceConfiguration(struct _trt__RemoveAudioSourceConfiguration *trt__RemoveAudioSourceConfiguration,
                                          struct _trt__RemoveAudioSourceConfigurationResponse *trt__RemoveAudioSourceConfigurationResponse);

struct _trt__AddAudioEncoderConfiguration {
    tt__ReferenceToken ProfileToken 1;
    tt__ReferenceToken ConfigurationToken 1;
};

struct _trt__AddAudioEncoderConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: AddAudioEncoderConfiguration document
//gsoap trt service method-encoding: AddAudioEncoderConfiguration literal
//gsoap trt service method-action: AddAudioEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/AddAudioEncoderConfiguration
int __trt__AddAudioEncoderConfiguration(struct _trt__AddAudioEncoderConfiguration *trt__AddAudioEncoderConfiguration,
                                        struct _trt__AddAudioEncoderConfigurationResponse *trt__AddAudioEncoderConfigurationResponse);

struct _trt__RemoveAudioEncoderConfiguration {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__RemoveAudioEncoderConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: RemoveAudioEncoderConfiguration document
//gsoap trt service method-encoding: RemoveAudioEncoderConfiguration literal
//gsoap trt service method-action: RemoveAudioEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/RemoveAudioEncoderConfiguration
int __trt__RemoveAudioEncoderConfiguration(struct _trt__RemoveAudioEncoderConfiguration *trt__RemoveAudioEncoderConfiguration,
                                           struct _trt__RemoveAudioEncoderConfigurationResponse *trt__RemoveAudioEncoderConfigurationResponse);

struct _trt__AddPTZConfiguration {
    tt__ReferenceToken ProfileToken 1;
    tt__ReferenceToken ConfigurationToken 1;
};

struct _trt__AddPTZConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: AddPTZConfiguration document
//gsoap trt service method-encoding: AddPTZConfiguration literal
//gsoap trt service method-action: AddPTZConfiguration http://www.onvif.org/ver10/media/wsdl/AddPTZConfiguration
int __trt__AddPTZConfiguration(struct _trt__AddPTZConfiguration *trt__AddPTZConfiguration,
                               struct _trt__AddPTZConfigurationResponse *trt__AddPTZConfigurationResponse);

struct _trt__RemovePTZConfiguration {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__RemovePTZConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: RemovePTZConfiguration document
//gsoap trt service method-encoding: RemovePTZConfiguration literal
//gsoap trt service method-action: RemovePTZConfiguration http://www.onvif.org/ver10/media/wsdl/RemovePTZConfiguration
int __trt__RemovePTZConfiguration(struct _trt__RemovePTZConfiguration *trt__RemovePTZConfiguration,
                                  struct _trt__RemovePTZConfigurationResponse *trt__RemovePTZConfigurationResponse);

struct _trt__StartMulticastStreaming {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__StartMulticastStreamingResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: StartMulticastStreaming document
//gsoap trt service method-encoding: StartMulticastStreaming literal
//gsoap trt service method-action: StartMulticastStreaming http://www.onvif.org/ver10/media/wsdl/StartMulticastStreaming
int __trt__StartMulticastStreaming(struct _trt__StartMulticastStreaming *trt__StartMulticastStreaming,
                                   struct _trt__StartMulticastStreamingResponse *trt__StartMulticastStreamingResponse);

struct _trt__StopMulticastStreaming {
    tt__ReferenceToken ProfileToken 1;
};

struct _trt__StopMulticastStreamingResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: StopMulticastStreaming document
//gsoap trt service method-encoding: StopMulticastStreaming literal
//gsoap trt service method-action: StopMulticastStreaming http://www.onvif.org/ver10/media/wsdl/StopMulticastStreaming
int __trt__StopMulticastStreaming(struct _trt__StopMulticastStreaming *trt__StopMulticastStreaming,
                                  struct _trt__StopMulticastStreamingResponse *trt__StopMulticastStreamingResponse);

// ---- Write-backs ----

struct _trt__SetVideoSourceConfiguration {
    struct tt__VideoSourceConfiguration *Configuration 1;
    bool ForcePersistence 1;
};

struct _trt__SetVideoSourceConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: SetVideoSourceConfiguration document
//gsoap trt service method-encoding: SetVideoSourceConfiguration literal
//gsoap trt service method-action: SetVideoSourceConfiguration http://www.onvif.org/ver10/media/wsdl/SetVideoSourceConfiguration
int __trt__SetVideoSourceConfiguration(struct _trt__SetVideoSourceConfiguration *trt__SetVideoSourceConfiguration,
                                       struct _trt__SetVideoSourceConfigurationResponse *trt__SetVideoSourceConfigurationResponse);

struct _trt__SetMetadataConfiguration {
    struct tt__MetadataConfiguration *Configuration 1;
    bool ForcePersistence 1;
};

struct _trt__SetMetadataConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: SetMetadataConfiguration document
//gsoap trt service method-encoding: SetMetadataConfiguration literal
//gsoap trt service method-action: SetMetadataConfiguration http://www.onvif.org/ver10/media/wsdl/SetMetadataConfiguration
int __trt__SetMetadataConfiguration(struct _trt__SetMetadataConfiguration *trt__SetMetadataConfiguration,
                                    struct _trt__SetMetadataConfigurationResponse *trt__SetMetadataConfigurationResponse);

// ---- Encoder configurations ----

struct _trt__GetVideoEncoderConfiguration {
    tt__ReferenceToken ConfigurationToken 1;
};

struct _trt__GetVideoEncoderConfigurationResponse {
    struct tt__VideoEncoderConfiguration *Configuration 0;
};

//gsoap trt service method-style: GetVideoEncoderConfiguration document
//gsoap trt service method-encoding: GetVideoEncoderConfiguration literal
//gsoap trt service method-action: GetVideoEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/GetVideoEncoderConfiguration
int __trt__GetVideoEncoderConfiguration(struct _trt__GetVideoEncoderConfiguration *trt__GetVideoEncoderConfiguration,
                                        struct _trt__GetVideoEncoderConfigurationResponse *trt__GetVideoEncoderConfigurationResponse);

// The options requests: ConfigurationToken before ProfileToken, both optional.
struct _trt__GetVideoEncoderConfigurationOptions {
    tt__ReferenceToken ConfigurationToken 0;
    tt__ReferenceToken ProfileToken 0;
};

struct _trt__GetVideoEncoderConfigurationOptionsResponse {
    struct tt__VideoEncoderConfigurationOptions *Options 0;
};

//gsoap trt service method-style: GetVideoEncoderConfigurationOptions document
//gsoap trt service method-encoding: GetVideoEncoderConfigurationOptions literal
//gsoap trt service method-action: GetVideoEncoderConfigurationOptions http://www.onvif.org/ver10/media/wsdl/GetVideoEncoderConfigurationOptions
int __trt__GetVideoEncoderConfigurationOptions(struct _trt__GetVideoEncoderConfigurationOptions *trt__GetVideoEncoderConfigurationOptions,
                                               struct _trt__GetVideoEncoderConfigurationOptionsResponse *trt__GetVideoEncoderConfigurationOptionsResponse);

struct _trt__SetVideoEncoderConfiguration {
    struct tt__VideoEncoderConfiguration *Configuration 1;
    bool ForcePersistence 1;
};

struct _trt__SetVideoEncoderConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap trt service method-style: SetVideoEncoderConfiguration document
//gsoap trt service method-encoding: SetVideoEncoderConfiguration literal
//gsoap trt service method-action: SetVideoEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/SetVideoEncoderConfiguration
int __trt__SetVideoEncoderConfiguration(struct _trt__SetVideoEncoderConfiguration *trt__SetVideoEncoderConfiguration,
                                        struct _trt__SetVideoEncoderConfigurationResponse *trt__SetVideoEncoderConfigurationResponse);

struct _trt__GetAudioEncoderConfiguration {
    tt__ReferenceToken ConfigurationToken 1;
};

struct _trt__GetAudioEncoderConfigurationResponse {
    struct tt__AudioEncoderConfiguration *Configuration 0;
};

//gsoap trt service method-style: GetAudioEncoderConfiguration document
//gsoap trt service method-encoding: GetAudioEncoderConfiguration literal
//gsoap trt service method-action: GetAudioEncoderConfiguration http://www.onvif.org/ver10/media/wsdl/GetAudioEncoderConfiguration
int __trt__GetAudioEncoderConfiguration(struct _trt__GetAudioEncoderConfiguration *trt__GetAudioEncoderConfiguration,
                                        struct _trt__GetAudioEncoderConfigurationResponse *trt__GetAudioEncoderConfigurationResponse);

struct _trt__GetAudioEncoderConfigurationOptions {
    tt__ReferenceToken ConfigurationToken 0;
    tt__ReferenceToken ProfileToken 0;
};

struct _trt__GetAudioEncoderConfigurationOptionsResponse {
    struct tt__AudioEncoderConfigurationOptions *Options 0;
};

//gsoap trt service method-style: GetAudioEncoderConfigurationOptions document
//gsoap trt service method-encoding: GetAudioEncoderConfigurationOptions literal
//gsoap trt service method-action: GetAudioEncoderConfigurationOptions http://www.onvif.org/ver10/media/wsdl/GetAudioEncoderConfigurationOptions
int __trt__GetAudioEncoderConfigurationOptions(struct _trt__GetAudioEncoderConfigurationOptions *trt__GetAudioEncoderConfigurationOptions,
                                               struct _trt__GetAudioEncoderConfigurationOptionsResponse *trt__GetAudioEncoderConfigurationOptionsResponse);
