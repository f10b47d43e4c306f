// A blocking test client that walks OPTIONS, DESCRIBE, SETUP and PLAY with
// the text layer's request builder and reply parsers, so the texts can be
// tried against real servers before the session engine exists. It retries
// once with credentials, as the engine does, and prints what it parsed.
//
//   rtspc_text_client URL [USER PASSWORD] [--udp] [--backchannel]
// Exit: 0 played, 2 refused credentials, 1 anything else.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "rtspc_text.h"

namespace {

int g_fd = -1;
std::string g_pending;  // bytes read past the last head or body

int connectTo(const RTSP_PARA *p)
{
    struct addrinfo hints, *res = nullptr;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (getaddrinfo(p->ip_addr, p->ip_port, &hints, &res) != 0)
        return -1;
    int fd = socket(res->ai_family, SOCK_STREAM, 0);
    struct timeval tv = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, res->ai_addr, res->ai_addrlen) < 0) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    return fd;
}

bool fill()
{
    char buf[4096];
    ssize_t n = recv(g_fd, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    g_pending.append(buf, (size_t)n);
    return true;
}

// One reply head; interleaved packets in front of it are skipped.
bool readHead(std::string *head)
{
    for (;;) {
        while (!g_pending.empty() && g_pending[0] == '$') {
            while (g_pending.size() < 4)
                if (!fill())
                    return false;
            size_t len = 4 + ((unsigned char)g_pending[2] << 8 | (unsigned char)g_pending[3]);
            while (g_pending.size() < len)
                if (!fill())
                    return false;
            g_pending.erase(0, len);
        }
        size_t end = g_pending.find("\r\n\r\n");
        if (end != std::string::npos && (g_pending.empty() || g_pending[0] != '$')) {
            *head = g_pending.substr(0, end + 4);
            g_pending.erase(0, end + 4);
            return true;
        }
        if (!fill())
            return false;
    }
}

bool readBody(int length, std::string *body)
{
    while ((int)g_pending.size() < length)
        if (!fill())
            return false;
    *body = g_pending.substr(0, (size_t)length);
    g_pending.erase(0, (size_t)length);
    return true;
}

// Sends one request and returns its reply head (the body of a reply other
// than DESCRIBE's is consumed, so the next reply parses).
bool exchange(int cmd, RTSP_PARA *p, int opt, std::string *head)
{
    char text[MAXDATA];
    p->cSeq++;
    int n = librtspc_RtspBuildCommand(cmd, p, opt, text, sizeof text);
    if (n < 0 || send(g_fd, text, (size_t)n, 0) != n)
        return false;
    return readHead(head);
}

void skipBody(RTSP_PARA *p)
{
    std::string ignored;
    if (p->response_content_length > 0)
        readBody(p->response_content_length, &ignored);
    p->response_content_length = 0;
}

// A request that may be challenged once: repeated with credentials.
int authenticated(int cmd, RTSP_PARA *p, std::string *head, int (*parse)(const char *, RTSP_PARA *))
{
    for (int attempt = 0;; attempt++) {
        if (!exchange(cmd, p, 0, head))
            return -1;
        int r = parse(head->c_str(), p);
        if (r != LIBRTSPC_ERR_CMD_NEED_AUTH)
            return r;
        skipBody(p);
        if (p->need_auth) {
            printf("credentials refused\n");
            return LIBRTSPC_ERR_CMD_NEED_AUTH;
        }
        p->need_auth = 1;
        printf("challenge %s realm=%s\n", p->auth_type == AUTH_DIGEST ? "Digest" : "Basic", p->realm);
    }
}

// A UDP socket on the loopback at a port the system chose; left open.
UINT16 udpPort()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) < 0 || getsockname(fd, (struct sockaddr *)&a, &len) < 0)
        return 0;
    return ntohs(a.sin_port);
}

void printMedium(const char *name, const RTSP_SUBSESSION_PARA &m)
{
    if (m.enable)
        printf("%s codec=%s payload=%d clock=%d encode=%d control=%s sps=%d pps=%d vps=%d\n", name, m.fCodecName,
               m.payload, m.clock_rate, m.encode_type, m.url, m.spsLen, m.ppsLen, m.vpsLen);
}

