// Module 11's PTZ commands and event intake, timed:
//   - from MAIN_NVC_PTZ_ACTION at the message hook to the first request byte
//     at the ONVIF fixture (a tilt up: the set-up's GetCapabilities comes
//     first) and at the PSIA fixture (a pan left), beside the same back-end
//     calls made directly (nvc_api_onvif_init, nvc_api_ptz_psia_move_left);
//   - from a camera's Notify (connect) to the NVC_MAIN_MOTION_EVENT on the
//     bus, through the receiver and event_in, motion on and off in turn.
// Run by hand:
//
//   build/bench/bench_camctl_ptz [commands per case, default 50]
//
// Each fixture sits behind a relay in this program that stamps the first
// byte of every connection that carries one (the probe's connections carry
// none) and forwards the rest. The bus is a socket pair read here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_camctl.h"
#include "mm.h"
#include "mod_camctl.h"
#include "notify_request.h"
#include "nvc_api.h"
#include "onvif_fixture.h"
#include "psia_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

int listenAny(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, (struct sockaddr *)&a, &len) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    return fd;
}

int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, (struct sockaddr *)&a, sizeof a) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Forwards connections to a fixture, one at a time, stamping the first byte.
class Relay {
public:
    explicit Relay(int target) : target_(target)
    {
        fd_ = listenAny(&port_);
        thread_ = std::thread([this] { run(); });
    }
    ~Relay()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    void arm() { first_.store(Clock::time_point::min()); }
    // The first byte's time since arm(), or min() when none came in time.
    Clock::time_point wait(double timeoutMs)
    {
        auto end = Clock::now() + std::chrono::microseconds((int64_t)(timeoutMs * 1000));
        while (Clock::now() < end && first_.load() == Clock::time_point::min())
            usleep(200);
        return first_.load();
    }

private:
    void run()
    {
        while (!stop_) {
            struct pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept4(fd_, NULL, NULL, SOCK_CLOEXEC);
            if (c >= 0)
                serve(c);
        }
    }
    void serve(int c)
    {
        char buf[65536];
        struct pollfd p = {c, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) {
            close(c);
            return;
        }
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) {
            close(c);
            return;
        }
        Clock::time_point none = Clock::time_point::min();
        first_.compare_exchange_strong(none, Clock::now());
        int t = connectTo(target_);
        if (t < 0 || write(t, buf, (size_t)n) != n) {
            close(c);
            if (t >= 0)
                close(t);
            return;
        }
        struct pollfd ps[2] = {{c, POLLIN, 0}, {t, POLLIN, 0}};
        for (;;) {
            if (poll(ps, 2, 5000) <= 0)
                break;
            int from = (ps[0].revents & (POLLIN | POLLHUP)) ? 0 : 1;
            ssize_t r = read(ps[from].fd, buf, sizeof buf);
            if (r <= 0 || write(ps[1 - from].fd, buf, (size_t)r) != r)
                break;
        }
        close(c);
        close(t);
    }

    int target_, fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::time_point> first_{Clock::time_point::min()};
    std::thread thread_;
};

void print(const char *what, const Stats &s)
{
    printf("  %-48s n %3zu  mean %7.3f  median %7.3f  p95 %7.3f  max %7.3f ms\n", what, s.n, s.mean, s.median, s.p95,
           s.max);
}

PTZ_CMD ptz(const char *model, int cmd, int port)
{
    PTZ_CMD c;
    memset(&c, 0, sizeof c);
    c.cmdID = cmd;
    c.httpPort = port;
    c.speed = 20;
    strcpy(c.username, "admin");
    strcpy(c.password, "secret");
    strcpy(c.ip, "127.0.0.1");
    memcpy(c.cModel, model, strnlen(model, sizeof c.cModel));
    return c;
}

