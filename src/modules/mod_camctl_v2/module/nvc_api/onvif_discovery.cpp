// WS-Discovery (April 2005) over SOAP-over-UDP: the two Probes, the
// collection of ProbeMatches and how a ProbeMatch becomes a table entry.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nvc_discovery.h"
#include "nvc_text.h"
#include "soapH.h"

// Declared in every Probe; replies may use any XML Schema version. The
// two tables differ in the namespace of the Probe's Types.
#define DISCOVERY_NAMESPACES                                                                                 \
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", NULL, NULL},                                     \
        {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", NULL, NULL},                                 \
        {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", NULL}, \
        {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", NULL},                  \
        {"wsa", "http://schemas.xmlsoap.org/ws/2004/08/addressing", NULL, NULL},                             \
        {"wsdd", "http://schemas.xmlsoap.org/ws/2005/04/discovery", NULL, NULL},                             \
        {"wsdd10", "http://schemas.xmlsoap.org/ws/2005/04/discovery", NULL, NULL}

const struct Namespace discovery_namespaces_device[] = {
    DISCOVERY_NAMESPACES,
    {"tds", "http://www.onvif.org/ver10/device/wsdl", NULL, NULL},
    {NULL, NULL, NULL, NULL},
};

const struct Namespace discovery_namespaces_nvt[] = {
    DISCOVERY_NAMESPACES,
    {"dn", "http://www.onvif.org/ver10/network/wsdl", NULL, NULL},
    {NULL, NULL, NULL, NULL},
};

