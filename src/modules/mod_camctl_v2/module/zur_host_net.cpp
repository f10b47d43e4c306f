// The host's interfaces: the default-route interface from the kernel's
// route table, the addresses from getifaddrs.
#include "zur_host_net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brevantis.h"

namespace {

const char kRouteFile[] = "/proc/net/route";
// Lines of the route file are read up to this many characters; the rest
// of a longer line is passed over.
const int kRouteLine = 99;
const size_t kNameMax = sizeof(((nic_info *)0)->name) - 1;

// Empty means kRouteFile. It is read when zur_get_nics runs, so an override must be set before
// that call.
std::string g_routeFile;

// The interface of the first default route ("00000000" destination), or "".
std::string defaultInterface(void)
{
    const char *path = g_routeFile.empty() ? kRouteFile : g_routeFile.c_str();
    FILE *f = fopen(path, "r");
    if (!f)
        return "";
    // It stays empty when no default route is found; zur_get_nics then still lists the interfaces
    // but leaves gw4 and gw6 as they were.
    std::string found;
    char line[kRouteLine + 1];
    bool lineStart = true;
    while (fgets(line, sizeof line, f)) {
        // A line longer than the buffer arrives in pieces, and only the piece that starts a line
        // is examined. A line of 150 characters gives 99 without a newline, then the rest, which
        // is skipped; otherwise a column from its middle could pass for a destination.
        bool whole = strchr(line, '\n') != NULL;
        bool examine = lineStart;
        lineStart = whole;
        if (!examine)
            continue;
        char *save = NULL;
        char *name = strtok_r(line, " \t\n", &save);
        char *dest = name ? strtok_r(NULL, " \t\n", &save) : NULL;
        if (dest && strcmp(dest, "00000000") == 0) {
            found.assign(name, strnlen(name, kNameMax));
            infomsg("Default interface is : %s \n", found.c_str());
            break;
        }
    }
    fclose(f);
    return found;
}

// The address bytes of an IPv4 or IPv6 socket address.
const void *addressBytes(const struct sockaddr *sa)
{
    // Every family but AF_INET6 is read as IPv4, so zur_get_nics filters the families before it
    // calls this.
    if (sa->sa_family == AF_INET6)
        return &((const struct sockaddr_in6 *)sa)->sin6_addr;
    return &((const struct sockaddr_in *)sa)->sin_addr;
}

void setName(nic_info *n, const char *name)
{
    size_t k = strnlen(name, kNameMax);
    memcpy(n->name, name, k);
    n->name[k] = 0;
}

void format(const nic_info *n, const uint8_t *addr, char *out, size_t size)
{
    if (!inet_ntop(n->ip_version ? AF_INET6 : AF_INET, addr, out, (socklen_t)size))
        snprintf(out, size, "?");
}

}  // namespace

zur_host_net *new_zur_host_net(void)
{
    zur_host_net *h = (zur_host_net *)calloc(1, sizeof *h);
    if (!h)
        return NULL;
    // calloc leaves find_network NULL and the list empty, so get_nics has to run before find_iface
    // can match anything.
    h->get_nics = zur_get_nics;
    h->show_nics_info = show_nics_info;
    h->find_iface = zur_find_iface;
    return h;
}

void free_zur_host_net(zur_host_net *hnet)
{
    if (!hnet)
        return;
    for (nic_info *n = hnet->nic_list; n;) {
        // The link is read before the record holding it is freed. Copies handed out by
        // zur_find_iface are not in this list and stay with their callers.
        nic_info *next = n->node;
        free(n);
        n = next;
    }
    free(hnet);
}