bool setup(RTSP_PARA *p, int medium, const char *name)
{
    std::string head;
    if (!exchange(RTSP_CMD_SETUP, p, medium, &head))
        return false;
    int code = librtspc_GetResponseCode(head.c_str());
    int r = librtspc_ParseSetupRespond(head.c_str(), p, medium);
    skipBody(p);
    const RTSP_SUBSESSION_PARA *m = librtspc_GetMedium(p, medium);
    printf("setup %s code=%d result=%d session=%s transport=%d server=%u-%u\n", name, code, r,
           p->sdp_para.str_session, m->mediaTransport, m->server_rtp_port, m->server_rtcp_port);
    return r == 0 && code == 200;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s URL [USER PASSWORD] [--udp] [--backchannel]\n", argv[0]);
        return 1;
    }
    auto owner = std::make_unique<RTSP_PARA>();
    RTSP_PARA *p = owner.get();
    memset(p, 0, sizeof *p);
    p->connect_type = RTSP_CONNECT_TYPE_TCP;
    int positional = 0;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--udp") == 0)
            p->connect_type = RTSP_CONNECT_TYPE_UDP;
        else if (strcmp(argv[i], "--backchannel") == 0)
            p->back_channel_support = -1;
        else if (positional++ == 0)
            snprintf(p->username, sizeof p->username, "%s", argv[i]);
        else
            snprintf(p->password, sizeof p->password, "%s", argv[i]);
    }
    if (librtspc_ParseNetURL(argv[1], p) < 0)
        return 1;
    snprintf(p->agent, sizeof p->agent, "%s", RTSP_AGENT);
    g_fd = connectTo(p);
    if (g_fd < 0)
        return 1;

    std::string head, body;
    int r = authenticated(RTSP_CMD_OPTIONS, p, &head, librtspc_ParseGenericRespond);
    if (r == LIBRTSPC_ERR_CMD_NEED_AUTH)
        return 2;
    if (r != 0)
        return 1;
    skipBody(p);
    printf("options ok get_parameter=%d\n", strstr(head.c_str(), "GET_PARAMETER") != nullptr);
    r = authenticated(RTSP_CMD_DESCRIBE, p, &head, librtspc_ParseDescribeRespond);
    if (r == LIBRTSPC_ERR_CMD_NEED_AUTH)
        return 2;
    if (r != 0 || p->response_content_length <= 0 || !readBody(p->response_content_length, &body))
        return 1;
    if (p->back_channel_support == -1)
        p->back_channel_support = 1;
    librtspc_ParseDescribeContent(body.c_str(), p);
    printf("describe ok base=%s server=%s\n", p->base_url, p->servername);
    RTSP_SDP_PARA &s = p->sdp_para;
    printMedium("video", s.video_para);
    printMedium("audio", s.audio_para);
    printMedium("backchannel", s.backchannel_para);

    // Interleaved channels 0 to 5, or UDP ports of our own (bound to port 0,
    // kept open until the end so the server's packets reach nobody else).
    RTSP_SUBSESSION_PARA *media[] = {&s.video_para, &s.audio_para, &s.backchannel_para};
    for (int i = 0; i < 3; i++) {
        if (p->connect_type == RTSP_CONNECT_TYPE_UDP) {
            media[i]->client_rtp_port = udpPort();
            media[i]->client_rtcp_port = udpPort();
        } else {
            media[i]->client_rtp_port = (UINT16)(2 * i);
            media[i]->client_rtcp_port = (UINT16)(2 * i + 1);
        }
    }
    bool back = p->back_channel_support == 1 && s.backchannel_para.enable;
    if (s.video_para.enable && !setup(p, RTSP_MEDIUM_VIDEO, "video"))
        return 1;
    if (s.audio_para.enable && s.audio_para.url[0] && !setup(p, RTSP_MEDIUM_AUDIO, "audio"))
        return 1;
    if (back && !setup(p, RTSP_MEDIUM_BACKCHANNEL, "backchannel"))
        return 1;
    if (!exchange(RTSP_CMD_PLAY, p, 0, &head))
        return 1;
    r = librtspc_ParseGenericRespond(head.c_str(), p);
    printf("play result=%d code=%d\n", r, librtspc_GetResponseCode(head.c_str()));
    close(g_fd);
    return r == 0 ? 0 : 1;
}
