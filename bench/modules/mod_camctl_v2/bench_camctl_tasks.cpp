// Module 11's background dispatcher on stream-address requests against the
// ONVIF camera fixture: 200 MAIN_NVC_MEDIA_GET_STREAM_URI requests through
// the message hook and the framework's background thread (100-ms period),
// timed per task (probe, API call, acknowledgement) and per tick gap, beside
// the same API call made directly in a loop in the same run. The
// dispatcher's overhead per task is the task's time less the direct call's.
// Run by hand:
//
//   build/bench/bench_camctl_tasks [requests, default 200]
//
// The acknowledgements go to a socket pair in place of the bus and are
// counted; the module's log lines are cut to errors.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_camctl.h"
#include "mm.h"
#include "mod_camctl.h"
#include "nvc_api.h"
#include "nvc_camera_api.h"
#include "onvif_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void print(const char *what, const Stats &s)
{
    printf("  %-34s mean %8.2f  median %8.2f  p95 %8.2f  min %8.2f  max %8.2f ms\n", what, s.mean, s.median, s.p95,
           s.min, s.max);
}

// Task times of the background hook: one entry per tick that carried out a
// command.
std::mutex g_lock;
std::vector<std::pair<Clock::time_point, Clock::time_point>> g_ticks;

// The API call and the probe inside each task, timed where the task makes them.
std::vector<double> g_inTaskCall, g_inTaskProbe;

int timedStreamUri(CAMERA_INFO *cam, CAMERA_URI_INFO *u)
{
    auto t0 = Clock::now();
    int r = nvc_api_media_get_streamuri(cam, u);
    std::lock_guard<std::mutex> l(g_lock);
    g_inTaskCall.push_back(ms(t0, Clock::now()));
    return r;
}

int timedProbe(CAMERA_INFO *cam)
{
    auto t0 = Clock::now();
    int r = nvc_isCamConnect(cam);
    std::lock_guard<std::mutex> l(g_lock);
    g_inTaskProbe.push_back(ms(t0, Clock::now()));
    return r;
}

int timedHook(void)
{
    bool busy = __atomic_load_n(&gModConf.backgroundTaskCmdRIdx, __ATOMIC_ACQUIRE) !=
                __atomic_load_n(&gModConf.backgroundTaskCmdWIdx, __ATOMIC_ACQUIRE);
    auto t0 = Clock::now();
    nvc_backgroundTask();
    auto t1 = Clock::now();
    if (busy) {
        std::lock_guard<std::mutex> l(g_lock);
        g_ticks.push_back({t0, t1});
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 200;
    if (n <= 0 || n > 4000)
        n = 200;
    OnvifFixture cam;
    if (!cam.ok()) {
        fprintf(stderr, "the ONVIF camera fixture did not start\n");
        return 1;
    }
    CAMERA_INFO ci;
    memset(&ci, 0, sizeof ci);
    strcpy(ci.ip, "127.0.0.1");
    strcpy(ci.username, "admin");
    strcpy(ci.password, "secret");
    ci.HttpPort = cam.port();

    // The module's state as nvc_init leaves it, the bus on a socket pair.
    mm_init("NVC");
    memset(&gModConf, 0, sizeof gModConf);
    nvc_fillModuleRecord(&gModConf);
    gModConf.debugMode = 1;
    gModConf.moduleBackgroundTaskFunc = timedHook;
    g_zur = new_zur_host();
    std::atomic<int> acks{0};
    BenchBus bus([&](const SIMPLE_BUS_MESSAGE_T &m) {
        if (m.msgID == NVC_MAIN_GET_STREAM_URI_ACK && m.dataLen == (int)sizeof(CAMERA_URI_INFO))
            acks++;
    });

    // 1. The API call alone.
    std::vector<double> direct;
    for (int i = 0; i < n; i++) {
        CAMERA_URI_INFO u;
        memset(&u, 0, sizeof u);
        auto t0 = Clock::now();
        int r = nvc_api_media_get_streamuri(&ci, &u);
        direct.push_back(ms(t0, Clock::now()));
        if (r != 0) {
            fprintf(stderr, "nvc_api_media_get_streamuri failed: %d\n", r);
            return 1;
        }
    }

    // 2. The same through the handler, the queue and the background thread.
    stSET_VIDEO_INPUT req;
    memset(&req, 0, sizeof req);
    strcpy(req.cUsername, "admin");
    strcpy(req.cPassword, "secret");
    strcpy(req.cModel, "Onvif");
    req.wHttpPort = (uint16_t)cam.port();
    inet_pton(AF_INET, "127.0.0.1", req.bAddress);
    SIMPLE_BUS_MESSAGE_T h;
    memset(&h, 0, sizeof h);
    h.srcModuleID = MODULE_MAIN;
    h.dstModuleID = MODULE_NVC;
    h.msgID = MAIN_NVC_MEDIA_GET_STREAM_URI;
    h.dataLen = sizeof req;
    gNvcCameraApi.media_get_streamuri = timedStreamUri;
    gNvcCameraApi.isCamConnect = timedProbe;
    auto start = Clock::now();
    for (int i = 0; i < n; i++)
        nvc_messageHandler(h, &req);
    pthread_t bg;
    pthread_create(&bg, NULL, common_backgroundThread, NULL);
    while (acks < n && ms(start, Clock::now()) < 60000.0 + n * 1000.0)
        usleep(10000);
    double total = ms(start, Clock::now());

    std::vector<double> task, gap, overhead;
    {
        std::lock_guard<std::mutex> l(g_lock);
        for (size_t i = 0; i < g_ticks.size(); i++) {
            task.push_back(ms(g_ticks[i].first, g_ticks[i].second));
            if (i > 0)
                gap.push_back(ms(g_ticks[i - 1].second, g_ticks[i].first));
            if (i < g_inTaskCall.size() && i < g_inTaskProbe.size())
                overhead.push_back(task.back() - g_inTaskCall[i] - g_inTaskProbe[i]);
        }
    }
    Stats d = stats(direct), t = stats(task), g = stats(gap), c = stats(g_inTaskCall), p = stats(g_inTaskProbe),
          o = stats(overhead);
    printf("bench_camctl_tasks: %d stream-address requests, ONVIF fixture on 127.0.0.1:%d\n", n, cam.port());
    print("direct nvc_api_media_get_streamuri", d);
    print("task (probe, call, ack)", t);
    print("  of it: the API call", c);
    print("  of it: the probe (TCP connect)", p);
    print("  of it: the dispatcher (the rest)", o);
    print("tick gap (end to next start)", g);
    printf("  acknowledgements %d of %d, %zu tasks timed, all %d in %.1f s (%.1f ms per request)\n", acks.load(), n,
           task.size(), n, total / 1000.0, total / n);
    printf("  per task beyond the API call: %.3f ms mean (probe %.3f, dispatcher %.3f); the call in the task"
           " against the direct loop: %.2f\n  the 100-ms period sets the pace: %.1f requests/s at most\n",
           t.mean - c.mean, p.mean, o.mean, d.mean > 0 ? c.mean / d.mean : 0.0, 1000.0 / (100.0 + t.mean));
    fflush(stdout);
    // The background thread runs for ever, as in the module.
    _exit(acks == n ? 0 : 1);
}
