// The maker's UDP discovery: its cameras (request to port 31501, replies
// in a binary or an XML form) and its OSTRA recorders (request to port
// 9333), both broadcast on the interface's subnet.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ixml_func.h"
#include "nvc_discovery.h"
#include "nvc_text.h"

namespace {

// Goes out low byte first, as 26 98 23 34; Process_Brevantis_series_Packet reads it back with
// le32.
const uint32_t kMagic = 0x34239826;
// The command is little-endian too: 04 01 in the request, 04 02 in the reply.
const uint16_t kRequestCmd = 0x0104;
const uint16_t kReplyCmd = 0x0204;
// The binary form: the MAC needs 12 bytes, the HTTP port field 127.
const int kBinaryMinBytes = 12;
// The text field runs from byte 47 to 124 and ends where the port field starts: 47 + 78 = 125.
const size_t kIdText = 47, kIdTextLen = 78;
const size_t kPortField = 125;
const uint32_t kPortFieldDataLen = 104;
// The OSTRA reply's texts.
const size_t kOstraModel = 144, kOstraModelLen = 16;
const size_t kOstraHardware = 220, kOstraHardwareLen = 16;
const size_t kOstraMac = 256, kOstraMacLen = 32;

// Every read of a reply goes through here: a field the received bytes do
// not cover reads as 0, a text stops where the bytes end.
class ReplyBytes {
public:
    // Borrows the buffer, which must outlive the object. A null pointer or a count of 0 or less
    // gives length 0, so b_ is then never dereferenced.
    ReplyBytes(const unsigned char *b, int n) : b_(b), n_(b && n > 0 ? (size_t)n : 0) {}
    // Callers pass small constant offsets, so the sum cannot wrap round.
    bool covers(size_t off, size_t len) const { return off + len <= n_; }
    uint8_t u8(size_t off) const { return covers(off, 1) ? b_[off] : 0; }
    uint16_t le16(size_t off) const { return covers(off, 2) ? (uint16_t)(b_[off] | b_[off + 1] << 8) : 0; }
    // Bytes 00 50 read as 80 here, but as 0x5000 through le16; the reply mixes both orders, so the
    // choice of reader matters.
    uint16_t be16(size_t off) const { return covers(off, 2) ? (uint16_t)(b_[off] << 8 | b_[off + 1]) : 0; }
    // Each byte is widened to uint32_t before the shift: as a plain int, a top byte of 0x80 or
    // more shifted by 24 would not fit.
    uint32_t le32(size_t off) const
    {
        return covers(off, 4) ? (uint32_t)b_[off] | (uint32_t)b_[off + 1] << 8 | (uint32_t)b_[off + 2] << 16 |
                                    (uint32_t)b_[off + 3] << 24
                              : 0;
    }
    uint32_t be32(size_t off) const
    {
        return covers(off, 4) ? (uint32_t)b_[off] << 24 | (uint32_t)b_[off + 1] << 16 | (uint32_t)b_[off + 2] << 8 |
                                    (uint32_t)b_[off + 3]
                              : 0;
    }
    // The text in [off, off + len) up to a NUL or the reply's end, at most
    // outSize - 1 characters.
    void text(size_t off, size_t len, char *out, size_t outSize) const
    {
        // In a reply of 50 bytes the text at 47 has 3 bytes available; an offset past the end has
        // none, and the subtraction cannot go below zero.
        size_t avail = off < n_ ? n_ - off : 0;
        if (avail > len)
            avail = len;
        size_t k = avail ? strnlen((const char *)b_ + off, avail) : 0;
        // Keeps room for the NUL, so outSize must be at least 1. A full 78-byte text going into
        // the 32-byte HardwareName is cut to 31 characters.
        if (k >= outSize)
            k = outSize - 1;
        if (k)
            memcpy(out, b_ + off, k);
        out[k] = 0;
    }
    // Four bytes as a dotted address.
    void dotted(size_t off, char *out, size_t size) const
    {
        // The longest result has 15 characters, so a 16-byte buffer is enough.
        snprintf(out, size, "%d.%d.%d.%d", u8(off), u8(off + 1), u8(off + 2), u8(off + 3));
    }

private:
    const unsigned char *b_;
    size_t n_;
};

// Monotonic, so a change of the system time does not disturb the reply deadline.
double nowSeconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void setMaker(qzv_discovery_info *e)
{
    nvc_copy_text(e->Brand, sizeof e->Brand, "Brevantis");
    nvc_copy_text(e->CompnyName, sizeof e->CompnyName, "Brevantis");
}

}  // namespace

