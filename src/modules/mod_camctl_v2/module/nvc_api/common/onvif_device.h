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

// ---- Device management: identification, network, accounts ----

// GetDeviceInformation: empty request; Manufacturer, Model, FirmwareVersion, SerialNumber, HardwareId.
struct _tds__GetDeviceInformation {
    void *__empty;  // no members (an empty element)
};

struct _tds__GetDeviceInformationResponse {
    xsd__string Manufacturer 0;
    xsd__string Model 0;
};

//gsoap tds service method-style: GetDeviceInformation document
//gsoap tds service method-encoding: GetDeviceInformation literal
//gsoap tds service method-action: GetDeviceInformation http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation
int __tds__GetDeviceInformation(struct _tds__GetDeviceInformation *tds__GetDeviceInformation,
                                struct _tds__GetDeviceInformationResponse *tds__GetDeviceInformationResponse);

// GetNetworkInterfaces: empty request; NetworkInterfaces 1..unbounded.
struct _tds__GetNetworkInterfaces {
    void *__empty;  // no members (an empty element)
};

struct _tds__GetNetworkInterfacesResponse {
    int __sizeNetworkInterfaces;
    struct tt__NetworkInterface *NetworkInterfaces 0;
};

//gsoap tds service method-style: GetNetworkInterfaces document
//gsoap tds service method-encoding: GetNetworkInterfaces literal
//gsoap tds service method-action: GetNetworkInterfaces http://www.onvif.org/ver10/device/wsdl/GetNetworkInterfaces
int __tds__GetNetworkInterfaces(struct _tds__GetNetworkInterfaces *tds__GetNetworkInterfaces,
                                struct _tds__GetNetworkInterfacesResponse *tds__GetNetworkInterfacesResponse);

// SetNetworkInterfaces: InterfaceToken, NetworkInterface; RebootNeeded (not read).
struct _tds__SetNetworkInterfaces {
    tt__ReferenceToken InterfaceToken 1;
    struct tt__NetworkInterfaceSetConfiguration *NetworkInterface 1;
};

struct _tds__SetNetworkInterfacesResponse {
    bool RebootNeeded 0;
};

//gsoap tds service method-style: SetNetworkInterfaces document
//gsoap tds service method-encoding: SetNetworkInterfaces literal
//gsoap tds service method-action: SetNetworkInterfaces http://www.onvif.org/ver10/device/wsdl/SetNetworkInterfaces
int __tds__SetNetworkInterfaces(struct _tds__SetNetworkInterfaces *tds__SetNetworkInterfaces,
                                struct _tds__SetNetworkInterfacesResponse *tds__SetNetworkInterfacesResponse);

// GetNetworkDefaultGateway: empty request; NetworkGateway.
struct _tds__GetNetworkDefaultGateway {
    void *__empty;  // no members (an empty element)
};

struct _tds__GetNetworkDefaultGatewayResponse {
    struct tt__NetworkGateway *NetworkGateway 0;
};

//gsoap tds service method-style: GetNetworkDefaultGateway document
//gsoap tds service method-encoding: GetNetworkDefaultGateway literal
//gsoap tds service method-action: GetNetworkDefaultGateway http://www.onvif.org/ver10/device/wsdl/GetNetworkDefaultGateway
int __tds__GetNetworkDefaultGateway(struct _tds__GetNetworkDefaultGateway *tds__GetNetworkDefaultGateway,
                                    struct _tds__GetNetworkDefaultGatewayResponse *tds__GetNetworkDefaultGatewayResponse);

// SetNetworkDefaultGateway: IPv4Address*, IPv6Address* (none sent); empty reply.
struct _tds__SetNetworkDefaultGateway {
    int __sizeIPv4Address;
    tt__IPv4Address *IPv4Address 0;
};

struct _tds__SetNetworkDefaultGatewayResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: SetNetworkDefaultGateway document
//gsoap tds service method-encoding: SetNetworkDefaultGateway literal
//gsoap tds service method-action: SetNetworkDefaultGateway http://www.onvif.org/ver10/device/wsdl/SetNetworkDefaultGateway
int __tds__SetNetworkDefaultGateway(struct _tds__SetNetworkDefaultGateway *tds__SetNetworkDefaultGateway,
                                    struct _tds__SetNetworkDefaultGatewayResponse *tds__SetNetworkDefaultGatewayResponse);

