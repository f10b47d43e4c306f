// Device service wrappers (tds) for a camera's network settings: interface,
// default gateway, DNS, the HTTP, HTTPS and RTSP ports, NTP, zero
// configuration and the IP address filter.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "nvc_onvif.h"
#include "onvif_call.h"
#include "onvif_wrapper.h"
#include "soapH.h"

namespace {

// Addresses the gateway and DNS writers send hold at most this many
// characters.
const size_t kShortAddress = 31;

// The first address of an interface's IPv4 configuration: a manual one,
// else the one from DHCP, else the link-local one; NULL when it has none.
const struct tt__PrefixedIPv4Address *interfaceAddress(const struct tt__NetworkInterface *nic)
{
    // The IPv4 part and its configuration are both optional in a reply. The pointer returned below
    // leads into that reply, so it may be used only while the call that received it exists.
    const struct tt__IPv4Configuration *c = nic->IPv4 ? nic->IPv4->Config : NULL;
    if (!c)
        return NULL;
    // Manual entries without an address are skipped instead of ending the search, so a later
    // complete entry still wins over DHCP and link-local.
    for (int i = 0; c->Manual && i < c->__sizeManual; i++)
        if (c->Manual[i].Address)
            return &c->Manual[i];
    if (c->FromDHCP && c->FromDHCP->Address)
        return c->FromDHCP;
    if (c->LinkLocal && c->LinkLocal->Address)
        return c->LinkLocal;
    return NULL;
}

// An IPv4 address as the writers send it: at most 31 characters, the empty
// text as "0.0.0.0".
char *shortAddress(NvcOnvifCall &call, const char *field, size_t width)
{
    // The smaller of the two widths is used, so the copy neither reads past the field nor exceeds
    // the limit: a 16-byte field gives at most 16 characters, a 64-byte field at most 31.
    char *t = call.text(field, width < kShortAddress ? width : kShortAddress);
    // NULL from text() is passed on as NULL; only an empty copy is replaced. The cast is there for
    // the request's char pointer type, and the literal must not be written to.
    return t && !*t ? (char *)"0.0.0.0" : t;
}

// One DNS or NTP server entry of a reply into a primary or secondary record.
void storeDns(qzv_DefaultGateway *out, const struct tt__IPAddress *a)
{
    // The type is a string in this structure, unlike the enum in an NTP host. An entry whose type
    // and filled address do not match changes nothing, so the record keeps what
    // ONVIF_Devmgmt_GetDNS put there beforehand.
    if (a->Type && strcmp(a->Type, "IPv4") == 0 && a->IPv4Address)
        nvc_copy_text(out->cIPAddr, sizeof out->cIPAddr, a->IPv4Address);
    else if (a->Type && strcmp(a->Type, "IPv6") == 0 && a->IPv6Address)
        nvc_copy_text(out->cIPAddrIVP6, sizeof out->cIPAddrIVP6, a->IPv6Address);
}

// The protocol names the port readers and writers use (ONVIF names 0, 1, 2).
const char *const kProtocolNames[] = {"HTTP", "HTTPS", "RTSP"};
// These values index kProtocolNames, so the two lists have to stay in the same order.
enum Protocol { kHttp = 0, kHttps = 1, kRtsp = 2 };

// The readers and writers share this mapping, so both use the same field for a protocol. The
// result points into the caller's record; a value other than kHttp or kHttps selects the RTSP
// port.
int *portField(qzv_NetworkConfigs *c, Protocol p)
{
    return p == kHttp ? &c->iHTTPPort : p == kHttps ? &c->iHTTPSPort : &c->iRTSPPort;
}

// Port reader: every protocol of another name sets the field to 0, the
// first of the wanted name sets its first port and ends the walk.
void storePort(qzv_NetworkConfigs *c, Protocol p, const struct _tds__GetNetworkProtocolsResponse &resp)
{
    int *field = portField(c, p);
    // With HTTP 80, HTTPS 443 and RTSP 554 in the reply and HTTPS wanted, the first entry sets the
    // field to 0, the second sets 443, and RTSP is not visited. If no entry matches, the field
    // ends as 0; if the list is empty, it keeps its old value.
    for (int i = 0; resp.NetworkProtocols && i < resp.__sizeNetworkProtocols; i++) {
        const struct tt__NetworkProtocol *np = &resp.NetworkProtocols[i];
        // An entry without a name is treated as another protocol, which also keeps strcmp away
        // from NULL.
        if (!np->Name || strcmp(np->Name, kProtocolNames[p]) != 0) {
            *field = 0;
            continue;
        }
        *field = np->Port && np->__sizePort > 0 ? np->Port[0] : 0;
        // Returning at the first match is needed: a following entry of another name would set the
        // port just found back to 0.
        return;
    }
}

// The filter the set, add and remove writers send: the used entries of each
// family (a family without entries is left out).
struct FilterRequest {
    // The filter points at the two arrays in this same object. A copy of the object would still
    // point into the original, so it is built in place and kept until the request has been sent.
    struct tt__IPAddressFilter filter;
    struct tt__PrefixedIPv4Address v4[DEV_IP_FILTER_SIZE];
    struct tt__PrefixedIPv6Address v6[DEV_IP_FILTER_SIZE];

