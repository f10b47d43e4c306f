// main_standin: a stand-in for the central control module (MODULE_MAIN),
// which is outside this system, for tests and the demo. It registers as
// module 1 on the bus daemon in direct mode, sends each module the
// configuration of a scenario file after every restart notice of that module,
// re-addresses the modules' notices to one another as MODULE_MAIN does, and
// logs every message it handles (the camera-control module's replies
// readably, stream addresses masked). The camera-control module gets its
// cameras and requests when it asks for its configuration
// (NVC_MAIN_GET_VIDEO_INPUT_CONFIG). Never part of a deliverable.
//
//   main_standin [-q] SCENARIO
//     -q   no line per frame notice (they still are re-addressed)
//   SIGHUP re-reads the scenario and sends every module its configuration
//   again; SIGINT and SIGTERM unregister and end the program.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "feedpull_msg.h"
#include "module.h"
#include "nvc_msg.h"
#include "rtspc_stream_data.h"
#include "simple_bus_extern.h"
#include "standin_scenario.h"
#include "zur_path.h"

namespace {

volatile sig_atomic_t g_reload = 0;
volatile sig_atomic_t g_stop = 0;

void onSignal(int sig)
{
    if (sig == SIGHUP)
        g_reload = 1;
    else
        g_stop = 1;
}

struct Standin {
    std::string path;
    StandinScenario scenario;
    bool quiet = false;
    int fd = -1;
    std::vector<char> buf;
};

bool writeAll(int fd, const void *data, size_t len)
{
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= (size_t)n;
    }
    return true;
}

bool sendFrame(Standin *s, int dst, int msgID, const void *payload, int len)
{
    if (s->fd < 0)
        return false;
    SIMPLE_BUS_MESSAGE_T h;
    h.srcModuleID = MODULE_MAIN;
    h.dstModuleID = dst;
    h.msgID = msgID;
    h.dataLen = len;
    h.chksum = vorxGenerateMsgChksum(&h);
    std::vector<char> frame(sizeof h + (size_t)len);
    memcpy(frame.data(), &h, sizeof h);
    if (len > 0)
        memcpy(frame.data() + sizeof h, payload, (size_t)len);
    if (!writeAll(s->fd, frame.data(), frame.size())) {
        printf("standin: bus write failed: %s\n", strerror(errno));
        close(s->fd);
        s->fd = -1;
        return false;
    }
    return true;
}

// Sends one module's configuration (module < 0: every module's). With
// cameras, the camera-control module first gets its cameras.
void sendConfiguration(Standin *s, int module, bool cameras)
{
    if (cameras && (module < 0 || module == MODULE_NVC)) {
        for (auto &m : s->scenario.nvcCameras) {
            printf("standin: send %d msg 0x%04x len %zu %s\n", m.dst, m.msgID, m.payload.size(), m.what.c_str());
            sendFrame(s, m.dst, m.msgID, m.payload.data(), (int)m.payload.size());
        }
    }
    for (auto &m : s->scenario.messages) {
        if (module >= 0 && m.dst != module)
            continue;
        printf("standin: send %d msg 0x%04x len %zu %s\n", m.dst, m.msgID, m.payload.size(), m.what.c_str());
        sendFrame(s, m.dst, m.msgID, m.payload.data(), (int)m.payload.size());
    }
}

bool connectBus(Standin *s)
{
    const char *path = zur_path(SIMPLE_BUS_SOCKPATH);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path);
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) < 0) {
        close(fd);
        return false;
    }
    s->fd = fd;
    s->buf.clear();
    static const char name[] = "MAIN";
    SIMPLE_BUS_MESSAGE_T h;
    h.srcModuleID = MODULE_MAIN;
    h.dstModuleID = MODULE_VORX;
    h.msgID = VORX_REGISTER;
    h.dataLen = (int)strlen(name);
    h.chksum = vorxGenerateMsgChksum(&h);
    if (!writeAll(fd, &h, sizeof h) || !writeAll(fd, name, strlen(name))) {
        close(fd);
        s->fd = -1;
        return false;
    }
    printf("standin: registered as module %d on %s\n", MODULE_MAIN, path);
    return true;
}