// GetDNS: empty request; DNSInformation.
struct _tds__GetDNS {
    void *__empty;  // no members (an empty element)
};

struct _tds__GetDNSResponse {
    struct tt__DNSInformation *DNSInformation 0;
};

//gsoap tds service method-style: GetDNS document
//gsoap tds service method-encoding: GetDNS literal
//gsoap tds service method-action: GetDNS http://www.onvif.org/ver10/device/wsdl/GetDNS
int __tds__GetDNS(struct _tds__GetDNS *tds__GetDNS,
                  struct _tds__GetDNSResponse *tds__GetDNSResponse);

// SetDNS: FromDHCP, SearchDomain* (none sent), DNSManual*; empty reply.
struct _tds__SetDNS {
    bool FromDHCP 1;
    int __sizeDNSManual;
    struct tt__IPAddress *DNSManual 0;
};

struct _tds__SetDNSResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: SetDNS document
//gsoap tds service method-encoding: SetDNS literal
//gsoap tds service method-action: SetDNS http://www.onvif.org/ver10/device/wsdl/SetDNS
int __tds__SetDNS(struct _tds__SetDNS *tds__SetDNS,
                  struct _tds__SetDNSResponse *tds__SetDNSResponse);

// GetNetworkProtocols: empty request; NetworkProtocols*.
struct _tds__GetNetworkProtocols {
    void *__empty;  // no members (an empty element)
};

struct _tds__GetNetworkProtocolsResponse {
    int __sizeNetworkProtocols;
    struct tt__NetworkProtocol *NetworkProtocols 0;
};

//gsoap tds service method-style: GetNetworkProtocols document
//gsoap tds service method-encoding: GetNetworkProtocols literal
//gsoap tds service method-action: GetNetworkProtocols http://www.onvif.org/ver10/device/wsdl/GetNetworkProtocols
int __tds__GetNetworkProtocols(struct _tds__GetNetworkProtocols *tds__GetNetworkProtocols,
                               struct _tds__GetNetworkProtocolsResponse *tds__GetNetworkProtocolsResponse);

// SetNetworkProtocols: NetworkProtocols 1..unbounded; empty reply.
struct _tds__SetNetworkProtocols {
    int __sizeNetworkProtocols;
    struct tt__NetworkProtocol *NetworkProtocols 1;
};

struct _tds__SetNetworkProtocolsResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: SetNetworkProtocols document
//gsoap tds service method-encoding: SetNetworkProtocols literal
//gsoap tds service method-action: SetNetworkProtocols http://www.onvif.org/ver10/device/wsdl/SetNetworkProtocols
int __tds__SetNetworkProtocols(struct _tds__SetNetworkProtocols *tds__SetNetworkProtocols,
                               struct _tds__SetNetworkProtocolsResponse *tds__SetNetworkProtocolsResponse);

// GetNTP: empty request; NTPInformation.
struct _tds__GetNTP {
    void *__empty;  // no members (an empty element)
};

struct _tds__GetNTPResponse {
    struct tt__NTPInformation *NTPInformation 0;
};

//gsoap tds service method-style: GetNTP document
//gsoap tds service method-encoding: GetNTP literal
//gsoap tds service method-action: GetNTP http://www.onvif.org/ver10/device/wsdl/GetNTP
int __tds__GetNTP(struct _tds__GetNTP *tds__GetNTP,
                  struct _tds__GetNTPResponse *tds__GetNTPResponse);

// SetNTP: FromDHCP, NTPManual*; empty reply.
struct _tds__SetNTP {
    bool FromDHCP 1;
    int __sizeNTPManual;
    struct tt__NetworkHost *NTPManual 0;
};

struct _tds__SetNTPResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: SetNTP document
//gsoap tds service method-encoding: SetNTP literal
//gsoap tds service method-action: SetNTP http://www.onvif.org/ver10/device/wsdl/SetNTP
int __tds__SetNTP(struct _tds__SetNTP *tds__SetNTP,
                  struct _tds__SetNTPResponse *tds__SetNTPResponse);

// GetZeroConfiguration: empty request; ZeroConfiguration.
struct _tds__GetZeroConfiguration {
    void *__empty;  // no members (an empty element)
};

struct _tds__GetZeroConfigurationResponse {
    struct tt__NetworkZeroConfiguration *ZeroConfiguration 0;
};