    FilterRequest(NvcOnvifCall &call, const qzv_IPAddressFilter_Info *f)
    {
        filter.Type = (enum tt__IPAddressFilterType)f->Type;
        // The counts come from the caller's record and are bounded before use, since they limit
        // the loops over the fixed arrays: a negative count becomes 0, a too large one
        // DEV_IP_FILTER_SIZE.
        int n4 = nvc_list_size(f->IPv4AddrSize, DEV_IP_FILTER_SIZE);
        int n6 = nvc_list_size(f->IPv6AddrSize, DEV_IP_FILTER_SIZE);
        for (int i = 0; i < n4; i++) {
            // The text is copied into the context's storage, so the call must outlive this
            // object's use.
            v4[i].Address = call.text(f->IPv4Addr[i].Address, sizeof f->IPv4Addr[i].Address);
            v4[i].PrefixLength = f->IPv4Addr[i].PrefixLength;
        }
        for (int i = 0; i < n6; i++) {
            v6[i].Address = call.text(f->IPv6Addr[i].Address, sizeof f->IPv6Addr[i].Address);
            v6[i].PrefixLength = f->IPv6Addr[i].PrefixLength;
        }
        filter.__sizeIPv4Address = n4;
        // The pointer and the count agree: with no entries the count is 0 and the pointer NULL,
        // which leaves the family out.
        filter.IPv4Address = n4 ? v4 : NULL;
        filter.__sizeIPv6Address = n6;
        filter.IPv6Address = n6 ? v6 : NULL;
    }
};

}  // namespace

// ---- Network interface ----

int ONVIF_Devmgmt_GetNetworkInterfaces(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                       qzv_NetworkConfigs *pNetworkConfigs)
{
    // The result tells how far the reader got: -1 for missing arguments, -2 for a failed exchange,
    // -3 for a reply without an interface, and -4 when the hardware address is missing.
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetNetworkInterfaces req;
    struct _tds__GetNetworkInterfacesResponse resp;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__GetNetworkInterfaces, &req, &resp))
        return -2;
    if (!resp.NetworkInterfaces || resp.__sizeNetworkInterfaces < 1)
        return -3;
    // Only the first interface is read; a camera with several is represented by that one.
    const struct tt__NetworkInterface *nic = &resp.NetworkInterfaces[0];
    // The token names the interface the writer changes.
    nvc_copy_text(pOnvifInfo->cCfgToken, sizeof pOnvifInfo->cCfgToken, nic->token);
    // A missing IPv4 configuration counts as static. The reader distinguishes just these two
    // types, so a PPPoE setting in the record is replaced by one of them.
    bool dhcp = nic->IPv4 && nic->IPv4->Config && nic->IPv4->Config->DHCP;
    pNetworkConfigs->eType = dhcp ? qzv_DHCP : qzv_StaticIP;
    // An interface without an IPv4 address keeps the address and mask.
    if (const struct tt__PrefixedIPv4Address *a = interfaceAddress(nic)) {
        // The address is stored before the mask is worked out. A prefix of 24 gives the mask
        // 255.255.255.0.
        nvc_copy_text(pNetworkConfigs->cIPAddr, sizeof pNetworkConfigs->cIPAddr, a->Address);
        // A prefix beyond 0..32 has no four-byte mask: the old one stays.
        if (nvc_prefix_to_mask(a->PrefixLength, pNetworkConfigs->cSubmask, sizeof pNetworkConfigs->cSubmask) < 0)
            warnmsg("prefix length %d of the camera's address refused, mask kept\n", a->PrefixLength);
    }
    // At this point the token, the type and a possible address are already in the caller's
    // records, so -4 means that the hardware address alone was not obtained.
    if (!nic->Info)
        return -4;
    nvc_copy_text(pNetworkConfigs->cMacAddr, sizeof pNetworkConfigs->cMacAddr, nic->Info->HwAddress);
    return 0;
}

