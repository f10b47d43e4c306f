// The interface description a discovery run works from, and ARP for the
// MAC addresses the discovery methods did not give.
#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "nvc_api.h"
#include "nvc_discovery.h"
#include "nvc_text.h"

namespace {

// Microseconds on the monotonic clock, so that setting the system time during a wait neither
// shortens nor stretches it. The LL factor makes the multiplication 64-bit even where time_t has
// 32 bits.
long long nowUs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

// Stores v high byte first, as network headers need: 0x0806 becomes 08 06 on any host.
void put16(unsigned char *p, unsigned v)
{
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

unsigned get16(const unsigned char *p)
{
    return (unsigned)p[0] << 8 | p[1];
}

// The ARP reply of target: sender MAC into hwaddr.
bool isReplyOf(const unsigned char *frame, ssize_t len, const uint8_t *target, char *hwaddr)
{
    // The length test comes first so that the later reads stay inside the frame; it is a minimum
    // because Ethernet pads short frames. Offset 12 is the frame type, 14 + 6 = 20 the operation
    // (2 is a reply), and 14 + 14 = 28 the sender's IPv4 address, which must be the one asked for.
    if (len < ARP_FRAME_LEN || get16(frame + 12) != ETHERTYPE_ARP || get16(frame + ETH_HDRLEN + 6) != 2 ||
        memcmp(frame + ETH_HDRLEN + 14, target, 4) != 0)
        return false;
    const unsigned char *mac = frame + ETH_HDRLEN + 8;
    // 18 bytes are 17 characters plus the NUL, so the caller's hwaddr needs at least that much
    // room.
    snprintf(hwaddr, 18, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return true;
}

}  // namespace

// Fills the record through a chain of ioctl calls, each made only if the one before succeeded. All
// share ifr, whose result part is a union, so every answer is copied out before the next call
// overwrites it. On failure some fields may already be filled.
int nvc_api_get_interface_info(const char *interface, qzv_Interface_info *iface_info)
{
    if (!iface_info)
        return -1;
    iface_info->iface_name[0] = 0;
    if (!interface || !*interface)
        return -1;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    nvc_copy_text(ifr.ifr_name, IFNAMSIZ, interface);
    // Serves only as a handle for the ioctl calls; nothing is sent on it.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int ok = ioctl(fd, SIOCGIFINDEX, &ifr) == 0 && ifr.ifr_ifindex > 0;
    if (ok) {
        iface_info->ifindex = ifr.ifr_ifindex;
        ok = ioctl(fd, SIOCGIFHWADDR, &ifr) == 0;
    }
    if (ok) {
        memcpy(iface_info->hw_addr, ifr.ifr_hwaddr.sa_data, sizeof iface_info->hw_addr);
        ok = ioctl(fd, SIOCGIFADDR, &ifr) == 0;
    }
    if (ok) {
        memcpy(iface_info->ipv4_addr, &((struct sockaddr_in *)&ifr.ifr_addr)->sin_addr, 4);
        ok = ioctl(fd, SIOCGIFNETMASK, &ifr) == 0;
    }
    if (ok)
        memcpy(iface_info->ipv4_netmask, &((struct sockaddr_in *)&ifr.ifr_netmask)->sin_addr, 4);
    close(fd);
    if (!ok)
        return -1;
    // Written last: a non-empty name marks a complete record, and nvc_api_get_device_hwaddr
    // refuses one whose name is empty.
    nvc_copy_text(iface_info->iface_name, sizeof iface_info->iface_name, interface);
    return 0;
}

// The caller must pass valid pointers; nothing is checked here. The ARP part starts at offset 14,
// so the target address at arp + 24 ends at byte 42, the frame's length.
void nvc_arp_request_frame(unsigned char frame[ARP_FRAME_LEN], const qzv_Interface_info *iface_info,
                           const uint8_t *target_addr)
{
    memset(frame, 0, ARP_FRAME_LEN);
    memset(frame, 0xff, 6);
    memcpy(frame + 6, iface_info->hw_addr, 6);
    put16(frame + 12, ETHERTYPE_ARP);
    unsigned char *arp = frame + ETH_HDRLEN;
    put16(arp, 1);                // Ethernet
    put16(arp + 2, ETHERTYPE_IP);
    // Address lengths in bytes: 6 for a MAC, 4 for IPv4.
    arp[4] = 6;
    arp[5] = 4;
    put16(arp + 6, 1);            // request
    memcpy(arp + 8, iface_info->hw_addr, 6);
    memcpy(arp + 14, iface_info->ipv4_addr, 4);
    memcpy(arp + 24, target_addr, 4);  // target MAC stays zero
}

int get_device_hwaddr(const qzv_Interface_info *iface_info, const uint8_t *target_addr, char *hwaddr)
{
    if (!iface_info || !target_addr || !hwaddr)
        return -1;
    // The receiving socket is open before the request leaves. It takes ARP
    // frames of this interface only: the recorder's interface also carries
    // every camera's stream, which would crowd the 100-ms window.
    int rx = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
    // Packet sockets need the CAP_NET_RAW privilege on Linux; without it every lookup ends here.
    if (rx < 0) {
        printf("ARP socket failed: %s\n", strerror(errno));
        return -1;
    }
    struct sockaddr_ll ll;
    memset(&ll, 0, sizeof ll);
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ARP);
    // The same address structure binds the receiver to the interface and then names the interface
    // and the broadcast MAC for sendto.
    ll.sll_ifindex = iface_info->ifindex;
    ll.sll_halen = 6;
    memset(ll.sll_addr, 0xff, 6);
    if (bind(rx, (struct sockaddr *)&ll, sizeof ll) != 0) {
        printf("ARP bind failed: %s\n", strerror(errno));
        close(rx);
        return -1;
    }
    unsigned char frame[ARP_FRAME_LEN];
    nvc_arp_request_frame(frame, iface_info, target_addr);
    // Protocol 0 lets this socket send but queues no incoming frames on it.
    int tx = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    ssize_t sent = tx < 0 ? -1 : sendto(tx, frame, sizeof frame, 0, (struct sockaddr *)&ll, sizeof ll);
    if (tx >= 0)
        close(tx);
    if (sent != (ssize_t)sizeof frame) {
        printf("ARP send failed: %s\n", strerror(errno));
        close(rx);
        return -1;
    }
    // Set once, so unrelated ARP traffic cannot prolong the wait.
    long long deadline = nowUs() + TIMEOUT_ARP;
    unsigned char in[1600];
    int ret = -1;
    for (;;) {
        long long left = deadline - nowUs();
        if (left <= 0)
            break;
        struct pollfd p = {rx, POLLIN, 0};
        // Rounds up to whole milliseconds: 500 us left gives (500 + 999) / 1000 = 1. Rounding down
        // would give 0 and make the loop spin until the deadline.
        int rc = poll(&p, 1, (int)((left + 999) / 1000));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            break;
        ssize_t got = recv(rx, in, sizeof in, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            break;
        if (isReplyOf(in, got, target_addr, hwaddr)) {
            ret = 0;
            break;
        }
    }
    close(rx);
    return ret;
}

int nvc_api_get_device_hwaddr(const qzv_Interface_info *iface_info, const char *device_ip, char *hwaddr)
{
    if (!iface_info || !iface_info->iface_name[0] || !device_ip || !hwaddr)
        return -1;
    struct in_addr target;
    // A numeric address skips the resolver; anything else is looked up as a host name, and the
    // first IPv4 result is used.
    if (inet_pton(AF_INET, device_ip, &target) != 1) {
        struct addrinfo hints, *res = NULL;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        if (!*device_ip || getaddrinfo(device_ip, NULL, &hints, &res) != 0 || !res)
            return -1;
        target = ((struct sockaddr_in *)res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }
    int ret = -1;
    // A silent device costs about 4 * (100 + 100) ms = 800 ms, since the pause follows the last
    // attempt too. Socket and send failures are retried in the same way.
    for (int i = 0; i < MAX_RETRY; i++) {
        ret = get_device_hwaddr(iface_info, (const uint8_t *)&target, hwaddr);
        if (ret == 0)
            return 0;
        printf("Try again...\n");
        usleep(TIMEOUT_ARP);
    }
    return ret;
}