//gsoap tds service method-style: GetZeroConfiguration document
//gsoap tds service method-encoding: GetZeroConfiguration literal
//gsoap tds service method-action: GetZeroConfiguration http://www.onvif.org/ver10/device/wsdl/GetZeroConfiguration
int __tds__GetZeroConfiguration(struct _tds__GetZeroConfiguration *tds__GetZeroConfiguration,
                                struct _tds__GetZeroConfigurationResponse *tds__GetZeroConfigurationResponse);

// SetZeroConfiguration: InterfaceToken, Enabled; empty reply.
struct _tds__SetZeroConfiguration {
    tt__ReferenceToken InterfaceToken 1;
    bool Enabled 1;
};

struct _tds__SetZeroConfigurationResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: SetZeroConfiguration document
//gsoap tds service method-encoding: SetZeroConfiguration literal
//gsoap tds service method-action: SetZeroConfiguration http://www.onvif.org/ver10/device/wsdl/SetZeroConfiguration
int __tds__SetZeroConfiguration(struct _tds__SetZeroConfiguration *tds__SetZeroConfiguration,
                                struct _tds__SetZeroConfigurationResponse *tds__SetZeroConfigurationResponse);

// GetIPAddressFilter: empty request; IPAddressFilter.
struct _tds__GetIPAddressFilter {
    void *__empty;  // no members (an empty element)
};

struct _tds__GetIPAddressFilterResponse {
    struct tt__IPAddressFilter *IPAddressFilter 0;
};

//gsoap tds service method-style: GetIPAddressFilter document
//gsoap tds service method-encoding: GetIPAddressFilter literal
//gsoap tds service method-action: GetIPAddressFilter http://www.onvif.org/ver10/device/wsdl/GetIPAddressFilter
int __tds__GetIPAddressFilter(struct _tds__GetIPAddressFilter *tds__GetIPAddressFilter,
                              struct _tds__GetIPAddressFilterResponse *tds__GetIPAddressFilterResponse);

// SetIPAddressFilter: IPAddressFilter; empty reply.
struct _tds__SetIPAddressFilter {
    struct tt__IPAddressFilter *IPAddressFilter 1;
};

struct _tds__SetIPAddressFilterResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: SetIPAddressFilter document
//gsoap tds service method-encoding: SetIPAddressFilter literal
//gsoap tds service method-action: SetIPAddressFilter http://www.onvif.org/ver10/device/wsdl/SetIPAddressFilter
int __tds__SetIPAddressFilter(struct _tds__SetIPAddressFilter *tds__SetIPAddressFilter,
                              struct _tds__SetIPAddressFilterResponse *tds__SetIPAddressFilterResponse);

// AddIPAddressFilter: IPAddressFilter; empty reply.
struct _tds__AddIPAddressFilter {
    struct tt__IPAddressFilter *IPAddressFilter 1;
};

struct _tds__AddIPAddressFilterResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: AddIPAddressFilter document
//gsoap tds service method-encoding: AddIPAddressFilter literal
//gsoap tds service method-action: AddIPAddressFilter http://www.onvif.org/ver10/device/wsdl/AddIPAddressFilter
int __tds__AddIPAddressFilter(struct _tds__AddIPAddressFilter *tds__AddIPAddressFilter,
                              struct _tds__AddIPAddressFilterResponse *tds__AddIPAddressFilterResponse);

// RemoveIPAddressFilter: IPAddressFilter; empty reply.
struct _tds__RemoveIPAddressFilter {
    struct tt__IPAddressFilter *IPAddressFilter 1;
};

struct _tds__RemoveIPAddressFilterResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: RemoveIPAddressFilter document
//gsoap tds service method-encoding: RemoveIPAddressFilter literal
//gsoap tds service method-action: RemoveIPAddressFilter http://www.onvif.org/ver10/device/wsdl/RemoveIPAddressFilter
int __tds__RemoveIPAddressFilter(struct _tds__RemoveIPAddressFilter *tds__RemoveIPAddressFilter,
                                 struct _tds__RemoveIPAddressFilterResponse *tds__RemoveIPAddressFilterResponse);

// GetRelayOutputs: empty request; RelayOutputs*.
struct _tds__GetRelayOutputs {
    void *__empty;  // no members (an empty element)
};

struct _tds__GetRelayOutputsResponse {
    int __sizeRelayOutputs;
    struct tt__RelayOutput *RelayOutputs 0;
};