int ONVIF_Devmgmt_SetNetworkInterfaces(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                       qzv_NetworkConfigs *pNetworkConfigs)
{
    // The writer depends on the token that ONVIF_Devmgmt_GetNetworkInterfaces left in pOnvifInfo,
    // so that reader has to run first for the same camera.
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    // The mask is converted before a call context is created, so a refused mask costs no
    // connection. It matters for a static address alone; with the other types the mask is not
    // examined.
    int prefix = 0;
    if (pNetworkConfigs->eType == qzv_StaticIP) {
        // One byte more than the field, for the terminator of a mask that fills it.
        char mask[sizeof pNetworkConfigs->cSubmask + 1];
        nvc_field_text(mask, sizeof mask, pNetworkConfigs->cSubmask, sizeof pNetworkConfigs->cSubmask);
        prefix = nvc_mask_to_prefix(mask);
        if (prefix < 0)
            return -2;  // more than four parts: nothing is sent
    }
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    // IPv4 is switched on; DHCP is on only for qzv_DHCP (a PPPoE line takes
    // no address from DHCP and has no manual one here).
    bool enabled = true;
    // The request takes its optional booleans by pointer, so enabled and dhcp are variables that
    // live until the exchange is done.
    bool dhcp = pNetworkConfigs->eType == qzv_DHCP;
    // These are declared outside the static branch below because the request points at them after
    // that branch has ended.
    struct tt__PrefixedIPv4Address manual;
    struct tt__IPv4NetworkInterfaceSetConfiguration ipv4;
    struct tt__NetworkInterfaceSetConfiguration nic;
    ipv4.Enabled = &enabled;
    ipv4.DHCP = &dhcp;
    // With DHCP or PPPoE no manual entry is attached, so the address in the record is not sent.
    if (pNetworkConfigs->eType == qzv_StaticIP) {
        manual.Address = call.text(pNetworkConfigs->cIPAddr, sizeof pNetworkConfigs->cIPAddr);
        manual.PrefixLength = prefix;
        ipv4.__sizeManual = 1;
        ipv4.Manual = &manual;
    }
    nic.IPv4 = &ipv4;
    struct _tds__SetNetworkInterfaces req;
    struct _tds__SetNetworkInterfacesResponse resp;
    // The token is sent at its full field width, even when no terminator fits.
    req.InterfaceToken = call.text(pOnvifInfo->cCfgToken, sizeof pOnvifInfo->cCfgToken);
    req.NetworkInterface = &nic;
    // A failed exchange gives -3 here, since -2 already means a refused mask.
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__SetNetworkInterfaces, &req, &resp))
        return -3;
    return 0;
}

// ---- Default gateway ----

int ONVIF_Devmgmt_GetDefaultGateway(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                    qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetNetworkDefaultGateway req;
    struct _tds__GetNetworkDefaultGatewayResponse resp;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__GetNetworkDefaultGateway, &req, &resp))
        return -2;
    // Each family is checked on its own, and just its first address is taken. A family missing
    // from the reply keeps its old value in the record, unlike the DNS reader, which resets its
    // servers first.
    const struct tt__NetworkGateway *g = resp.NetworkGateway;
    qzv_DefaultGateway *out = &pNetworkConfigs->DefaultGatewayCfg;
    if (g && g->IPv4Address && g->__sizeIPv4Address > 0 && g->IPv4Address[0])
        nvc_copy_text(out->cIPAddr, sizeof out->cIPAddr, g->IPv4Address[0]);
    if (g && g->IPv6Address && g->__sizeIPv6Address > 0 && g->IPv6Address[0])
        nvc_copy_text(out->cIPAddrIVP6, sizeof out->cIPAddrIVP6, g->IPv6Address[0]);
    return 0;
}