namespace {

const char kProbeTo[] = "soap.udp://239.255.255.250:3702/";
const char kAddressingTo[] = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
const char kProbeAction[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe";
const char kWhitespace[] = " \t\r\n";
// ONVIF scopes begin "onvif://www.onvif.org/": 22 characters not compared.
const size_t kScopePrefix = 22;
const int kMaxXAddrs = 8;
const size_t kXAddrsText = 512;

// Text after "keyword/" up to the end of the scope: the keyword's value.
struct Segment {
    const char *text;
    size_t len;
    const char *value;  // what follows the segment and its "/"
};

bool nextSegment(const char *&p, Segment &s)
{
    if (!p)
        return false;
    const char *slash = strchr(p, '/');
    s.text = p;
    s.len = slash ? (size_t)(slash - p) : strlen(p);
    s.value = slash ? slash + 1 : p + s.len;
    p = slash ? slash + 1 : NULL;
    return true;
}

bool segmentIs(const Segment &s, const char *word)
{
    return s.len == strlen(word) && strncmp(s.text, word, s.len) == 0;
}

// The name's maker: the value up to its first "_", leading ones skipped.
std::string makerOf(const char *value)
{
    while (*value == '_')
        value++;
    return std::string(value, strcspn(value, "_"));
}

void scopeInto(qzv_discovery_info *e, const char *scope)
{
    if (strlen(scope) <= kScopePrefix)
        return;
    const char *p = scope + kScopePrefix;
    Segment s;
    while (nextSegment(p, s)) {
        if (segmentIs(s, "type")) {
            if (strcmp(s.value, "Network_Video_Transmitter") == 0)
                e->VideoTransmitter = 1;
            else if (strcmp(s.value, "Network_Video_Storage") == 0)
                e->VideoStorage = 1;
            else if (strcmp(s.value, "video_encoder") == 0)
                e->VideoEncoder = 1;
            else if (strcmp(s.value, "audio_encoder") == 0)
                e->AudioEncoder = 1;
        } else if (segmentIs(s, "hardware")) {
            nvc_copy_text(e->ModelName, sizeof e->ModelName, *s.value ? s.value : "Unknown");
        } else if (segmentIs(s, "location")) {
            // Only "country" counts inside a location; the scope ends there.
            while (nextSegment(p, s))
                if (segmentIs(s, "country"))
                    nvc_copy_text(e->Location, sizeof e->Location, s.value);
            return;
        } else if (segmentIs(s, "name")) {
            std::string maker = makerOf(s.value);
            nvc_copy_text(e->HardwareName, sizeof e->HardwareName, *s.value ? s.value : "Unknown");
            if (maker.empty())
                nvc_copy_text(e->CompnyName, sizeof e->CompnyName, e->ModelName);
            else
                nvc_copy_text(e->CompnyName, sizeof e->CompnyName, maker.c_str());
        }
    }
}

// One service address of XAddrs, split into host and port.
struct ServiceAddress {
    std::string host;
    int port;
    bool linkLocal;
    bool usable;  // a host that IP can hold
};

ServiceAddress parseServiceAddress(const char *address)
{
    ServiceAddress a;
    // The scheme, whatever it is, up to and including "://".
    const char *rest = strstr(address, "://");
    rest = rest ? rest + 3 : address;
    std::string hostPort(rest, strcspn(rest, "/"));
    size_t colon = hostPort.find(':');
    a.host = hostPort.substr(0, colon);
    std::string port = colon == std::string::npos ? "" : hostPort.substr(colon + 1);
    a.port = port.empty() ? 80 : atoi(port.c_str());
    a.linkLocal = strncmp(rest, "169.", 4) == 0;
    // A bracketed IPv6 host, or one too long for IP, is passed over like a
    // link-local one: IP holds IPv4 addresses and names that fit.
    a.usable = rest[0] != '[' && a.host.size() < sizeof(((qzv_discovery_info *)0)->IP);
    return a;
}

// The service address of a device: the first usable one that is not
// link-local, else the last usable link-local one. False when XAddrs holds
// none.
bool chooseServiceAddress(const char *xaddrs, ServiceAddress &chosen)
{
    char text[kXAddrsText];
    nvc_copy_text(text, sizeof text, xaddrs);
    char *save = NULL;
    bool found = false;
    int count = 0;
    for (char *t = strtok_r(text, kWhitespace, &save); t && count < kMaxXAddrs;
         t = strtok_r(NULL, kWhitespace, &save), count++) {
        ServiceAddress a = parseServiceAddress(t);
        if (!a.usable)
            continue;
        if (!a.linkLocal) {
            chosen = a;
            return true;
        }
        chosen = a;
        found = true;
    }
    return found;
}

int waitSeconds(int ms)
{
    // gSOAP reads a negative time-out as microseconds.
    return ms % 1000 ? -ms * 1000 : ms / 1000;
}

// A new time-based MessageID, "uuid:..." in the context's storage.
char *newMessageId(struct soap *soap)
{
    uuid_t id;
    char text[37];
    uuid_generate_time(id);
    uuid_unparse_lower(id, text);
    char *out = (char *)soap_malloc(soap, 5 + sizeof text);
    if (out)
        snprintf(out, 5 + sizeof text, "uuid:%s", text);
    return out;
}

void printSoapError(struct soap *soap, const char *what)
{
    const char **code = soap_faultcode(soap);
    const char **reason = soap_faultstring(soap);
    printf("soap error %s: %d, %s, %s\n", what, soap->error, code && *code ? *code : "",
           reason && *reason ? *reason : "");
    soap_print_fault(soap, stderr);
}

// One Probe with the given namespaces and Types on the context's socket.
int sendProbe(struct soap *soap, const struct Namespace *table, const char *types)
{
    soap_set_namespaces(soap, table);
    struct SOAP_ENV__Header *header = (struct SOAP_ENV__Header *)soap_malloc(soap, sizeof *header);
    struct wsdd__ProbeType *probe = (struct wsdd__ProbeType *)soap_malloc(soap, sizeof *probe);
    struct wsdd__ScopesType *scopes = (struct wsdd__ScopesType *)soap_malloc(soap, sizeof *scopes);
    if (!header || !probe || !scopes)
        return soap->error = SOAP_EOM;
    soap_default_SOAP_ENV__Header(soap, header);
    soap_default_wsdd__ProbeType(soap, probe);
    soap_default_wsdd__ScopesType(soap, scopes);
    header->wsa__MessageID = newMessageId(soap);
    header->wsa__To = (char *)kAddressingTo;
    header->wsa__Action = (char *)kProbeAction;
    scopes->__item = (char *)"";
    probe->Types = (char *)types;
    probe->Scopes = scopes;
    soap->header = header;
    return soap_send___wsdd__Probe(soap, kProbeTo, kProbeAction, probe);
}

}  // namespace

void Client_Discovery_ScopesProcess(int DevNum, char *str)
{
    if (DevNum < 0 || DevNum >= MAX_DISCOVERY_COUNT || !str)
        return;
    qzv_discovery_info *e = &Temp_discovery_info[DevNum];
    char *save = NULL;
    for (char *scope = strtok_r(str, kWhitespace, &save); scope; scope = strtok_r(NULL, kWhitespace, &save))
        scopeInto(e, scope);
}

void Client_Discovery_ProcessInfo(const struct wsdd__ProbeMatchType *match)
{
    int n = devicecount;
    if (!match || !match->Scopes || n < 0 || n >= MAX_DISCOVERY_COUNT)
        return;
    qzv_discovery_info *e = &Temp_discovery_info[n];
    std::string scopes = match->Scopes->__item ? match->Scopes->__item : "";
    Client_Discovery_ScopesProcess(n, &scopes[0]);

    if (match->XAddrs) {
        ServiceAddress a;
        if (chooseServiceAddress(match->XAddrs, a)) {
            // The same host through the other Probe, or another method.
            if (!a.host.empty() && nvc_discovery_find_ip(a.host.c_str(), n) >= 0) {
                memset(e, 0, sizeof *e);
                return;
            }
            nvc_copy_text(e->IP, sizeof e->IP, a.host.c_str());
            e->HttpPort = a.port;
        } else {
            e->IP[0] = 0;
            e->HttpPort = 80;
        }
    }
    nvc_copy_text(e->ID, sizeof e->ID, match->wsa__EndpointReference.Address);
    nvc_copy_text(e->Brand, sizeof e->Brand, nvc_QZV_Brand(e->CompnyName) ? "Brevantis" : "ONVIF");
    e->MacAddress[0] = 0;
    nvc_copy_text(e->Category, sizeof e->Category, "IPCAM");
    const char *dvr = nvc_discovery_dvr_type();
    if (*dvr && match->Types && strcasecmp(match->Types, dvr) == 0) {
        nvc_copy_text(e->ModelName, sizeof e->ModelName, "Calvor");
        nvc_copy_text(e->Brand, sizeof e->Brand, "Brevantis");
        e->MacAddress[0] = 0;
        nvc_copy_text(e->Category, sizeof e->Category, "DVR");
    }
    devicecount = devicenumber = n + 1;
}

int Client_Discovery_Search_ONVIF_Dev(const uint8_t *iaddr)
{
    if (!iaddr)
        return -1;
    // UTF-8 names pass through unchanged.
    struct soap *soap = soap_new1(SOAP_IO_UDP | SOAP_C_UTFSTRING);
    if (!soap)
        return -1;
    int wait = waitSeconds(nvc_discovery_wait_ms(2));
    soap->recv_timeout = wait;
    soap->send_timeout = wait;
    struct in_addr ifaddr;
    memcpy(&ifaddr, iaddr, sizeof ifaddr);
    soap->ipv4_multicast_if = (char *)&ifaddr;

    // Both Probes leave from one socket and the replies to both come back
    // to it: the runtime opens a new socket per send unless its context
    // already holds one it listens on.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in any;
    memset(&any, 0, sizeof any);
    any.sin_family = AF_INET;
    if (fd >= 0 && (bind(fd, (struct sockaddr *)&any, sizeof any) != 0 ||
                    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr) != 0)) {
        close(fd);
        fd = -1;
    }
    if (fd < 0)
        printf("WS-Discovery: no socket for the Probes\n");
    else
        soap->master = soap->socket = fd;