template <typename F>
std::vector<double> firstByte(Relay &relay, int n, F call)
{
    std::vector<double> out;
    for (int i = 0; i < n; i++) {
        relay.arm();
        auto t0 = Clock::now();
        call();
        auto t1 = relay.wait(3000);
        if (t1 != Clock::time_point::min())
            out.push_back(ms(t0, t1));
        else if (out.empty())
            break;  // this case sends nothing
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 50;
    if (n <= 0)
        n = 50;
    OnvifFixture onvif;
    PsiaFixture psia;
    if (!onvif.ok() || !psia.ok()) {
        fprintf(stderr, "bench_camctl_ptz: the camera fixtures did not start\n");
        return 1;
    }
    Relay onvifRelay(onvif.port()), psiaRelay(psia.port());

    mm_init("NVC");
    memset(&gModConf, 0, sizeof gModConf);
    nvc_fillModuleRecord(&gModConf);
    gModConf.debugMode = 1;
    g_zur = new_zur_host();
    std::atomic<int> events{0};
    std::atomic<Clock::time_point> lastEvent{Clock::time_point::min()};
    BenchBus bus([&](const SIMPLE_BUS_MESSAGE_T &m) {
        if (m.msgID == NVC_MAIN_MOTION_EVENT) {
            lastEvent.store(Clock::now());
            events++;
        }
    });

    SIMPLE_BUS_MESSAGE_T h;
    memset(&h, 0, sizeof h);
    h.srcModuleID = MODULE_MAIN;
    h.dstModuleID = MODULE_NVC;
    h.msgID = MAIN_NVC_PTZ_ACTION;
    h.dataLen = sizeof(PTZ_CMD);

    // ONVIF: through the hook, and the set-up call directly.
    PTZ_CMD onvifCmd = ptz("Onvif", PTZ_CMD_TILT_UP, onvifRelay.port());
    auto onvifHook = firstByte(onvifRelay, n, [&] { nvc_messageHandler(h, &onvifCmd); });
    CAMERA_INFO cam;
    memset(&cam, 0, sizeof cam);
    strcpy(cam.ip, "127.0.0.1");
    strcpy(cam.username, "admin");
    strcpy(cam.password, "secret");
    cam.HttpPort = onvifRelay.port();
    static CAMERA_SETTING_INFO set;
    auto onvifDirect = firstByte(onvifRelay, n, [&] {
        memset(&set, 0, sizeof set);
        nvc_api_onvif_init(&cam, &set);
    });

    // PSIA: a pan left through the hook, and the back-end call directly.
    PTZ_CMD psiaCmd = ptz("QNO6010", PTZ_CMD_PAN_LEFT, psiaRelay.port());
    auto psiaHook = firstByte(psiaRelay, n, [&] { nvc_messageHandler(h, &psiaCmd); });
    cam.HttpPort = psiaRelay.port();
    auto psiaDirect = firstByte(psiaRelay, n, [&] { nvc_api_ptz_psia_move_left(&cam, 5); });

    // Notify to event message: the receiver on a free port, event_in, the bus.
    ev_service_t *svc = new_ev_service(g_zur);
    svc->port = 0;
    svc->ev_loop = nvc_api_event_recv_notify_thread;
    svc->ev_handler = event_in;
    g_zur->ev_ser = svc;
    stSET_VIDEO_INPUT vi;
    memset(&vi, 0, sizeof vi);
    strcpy(vi.cModel, "Onvif");
    inet_pton(AF_INET, "127.0.0.1", vi.bAddress);
    Mod_Camctl_Cfg_OnSetVIConfig(g_zur, &vi);
    svc->start(svc);
    for (int i = 0; i < 200 && svc->ev_get_port(svc) == 0; i++)
        usleep(10000);
    int port = svc->ev_get_port(svc);
    std::vector<double> notify;
    for (int i = 0; port > 0 && i < n; i++) {
        std::string req = nvc_bench_notify_request(port, i % 2 == 0);
        int before = events.load();
        auto t0 = Clock::now();
        int fd = connectTo(port);
        if (fd < 0 || write(fd, req.data(), req.size()) != (ssize_t)req.size()) {
            if (fd >= 0)
                close(fd);
            continue;
        }
        auto end = t0 + std::chrono::seconds(3);
        while (events.load() == before && Clock::now() < end)
            usleep(100);
        if (events.load() != before)
            notify.push_back(ms(t0, lastEvent.load()));
        char sink[4096];
        while (read(fd, sink, sizeof sink) > 0) {
        }
        close(fd);
    }

    printf("bench_camctl_ptz: %d commands per case; ONVIF fixture :%d, PSIA fixture :%d (behind relays)\n", n,
           onvif.port(), psia.port());
    printf(" PTZ command to the camera's first request byte:\n");
    Stats oh = stats(onvifHook), od = stats(onvifDirect), ph = stats(psiaHook), pd = stats(psiaDirect);
    print("ONVIF tilt up, MAIN_NVC_PTZ_ACTION at the hook", oh);
    print("ONVIF nvc_api_onvif_init called directly", od);
    print("PSIA pan left, MAIN_NVC_PTZ_ACTION at the hook", ph);
    print("PSIA nvc_api_ptz_psia_move_left called directly", pd);
    printf("  the hook's cost before the first byte (probe, routing): ONVIF %.3f ms, PSIA %.3f ms (means)\n",
           oh.mean - od.mean, ph.mean - pd.mean);
    printf(" Notify (connect) to NVC_MAIN_MOTION_EVENT on the bus:\n");
    print("receiver, event_in, bus", stats(notify));
    // The receiver and supervisor threads are detached; the process ends here.
    fflush(stdout);
    _exit(0);
}