bool isFrameNotice(const SIMPLE_BUS_MESSAGE_T &h)
{
    return h.srcModuleID == MODULE_FDPL &&
           (h.msgID == FDPL_MAIN_VIDEO_RECEIVED || h.msgID == FDPL_MAIN_AUDIO_RECEIVED ||
            h.msgID == FDPL_MAIN_TRAVIKPB_VIDEO || h.msgID == FDPL_MAIN_TRAVIKPB_AUDIO);
}

// A short reading of the payloads the stand-in knows, for its log line.
std::string describe(const SIMPLE_BUS_MESSAGE_T &h, const unsigned char *p)
{
    char out[400];
    out[0] = '\0';
    if (h.msgID == DIAG_MAIN_PROCESS_RESTART && h.dataLen == (int)sizeof(Process_Restart_Info)) {
        Process_Restart_Info r;
        memcpy(&r, p, sizeof r);
        r.moduleName[sizeof r.moduleName - 1] = '\0';
        snprintf(out, sizeof out, " restart notice %s", r.moduleName);
    } else if (isFrameNotice(h) && h.dataLen == (int)sizeof(RTSPC_STREAM_DATA)) {
        RTSPC_STREAM_DATA n;
        memcpy(&n, p, sizeof n);
        snprintf(out, sizeof out, " ch %u type %u dual %u size %u offset %u", n.ch, n.frameType, n.dual, n.dataSize,
                 n.dataOffset);
    } else if (h.srcModuleID == MODULE_FDPL && h.msgID == FDPL_MAIN_UPDATE_CONNECT_STATUS &&
               h.dataLen == (int)sizeof(CONNECTION_STATUS)) {
        CONNECTION_STATUS c;
        memcpy(&c, p, sizeof c);
        snprintf(out, sizeof out, " connect %d ip %u.%u.%u.%u", c.isConnect, c.ipv4Address[0], c.ipv4Address[1],
                 c.ipv4Address[2], c.ipv4Address[3]);
    } else if (h.srcModuleID == MODULE_NVC && !standin_describeNvc(h.msgID, p, h.dataLen).empty()) {
        return standin_describeNvc(h.msgID, p, h.dataLen);
    } else if (h.dataLen > 0 && (p[0] == '{' || p[0] == '[')) {
        // The modules' JSON texts carry no credentials.
        std::string text;
        for (int i = 0; i < h.dataLen && i < 300; i++)
            text += (p[i] >= 0x20 && p[i] < 0x7F) ? (char)p[i] : '.';
        snprintf(out, sizeof out, " text %s", text.c_str());
    } else if (h.dataLen == 4) {
        int32_t v;
        memcpy(&v, p, 4);
        snprintf(out, sizeof out, " int %d", v);
    }
    return out;
}

void handle(Standin *s, const SIMPLE_BUS_MESSAGE_T &h, const unsigned char *payload)
{
    std::string line;
    for (auto &r : s->scenario.routes) {
        if (r.src != h.srcModuleID || r.msgID != h.msgID)
            continue;
        char to[32];
        snprintf(to, sizeof to, " -> %d:0x%04x", r.dst, r.newID);
        line += to;
    }
    if (!(s->quiet && isFrameNotice(h)))
        printf("standin: recv %d msg 0x%04x len %d%s%s\n", h.srcModuleID, h.msgID, h.dataLen,
               describe(h, payload).c_str(), line.c_str());
    for (auto &r : s->scenario.routes)
        if (r.src == h.srcModuleID && r.msgID == h.msgID)
            sendFrame(s, r.dst, r.newID, payload, h.dataLen);
    // The camera-control module asks for its cameras after its restart notice.
    if (h.msgID == DIAG_MAIN_PROCESS_RESTART && h.dataLen == (int)sizeof(Process_Restart_Info) &&
        h.srcModuleID != MODULE_NVC)
        sendConfiguration(s, h.srcModuleID, false);
    if (h.srcModuleID == MODULE_NVC && h.msgID == NVC_MAIN_GET_VIDEO_INPUT_CONFIG)
        sendConfiguration(s, MODULE_NVC, true);
}

