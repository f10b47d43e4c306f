// The floor of the fan-out benchmark: a bare RTSP sender on one thread (epoll
// and a timerfd, nothing else) that sends the benchmark's H.264 frames to its
// viewers in the same RTP packets as mod_liveserve, with the least user-space
// work there is: each frame cut into payload pieces once (by mod_liveserve's
// own H.264 cutter, so the packets are the same by construction), per viewer
// only the headers written, then one gathered send over TCP, or segmented
// sends plus one sendmmsg over UDP. What it costs is the kernel's cost of the
// fan-out.
//
//   bench_liveserve_floor <port> <frame file> [fps]
//
// Listens on 127.0.0.1:<port> and prints "ready" once it does. The frame file
// holds per frame a little-endian header {uint32 length, uint8 frame type
// (6 intra, 7 predicted H.264), uint32 time in ms} and the Annex-B bytes;
// the frames loop at fps (25) and each packet's header extension carries the
// wall time (CLOCK_REALTIME) of the tick that sent it, so a viewer reads its
// latency from the tick off its receive time. Answers OPTIONS, DESCRIBE,
// SETUP (interleaved TCP or UDP unicast), PLAY, TEARDOWN and the keep-alive
// parameter requests; nothing is ever queued: a viewer whose socket does not
// take a frame loses its rest (sequence numbers move on, so the viewer sees
// the gap), and one left in the middle of a packet is dropped ("dropped
// viewer" on stderr). Ends on SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <signal.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "brevantis.h"
#include "data_type/codec_type.h"
#include "liveMedia/rtp_packetiser.h"

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif

namespace {

const int kPayloadType = 96;
// '$', channel, length; the RTP header (with the frame-time extension); the
// payload format's headers.
const int kSlotLen = 4 + RTP_HEADER_LEN + RTP_PIECE_PREFIX_MAX;

// What a peer can make the floor hold.
const int kMaxClients = 2048;
const size_t kRequestMax = 4096;  // one request's head and body
const int kPlayDeadlineSeconds = 30;  // from connecting to PLAY
const uint64_t kMaxFileBytes = 512ull << 20;

// The server's UDP send buffer (the kernel caps it at wmem_max): room for an
// intra frame to every viewer.
const int kUdpSendBuffer = 1 << 20;
// The kernel's limits of one segmented send (64 segments, one IPv4 length),
// of one sendmmsg as mod_liveserve batches it, and of one sendmsg's iovecs.
const int kSegmentMax = 64;
const int kSegmentBytes = 65000;
const int kMmsgMax = 256;
#ifdef IOV_MAX
const int kIovMax = IOV_MAX;
#else
const int kIovMax = 1024;
#endif

struct Frame {
    uint32_t off;
    uint32_t len;
    bool intra;
};

enum class State { Connected, Ready, Playing };

struct Client {
    int fd = -1;
    State state = State::Connected;
    bool tcp = true;
    bool started = false;  // the first intra frame went out
    uint8_t channel = 0;
    int udpFd = -1;
    struct sockaddr_in dest {};
    uint16_t seq = 0;
    uint32_t ssrc = 0;
    char session[17] = {};
    time_t since = 0;
    uint64_t lost = 0;  // packets not sent since the last line about it
    time_t lostLogged = 0;
    size_t skip = 0;  // interleaved bytes from the viewer still to pass over
    size_t inLen = 0;
    char in[kRequestMax];
};

struct Floor {
    std::vector<uint8_t> file;
    std::vector<Frame> frames;
    std::string sps, pps;
    int listenFd = -1;
    int timerFd = -1;
    int signalFd = -1;
    int epollFd = -1;
    uint16_t port = 0;
    std::vector<std::unique_ptr<Client>> clients;
    std::mt19937 rng;
    size_t next = 0;        // the frame of the next tick
    uint64_t ticks = 0;
    uint32_t rtpBase = 0;
    bool segment = false;   // UDP_SEGMENT works here
};

// The per-viewer header arena, reused for every viewer: the sends return
// before the next viewer's turn.
uint8_t gSlots[RTP_MAX_FRAME_PIECES][kSlotLen];
struct iovec gIov[2 * RTP_MAX_FRAME_PIECES];
struct mmsghdr gMsgs[kMmsgMax];

const uint32_t kTagListen = 0xFFFFFFFF, kTagTimer = 0xFFFFFFFE, kTagSignal = 0xFFFFFFFD;

uint32_t get32le(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// ---- the stream ---------------------------------------------------------------------

bool loadFrames(Floor &f, const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0 || (uint64_t)st.st_size > kMaxFileBytes) {
        fprintf(stderr, "floor: cannot read %s (missing, empty or over %llu bytes)\n", path,
                (unsigned long long)kMaxFileBytes);
        if (fd >= 0)
            close(fd);
        return false;
    }
    f.file.resize((size_t)st.st_size);
    size_t got = 0;
    while (got < f.file.size()) {
        ssize_t r = read(fd, f.file.data() + got, f.file.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += (size_t)r;
    }
    close(fd);
    if (got != f.file.size()) {
        fprintf(stderr, "floor: short read of %s\n", path);
        return false;
    }
    const size_t kHeader = 9;
    size_t i = 0;
    static LVSV_FRAME_UNITS units;
    while (i + kHeader <= f.file.size()) {
        uint32_t len = get32le(&f.file[i]);
        uint8_t type = f.file[i + 4];
        i += kHeader;
        if (len == 0 || len > MAX_VIDEO_DATA_SIZE || len > f.file.size() - i ||
            (type != FRAME_TYPE_H264I && type != FRAME_TYPE_H264P)) {
            fprintf(stderr, "floor: %s: bad frame at byte %zu (type %u, %u bytes)\n", path, i - kHeader, type, len);
            return false;
        }
        f.frames.push_back({(uint32_t)i, len, type == FRAME_TYPE_H264I});
        if (type == FRAME_TYPE_H264I && (f.sps.empty() || f.pps.empty())) {
            rtpSplitNalUnits(&f.file[i], len, &units);
            for (int k = 0; k < units.count; k++) {
                const LVSV_NAL_UNIT &u = units.unit[k];
                int t = f.file[i + u.off] & 0x1F;
                std::string &ps = t == 7 ? f.sps : f.pps;
                if ((t == 7 || t == 8) && ps.empty() && u.len <= 256)
                    ps.assign((const char *)&f.file[i + u.off], u.len);
            }
        }
        i += len;
    }
    if (f.frames.empty() || f.sps.size() < 4 || f.pps.empty()) {
        fprintf(stderr, "floor: %s: no frames, or no parameter sets in an intra frame\n", path);
        return false;
    }
    return true;
}

// ---- connections ------------------------------------------------------------------------

void closeClient(Floor &f, size_t slot)
{
    Client *c = f.clients[slot].get();
    if (!c)
        return;
    epoll_ctl(f.epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
    close(c->fd);
    if (c->udpFd >= 0)
        close(c->udpFd);
    f.clients[slot].reset();
}

void dropClient(Floor &f, size_t slot, const char *why)
{
    fprintf(stderr, "dropped viewer %zu: %s\n", slot, why);
    closeClient(f, slot);
}

// Packets a viewer did not get: one line a second at most.
void countLost(Client &c, size_t slot, uint64_t n)
{
    c.lost += n;
    time_t now = time(nullptr);
    if (now != c.lostLogged) {
        fprintf(stderr, "viewer %zu: %llu packets not taken by the kernel (socket full), dropped\n", slot,
                (unsigned long long)c.lost);
        c.lost = 0;
        c.lostLogged = now;
    }
}

void acceptClients(Floor &f)
{
    for (;;) {
        int fd = accept4(f.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                fprintf(stderr, "floor: accept: %s\n", strerror(errno));
            return;
        }
        size_t slot = 0;
        while (slot < f.clients.size() && f.clients[slot])
            slot++;
        if (slot == f.clients.size()) {
            fprintf(stderr, "floor: %d connections (the limit): refused\n", kMaxClients);
            close(fd);
            continue;
        }
        auto c = std::make_unique<Client>();
        c->fd = fd;
        c->since = time(nullptr);
        struct epoll_event ev {};
        ev.events = EPOLLIN;
        ev.data.u32 = (uint32_t)slot;
        if (epoll_ctl(f.epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
            close(fd);
            continue;
        }
        f.clients[slot] = std::move(c);
    }
}

// One answer, whole or not at all: nothing is queued for a viewer.
bool reply(Client &c, const std::string &text)
{
    ssize_t r;
    do
        r = send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (r < 0 && errno == EINTR);
    return r == (ssize_t)text.size();
}

std::string status(int code, const char *reason, const std::string &cseq)
{
    return "RTSP/1.0 " + std::to_string(code) + " " + reason + "\r\nCSeq: " + cseq + "\r\n";
}

std::string base64(const std::string &in)
{
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (uint8_t)in[i] << 16 | (uint8_t)in[i + 1] << 8 | (uint8_t)in[i + 2];
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += k[(v >> 6) & 63];
        out += k[v & 63];
    }
    if (i < in.size()) {
        uint32_t v = (uint8_t)in[i] << 16 | (i + 1 < in.size() ? (uint8_t)in[i + 1] << 8 : 0);
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string sdp(const Floor &f)
{
    char profile[8];
    snprintf(profile, sizeof(profile), "%02X%02X%02X", (uint8_t)f.sps[1], (uint8_t)f.sps[2], (uint8_t)f.sps[3]);
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=floor\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n"
           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;profile-level-id=" +
           std::string(profile) + ";sprop-parameter-sets=" + base64(f.sps) + "," + base64(f.pps) +
           "\r\na=control:track1\r\n";
}

// A header's value (case-insensitive name), or "" when it is not there.
std::string header(const std::string &head, const char *name)
{
    size_t n = strlen(name);
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
        size_t line = pos + 2;
        size_t end = head.find("\r\n", line);
        if (end == std::string::npos)
            end = head.size();
        if (end - line > n && strncasecmp(head.c_str() + line, name, n) == 0 && head[line + n] == ':') {
            size_t v = line + n + 1;
            while (v < end && (head[v] == ' ' || head[v] == '\t'))
                v++;
            return head.substr(v, end - v);
        }
        pos = end;
    }
    return "";
}

// "name=a-b" (or "name=a") in a transport spec; false when it is not there
// or a number is out of range.
bool transportRange(const std::string &spec, const char *name, long max, long *a, long *b)
{
    std::string key = std::string(";") + name + "=";
    size_t pos = (";" + spec).find(key);
    if (pos == std::string::npos)
        return false;
    const char *p = spec.c_str() + pos + key.size() - 1;
    char *end;
    errno = 0;
    *a = strtol(p, &end, 10);
    if (end == p || errno || *a < 0 || *a > max)
        return false;
    *b = *a + 1;
    if (*end == '-') {
        p = end + 1;
        *b = strtol(p, &end, 10);
        if (end == p || errno || *b < 0 || *b > max)
            return false;
    }
    return *end == '\0' || *end == ';';
}

uint32_t rtpTimeAt(const Floor &f, uint64_t tick, int fps)
{
    return f.rtpBase + (uint32_t)(tick * (90000 / (uint64_t)fps));
}

std::string setup(Floor &f, Client &c, const std::string &head, const std::string &cseq)
{
    if (c.state != State::Connected)
        return status(455, "Method Not Valid in This State", cseq) + "\r\n";
    std::string spec = header(head, "Transport");
    spec = spec.substr(0, spec.find(','));  // the first choice only
    long a, b;
    std::string answer;
    char ssrc[16];
    c.ssrc = (uint32_t)f.rng();
    c.seq = (uint16_t)f.rng();
    snprintf(ssrc, sizeof(ssrc), "%08X", c.ssrc);
    if (spec.rfind("RTP/AVP/TCP", 0) == 0 && spec.find("multicast") == std::string::npos &&
        transportRange(spec, "interleaved", 255, &a, &b)) {
        c.tcp = true;
        c.channel = (uint8_t)a;
        answer = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(a) + "-" + std::to_string(b) + ";ssrc=" + ssrc;
    } else if ((spec.rfind("RTP/AVP;", 0) == 0 || spec.rfind("RTP/AVP/UDP;", 0) == 0) &&
               spec.find("multicast") == std::string::npos && transportRange(spec, "client_port", 65535, &a, &b) &&
               a > 0) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        struct sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(local);
        if (fd < 0 || bind(fd, (struct sockaddr *)&local, sizeof(local)) != 0 ||
            getsockname(fd, (struct sockaddr *)&local, &len) != 0) {
            if (fd >= 0)
                close(fd);
            return status(500, "Internal Server Error", cseq) + "\r\n";
        }
        int sndbuf = kUdpSendBuffer;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
        c.tcp = false;
        c.udpFd = fd;
        c.dest.sin_family = AF_INET;
        c.dest.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // traffic stays on this host
        c.dest.sin_port = htons((uint16_t)a);
        int sp = ntohs(local.sin_port);
        answer = "RTP/AVP;unicast;client_port=" + std::to_string(a) + "-" + std::to_string(b) +
                 ";server_port=" + std::to_string(sp) + "-" + std::to_string(sp + 1) + ";ssrc=" + ssrc;
    } else {
        return status(461, "Unsupported Transport", cseq) + "\r\n";
    }
    snprintf(c.session, sizeof(c.session), "%08X%08X", (uint32_t)f.rng(), (uint32_t)f.rng());
    c.state = State::Ready;
    return status(200, "OK", cseq) + "Transport: " + answer + "\r\nSession: " + c.session + ";timeout=60\r\n\r\n";
}

bool sessionMatches(const Client &c, const std::string &head)
{
    std::string s = header(head, "Session");
    s = s.substr(0, s.find(';'));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return c.session[0] && s == c.session;
}

// Answers one request; false when the connection ends here.
bool request(Floor &f, size_t slot, const std::string &head, int fps)
{
    Client &c = *f.clients[slot];
    size_t sp1 = head.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
    size_t eol = head.find("\r\n");
    if (sp2 == std::string::npos || eol == std::string::npos || sp2 > eol ||
        head.compare(sp2 + 1, eol - sp2 - 1, "RTSP/1.0") != 0) {
        fprintf(stderr, "floor: viewer %zu: not an RTSP request, closed\n", slot);
        return false;
    }
    std::string method = head.substr(0, sp1);
    std::string url = head.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string cseq = header(head, "CSeq");
    if (cseq.empty() || cseq.size() > 10 || cseq.find_first_not_of("0123456789") != std::string::npos)
        cseq = "0";
    std::string out;
    bool keep = true;
    if (method == "OPTIONS") {
        out = status(200, "OK", cseq) + "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n\r\n";
    } else if (method == "DESCRIBE") {
        std::string body = sdp(f);
        out = status(200, "OK", cseq) + "Content-Base: " + url + "/\r\nContent-Type: application/sdp\r\n" +
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    } else if (method == "SETUP") {
        out = setup(f, c, head, cseq);
    } else if (method == "PLAY") {
        if (c.state == State::Connected)
            out = status(455, "Method Not Valid in This State", cseq) + "\r\n";
        else if (!sessionMatches(c, head))
            out = status(454, "Session Not Found", cseq) + "\r\n";
        else {
            c.state = State::Playing;
            out = status(200, "OK", cseq) + "Session: " + c.session + "\r\nRange: npt=0.000-\r\nRTP-Info: url=" +
                  url + "/track1;seq=" + std::to_string(c.seq) +
                  ";rtptime=" + std::to_string(rtpTimeAt(f, f.ticks, fps)) + "\r\n\r\n";
        }
    } else if (method == "TEARDOWN") {
        out = status(200, "OK", cseq) + "\r\n";
        keep = false;
    } else if (method == "GET_PARAMETER" || method == "SET_PARAMETER") {
        out = status(200, "OK", cseq) + "\r\n";
    } else {
        out = status(501, "Not Implemented", cseq) + "\r\n";
    }
    if (!reply(c, out)) {
        fprintf(stderr, "floor: viewer %zu: answer not taken at once, closed\n", slot);
        return false;
    }
    return keep;
}

// Requests from a viewer; interleaved packets it sends (RTCP) are passed over.
void readClient(Floor &f, size_t slot, int fps)
{
    Client &c = *f.clients[slot];
    for (;;) {
        if (c.inLen == sizeof(c.in)) {
            fprintf(stderr, "floor: viewer %zu: request over %zu bytes, closed\n", slot, kRequestMax);
            closeClient(f, slot);
            return;
        }
        ssize_t r = recv(c.fd, c.in + c.inLen, sizeof(c.in) - c.inLen, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (r <= 0) {
            closeClient(f, slot);
            return;
        }
        c.inLen += (size_t)r;
        for (;;) {
            size_t used = 0;
            if (c.skip) {
                used = c.skip < c.inLen ? c.skip : c.inLen;
                c.skip -= used;
            } else if (c.in[0] == '$') {
                if (c.inLen < 4)
                    break;
                c.skip = 4 + ((size_t)(uint8_t)c.in[2] << 8 | (uint8_t)c.in[3]);
                continue;
            } else {
                const char *end = (const char *)memmem(c.in, c.inLen, "\r\n\r\n", 4);
                if (!end)
                    break;
                std::string head(c.in, (size_t)(end - c.in) + 2);
                std::string cl = header(head, "Content-Length");
                size_t body = cl.empty() ? 0 : strtoul(cl.c_str(), nullptr, 10);
                size_t total = head.size() + 2;
                if (body > sizeof(c.in) - total) {
                    fprintf(stderr, "floor: viewer %zu: request over %zu bytes, closed\n", slot, kRequestMax);
                    closeClient(f, slot);
                    return;
                }
                if (c.inLen < total + body)
                    break;
                if (!request(f, slot, head, fps)) {
                    closeClient(f, slot);
                    return;
                }
                used = total + body;
            }
            memmove(c.in, c.in + used, c.inLen - used);
            c.inLen -= used;
            if (c.inLen == 0)
                break;
        }
    }
}

// ---- the fan-out ------------------------------------------------------------------------

// A viewer's packets of the cut: its headers in the arena, each packet as two
// iovecs (the arena slot, the payload in the frame). TCP slots start with the
// interleaved prefix, UDP ones behind it. (H.264 pieces have no extra bytes:
// those are the JPEG tables.)
int buildPackets(const RTP_FRAME_CUT &cut, Client &c, const uint8_t *tmpl)
{
    int nio = 0;
    for (int i = 0; i < cut.count; i++) {
        const RTP_PIECE &p = cut.piece[i];
        uint8_t *slot = gSlots[i];
        uint8_t *h = slot + 4;
        memcpy(h, tmpl, RTP_HEADER_LEN);
        if (p.marker)
            h[1] |= 0x80;
        rtpPut16(h + 2, c.seq++);
        rtpPut32(h + 8, c.ssrc);
        memcpy(h + RTP_HEADER_LEN, p.prefix, p.prefixLen);
        int headLen = RTP_HEADER_LEN + p.prefixLen;
        if (c.tcp) {
            slot[0] = '$';
            slot[1] = c.channel;
            rtpPut16(slot + 2, (uint32_t)(headLen + (int)p.len));
            gIov[nio++] = {slot, (size_t)(4 + headLen)};
        } else {
            gIov[nio++] = {h, (size_t)headLen};
        }
        gIov[nio++] = {(void *)p.payload, p.len};
    }
    return nio;
}

// One gathered send of the frame (in pieces of at most kIovMax buffers, each
// ending on a packet). What the kernel does not take now is discarded; a
// packet cut in two ends the connection.
void sendTcp(Floor &f, size_t slot, int nio)
{
    Client &c = *f.clients[slot];
    int i = 0;
    while (i < nio) {
        int chunk = nio - i < kIovMax ? nio - i : kIovMax;
        struct msghdr m {};
        m.msg_iov = gIov + i;
        m.msg_iovlen = (size_t)chunk;
        ssize_t r = sendmsg(c.fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The viewer has gone (a reset or a closed connection): not a drop.
            fprintf(stderr, "floor: viewer %zu: %s, closed\n", slot, strerror(errno));
            closeClient(f, slot);
            return;
        }
        size_t left = r < 0 ? 0 : (size_t)r;
        int k = i;
        while (k < i + chunk && left >= gIov[k].iov_len)
            left -= gIov[k++].iov_len;
        if (k == i + chunk) {
            i = k;
            continue;
        }
        if (left || (k - i) % 2) {
            dropClient(f, slot, "send buffer full in the middle of a packet");
            return;
        }
        countLost(c, slot, (uint64_t)(nio - k) / 2);
        return;
    }
}

int datagramLen(int i)
{
    return (int)(gIov[2 * i].iov_len + gIov[2 * i + 1].iov_len);
}

// Packets from i on that one segmented send carries: at least two of the
// first one's size, then optionally one shorter; 0 when there is no such run.
int segmentRun(int i, int n)
{
    int size = datagramLen(i);
    int cap = kSegmentBytes / size;
    if (cap > kSegmentMax)
        cap = kSegmentMax;
    int k = 1;
    while (i + k < n && k < cap && datagramLen(i + k) == size)
        k++;
    if (k < 2)
        return 0;
    if (i + k < n && k < cap && datagramLen(i + k) < size)
        k++;
    return k;
}

int sendSegmented(const Client &c, int i, int run)
{
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    struct msghdr m {};
    m.msg_name = (void *)&c.dest;
    m.msg_namelen = sizeof(c.dest);
    m.msg_iov = gIov + 2 * i;
    m.msg_iovlen = (size_t)(2 * run);
    m.msg_control = control;
    m.msg_controllen = sizeof(control);
    struct cmsghdr *cm = CMSG_FIRSTHDR(&m);
    cm->cmsg_level = SOL_UDP;
    cm->cmsg_type = UDP_SEGMENT;
    cm->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    uint16_t size = (uint16_t)datagramLen(i);
    memcpy(CMSG_DATA(cm), &size, sizeof(size));
    for (;;) {
        if (sendmsg(c.udpFd, &m, MSG_DONTWAIT) >= 0)
            return 0;
        if (errno != EINTR)
            return -errno;
    }
}

// Packets i..i+n-1 through sendmmsg; the count the kernel took.
int sendPlain(const Client &c, int i, int n)
{
    int done = 0;
    while (done < n) {
        int batch = n - done < kMmsgMax ? n - done : kMmsgMax;
        for (int k = 0; k < batch; k++) {
            struct msghdr &m = gMsgs[k].msg_hdr;
            m = {};
            m.msg_name = (void *)&c.dest;
            m.msg_namelen = sizeof(c.dest);
            m.msg_iov = gIov + 2 * (i + done + k);
            m.msg_iovlen = 2;
        }
        int r = sendmmsg(c.udpFd, gMsgs, (unsigned)batch, MSG_DONTWAIT);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return done;
        done += r;
    }
    return done;
}

// Runs of equal-sized packets in one segmented send each, the packets
// between them in one sendmmsg, in the frame's order. What the kernel
// refuses is lost, never queued.
void sendUdp(Floor &f, size_t slot, int n)
{
    Client &c = *f.clients[slot];
    int i = 0;
    while (i < n) {
        int run = f.segment ? segmentRun(i, n) : 0;
        if (run) {
            int r = sendSegmented(c, i, run);
            if (r == 0) {
                i += run;
                continue;
            }
            if (r == -EIO || r == -ENOPROTOOPT || r == -EOPNOTSUPP) {
                fprintf(stderr, "floor: UDP segmentation refused (%s): sendmmsg from now on\n", strerror(-r));
                f.segment = false;
            } else if (r != -EINVAL && r != -EMSGSIZE) {
                countLost(c, slot, (uint64_t)(n - i));
                return;
            }
        } else {
            // Up to the next run: two of one size in a row begin one.
            run = 1;
            while (i + run < n && run < kMmsgMax) {
                if (f.segment && i + run + 1 < n && datagramLen(i + run) == datagramLen(i + run + 1))
                    break;
                run++;
            }
        }
        int k = sendPlain(c, i, run);
        i += k;
        if (k < run) {
            countLost(c, slot, (uint64_t)(n - i));
            return;
        }
    }
}

void tick(Floor &f, int fps)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const Frame &fr = f.frames[f.next];
    f.next = (f.next + 1) % f.frames.size();
    uint64_t t = f.ticks++;
    RTSP_FRAME_DATA frame;
    memset(&frame, 0, sizeof(frame));
    frame.frameTime = {(int32_t)now.tv_sec, (int32_t)(now.tv_nsec / 1000)};
    frame.frameType = fr.intra ? FRAME_TYPE_H264I : FRAME_TYPE_H264P;
    frame.datalen = fr.len;
    frame.frameData = &f.file[fr.off];
    RTP_FRAME_CUT &cut = *rtpCutStart(&frame, RTP_CUT_H264, nullptr);
    rtpCutNalFrame(&cut, &frame, fr.intra, rtpH264UnitRole, rtpCutH264Unit);
    // The header every packet of the tick starts from: version 2 with the
    // extension, the RTP time, the tick's wall time in the extension.
    uint8_t tmpl[RTP_HEADER_LEN] = {0x90, kPayloadType};
    rtpPut32(tmpl + 4, rtpTimeAt(f, t, fps));
    rtpPut16(tmpl + 14, 2);
    rtpPut32(tmpl + 16, (uint32_t)now.tv_sec);
    rtpPut32(tmpl + 20, (uint32_t)(now.tv_nsec / 1000));
    for (size_t slot = 0; slot < f.clients.size() && cut.count > 0; slot++) {
        Client *c = f.clients[slot].get();
        if (!c || c->state != State::Playing || (!c->started && !fr.intra))
            continue;  // a viewer begins with an intra frame
        c->started = true;
        int nio = buildPackets(cut, *c, tmpl);
        if (c->tcp)
            sendTcp(f, slot, nio);
        else
            sendUdp(f, slot, nio / 2);
    }
    // Connections that do not reach PLAY in time.
    if (t % (uint64_t)fps == 0) {
        time_t deadline = time(nullptr) - kPlayDeadlineSeconds;
        for (size_t slot = 0; slot < f.clients.size(); slot++) {
            Client *c = f.clients[slot].get();
            if (c && c->state != State::Playing && c->since < deadline) {
                fprintf(stderr, "floor: viewer %zu: no PLAY within %d s, closed\n", slot, kPlayDeadlineSeconds);
                closeClient(f, slot);
            }
        }
    }
}

bool probeSegmentation()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 1400;
    bool ok = fd >= 0 && setsockopt(fd, SOL_UDP, UDP_SEGMENT, &size, sizeof(size)) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

bool watch(Floor &f, int fd, uint32_t tag)
{
    struct epoll_event ev {};
    ev.events = EPOLLIN;
    ev.data.u32 = tag;
    return epoll_ctl(f.epollFd, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool start(Floor &f, int fps)
{
    // Two descriptors a UDP viewer: room for the connection limit.
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    f.signalFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    f.epollFd = epoll_create1(EPOLL_CLOEXEC);
    f.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    f.timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (f.signalFd < 0 || f.epollFd < 0 || f.listenFd < 0 || f.timerFd < 0) {
        fprintf(stderr, "floor: %s\n", strerror(errno));
        return false;
    }
    int one = 1;
    setsockopt(f.listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(f.port);
    if (bind(f.listenFd, (struct sockaddr *)&a, sizeof(a)) != 0 || listen(f.listenFd, 1024) != 0) {
        fprintf(stderr, "floor: cannot listen on 127.0.0.1:%u: %s\n", f.port, strerror(errno));
        return false;
    }
    struct itimerspec its {};
    its.it_interval.tv_nsec = 1000000000L / fps;
    its.it_value = its.it_interval;
    if (timerfd_settime(f.timerFd, 0, &its, nullptr) != 0 || !watch(f, f.listenFd, kTagListen) ||
        !watch(f, f.timerFd, kTagTimer) || !watch(f, f.signalFd, kTagSignal)) {
        fprintf(stderr, "floor: %s\n", strerror(errno));
        return false;
    }
    f.clients.resize(kMaxClients);
    f.rng.seed(std::random_device{}());
    f.rtpBase = (uint32_t)f.rng();
    f.segment = probeSegmentation();
    return true;
}

void run(Floor &f, int fps)
{
    struct epoll_event events[256];
    for (;;) {
        int n = epoll_wait(f.epollFd, events, 256, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fprintf(stderr, "floor: epoll_wait: %s\n", strerror(errno));
            return;
        }
        for (int i = 0; i < n; i++) {
            uint32_t tag = events[i].data.u32;
            if (tag == kTagSignal) {
                return;
            } else if (tag == kTagListen) {
                acceptClients(f);
            } else if (tag == kTagTimer) {
                uint64_t expired;
                if (read(f.timerFd, &expired, sizeof(expired)) == (ssize_t)sizeof(expired))
                    tick(f, fps);  // one frame however late: the floor never bursts
            } else if (tag < f.clients.size() && f.clients[tag]) {
                if (events[i].events & (EPOLLHUP | EPOLLERR))
                    closeClient(f, tag);
                else
                    readClient(f, tag, fps);
            }
        }
    }
}

}  // namespace

// The log of the code borrowed from mod_liveserve: to stderr, beside the floor's own lines.
int __sendDbgLog(int, const char *, const char *, int, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("floor: ", stderr);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s <port> <frame file> [fps]\n", argv[0]);
        return 2;
    }
    char *end;
    long port = strtol(argv[1], &end, 10);
    long fps = argc == 4 ? strtol(argv[3], nullptr, 10) : 25;
    if (*end || port <= 0 || port > 65535 || fps < 1 || fps > 1000) {
        fprintf(stderr, "usage: %s <port 1-65535> <frame file> [fps 1-1000]\n", argv[0]);
        return 2;
    }
    Floor f;
    f.port = (uint16_t)port;
    if (!loadFrames(f, argv[2]) || !start(f, (int)fps))
        return 1;
    printf("ready\n");
    fflush(stdout);
    fprintf(stderr, "floor: %zu frames at %ld fps, UDP segmentation %s\n", f.frames.size(), fps,
            f.segment ? "on" : "off (sendmmsg)");
    run(f, (int)fps);
    for (size_t slot = 0; slot < f.clients.size(); slot++)
        closeClient(f, slot);
    close(f.listenFd);
    close(f.timerFd);
    close(f.signalFd);
    close(f.epollFd);
    return 0;
}