int ONVIF_Devmgmt_SetDefaultGateway(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                    qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    const qzv_DefaultGateway *g = &pNetworkConfigs->DefaultGatewayCfg;
    // Only the IPv4 gateway is sent; the record's IPv6 address is not read.
    char *address = call.text(g->cIPAddr, kShortAddress);
    struct _tds__SetNetworkDefaultGateway req;
    struct _tds__SetNetworkDefaultGatewayResponse resp;
    req.__sizeIPv4Address = 1;
    // The request takes an array of strings, so the address of the local pointer serves as an
    // array of one.
    req.IPv4Address = &address;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__SetNetworkDefaultGateway, &req, &resp))
        return -2;
    return 0;
}

int ONVIF_Devmgmt_SetNetworkDefaultGateway(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                           qzv_NetworkConfigs *pNetworkConfigs)
{
    // A second name for the same operation. A failure is reported under the name of the function
    // called here, because that one supplies __func__.
    return ONVIF_Devmgmt_SetDefaultGateway(pCamInfo, pOnvifInfo, pNetworkConfigs);
}

// ---- DNS ----

int ONVIF_Devmgmt_GetDNS(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetDNS req;
    struct _tds__GetDNSResponse resp;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__GetDNS, &req, &resp))
        return -2;
    // The position in the reply decides the role: the first server becomes the primary, the second
    // the secondary.
    qzv_DefaultGateway *servers[2] = {&pNetworkConfigs->PrimaryDNSCfg, &pNetworkConfigs->SecondaryDNSCfg};
    // The reset comes after the exchange, so a failed request leaves the old servers in place,
    // while a reply with fewer than two leaves no stale entry behind.
    for (qzv_DefaultGateway *s : servers) {
        nvc_copy_text(s->cIPAddr, sizeof s->cIPAddr, "0.0.0.0");
        s->cIPAddrIVP6[0] = 0;
    }
    const struct tt__DNSInformation *d = resp.DNSInformation;
    if (!d)
        return 0;
    // The camera's own flag chooses the list, and the other list is ignored even when it has
    // entries.
    const struct tt__IPAddress *list = d->FromDHCP ? d->DNSFromDHCP : d->DNSManual;
    // The limit of 2 matches the servers array. Three reported servers are cut to two; with one,
    // the secondary stays at 0.0.0.0.
    int n = nvc_list_size(list ? (d->FromDHCP ? d->__sizeDNSFromDHCP : d->__sizeDNSManual) : 0, 2);
    for (int i = 0; i < n; i++)
        storeDns(servers[i], &list[i]);
    return 0;
}

int ONVIF_Devmgmt_SetDNS(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    // Declared outside the branch because the request still points at the array when it is sent.
    struct tt__IPAddress servers[2];
    struct _tds__SetDNS req;
    struct _tds__SetDNSResponse resp;
    // Every type other than a static address, PPPoE included, asks the camera to take its servers
    // from DHCP, and the two records are then not sent.
    req.FromDHCP = pNetworkConfigs->eType != qzv_StaticIP;
    if (!req.FromDHCP) {
        const qzv_DefaultGateway *from[2] = {&pNetworkConfigs->PrimaryDNSCfg, &pNetworkConfigs->SecondaryDNSCfg};
        for (int i = 0; i < 2; i++) {
            // The manual entries are IPv4 in both places; an IPv6 server in the record is not
            // sent.
            servers[i].Type = (char *)"IPv4";
            servers[i].IPv4Address = shortAddress(call, from[i]->cIPAddr, sizeof from[i]->cIPAddr);
        }
        // Both entries are sent even when one is empty: a primary with no secondary goes out as
        // the primary and 0.0.0.0.
        req.__sizeDNSManual = 2;
        req.DNSManual = servers;
    }
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__SetDNS, &req, &resp))
        return -2;
    return 0;
}

// ---- Ports (network protocols) ----