// Dispatches every complete frame of the buffer; a bad header empties it,
// as the modules' bus readers do.
void readFrames(Standin *s)
{
    size_t off = 0;
    while (s->buf.size() - off >= sizeof(SIMPLE_BUS_MESSAGE_T)) {
        SIMPLE_BUS_MESSAGE_T h;
        memcpy(&h, s->buf.data() + off, sizeof h);
        if (h.dataLen < 0 || h.dataLen > VORX_MAX_DATA_LEN || vorxCheckMsg(&h)) {
            printf("standin: bad frame (length %d), %zu buffered bytes dropped\n", h.dataLen, s->buf.size() - off);
            off = s->buf.size();
            break;
        }
        if (s->buf.size() - off < sizeof h + (size_t)h.dataLen)
            break;
        handle(s, h, reinterpret_cast<const unsigned char *>(s->buf.data() + off + sizeof h));
        off += sizeof h + (size_t)h.dataLen;
        if (s->fd < 0)
            return;
    }
    s->buf.erase(s->buf.begin(), s->buf.begin() + (long)off);
}

void reload(Standin *s)
{
    StandinScenario sc;
    std::string err;
    if (standin_load(s->path.c_str(), &sc, &err) < 0) {
        printf("standin: %s: %s; the earlier scenario stays\n", s->path.c_str(), err.c_str());
        return;
    }
    s->scenario = sc;
    printf("standin: scenario %s read again\n", s->path.c_str());
    sendConfiguration(s, -1, true);
}

void usage(const char *prog)
{
    printf("usage: %s [-q] SCENARIO\n", prog);
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    Standin s;
    int opt;
    while ((opt = getopt(argc, argv, "q")) != -1) {
        if (opt == 'q') {
            s.quiet = true;
        } else {
            usage(argv[0]);
            return 2;
        }
    }
    if (optind + 1 != argc) {
        usage(argv[0]);
        return 2;
    }
    s.path = argv[optind];
    std::string err;
    if (standin_load(s.path.c_str(), &s.scenario, &err) < 0) {
        printf("standin: %s: %s\n", s.path.c_str(), err.c_str());
        return 1;
    }
    printf("standin: scenario %s: %zu messages, %zu routes\n", s.path.c_str(), s.scenario.messages.size(),
           s.scenario.routes.size());

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGHUP, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    signal(SIGPIPE, SIG_IGN);

    bool waiting = false;
    while (!g_stop) {
        if (s.fd < 0) {
            if (!connectBus(&s)) {
                if (!waiting)
                    printf("standin: waiting for the bus daemon\n");
                waiting = true;
                usleep(200 * 1000);
                continue;
            }
            waiting = false;
            // Modules already running get their configuration now; the
            // others get it with their restart notice.
            sendConfiguration(&s, -1, false);
        }
        if (g_reload) {
            g_reload = 0;
            reload(&s);
            continue;
        }
        struct pollfd p = {s.fd, POLLIN, 0};
        int r = poll(&p, 1, 200);
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        char chunk[65536];
        ssize_t n = recv(s.fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            printf("standin: bus connection lost\n");
            close(s.fd);
            s.fd = -1;
            continue;
        }
        s.buf.insert(s.buf.end(), chunk, chunk + n);
        readFrames(&s);
    }
    if (s.fd >= 0) {
        sendFrame(&s, MODULE_VORX, VORX_UNREGISTER, NULL, 0);
        close(s.fd);
    }
    printf("standin: stopped\n");
    return 0;
}