    int ok = 1;
    if (fd < 0 || sendProbe(soap, discovery_namespaces_device, "tds:Device") != SOAP_OK) {
        printSoapError(soap, "Probe");
        ok = 0;
    }
    if (fd < 0 || sendProbe(soap, discovery_namespaces_nvt, "dn:NetworkVideoTransmitter") != SOAP_OK) {
        printSoapError(soap, "Probe2");
        ok = 0;
    }
    soap->header = NULL;
    while (ok && devicecount < MAX_DISCOVERY_COUNT) {
        struct __wsdd__ProbeMatches res;
        if (soap_recv___wsdd__ProbeMatches(soap, &res) != SOAP_OK) {
            // A quiet network ends the collection silently.
            if (soap->error != SOAP_EOF)
                printSoapError(soap, "ProbeMatches 1");
            break;
        }
        const struct wsdd__ProbeMatchesType *m = res.wsdd__ProbeMatches;
        if (!m || m->__sizeProbeMatch < 1 || !m->ProbeMatch)
            printf("Failed: ProbeMatches is NULL!\n");
        else
            Client_Discovery_ProcessInfo(&m->ProbeMatch[0]);
        // Each message's data is released before the next arrives.
        soap_destroy(soap);
        soap_end(soap);
    }
    // The socket is this function's: the runtime must not close it again.
    soap->master = soap->socket = SOAP_INVALID_SOCKET;
    if (fd >= 0)
        close(fd);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return 0;
}