namespace {

// The arguments are dereferenced unchecked, so the public wrappers test them first. The operation
// returns the whole protocol list and one port is picked from it, which means that reading all
// three ports takes three exchanges.
int getPort(CAMERA_INFO *cam, qzv_ONVIF_Infos *info, qzv_NetworkConfigs *out, Protocol p, const char *wrapper)
{
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetNetworkProtocols req;
    struct _tds__GetNetworkProtocolsResponse resp;
    if (nvc_onvif_exchange(call, wrapper, cam, info->cServicePath,
                           soap_call___tds__GetNetworkProtocols, &req, &resp))
        return -2;
    // The result is 0 even if the wanted protocol was not in the list; the caller can see that
    // only from the field.
    storePort(out, p, resp);
    return 0;
}

int setPort(CAMERA_INFO *cam, qzv_ONVIF_Infos *info, qzv_NetworkConfigs *in, Protocol p, const char *wrapper)
{
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    // The port is taken from the same field the reader fills. The request needs a pointer to an
    // array of ports, and this local copy is that array of one.
    int port = *portField(in, p);
    struct tt__NetworkProtocol protocol;
    protocol.Name = (char *)kProtocolNames[p];
    // Writing a port also switches the protocol on; the record has no say in it here.
    protocol.Enabled = true;
    protocol.__sizePort = 1;
    protocol.Port = &port;
    struct _tds__SetNetworkProtocols req;
    struct _tds__SetNetworkProtocolsResponse resp;
    // Just the one protocol is named in the request, so HTTP, HTTPS and RTSP are changed by
    // separate calls.
    req.__sizeNetworkProtocols = 1;
    req.NetworkProtocols = &protocol;
    if (nvc_onvif_exchange(call, wrapper, cam, info->cServicePath,
                           soap_call___tds__SetNetworkProtocols, &req, &resp))
        return -2;
    return 0;
}

}  // namespace

int ONVIF_Devmgmt_GetHttpPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    // __func__ is passed on so that the shared helper can report a failure under this wrapper's
    // name; the other five port wrappers do the same.
    return getPort(pCamInfo, pOnvifInfo, pNetworkConfigs, kHttp, __func__);
}

int ONVIF_Devmgmt_GetHttpsPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    return getPort(pCamInfo, pOnvifInfo, pNetworkConfigs, kHttps, __func__);
}

int ONVIF_Devmgmt_GetRtspPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    return getPort(pCamInfo, pOnvifInfo, pNetworkConfigs, kRtsp, __func__);
}

int ONVIF_Devmgmt_SetHttpPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    // The port is sent as it stands in the record, with no range check on this path, so a caller
    // has to supply a valid one.
    return setPort(pCamInfo, pOnvifInfo, pNetworkConfigs, kHttp, __func__);
}

int ONVIF_Devmgmt_SetHttpsPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    return setPort(pCamInfo, pOnvifInfo, pNetworkConfigs, kHttps, __func__);
}

int ONVIF_Devmgmt_SetRtspPort(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NetworkConfigs *pNetworkConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNetworkConfigs)
        return -1;
    return setPort(pCamInfo, pOnvifInfo, pNetworkConfigs, kRtsp, __func__);
}

// ---- NTP ----

int ONVIF_Devmgmt_GetNTP(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NTP_Configs *pNtpConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNtpConfigs)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetNTP req;
    struct _tds__GetNTPResponse resp;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__GetNTP, &req, &resp))
        return -2;
    const struct tt__NTPInformation *n = resp.NTPInformation;
    if (!n)
        return 0;
    // The flag is stored before a server is looked for, so it is up to date even when the reply
    // names no server.
    pNtpConfigs->FromDHCPFlg = n->FromDHCP ? 1 : 0;
    const struct tt__NetworkHost *h = NULL;
    // A server obtained from DHCP is preferred whenever one is listed, whatever the flag says; the
    // manual list is the fallback. Only the first entry of the chosen list is used.
    if (n->NTPFromDHCP && n->__sizeNTPFromDHCP > 0)
        h = &n->NTPFromDHCP[0];
    else if (n->NTPManual && n->__sizeNTPManual > 0)
        h = &n->NTPManual[0];
    if (!h)
        return 0;
    // The type tells which of the three text fields is current. The other two keep their earlier
    // contents, so a reader of the record has to go by the type. The cast needs both enums to have
    // the same values.
    pNtpConfigs->NtpTpye = (qzv_NetworkHostType)h->Type;
    if (h->Type == tt__NetworkHostType__IPv4 && h->IPv4Address)
        nvc_copy_text(pNtpConfigs->cIPAddr, sizeof pNtpConfigs->cIPAddr, h->IPv4Address);
    else if (h->Type == tt__NetworkHostType__IPv6 && h->IPv6Address)
        nvc_copy_text(pNtpConfigs->cIPAddrIVP6, sizeof pNtpConfigs->cIPAddrIVP6, h->IPv6Address);
    else if (h->Type == tt__NetworkHostType__DNS && h->DNSname)
        nvc_copy_text(pNtpConfigs->cDnsName, sizeof pNtpConfigs->cDnsName, h->DNSname);
    return 0;
}

