// ONVIF schema types (http://www.onvif.org/ver10/schema, ../shared/onvif
// ver10/schema/onvif.xsd and common.xsd) shared by the service headers.
//
// Only the elements and attributes the camera-control API reads or sends are
// declared, in the schema's order; everything else in a reply is skipped by
// the runtime. Reply members are pointers or carry "0" (optional), so a
// camera that leaves one out is not a decoding failure. Derived types repeat
// their base members (ConfigurationEntity: Name, UseCount, token), since the
// bindings are plain structs. Enumerations that a camera may extend are kept
// as strings and mapped by the wrappers.
//
// Adding a type: declare it here with its schema name (tt__Name for a type),
// members in the order of the schema, and note the schema's minOccurs.

//gsoap tt schema namespace: http://www.onvif.org/ver10/schema
//gsoap tt schema elementForm: qualified
//gsoap tt schema attributeForm: unqualified

typedef char *xsd__anyURI;
typedef char *xsd__string;

// common.xsd: tokens and names are plain strings on the wire.
typedef char *tt__ReferenceToken;
typedef char *tt__Name;

// onvif.xsd CapabilityCategory: the service lookup sends one; the numbering
// is the API's CapabilityCategoryNum (0 All, 1 Analytics, 5 Media).
enum tt__CapabilityCategory {
    tt__CapabilityCategory__All = 0,
    tt__CapabilityCategory__Analytics = 1,
    tt__CapabilityCategory__Device = 2,
    tt__CapabilityCategory__Events = 3,
    tt__CapabilityCategory__Imaging = 4,
    tt__CapabilityCategory__Media = 5,
    tt__CapabilityCategory__PTZ = 6
};

// ---- Capabilities (GetCapabilities reply) ----

struct tt__AnalyticsCapabilities {
    xsd__anyURI XAddr 0;
    bool *RuleSupport 0;
    bool *AnalyticsModuleSupport 0;
};

struct tt__DeviceCapabilities {
    xsd__anyURI XAddr 0;
};

struct tt__EventCapabilities {
    xsd__anyURI XAddr 0;
    bool *WSSubscriptionPolicySupport 0;
    bool *WSPullPointSupport 0;
    bool *WSPausableSubscriptionManagerInterfaceSupport 0;
};

struct tt__ImagingCapabilities {
    xsd__anyURI XAddr 0;
};

struct tt__MediaCapabilities {
    xsd__anyURI XAddr 0;
};

struct tt__PTZCapabilities {
    xsd__anyURI XAddr 0;
};

struct tt__Capabilities {
    struct tt__AnalyticsCapabilities *Analytics 0;
    struct tt__DeviceCapabilities *Device 0;
    struct tt__EventCapabilities *Events 0;
    struct tt__ImagingCapabilities *Imaging 0;
    struct tt__MediaCapabilities *Media 0;
    struct tt__PTZCapabilities *PTZ 0;
};

// ---- Ranges and spaces ----

struct tt__FloatRange {
    float Min 0;
    float Max 0;
};

// xs:duration in milliseconds (custom/duration.h).
struct tt__DurationRange {
    xsd__duration Min 0;
    xsd__duration Max 0;
};

struct tt__Space2DDescription {
    xsd__anyURI URI 0;
    struct tt__FloatRange *XRange 0;
    struct tt__FloatRange *YRange 0;
};

struct tt__Space1DDescription {
    xsd__anyURI URI 0;
    struct tt__FloatRange *XRange 0;
};

// ---- Media profiles (GetProfiles reply) ----

// tt:VideoEncoderConfiguration (ConfigurationEntity + Encoding, Resolution,
// Quality, RateControl, MPEG4, H264, Multicast, SessionTimeout, ...).
struct tt__VideoEncoderConfiguration {
    tt__Name Name 0;
    int *UseCount 0;
    @tt__ReferenceToken token 0;
};

// tt:AudioEncoderConfiguration; Encoding is tt:AudioEncoding (G711, G726,
// AAC), kept as text so that another value is not a decoding failure.
struct tt__AudioEncoderConfiguration {
    tt__Name Name 0;
    int *UseCount 0;
    xsd__string Encoding 0;
    @tt__ReferenceToken token 0;
};

// tt:VideoAnalyticsConfiguration (AnalyticsEngineConfiguration and
// RuleEngineConfiguration follow the base members).
struct tt__VideoAnalyticsConfiguration {
    tt__Name Name 0;
    int *UseCount 0;
    @tt__ReferenceToken token 0;
};

// tt:PTZConfiguration (NodeToken, then the default spaces, speed, time-out
// and limits).
struct tt__PTZConfiguration {
    tt__Name Name 0;
    int *UseCount 0;
    tt__ReferenceToken NodeToken 0;
    @tt__ReferenceToken token 0;
};

// tt:MetadataConfiguration (PTZStatus, Events, Analytics, Multicast,
// SessionTimeout follow).
struct tt__MetadataConfiguration {
    tt__Name Name 0;
    int *UseCount 0;
    @tt__ReferenceToken token 0;
};

// tt:Profile: Name, VideoSourceConfiguration, AudioSourceConfiguration,
// VideoEncoderConfiguration, AudioEncoderConfiguration,
// VideoAnalyticsConfiguration, PTZConfiguration, MetadataConfiguration,
// Extension; attributes token and fixed.
struct tt__Profile {
    tt__Name Name 0;
    struct tt__VideoEncoderConfiguration *VideoEncoderConfiguration 0;
    struct tt__AudioEncoderConfiguration *AudioEncoderConfiguration 0;
    struct tt__VideoAnalyticsConfiguration *VideoAnalyticsConfiguration 0;
    struct tt__PTZConfiguration *PTZConfiguration 0;
    struct tt__MetadataConfiguration *MetadataConfiguration 0;
    @tt__ReferenceToken token 0;
    @bool *fixed 0;
};

// ---- PTZ configuration options (GetConfigurationOptions reply) ----

struct tt__PTZSpaces {
    int __sizeAbsolutePanTiltPositionSpace;
    struct tt__Space2DDescription *AbsolutePanTiltPositionSpace 0;
    int __sizeAbsoluteZoomPositionSpace;
    struct tt__Space1DDescription *AbsoluteZoomPositionSpace 0;
    int __sizeRelativePanTiltTranslationSpace;
    struct tt__Space2DDescription *RelativePanTiltTranslationSpace 0;
    int __sizeRelativeZoomTranslationSpace;
    struct tt__Space1DDescription *RelativeZoomTranslationSpace 0;
    int __sizeContinuousPanTiltVelocitySpace;
    struct tt__Space2DDescription *ContinuousPanTiltVelocitySpace 0;
    int __sizeContinuousZoomVelocitySpace;
    struct tt__Space1DDescription *ContinuousZoomVelocitySpace 0;
};

struct tt__PTZConfigurationOptions {
    struct tt__PTZSpaces *Spaces 0;
    struct tt__DurationRange *PTZTimeout 0;
};
