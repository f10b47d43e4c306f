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
// Quality, RateControl, MPEG4, H264, Multicast, SessionTimeout). Encoding
// (tt:VideoEncoding) and the profiles are kept as text. The encoder writer
// sends back what it read, so every part is optional here.
struct tt__VideoEncoderConfiguration {
    tt__Name Name 0;
    int *UseCount 0;
    xsd__string Encoding 0;
    struct tt__VideoResolution *Resolution 0;
    float *Quality 0;
    struct tt__VideoRateControl *RateControl 0;
    struct tt__Mpeg4Configuration *MPEG4 0;
    struct tt__H264Configuration *H264 0;
    struct tt__MulticastConfiguration *Multicast 0;
    xsd__duration *SessionTimeout 0;
    @tt__ReferenceToken token 0;
};

// tt:AudioEncoderConfiguration; Encoding is tt:AudioEncoding (G711, G726,
// AAC), kept as text so that another value is not a decoding failure.
struct tt__AudioEncoderConfiguration {
    tt__Name Name 0;
    int *UseCount 0;
    xsd__string Encoding 0;
    int *Bitrate 0;
    int *SampleRate 0;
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
// SessionTimeout follow; the metadata write-back sends Multicast only).
struct tt__MetadataConfiguration {
    tt__Name Name 0;
    int *UseCount 0;
    struct tt__MulticastConfiguration *Multicast 0;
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

// ---- Media: encoder settings, stream setup, sources, options ----

struct tt__VideoResolution {
    int Width 0;
    int Height 0;
};

struct tt__VideoRateControl {
    int FrameRateLimit 0;
    int EncodingInterval 0;
    int BitrateLimit 0;
};

// Mpeg4Profile and H264Profile (enumerations) as text.
struct tt__Mpeg4Configuration {
    int GovLength 0;
    xsd__string Mpeg4Profile 0;
};

struct tt__H264Configuration {
    int GovLength 0;
    xsd__string H264Profile 0;
};

// Type is tt:IPType (IPv4, IPv6).
struct tt__IPAddress {
    xsd__string Type 0;
    xsd__string IPv4Address 0;
    xsd__string IPv6Address 0;
};

// Further content (the schema's xs:any) is kept as XML elements (DOM nodes
// that keep their namespaces), so that a configuration written back carries
// it unchanged and well-formed, whatever prefixes the camera used.
struct tt__MulticastConfiguration {
    struct tt__IPAddress *Address 0;
    int *Port 0;
    int *TTL 0;
    bool *AutoStart 0;
    int __size;
    xsd__anyType *__any;
};

// StreamType (RTP-Unicast, RTP-Multicast) and TransportProtocol as text; the
// stream address request sends no Tunnel.
struct tt__Transport {
    xsd__string Protocol 1;
};

struct tt__StreamSetup {
    xsd__string Stream 1;
    struct tt__Transport *Transport 1;
};

struct tt__MediaUri {
    xsd__anyURI Uri 0;
};

struct tt__VideoSource {
    @tt__ReferenceToken token 0;
};

struct tt__IntRectangle {
    @int x 0;
    @int y 0;
    @int width 0;
    @int height 0;
};

struct tt__VideoSourceConfiguration {
    tt__Name Name 0;
    int *UseCount 0;
    tt__ReferenceToken SourceToken 0;
    struct tt__IntRectangle *Bounds 0;
    @tt__ReferenceToken token 0;
};

struct tt__AudioSourceConfiguration {
    tt__Name Name 0;
    int *UseCount 0;
    tt__ReferenceToken SourceToken 0;
    @tt__ReferenceToken token 0;
};

struct tt__IntRange {
    int Min 0;
    int Max 0;
};

struct tt__JpegOptions {
    int __sizeResolutionsAvailable;
    struct tt__VideoResolution *ResolutionsAvailable 0;
    struct tt__IntRange *FrameRateRange 0;
};

struct tt__Mpeg4Options {
    int __sizeResolutionsAvailable;
    struct tt__VideoResolution *ResolutionsAvailable 0;
    struct tt__IntRange *GovLengthRange 0;
    struct tt__IntRange *FrameRateRange 0;
};

struct tt__H264Options {
    int __sizeResolutionsAvailable;
    struct tt__VideoResolution *ResolutionsAvailable 0;
    struct tt__IntRange *GovLengthRange 0;
    struct tt__IntRange *FrameRateRange 0;
};

// The Extension's codec parts: only their bitrate ranges are read.
struct tt__JpegOptions2 {
    struct tt__IntRange *BitrateRange 0;
};

struct tt__Mpeg4Options2 {
    struct tt__IntRange *BitrateRange 0;
};

struct tt__H264Options2 {
    struct tt__IntRange *BitrateRange 0;
};

struct tt__VideoEncoderOptionsExtension {
    struct tt__JpegOptions2 *JPEG 0;
    struct tt__Mpeg4Options2 *MPEG4 0;
    struct tt__H264Options2 *H264 0;
};

struct tt__VideoEncoderConfigurationOptions {
    struct tt__IntRange *QualityRange 0;
    struct tt__JpegOptions *JPEG 0;
    struct tt__Mpeg4Options *MPEG4 0;
    struct tt__H264Options *H264 0;
    struct tt__VideoEncoderOptionsExtension *Extension 0;
};

struct tt__IntItems {
    int __sizeItems;
    int *Items 0;
};

// Encoding is tt:AudioEncoding, kept as text.
struct tt__AudioEncoderConfigurationOption {
    xsd__string Encoding 0;
    struct tt__IntItems *BitrateList 0;
    struct tt__IntItems *SampleRateList 0;
};

struct tt__AudioEncoderConfigurationOptions {
    int __sizeOptions;
    struct tt__AudioEncoderConfigurationOption *Options 0;
};

// ---- Imaging (version 2.0): the four colour quantities ----

struct tt__ImagingOptions20 {
    struct tt__FloatRange *Brightness 0;
    struct tt__FloatRange *ColorSaturation 0;
    struct tt__FloatRange *Contrast 0;
    struct tt__FloatRange *Sharpness 0;
};

struct tt__ImagingSettings20 {
    float *Brightness 0;
    float *ColorSaturation 0;
    float *Contrast 0;
    float *Sharpness 0;
};

// ---- Analytics: rules and modules (tt:Config) ----

typedef char *xsd__QName;

// tt:ItemList's SimpleItem and ElementItem (local elements, named as
// ItemList_SimpleItem). An element item's content is read as DOM nodes,
// which know their namespaces, and sent as literal XML: the API keeps it
// as text (a module's Layout goes back as it came), made self-contained
// where the camera used prefixes of its own.
struct _tt__ItemList_SimpleItem {
    @xsd__string Name 0;
    @xsd__string Value 0;
};

struct _tt__ItemList_ElementItem {
    xsd__anyType *__content;  // read
    _XML __any;               // sent
    @xsd__string Name 0;
};

struct tt__ItemList {
    int __sizeSimpleItem;
    struct _tt__ItemList_SimpleItem *SimpleItem 0;
    int __sizeElementItem;
    struct _tt__ItemList_ElementItem *ElementItem 0;
};

// Type is a QName: the runtime reads it with the namespace table's prefix
// ("tt:CellMotionEngine") whatever prefix the camera used.
struct tt__Config {
    struct tt__ItemList *Parameters 0;
    @xsd__string Name 0;
    @xsd__QName Type 0;
};
