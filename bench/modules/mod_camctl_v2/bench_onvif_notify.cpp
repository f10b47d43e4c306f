// Notifies per second through the notification receiver
// (nvc_api_event_recv_notify_thread on a bare event service object) from 1
// and 32 concurrent senders, each Notify on a connection of its own as
// cameras send them, and the latency from a sender's connect to the
// receiver's handler call; beside a bare loop in the same program that
// accepts, reads the request, answers 202 and closes. Run by hand:
//
//   build/bench/bench_onvif_notify [notifies per sender, default 500]
//
// Both servers listen on a free port of 127.0.0.1's any-address; the senders
// and the server share the machine's cores. The receiver serves one
// connection at a time, so the senders queue in its backlog; latencies are
// matched to handler calls in the order the connections were made.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "notify_request.h"

#include "gsoap_qzv_conf.h"
#include "nvc_api.h"
#include "nvc_event_recv.h"
#include "soapH.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Handler calls (the receiver's, or the bare loop's stand-in), in order.
std::mutex g_mutex;
std::vector<Clock::time_point> g_handled;

void handled()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handled.push_back(Clock::now());
}

struct Sent {
    Clock::time_point start;      // before connect
    Clock::time_point connected;  // connect returned
    bool ok;                      // the reply was a 202
};

// One sender: n Notifies, a connection each; the reply read to its close.
void sender(int port, int n, const std::string &req, std::vector<Sent> *out)
{
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < n; i++) {
        Sent s;
        s.start = Clock::now();
        s.ok = false;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, (struct sockaddr *)&sa, sizeof sa) == 0) {
            s.connected = Clock::now();
            if (write(fd, req.data(), req.size()) == (ssize_t)req.size()) {
                char buf[4096];
                std::string reply;
                ssize_t r;
                while ((r = read(fd, buf, sizeof buf)) > 0)
                    reply.append(buf, (size_t)r);
                s.ok = reply.compare(0, 12, "HTTP/1.1 202") == 0;
            }
        } else {
            s.connected = Clock::now();
        }
        close(fd);
        out->push_back(s);
    }
}

int listenAny(int *port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    socklen_t len = sizeof sa;
    if (bind(fd, (struct sockaddr *)&sa, sizeof sa) != 0 || listen(fd, EV_NOTIFY_BACKLOG) != 0 ||
        getsockname(fd, (struct sockaddr *)&sa, &len) != 0) {
        perror("bare loop");
        exit(1);
    }
    *port = ntohs(sa.sin_port);
    return fd;
}

// The bare loop: accept, read the head and Content-Length bytes, "handle",
// answer 202, close.
void bareLoop(int lfd, std::atomic<bool> *stop)
{
    static const char kReply[] = "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    while (!stop->load()) {
        int fd = accept(lfd, NULL, NULL);
        if (fd < 0)
            break;
        std::string req;
        char buf[8192];
        size_t need = std::string::npos;
        ssize_t r;
        while ((need == std::string::npos || req.size() < need) && (r = read(fd, buf, sizeof buf)) > 0) {
            req.append(buf, (size_t)r);
            size_t head = req.find("\r\n\r\n");
            if (need == std::string::npos && head != std::string::npos) {
                size_t cl = req.find("Content-Length: ");
                need = head + 4 + (cl != std::string::npos ? (size_t)atol(req.c_str() + cl + 16) : 0);
            }
        }
        handled();
        if (write(fd, kReply, sizeof kReply - 1) < 0) {
        }
        close(fd);
    }
}

struct Result {
    double perSecond;
    double p50Ms, p99Ms;
    int failed;
};

Result run(int port, int senders, int perSender)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_handled.clear();
    }
    std::string req = nvc_bench_notify_request(port, true);
    std::vector<std::vector<Sent>> sent((size_t)senders);
    std::vector<std::thread> threads;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < senders; i++)
        threads.emplace_back(sender, port, perSender, std::cref(req), &sent[(size_t)i]);
    for (std::thread &t : threads)
        t.join();
    Clock::time_point t1 = Clock::now();

    std::vector<Sent> all;
    for (auto &v : sent)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end(), [](const Sent &a, const Sent &b) { return a.connected < b.connected; });
    std::vector<Clock::time_point> h;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        h = g_handled;
    }
    std::vector<double> lat;
    Result res = {0, 0, 0, 0};
    for (size_t i = 0; i < all.size(); i++) {
        res.failed += !all[i].ok;
        if (i < h.size())
            lat.push_back(1000 * seconds(all[i].start, h[i]));
    }
    std::sort(lat.begin(), lat.end());
    res.perSecond = (all.size() - res.failed) / seconds(t0, t1);
    if (!lat.empty()) {
        res.p50Ms = lat[lat.size() / 2];
        res.p99Ms = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
    }
    return res;
}

std::atomic<int> g_receiverMaster{-1};

}  // namespace

// Logging of the receiver: not shown (a module below debug level 3 shows
// nothing of it either).
int __sendDbgLog(int, const char *, const char *, int, const char *, ...)
{
    return 0;
}

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    int perSender = argc > 1 ? atoi(argv[1]) : 500;
    if (perSender < 1) {
        fprintf(stderr, "usage: bench_onvif_notify [notifies per sender]\n");
        return 1;
    }

    // The receiver, from a port the system picks.
    static ev_service_t svc;
    svc.port = 0;
    svc.ev_handler = [](ev_service_t *, const char *, int, int) { handled(); };
    nvc_event_recv_set_test_hook([](struct soap *soap) { g_receiverMaster = soap->master; });
    std::thread receiver([] { nvc_api_event_recv_notify_thread(&svc); });
    while (g_receiverMaster.load() < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    int barePort = 0;
    int bareFd = listenAny(&barePort);
    std::atomic<bool> stop{false};
    std::thread bare(bareLoop, bareFd, &stop);

    printf("%-22s %8s %12s %14s %14s %8s\n", "server", "senders", "notifies/s", "to handler p50", "p99 (ms)",
           "failed");
    for (int senders : {1, 32}) {
        int n = senders == 1 ? perSender * 4 : perSender;
        Result r = run(svc.port.load(), senders, n);
        Result b = run(barePort, senders, n);
        printf("%-22s %8d %12.0f %14.3f %14.3f %8d\n", "receiver (gSOAP)", senders, r.perSecond, r.p50Ms, r.p99Ms,
               r.failed);
        printf("%-22s %8d %12.0f %14.3f %14.3f %8d\n", "bare accept-read-202", senders, b.perSecond, b.p50Ms,
               b.p99Ms, b.failed);
        printf("%-22s %8d %12.2f\n", "ratio receiver/bare", senders, b.perSecond > 0 ? r.perSecond / b.perSecond : 0);
    }
    printf("(%d notifies per sender with 32 senders, %d with one; a connection per notify)\n", perSender,
           perSender * 4);
    fflush(stdout);

    stop = true;
    shutdown(g_receiverMaster.load(), SHUT_RDWR);
    shutdown(bareFd, SHUT_RDWR);
    receiver.join();
    bare.join();
    close(bareFd);
    return 0;
}