int make_brevantis_discovery_packet(unsigned char out[22], const qzv_Interface_info *iface_info)
{
    memset(out, 0, 22);
    // Shifts by 0, 8, 16 and 24 write the low byte first whatever the host's byte order.
    for (int i = 0; i < 4; i++)
        out[i] = (unsigned char)(kMagic >> (8 * i));
    out[4] = (unsigned char)(kRequestCmd & 0xff);
    out[5] = (unsigned char)(kRequestCmd >> 8);
    // Without an interface the sender MAC stays zero from the memset.
    if (iface_info)
        memcpy(out + 6, iface_info->hw_addr, 6);
    memset(out + 12, 0xff, 6);  // every receiver
    out[18] = 1;                // IntentDocFormat
    return 22;
}

int make_ostra_discovery_packet(unsigned char out[16])
{
    static const unsigned char kOstraTxMagic[16] = {0, 0, 0, 0, 0x0b, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    memcpy(out, kOstraTxMagic, sizeof kOstraTxMagic);
    return (int)sizeof kOstraTxMagic;
}

void nvc_discovery_broadcast_addr(const qzv_Interface_info *iface_info, uint8_t out[4])
{
    for (int i = 0; i < 4; i++)
        out[i] = iface_info ? (uint8_t)(iface_info->ipv4_addr[i] | (uint8_t)~iface_info->ipv4_netmask[i]) : 0xff;
}

int Process_Brevantis_Packet(const unsigned char *bReceive, int nReceived, qzv_discovery_info *discovery_info)
{
    ReplyBytes r(bReceive, nReceived);
    // The MAC in bytes 6 to 11 is the one part a reply must hold; fields beyond the received bytes
    // read as 0 or as empty text.
    if (!discovery_info || !r.covers(0, kBinaryMinBytes)) {
        printf("Discovery reply of %d bytes holds no MAC address: not entered\n", nReceived);
        return -1;
    }
    qzv_discovery_info *e = discovery_info;
    snprintf(e->MacAddress, sizeof e->MacAddress, "%02x:%02x:%02x:%02x:%02x:%02x", r.u8(6), r.u8(7), r.u8(8),
             r.u8(9), r.u8(10), r.u8(11));
    // Big-endian, unlike the magic number and command at the start of the same reply.
    uint32_t dataLen = r.be32(18);
    // The protocol bits, the address mode and the four addresses below go to the log only; none is
    // stored in the entry.
    uint8_t model = r.u8(25), dhcp = r.u8(26);
    char mask[16], gw[16], dns1[16], dns2[16];
    r.dotted(31, mask, sizeof mask);
    r.dotted(35, gw, sizeof gw);
    r.dotted(39, dns1, sizeof dns1);
    r.dotted(43, dns2, sizeof dns2);
    printf("Data Length=%u, Protocols=%s%s%s, Address=%s, Netmask=%s, Gateway=%s, DNS=%s %s\n", dataLen,
           model & 1 ? "Kolva " : "", model & 2 ? "PSIA " : "", model & 4 ? "ONVIF" : "",
           dhcp == 1 ? "DHCP" : dhcp == 2 ? "static" : dhcp == 3 ? "PPPoE" : "?", mask, gw, dns1, dns2);
    r.text(kIdText, kIdTextLen, e->HardwareName, sizeof e->HardwareName);
    // Two conditions have to hold: the reply states a data length above 104, and both port bytes,
    // 125 and 126, really arrived. A reply that states more than it brings falls back to 80
    // instead of reading port 0.
    e->HttpPort = dataLen > kPortFieldDataLen && r.covers(kPortField, 2) ? r.be16(kPortField) : 80;
    setMaker(e);
    // This form fills neither field, so both are cleared in case the caller's record held older
    // text.
    e->ModelName[0] = 0;
    e->Category[0] = 0;
    return 0;
}

int Process_Brevantis_XML_Packet(const unsigned char *bReceive, int nReceived, qzv_discovery_info *discovery_info)
{
    if (!bReceive || nReceived <= 0 || !discovery_info)
        return -1;
    // The parser reads up to a NUL: a terminated copy of what was received.
    char text[MAXBUF];
    // At most 4095 bytes are copied, which leaves room for the NUL; the search receives no more
    // than that, so its replies are not cut here.
    size_t n = (size_t)nReceived < sizeof text - 1 ? (size_t)nReceived : sizeof text - 1;
    memcpy(text, bReceive, n);
    text[n] = 0;
    IXML_Node *root = NULL;
    // From here on a successful parse holds a document handle, which has to reach free_DocPtr on
    // every path out.
    int doc = xmlinit(text, (int)n, &root);
    if (doc < 0)
        return -1;
    qzv_discovery_info *e = discovery_info;
    IXML_Node *node;
    // A missing element is no error: the field keeps what the caller put there, which is empty
    // text when the search calls.
    if ((node = getChildNode(root, "DeviceName")) && getNodeStr(node, e->HardwareName, sizeof e->HardwareName) >= 0)
        printf("DeviceName=%s\n", e->HardwareName);
    if ((node = getChildNode(root, "ModelName")) && getNodeStr(node, e->ModelName, sizeof e->ModelName) >= 0)
        printf("ModelName=%s\n", e->ModelName);
    if ((node = getChildNode(root, "MacAddr")) && getNodeStr(node, e->MacAddress, sizeof e->MacAddress) >= 0)
        printf("MacAddress=%s\n", e->MacAddress);
    // A missing element and an unreadable one differ: without HttpPort the entry gets 80, while an
    // element that yields no number gives -1.
    if (!(node = getChildNode(root, "HttpPort"))) {
        e->HttpPort = 80;
    } else {
        int port = -1;
        if (getNodeInt(node, &port) != 0)
            port = -1;  // an empty element
        e->HttpPort = port;
        printf("Http Port=%d\n", e->HttpPort);
    }
    // "N/A" stands for a missing element only; one that is present but cannot be read leaves the
    // field as it was.
    if ((node = getChildNode(root, "Category"))) {
        if (getNodeStr(node, e->Category, sizeof e->Category) >= 0)
            printf("Category=%s\n", e->Category);
    } else {
        nvc_copy_text(e->Category, sizeof e->Category, "N/A");
    }
    setMaker(e);
    free_DocPtr(doc);
    return 0;
}

// Any reply gives an entry, however short: texts beyond its end come out empty, and only a null
// record fails.
int Process_OSTRA_Packet(const unsigned char *bReceive, int nReceived, qzv_discovery_info *discovery_info)
{
    if (!discovery_info)
        return -1;
    ReplyBytes r(bReceive, nReceived);
    qzv_discovery_info *e = discovery_info;
    // One byte more than the field, because a text that fills all 16 bytes has no NUL of its own.
    char model[kOstraModelLen + 1];
    // The prefix is replaced below only when something follows it: "QZV1234" becomes "QX1234",
    // while a bare "QZV" is kept as it is.
    r.text(kOstraModel, kOstraModelLen, model, sizeof model);
    // The maker's abbreviation becomes the series prefix.
    if (strncmp(model, "QZV", 3) == 0 && model[3])
        snprintf(e->ModelName, sizeof e->ModelName, "QX%s", model + 3);
    else
        nvc_copy_text(e->ModelName, sizeof e->ModelName, model);
    r.text(kOstraHardware, kOstraHardwareLen, e->HardwareName, sizeof e->HardwareName);
    char mac[kOstraMacLen + 1];
    r.text(kOstraMac, kOstraMacLen, mac, sizeof mac);
    // Lower case matches the MAC text that the binary form and the ARP lookup write with %02x. The
    // cast keeps bytes above 127 from reaching tolower as negative values.
    for (char *p = mac; *p; p++)
        *p = (char)tolower((unsigned char)*p);
    nvc_copy_text(e->MacAddress, sizeof e->MacAddress, mac);
    printf("Mac Address=%s\n", e->MacAddress);
    printf("Data Length=%d\n", nReceived);
    printf("ModelName=%s \n", e->ModelName);
    printf("HardwareName=%s \n", e->HardwareName);
    setMaker(e);
    nvc_copy_text(e->Category, sizeof e->Category, "NVR");
    e->HttpPort = 80;
    return 0;
}

// Cameras answer in one of two forms on the same port, so the start of the reply decides. Anything
// without both the magic number and the reply command goes to the XML parser, including a reply
// under 6 bytes, where the missing parts read as 0.
int Process_Brevantis_series_Packet(const unsigned char *bReceive, int nReceived, qzv_discovery_info *discovery_info,
                                    int device_type)
{
    if (device_type == DEVICE_TYPE_BREVANTIS) {
        ReplyBytes r(bReceive, nReceived);
        uint32_t magic = r.le32(0);
        uint16_t cmd = r.le16(4);
        printf("Magic=%08lX,Cmd=%04X\n", (unsigned long)magic, cmd);
        if (magic == kMagic && cmd == kReplyCmd)
            return Process_Brevantis_Packet(bReceive, nReceived, discovery_info);
        return Process_Brevantis_XML_Packet(bReceive, nReceived, discovery_info);
    }
    if (device_type == DEVICE_TYPE_OSTRA)
        return Process_OSTRA_Packet(bReceive, nReceived, discovery_info);
    return -1;
}

// Broadcasts one request, then collects replies until the deadline passes, the table is full or
// the socket fails. The return value is 0 even when no socket could be opened; what was found
// shows in devicecount alone.
int Client_Discovery_Search_Brevantis_series_Dev(const qzv_Interface_info *iface_info, int device_type)
{
    // Replaces a null interface: its zero address and mask lead to the limited broadcast, and the
    // own-address test below then matches no normal sender.
    qzv_Interface_info none;
    memset(&none, 0, sizeof none);
    if (!iface_info)
        iface_info = &none;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf("Discovery socket failed: %s\n", strerror(errno));
        return 0;
    }
    int localPort = device_type == DEVICE_TYPE_BREVANTIS ? RECV_PORT
                    : device_type == DEVICE_TYPE_OSTRA   ? OSTRA_RECV_PORT
                                                         : 65535;
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons((uint16_t)localPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    printf("Bind Status = %d\n", bind(fd, (struct sockaddr *)&local, sizeof local));
    // Without SO_BROADCAST, Linux refuses to send to a broadcast address.
    int on = 1;
    printf("Setsockopt Status = %d\n", setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on));

    uint8_t bc[4];
    nvc_discovery_broadcast_addr(iface_info, bc);
    printf("Broadcast to [%d.%d.%d.%d]\n", bc[0], bc[1], bc[2], bc[3]);
    // Sized for the longer of the two requests, 22 bytes against 16.
    unsigned char request[22];
    int len = device_type == DEVICE_TYPE_BREVANTIS ? make_brevantis_discovery_packet(request, iface_info)
                                                   : make_ostra_discovery_packet(request);
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(device_type == DEVICE_TYPE_BREVANTIS ? SEND_PORT : OSTRA_SEND_PORT);
    memcpy(&to.sin_addr, bc, 4);
    printf("sendto Status = %d\n", (int)sendto(fd, request, len, 0, (struct sockaddr *)&to, sizeof to));

    // One deadline: a reply from another host moves it to 2 s from then;
    // the interface's own looped-back broadcast leaves it where it is.
    double deadline = nowSeconds() + nvc_discovery_wait_ms(0) / 1000.0;
    unsigned char buf[MAXBUF];
    while (devicecount < MAX_DISCOVERY_COUNT) {
        // Rounds up so that a remainder of 0.4 ms becomes a wait of 1 ms; plain truncation would
        // give 0 and end the loop early.
        int left = (int)((deadline - nowSeconds()) * 1000 + 0.999);
        if (left <= 0)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, left);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            break;
        // Clears what a longer, earlier reply left behind.
        memset(buf, 0, sizeof buf);
        struct sockaddr_in from;
        socklen_t fromLen = sizeof from;
        memset(&from, 0, sizeof from);
        // One byte stays zero behind every reply.
        ssize_t got = recvfrom(fd, buf, sizeof buf - 1, 0, (struct sockaddr *)&from, &fromLen);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            break;
        }
        const uint8_t *a = (const uint8_t *)&from.sin_addr;
        printf("Receive %d bytes form [%d.%d.%d.%d]\n", (int)got, a[0], a[1], a[2], a[3]);
        // This test comes before parsing and before the deadline is moved, so the recorder neither
        // lists itself nor lengthens the wait.
        if (memcmp(a, iface_info->ipv4_addr, 4) == 0)
            continue;
        qzv_discovery_info e;
        // Fields that a reply form does not carry, such as ID and Location, must be empty rather
        // than hold stack contents.
        memset(&e, 0, sizeof e);
        // The address is taken from the datagram's sender, not from the reply's contents.
        snprintf(e.IP, sizeof e.IP, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
        // The first entry for an address wins. The search covers the whole table, so a device that
        // is already listed there is not added again.
        if (Process_Brevantis_series_Packet(buf, (int)got, &e, device_type) == 0 &&
            nvc_discovery_find_ip(e.IP, devicecount) < 0)
            nvc_discovery_append(&e);
        // Runs for duplicates and unusable replies as well. With the default waits, a reply at 3.5
        // s moves the end from 4 s to 5.5 s, and one at 1 s brings it forward to 3 s.
        deadline = nowSeconds() + nvc_discovery_wait_ms(1) / 1000.0;
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
    return 0;
}
