// The host's network interfaces as module 11 read them at start-up: one
// record per interface address (loopback and links that are down left
// out), the addresses of the default-route interface, and the interface
// that lies on a camera's subnet. Read once by nvc_init and never
// refreshed; afterwards only read, so no lock.
#pragma once

#include <cstdint>

// One interface address; only the fields of its own family are filled.
typedef struct nic_info {
    uint8_t name[32];  // as the system reports it, at most 31 characters
    int32_t ip_version;  // 0 IPv4, 1 IPv6
    uint8_t ip4[4];      // network order
    uint8_t mask4[4];
    uint8_t network4[4];  // ip4 AND mask4
    uint8_t ip6[16];
    uint8_t mask6[16];
    uint8_t network6[16];
    struct nic_info *node;  // next record of the list
} nic_info;

typedef struct zur_host_net {
    nic_info info;  // not used (zero)
    int (*get_nics)(struct zur_host_net *hnet);
    int (*show_nics_info)(struct zur_host_net *hnet);
    void *find_network;  // not provided
    nic_info *(*find_iface)(struct zur_host_net *hnet, const char *addr);
    nic_info *nic_list;  // newest first
    uint8_t gw4[4];      // IPv4 address of the default-route interface, or 0.0.0.0
    uint8_t gw6[16];     // IPv6 address of the default-route interface, or all zero
} zur_host_net;

// A zeroed object with an empty list and the three operations set; NULL
// when it cannot be allocated.
zur_host_net *new_zur_host_net(void);
// Releases the object and its records.
void free_zur_host_net(zur_host_net *hnet);

// Reads the default-route interface from the route file and the host's
// interface addresses into the list (in front of any records already
// there). 0, or -1 when hnet is missing, the addresses cannot be listed or
// a record cannot be allocated (records already read stay).
int zur_get_nics(zur_host_net *hnet);
// Logs every record and the two default addresses. 0.
int show_nics_info(zur_host_net *hnet);
// The first record, from the head, whose subnet holds addr (IPv6 when the
// text has a ":", else IPv4; records of the other family never match): a
// copy the caller releases with free(), or NULL.
nic_info *zur_find_iface(zur_host_net *hnet, const char *addr);

// Test only: the route file read by zur_get_nics ("/proc/net/route" when
// NULL).
void zur_host_net_set_route_file(const char *path);
