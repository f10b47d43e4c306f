// DVR briefs: Calvor DVRs found by WS-Discovery tell their model and host
// name in /dvr/brief.xml (the name as Base64 of UTF-16 text).
#include <arpa/inet.h>
#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "base64.h"
#include "ixml_func.h"
#include "network_api.h"
#include "nvc_discovery.h"
#include "nvc_text.h"

namespace {

const char kBriefRequest[] = "GET /dvr/brief.xml HTTP/1.0\r\n\r\n";
const int kConnectMs = 1000;
const int kReadBudgetMs = 500;
const char kModelDvr[] = "Calvor";
// The Name attribute is read into 256 bytes; its UTF-8 form is at most 64.
const int kNameAttr = 256;
const size_t kNameUtf8 = 64;

long long nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// UTF-16 bytes to UTF-8 in out (size bytes, terminated). A byte-order mark
// decides the order and is dropped; without one the text is little-endian.
// Conversion stops at an invalid or incomplete unit, and only whole
// characters are written.
void utf16ToUtf8(const unsigned char *in, size_t inLen, char *out, size_t size)
{
    out[0] = 0;
    const char *order = "UTF-16LE";
    if (inLen >= 2 && in[0] == 0xfe && in[1] == 0xff) {
        order = "UTF-16BE";
        in += 2;
        inLen -= 2;
    } else if (inLen >= 2 && in[0] == 0xff && in[1] == 0xfe) {
        in += 2;
        inLen -= 2;
    }
    iconv_t cd = iconv_open("UTF-8", order);
    if (cd == (iconv_t)-1)
        return;
    char *src = (char *)in;
    char *dst = out;
    size_t srcLeft = inLen, dstLeft = size - 1;
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    *dst = 0;
    iconv_close(cd);
}

// A UTF-8 text cut to at most max bytes without splitting a character.
void cutUtf8(char *text, size_t max)
{
    size_t n = strlen(text);
    if (n <= max)
        return;
    while (max > 0 && ((unsigned char)text[max] & 0xc0) == 0x80)
        max--;
    text[max] = 0;
}

}  // namespace

int getAttrStr(IXML_Node *node, const char *attrib, char *ret, int n)
{
    if (!node || !attrib || !ret || n <= 0)
        return -1;
    for (IXML_Node *a = node->firstAttr; a; a = a->nextSibling) {
        const char *name = ixmlNode_getNodeName(a);
        if (!name || strcmp(name, attrib) != 0)
            continue;
        const char *value = ixmlNode_getNodeValue(a);
        // n is ret's size: the copy keeps room for the NUL.
        nvc_copy_text(ret, (size_t)n, value ? value : "");
        return (int)strlen(ret);
    }
    return -1;
}

int nvc_dvr_brief_body(char *buffer, int length)
{
    if (!buffer || length <= 0)
        return 0;
    const char *at = (const char *)memmem(buffer, length, "\r\n\r\n<?xml", 9);
    if (!at)
        return 0;
    int start = (int)(at - buffer) + 4;
    int n = length - start;
    memmove(buffer, buffer + start, n);
    buffer[n] = 0;
    return n;
}

int get_calvor_dvr_brief_xml(char *buffer, int buf_size, const char *ipv4_addr, int port)
{
    if (!buffer || buf_size < 2)
        return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    if (!ipv4_addr || inet_pton(AF_INET, ipv4_addr, &sa.sin_addr) != 1) {
        printf("Invalid ip %s\n", ipv4_addr ? ipv4_addr : "");
        close(fd);
        return -1;
    }
    // A port a reply gave as -1 or out of range reaches no brief.
    if (port < 1 || port > 65535) {
        printf("Invalid port %d\n", port);
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
        if (errno != EINPROGRESS) {
            printf("Connect fail\n");
            close(fd);
            return -1;
        }
        struct pollfd p = {fd, POLLOUT, 0};
        int rc;
        while ((rc = poll(&p, 1, kConnectMs)) < 0 && errno == EINTR) {
        }
        if (rc == 0) {
            printf("Connect timeout.\n");
            close(fd);
            return -1;
        }
        int err = 0;
        socklen_t errLen = sizeof err;
        if (rc < 0 || !(p.revents & POLLOUT) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err) {
            printf("Connect failed.\n");
            close(fd);
            return -1;
        }
    }
    send(fd, kBriefRequest, sizeof kBriefRequest - 1, MSG_NOSIGNAL);
    memset(buffer, 0, buf_size);

    // One budget for the whole reply, however it trickles in; a reply with
    // a Content-Length ends once its body is in.
    long long deadline = nowMs() + kReadBudgetMs;
    int total = 0;
    while (total < buf_size - 1) {
        long long left = deadline - nowMs();
        if (left <= 0)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, (int)left);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            break;
        ssize_t got = recv(fd, buffer + total, buf_size - 1 - total, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        total += (int)got;
        if (nw_reply_complete(buffer, total))
            break;
    }
    close(fd);
    return nvc_dvr_brief_body(buffer, total);
}

int parse_calvor_xml_packet(const char *bReceive, int nReceived, qzv_discovery_info *pinfo)
{
    if (!bReceive || nReceived <= 0 || !pinfo)
        return -1;
    std::string text(bReceive, (size_t)nReceived < (size_t)MAX_PACKET_SIZE ? (size_t)nReceived : MAX_PACKET_SIZE);
    IXML_Node *root = NULL;
    int doc = xmlinit(text.c_str(), (int)text.size(), &root);
    if (doc < 0)
        return -1;
    IXML_Node *brief = getChildNode(root, "Brief");
    IXML_Node *platform = brief ? getChildNode(brief, "Platform") : NULL;
    char model[64];
    if (!platform || getAttrStr(platform, "Model", model, sizeof model) < 0) {
        free_DocPtr(doc);
        return -1;
    }
    nvc_copy_text(pinfo->ModelName, sizeof pinfo->ModelName, model);
    IXML_Node *host = getChildNode(brief, "Host");
    char encoded[kNameAttr];
    if (!host || getAttrStr(host, "Name", encoded, sizeof encoded) < 0) {
        free_DocPtr(doc);
        return -1;
    }
    unsigned char utf16[kNameAttr];
    int n = base64_decode(encoded, utf16, sizeof utf16);
    char name[kNameUtf8 + 1];
    utf16ToUtf8(utf16, n > 0 ? (size_t)n : 0, name, sizeof name);
    cutUtf8(name, sizeof pinfo->HardwareName - 1);
    nvc_copy_text(pinfo->HardwareName, sizeof pinfo->HardwareName, name);
    printf("Model=%s, Name=%s\n", model, name);
    free_DocPtr(doc);
    return 0;
}

int Client_Discovery_Get_Calvor_Info(void)
{
    char buffer[MAX_PACKET_SIZE];
    for (int i = 0; i < devicenumber && i < MAX_DISCOVERY_COUNT; i++) {
        qzv_discovery_info *e = &Temp_discovery_info[i];
        if (strcmp(e->ModelName, kModelDvr) != 0)
            continue;
        int n = get_calvor_dvr_brief_xml(buffer, sizeof buffer, e->IP, e->HttpPort);
        if (n >= 1)
            parse_calvor_xml_packet(buffer, n, e);
    }
    return 0;
}