int ONVIF_Devmgmt_SetNTP(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo, qzv_NTP_Configs *pNtpConfigs)
{
    if (!pCamInfo || !pOnvifInfo || !pNtpConfigs)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    // The host is declared outside the branch because the request points at it during the
    // exchange.
    struct tt__NetworkHost host;
    struct _tds__SetNTP req;
    struct _tds__SetNTPResponse resp;
    // With the flag set, the server in the record is not sent at all.
    req.FromDHCP = pNtpConfigs->FromDHCPFlg != 0;
    if (!req.FromDHCP) {
        const qzv_NTP_Configs *c = pNtpConfigs;
        host.Type = (enum tt__NetworkHostType)c->NtpTpye;
        // Just the field that belongs to the type is sent, so leftovers in the other two do not
        // reach the camera.
        if (c->NtpTpye == qzv_NetworkHostType_IPv4)
            host.IPv4Address = call.text(c->cIPAddr, sizeof c->cIPAddr);
        else if (c->NtpTpye == qzv_NetworkHostType_IPv6)
            host.IPv6Address = call.text(c->cIPAddrIVP6, sizeof c->cIPAddrIVP6);
        else if (c->NtpTpye == qzv_NetworkHostType_DNS)
            host.DNSname = call.text(c->cDnsName, sizeof c->cDnsName);
        req.__sizeNTPManual = 1;
        req.NTPManual = &host;
    }
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__SetNTP, &req, &resp))
        return -2;
    return 0;
}

// ---- Zero configuration ----

int ONVIF_Devmgmt_GetZeroConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                       qzv_Zero_Configuration *pZeorConfig)
{
    if (!pCamInfo || !pOnvifInfo || !pZeorConfig)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetZeroConfiguration req;
    struct _tds__GetZeroConfigurationResponse resp;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__GetZeroConfiguration, &req, &resp))
        return -2;
    // A reply without this part gives 0 and leaves the record unchanged.
    if (const struct tt__NetworkZeroConfiguration *z = resp.ZeroConfiguration) {
        // A missing token keeps the one in the record, while the enabled state is updated
        // regardless.
        if (z->InterfaceToken)
            nvc_copy_text(pZeorConfig->cInterfaceToken, sizeof pZeorConfig->cInterfaceToken, z->InterfaceToken);
        pZeorConfig->iEnabled = z->Enabled ? 1 : 0;
    }
    return 0;
}

int ONVIF_Devmgmt_SetZeroConfiguration(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                       qzv_Zero_Configuration *pZeorConfig)
{
    if (!pCamInfo || !pOnvifInfo || !pZeorConfig)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__SetZeroConfiguration req;
    struct _tds__SetZeroConfigurationResponse resp;
    // The token is normally the one the reader above stored, and it names the interface whose
    // setting changes.
    req.InterfaceToken = call.text(pZeorConfig->cInterfaceToken, sizeof pZeorConfig->cInterfaceToken);
    // Any non-zero value switches it on, so 2 has the same effect as 1.
    req.Enabled = pZeorConfig->iEnabled != 0;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__SetZeroConfiguration, &req, &resp))
        return -2;
    return 0;
}

// ---- IP address filter ----

