// Discovery: the table of devices one run finds on one interface, the
// run's methods (the maker's UDP protocols for its cameras and OSTRA
// recorders, WS-Discovery, DVR briefs over HTTP, ARP for missing MAC
// addresses) and the interface description they work from.
//
// The table belongs to the thread that runs discovery (module 11's routine
// thread); nothing here takes a lock. The module reads the table through
// the nvc_api_discovery_ getters (nvc_api.h) and sends each entry as a
// qzv_discovery_info.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Records ----

// One device found (bus payload of NVC_MAIN_DISCOVERY_ACK, 32-bit layout).
// In the table every text is NUL-terminated; the module's copy into the
// payload takes at most each field's width.
typedef struct __attribute__((packed)) {
    char ID[64];
    int32_t VideoTransmitter;
    int32_t VideoStorage;
    int32_t VideoEncoder;
    int32_t AudioEncoder;
    char HardwareName[32];
    char Location[32];
    char ModelName[32];
    char CompnyName[32];
    char Brand[32];
    char IP[32];
    int32_t HttpPort;
    char MacAddress[20];
    char Category[32];
} qzv_discovery_info;
static_assert(sizeof(qzv_discovery_info) == 328, "qzv_discovery_info is 328 bytes");
static_assert(offsetof(qzv_discovery_info, VideoTransmitter) == 64, "VideoTransmitter at 64");
static_assert(offsetof(qzv_discovery_info, HardwareName) == 80, "HardwareName at 80");
static_assert(offsetof(qzv_discovery_info, Location) == 112, "Location at 112");
static_assert(offsetof(qzv_discovery_info, ModelName) == 144, "ModelName at 144");
static_assert(offsetof(qzv_discovery_info, CompnyName) == 176, "CompnyName at 176");
static_assert(offsetof(qzv_discovery_info, Brand) == 208, "Brand at 208");
static_assert(offsetof(qzv_discovery_info, IP) == 240, "IP at 240");
static_assert(offsetof(qzv_discovery_info, HttpPort) == 272, "HttpPort at 272");
static_assert(offsetof(qzv_discovery_info, MacAddress) == 276, "MacAddress at 276");
static_assert(offsetof(qzv_discovery_info, Category) == 296, "Category at 296");

// One network interface of the recorder (in-process only).
typedef struct {
    char iface_name[64];
    uint8_t hw_addr[6];
    uint8_t ipv4_addr[4];     // network order
    uint8_t ipv4_netmask[4];  // network order
    int ifindex;
} qzv_Interface_info;

// ---- Constants ----

#define MAX_DISCOVERY_COUNT 512

#define DEVICE_TYPE_BREVANTIS 1
#define DEVICE_TYPE_OSTRA 2
#define RECV_PORT 31500
#define SEND_PORT 31501
#define OSTRA_RECV_PORT 58000
#define OSTRA_SEND_PORT 9333
// Seconds to wait for the first reply, and after each further one.
#define DISCOVERY_FIRST_TIMEOUT 4
#define DISCOVERY_CONT_TIMEOUT 2
// Seconds WS-Discovery waits for each further ProbeMatches message.
#define DISCOVERY_PROBE_TIMEOUT 3
// Receive buffer of a reply; HTTP buffer of the DVR brief.
#define MAXBUF 4096
#define MAX_PACKET_SIZE 4096
// ARP: attempts per device, and the wait for a reply (and the pause between
// attempts) in microseconds.
#define MAX_RETRY 4
#define TIMEOUT_ARP 100000
#define ETH_HDRLEN 14
#define ARP_HDRLEN 28
#define ARP_FRAME_LEN (ETH_HDRLEN + ARP_HDRLEN)

// ---- The table (nvc_discovery_table.cpp) ----

extern qzv_discovery_info Temp_discovery_info[MAX_DISCOVERY_COUNT];
// Index of the next free entry, and the number of entries the getters
// report; always equal.
extern int devicecount;
extern int devicenumber;

// Clears the table; both counters 0.
void Client_Discovery_Init_Data(void);
// devicenumber.
int Client_Discovery_Discovery_GetSearchResult(void);

// The field of entry devnum: texts as the table's own text, numbers as
// int. An index outside 0..devicenumber - 1 gives "" or 0.
const char *Client_Discovery_Get_Device_ID(int devnum);
int Client_Discovery_Get_Device_VideoTransmitter_Enable(int devnum);
int Client_Discovery_Get_Device_VideoStorage_Enable(int devnum);
int Client_Discovery_Get_Device_VideoEncoder_Enable(int devnum);
int Client_Discovery_Get_Device_AudioEncoder_Enable(int devnum);
const char *Client_Discovery_Get_Device_HardwareName(int devnum);
const char *Client_Discovery_Get_Device_Location(int devnum);
const char *Client_Discovery_Get_Device_ModelName(int devnum);
const char *Client_Discovery_Get_Device_CompnyName(int devnum);
const char *Client_Discovery_Get_Device_Brand(int devnum);
const char *Client_Discovery_Get_Device_IP(int devnum);
int Client_Discovery_Get_Device_HTTP(int devnum);
const char *Client_Discovery_Get_Device_MacAddress(int devnum);
const char *Client_Discovery_Get_Device_Category(int devnum);