int zur_get_nics(zur_host_net *hnet)
{
    if (!hnet)
        return -1;
    // The name is needed before the walk, because each address is compared with it as it is read.
    std::string gateway = defaultInterface();
    infomsg("Gateway name=%s\n", gateway.c_str());
    struct ifaddrs *list = NULL;
    if (getifaddrs(&list) != 0)
        return -1;
    int ret = 0;
    for (struct ifaddrs *a = list; a; a = a->ifa_next) {
        // getifaddrs can report an interface without an address, so the pointer is tested before
        // the family is read through it.
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || !a->ifa_name || strcmp(a->ifa_name, "lo") == 0)
            continue;
        int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        nic_info *n = (nic_info *)calloc(1, sizeof *n);
        if (!n) {
            // Leaves the loop rather than the function, so that freeifaddrs still runs.
            ret = -1;
            break;
        }
        bool v6 = family == AF_INET6;
        n->ip_version = v6 ? 1 : 0;
        uint8_t *ip = v6 ? n->ip6 : n->ip4;
        uint8_t *mask = v6 ? n->mask6 : n->mask4;
        uint8_t *network = v6 ? n->network6 : n->network4;
        size_t len = v6 ? 16 : 4;
        memcpy(ip, addressBytes(a->ifa_addr), len);
        if (a->ifa_netmask)
            memcpy(mask, addressBytes(a->ifa_netmask), len);
        for (size_t i = 0; i < len; i++)
            network[i] = ip[i] & mask[i];
        // This stores the host's own address on that interface, not the router's. If the interface
        // has several addresses of one family, the last one reported stays.
        if (!gateway.empty() && gateway == a->ifa_name)
            memcpy(v6 ? hnet->gw6 : hnet->gw4, ip, len);
        setName(n, a->ifa_name);
        n->node = hnet->nic_list;
        hnet->nic_list = n;
    }
    freeifaddrs(list);
    return ret;
}

int show_nics_info(zur_host_net *hnet)
{
    if (!hnet)
        return 0;
    char a[INET6_ADDRSTRLEN], m[INET6_ADDRSTRLEN], w[INET6_ADDRSTRLEN];
    for (const nic_info *n = hnet->nic_list; n; n = n->node) {
        infomsg("nic_name=%s\n", (const char *)n->name);
        format(n, n->ip_version ? n->ip6 : n->ip4, a, sizeof a);
        format(n, n->ip_version ? n->mask6 : n->mask4, m, sizeof m);
        format(n, n->ip_version ? n->network6 : n->network4, w, sizeof w);
        infomsg("\tip=%s\n", a);
        infomsg("\tnetmask=%s\n", m);
        infomsg("\tnetwork=%s\n", w);
    }
    inet_ntop(AF_INET, hnet->gw4, a, sizeof a);
    inet_ntop(AF_INET6, hnet->gw6, m, sizeof m);
    infomsg("default gw4=%s\n", a);
    infomsg("default gw6=%s\n", m);
    return 0;
}

nic_info *zur_find_iface(zur_host_net *hnet, const char *addr)
{
    if (!hnet || !addr)
        return NULL;
    // The same 0 or 1 as ip_version, so it can be compared with the records directly.
    int version = strchr(addr, ':') ? 1 : 0;
    uint8_t bytes[16];
    // inet_pton takes only complete numeric addresses, so a host name or a short form such as
    // "10.1" ends here with NULL.
    if (inet_pton(version ? AF_INET6 : AF_INET, addr, bytes) != 1)
        return NULL;
    for (const nic_info *n = hnet->nic_list; n; n = n->node) {
        if (n->ip_version != version)
            continue;
        size_t len = version ? 16 : 4;
        const uint8_t *mask = version ? n->mask6 : n->mask4;
        const uint8_t *net = version ? n->network6 : n->network4;
        bool match = true;
        for (size_t i = 0; i < len && match; i++)
            match = (bytes[i] & mask[i]) == net[i];
        if (!match)
            continue;
        nic_info *copy = (nic_info *)calloc(1, sizeof *copy);
        // The caller cannot tell this NULL from "no subnet matches".
        if (!copy)
            return NULL;
        // The record without its list link; the other family's fields are 0.
        *copy = *n;
        // Clearing the link keeps the copy from leading into the shared list, whose records the
        // caller must not free.
        copy->node = NULL;
        return copy;
    }
    return NULL;
}

void zur_host_net_set_route_file(const char *path)
{
    // The text is copied, so the caller's buffer need not outlive the call.
    g_routeFile = path ? path : "";
}