int ONVIF_Devmgmt_GetIPAddressFilter(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                     qzv_IPAddressFilter_Info *pIPAddrFilterInfo)
{
    if (!pCamInfo || !pOnvifInfo || !pIPAddrFilterInfo)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    struct _tds__GetIPAddressFilter req;
    struct _tds__GetIPAddressFilterResponse resp;
    if (nvc_onvif_exchange(call, __func__, pCamInfo, pOnvifInfo->cServicePath,
                           soap_call___tds__GetIPAddressFilter, &req, &resp))
        return -2;
    const struct tt__IPAddressFilter *f = resp.IPAddressFilter;
    if (!f)
        return 0;
    qzv_IPAddressFilter_Info *out = pIPAddrFilterInfo;
    out->Type = (qzv_IPAddressFilterType)f->Type;
    // The bounded counts are stored first and then limit the loops below, so neither the reply's
    // array nor the record's table is overrun. A family missing from the reply gets the count 0,
    // and its old entries stay behind that count.
    out->IPv4AddrSize = nvc_list_size(f->IPv4Address ? f->__sizeIPv4Address : 0, DEV_IP_FILTER_SIZE);
    out->IPv6AddrSize = nvc_list_size(f->IPv6Address ? f->__sizeIPv6Address : 0, DEV_IP_FILTER_SIZE);
    for (int i = 0; i < out->IPv4AddrSize; i++) {
        nvc_copy_text(out->IPv4Addr[i].Address, sizeof out->IPv4Addr[i].Address, f->IPv4Address[i].Address);
        out->IPv4Addr[i].PrefixLength = f->IPv4Address[i].PrefixLength;
    }
    for (int i = 0; i < out->IPv6AddrSize; i++) {
        nvc_copy_text(out->IPv6Addr[i].Address, sizeof out->IPv6Addr[i].Address, f->IPv6Address[i].Address);
        out->IPv6Addr[i].PrefixLength = f->IPv6Address[i].PrefixLength;
    }
    return 0;
}

namespace {

// The three filter writers differ only in their operation; the fault line
// carries the wrapper's name.
template <typename Req, typename Resp, int (*Send)(struct soap *, const char *, const char *, Req *, Resp *)>
int writeFilter(CAMERA_INFO *cam, qzv_ONVIF_Infos *info, qzv_IPAddressFilter_Info *in, const char *wrapper)
{
    // The check has to come before the filter is built, because its constructor reads the caller's
    // record at once.
    if (!cam || !info || !in)
        return -1;
    NvcOnvifCall call(ONVIF_CMD_TIMEOUT);
    // The filter is built after the call because its addresses are copied into that call's
    // context.
    FilterRequest f(call, in);
    Req req;
    Resp resp;
    // The request points into f, which stays in scope until the exchange is over.
    req.IPAddressFilter = &f.filter;
    if (nvc_onvif_exchange(call, wrapper, cam, info->cServicePath, Send, &req, &resp))
        return -2;
    return 0;
}

}  // namespace

int ONVIF_Devmgmt_SetIPAddressFilter(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                     qzv_IPAddressFilter_Info *pIPAddrFilterInfo)
{
    // The types and the send function must name the same operation; the template relies on the
    // request having an IPAddressFilter member.
    return writeFilter<_tds__SetIPAddressFilter, _tds__SetIPAddressFilterResponse,
                       soap_call___tds__SetIPAddressFilter>(pCamInfo, pOnvifInfo, pIPAddrFilterInfo, __func__);
}

int ONVIF_Devmgmt_AddIPAddressFilter(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                     qzv_IPAddressFilter_Info *pIPAddrFilterInfo)
{
    // The record is used as for the set operation: its used entries are the ones to add.
    return writeFilter<_tds__AddIPAddressFilter, _tds__AddIPAddressFilterResponse,
                       soap_call___tds__AddIPAddressFilter>(pCamInfo, pOnvifInfo, pIPAddrFilterInfo, __func__);
}

int ONVIF_Devmgmt_RemoveIPAddressFilter(CAMERA_INFO *pCamInfo, qzv_ONVIF_Infos *pOnvifInfo,
                                        qzv_IPAddressFilter_Info *pIPAddrFilterInfo)
{
    // Here the used entries are the ones to take away, so the record should list those and not the
    // filter that is to remain.
    return writeFilter<_tds__RemoveIPAddressFilter, _tds__RemoveIPAddressFilterResponse,
                       soap_call___tds__RemoveIPAddressFilter>(pCamInfo, pOnvifInfo, pIPAddrFilterInfo, __func__);
}