// Index of the first of the first limit entries whose IP is ip, or -1.
int nvc_discovery_find_ip(const char *ip, int limit);
// Appends a copy of e unless the table is full. 0, or -1 when full.
int nvc_discovery_append(const qzv_discovery_info *e);

// 1 when model begins with one of the maker's brand prefixes, else 0.
int nvc_QZV_Brand(const char *model);
// Deletes len characters of str from the 1-based position pos on, moving
// the rest forward; a text too short for that is cut at pos. Returns str.
char *com_strdel(char *str, int pos, int len);

// The announced Types that mark a Calvor DVR (compared ignoring case):
// the maker's quoted namespace and ":DVR", as the bindings render a
// foreign QName. Empty by default, and empty matches nothing.
void nvc_discovery_set_dvr_type(const char *types);
const char *nvc_discovery_dvr_type(void);

// ---- WS-Discovery (onvif_discovery.cpp) ----

struct wsdd__ProbeMatchType;
struct Namespace;

// The two namespace tables of the Probes (device service, network video
// transmitter).
extern const struct Namespace discovery_namespaces_device[];
extern const struct Namespace discovery_namespaces_nvt[];

// Both Probes from the interface whose IPv4 address iaddr is (4 bytes,
// network order), then the ProbeMatches into the table. 0; -1 when iaddr
// is missing or no call context can be made.
int Client_Discovery_Search_ONVIF_Dev(const uint8_t *iaddr);
// One ProbeMatch into entry devicecount: added, or skipped (no Scopes, a
// duplicate address, a full table).
void Client_Discovery_ProcessInfo(const struct wsdd__ProbeMatchType *match);
// The scope fields of entry DevNum from the Scopes text (split in place).
void Client_Discovery_ScopesProcess(int DevNum, char *str);

// ---- Maker protocols (nvc_discovery_maker.cpp) ----

// One UDP discovery exchange of device_type on the interface. 0.
int Client_Discovery_Search_Brevantis_series_Dev(const qzv_Interface_info *iface_info, int device_type);
// A reply into the entry being built: type 1 binary or XML form, type 2
// OSTRA; -1 for another type or a reply that gives no entry.
int Process_Brevantis_series_Packet(const unsigned char *bReceive, int nReceived, qzv_discovery_info *discovery_info,
                                    int device_type);
int Process_Brevantis_Packet(const unsigned char *bReceive, int nReceived, qzv_discovery_info *discovery_info);
int Process_Brevantis_XML_Packet(const unsigned char *bReceive, int nReceived, qzv_discovery_info *discovery_info);
int Process_OSTRA_Packet(const unsigned char *bReceive, int nReceived, qzv_discovery_info *discovery_info);
// The requests: 22 bytes for the maker's cameras (sender MAC from
// iface_info), 16 for OSTRA recorders. Return the length written.
int make_brevantis_discovery_packet(unsigned char out[22], const qzv_Interface_info *iface_info);
int make_ostra_discovery_packet(unsigned char out[16]);
// The directed broadcast address of the interface: address OR inverted
// netmask, byte by byte.
void nvc_discovery_broadcast_addr(const qzv_Interface_info *iface_info, uint8_t out[4]);

// ---- DVR briefs (nvc_discovery_dvr.cpp) ----

// Asks every entry whose ModelName is "Calvor" for its brief. 0.
int Client_Discovery_Get_Calvor_Info(void);
// GET /dvr/brief.xml from ipv4_addr:port into buffer (buf_size bytes, kept
// terminated); the XML body is moved to the buffer's start. Its length,
// 0 when the reply has no XML body, -1 on a socket or connect failure.
int get_calvor_dvr_brief_xml(char *buffer, int buf_size, const char *ipv4_addr, int port);
// The XML body of an HTTP reply of length bytes: moved to the buffer's
// start, its length returned; 0 when the reply has none.
int nvc_dvr_brief_body(char *buffer, int length);
// Platform Model and Host Name of a brief into pinfo. 0, or -1.
int parse_calvor_xml_packet(const char *bReceive, int nReceived, qzv_discovery_info *pinfo);
// The value of node's attribute attrib into ret (n bytes, kept
// terminated). Its length, or -1 when the node has no such attribute.
struct _IXML_Node;
int getAttrStr(struct _IXML_Node *node, const char *attrib, char *ret, int n);

// ---- Interface and ARP (nvc_discovery_arp.cpp) ----

// One ARP request for target_addr (IPv4, network order) on the interface;
// the sender's MAC as "%02x:...". 0 or -1.
int get_device_hwaddr(const qzv_Interface_info *iface_info, const uint8_t *target_addr, char *hwaddr);
// Builds the ARP request frame (ARP_FRAME_LEN bytes).
void nvc_arp_request_frame(unsigned char frame[ARP_FRAME_LEN], const qzv_Interface_info *iface_info,
                           const uint8_t *target_addr);

// ---- The run (nvc_discovery_run.cpp) ----

// One discovery run on the interface named iface. 0.
int Client_Discovery_Search_Dev(const char *iface);

// ---- Test seams ----

// When a value is > 0 it replaces, in milliseconds, the wait for the first
// maker reply, the wait after each further one, and WS-Discovery's wait
// for each further ProbeMatches; 0 restores the constants above.
void nvc_discovery_set_test_waits_ms(int first_ms, int cont_ms, int probe_ms);
int nvc_discovery_wait_ms(int which);  // 0 first, 1 further, 2 probe
