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

// ---- Device management (network, DNS, NTP, IP filter, relays, users) ----
// Enumerations whose numbers the device records copy unchanged are gSOAP
// enums (their numbering is the schema's order); NetworkProtocolType is
// kept as text, so that a camera's protocol of another name is passed over
// instead of failing the whole reply. DNS servers are tt__IPAddress (above).

typedef char *tt__IPv4Address;
typedef char *tt__IPv6Address;
typedef char *tt__HwAddress;
typedef char *tt__DNSName;

enum tt__NetworkHostType {
    tt__NetworkHostType__IPv4 = 0,
    tt__NetworkHostType__IPv6 = 1,
    tt__NetworkHostType__DNS = 2
};

enum tt__IPAddressFilterType {
    tt__IPAddressFilterType__Allow = 0,
    tt__IPAddressFilterType__Deny = 1
};

enum tt__RelayMode {
    tt__RelayMode__Monostable = 0,
    tt__RelayMode__Bistable = 1
};

enum tt__RelayIdleState {
    tt__RelayIdleState__closed = 0,
    tt__RelayIdleState__open = 1
};

enum tt__RelayLogicalState {
    tt__RelayLogicalState__active = 0,
    tt__RelayLogicalState__inactive = 1
};

enum tt__UserLevel {
    tt__UserLevel__Administrator = 0,
    tt__UserLevel__Operator = 1,
    tt__UserLevel__User = 2,
    tt__UserLevel__Anonymous = 3,
    tt__UserLevel__Extended = 4
};

// tt:PrefixedIPv4Address, tt:PrefixedIPv6Address (interface addresses and
// IP filter entries).
struct tt__PrefixedIPv4Address {
    tt__IPv4Address Address 0;
    int PrefixLength 0;
};

struct tt__PrefixedIPv6Address {
    tt__IPv6Address Address 0;
    int PrefixLength 0;
};

// tt:NetworkInterfaceInfo: Name, HwAddress, MTU.
struct tt__NetworkInterfaceInfo {
    xsd__string Name 0;
    tt__HwAddress HwAddress 0;
};

// tt:IPv4Configuration: Manual*, LinkLocal, FromDHCP, DHCP.
struct tt__IPv4Configuration {
    int __sizeManual;
    struct tt__PrefixedIPv4Address *Manual 0;
    struct tt__PrefixedIPv4Address *LinkLocal 0;
    struct tt__PrefixedIPv4Address *FromDHCP 0;
    bool DHCP 0;
};

struct tt__IPv4NetworkInterface {
    bool Enabled 0;
    struct tt__IPv4Configuration *Config 0;
};

// tt:NetworkInterface (DeviceEntity: token; Enabled, Info, Link, IPv4,
// IPv6, Extension).
struct tt__NetworkInterface {
    struct tt__NetworkInterfaceInfo *Info 0;
    struct tt__IPv4NetworkInterface *IPv4 0;
    @tt__ReferenceToken token 0;
};

// tt:IPv4NetworkInterfaceSetConfiguration: Enabled, Manual*, DHCP.
struct tt__IPv4NetworkInterfaceSetConfiguration {
    bool *Enabled 0;
    int __sizeManual;
    struct tt__PrefixedIPv4Address *Manual 0;
    bool *DHCP 0;
};

// tt:NetworkInterfaceSetConfiguration (Enabled, Link, MTU, IPv4, IPv6,
// Extension): the writer sends the IPv4 part only.
struct tt__NetworkInterfaceSetConfiguration {
    struct tt__IPv4NetworkInterfaceSetConfiguration *IPv4 0;
};

struct tt__NetworkGateway {
    int __sizeIPv4Address;
    tt__IPv4Address *IPv4Address 0;
    int __sizeIPv6Address;
    tt__IPv6Address *IPv6Address 0;
};

// tt:DNSInformation: FromDHCP, SearchDomain*, DNSFromDHCP*, DNSManual*.
struct tt__DNSInformation {
    bool FromDHCP 0;
    int __sizeDNSFromDHCP;
    struct tt__IPAddress *DNSFromDHCP 0;
    int __sizeDNSManual;
    struct tt__IPAddress *DNSManual 0;
};

// tt:NetworkProtocol: Name (HTTP, HTTPS, RTSP), Enabled, Port+.
struct tt__NetworkProtocol {
    xsd__string Name 0;
    bool Enabled 0;
    int __sizePort;
    int *Port 0;
};

struct tt__NetworkHost {
    enum tt__NetworkHostType Type 0;
    tt__IPv4Address IPv4Address 0;
    tt__IPv6Address IPv6Address 0;
    tt__DNSName DNSname 0;
};

struct tt__NTPInformation {
    bool FromDHCP 0;
    int __sizeNTPFromDHCP;
    struct tt__NetworkHost *NTPFromDHCP 0;
    int __sizeNTPManual;
    struct tt__NetworkHost *NTPManual 0;
};

// tt:NetworkZeroConfiguration: InterfaceToken, Enabled, Addresses*.
struct tt__NetworkZeroConfiguration {
    tt__ReferenceToken InterfaceToken 0;
    bool Enabled 0;
};

struct tt__IPAddressFilter {
    enum tt__IPAddressFilterType Type 0;
    int __sizeIPv4Address;
    struct tt__PrefixedIPv4Address *IPv4Address 0;
    int __sizeIPv6Address;
    struct tt__PrefixedIPv6Address *IPv6Address 0;
};

// tt:RelayOutputSettings: DelayTime is an xs:duration in milliseconds.
struct tt__RelayOutputSettings {
    enum tt__RelayMode Mode 0;
    xsd__duration DelayTime 0;
    enum tt__RelayIdleState IdleState 0;
};

// tt:RelayOutput (DeviceEntity: token; Properties).
struct tt__RelayOutput {
    struct tt__RelayOutputSettings *Properties 0;
    @tt__ReferenceToken token 0;
};

// tt:User: Username, Password (sent, never read back), UserLevel.
struct tt__User {
    xsd__string Username 0;
    xsd__string Password 0;
    enum tt__UserLevel UserLevel 0;
};

// ---- PTZ moves, presets and nodes ----

// Speed vectors: x, y and space are attributes.
struct tt__Vector2D {
    @float x 1;
    @float y 1;
    @xsd__anyURI space 0;
};

struct tt__Vector1D {
    @float x 1;
    @xsd__anyURI space 0;
};

struct tt__PTZSpeed {
    struct tt__Vector2D *PanTilt 0;
    struct tt__Vector1D *Zoom 0;
};

// tt:PTZPreset: Name, PTZPosition; attribute token.
struct tt__PTZPreset {
    tt__Name Name 0;
    @tt__ReferenceToken token 0;
};

typedef char *tt__AuxiliaryData;

// tt:PTZNode (DeviceEntity: token; Name, SupportedPTZSpaces,
// MaximumNumberOfPresets, HomeSupported, AuxiliaryCommands*, Extension).
struct tt__PTZNode {
    tt__Name Name 0;
    int __sizeAuxiliaryCommands;
    tt__AuxiliaryData *AuxiliaryCommands 0;
    @tt__ReferenceToken token 0;
};