//gsoap tds service method-style: GetRelayOutputs document
//gsoap tds service method-encoding: GetRelayOutputs literal
//gsoap tds service method-action: GetRelayOutputs http://www.onvif.org/ver10/device/wsdl/GetRelayOutputs
int __tds__GetRelayOutputs(struct _tds__GetRelayOutputs *tds__GetRelayOutputs,
                           struct _tds__GetRelayOutputsResponse *tds__GetRelayOutputsResponse);

// SetRelayOutputSettings: RelayOutputToken, Properties; empty reply.
struct _tds__SetRelayOutputSettings {
    tt__ReferenceToken RelayOutputToken 1;
    struct tt__RelayOutputSettings *Properties 1;
};

struct _tds__SetRelayOutputSettingsResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: SetRelayOutputSettings document
//gsoap tds service method-encoding: SetRelayOutputSettings literal
//gsoap tds service method-action: SetRelayOutputSettings http://www.onvif.org/ver10/device/wsdl/SetRelayOutputSettings
int __tds__SetRelayOutputSettings(struct _tds__SetRelayOutputSettings *tds__SetRelayOutputSettings,
                                  struct _tds__SetRelayOutputSettingsResponse *tds__SetRelayOutputSettingsResponse);

// SetRelayOutputState: RelayOutputToken, LogicalState; empty reply.
struct _tds__SetRelayOutputState {
    tt__ReferenceToken RelayOutputToken 1;
    enum tt__RelayLogicalState LogicalState 1;
};

struct _tds__SetRelayOutputStateResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: SetRelayOutputState document
//gsoap tds service method-encoding: SetRelayOutputState literal
//gsoap tds service method-action: SetRelayOutputState http://www.onvif.org/ver10/device/wsdl/SetRelayOutputState
int __tds__SetRelayOutputState(struct _tds__SetRelayOutputState *tds__SetRelayOutputState,
                               struct _tds__SetRelayOutputStateResponse *tds__SetRelayOutputStateResponse);

// GetUsers: empty request; User*.
struct _tds__GetUsers {
    void *__empty;  // no members (an empty element)
};

struct _tds__GetUsersResponse {
    int __sizeUser;
    struct tt__User *User 0;
};

//gsoap tds service method-style: GetUsers document
//gsoap tds service method-encoding: GetUsers literal
//gsoap tds service method-action: GetUsers http://www.onvif.org/ver10/device/wsdl/GetUsers
int __tds__GetUsers(struct _tds__GetUsers *tds__GetUsers,
                    struct _tds__GetUsersResponse *tds__GetUsersResponse);

// CreateUsers: User 1..unbounded (one sent); empty reply.
struct _tds__CreateUsers {
    int __sizeUser;
    struct tt__User *User 1;
};

struct _tds__CreateUsersResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: CreateUsers document
//gsoap tds service method-encoding: CreateUsers literal
//gsoap tds service method-action: CreateUsers http://www.onvif.org/ver10/device/wsdl/CreateUsers
int __tds__CreateUsers(struct _tds__CreateUsers *tds__CreateUsers,
                       struct _tds__CreateUsersResponse *tds__CreateUsersResponse);

// SetUser: User 1..unbounded (one sent); empty reply.
struct _tds__SetUser {
    int __sizeUser;
    struct tt__User *User 1;
};

struct _tds__SetUserResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: SetUser document
//gsoap tds service method-encoding: SetUser literal
//gsoap tds service method-action: SetUser http://www.onvif.org/ver10/device/wsdl/SetUser
int __tds__SetUser(struct _tds__SetUser *tds__SetUser,
                   struct _tds__SetUserResponse *tds__SetUserResponse);

// DeleteUsers: Username 1..unbounded (one sent); empty reply.
struct _tds__DeleteUsers {
    int __sizeUsername;
    xsd__string *Username 1;
};

struct _tds__DeleteUsersResponse {
    void *__empty;  // no members (an empty element)
};

//gsoap tds service method-style: DeleteUsers document
//gsoap tds service method-encoding: DeleteUsers literal
//gsoap tds service method-action: DeleteUsers http://www.onvif.org/ver10/device/wsdl/DeleteUsers
int __tds__DeleteUsers(struct _tds__DeleteUsers *tds__DeleteUsers,
                       struct _tds__DeleteUsersResponse *tds__DeleteUsersResponse);
