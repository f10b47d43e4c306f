// Two clients pass 41-byte payloads one way, first through vorx (direct
// mode), then through a plain Unix-socket relay that does one read and one
// write per message. Prints messages per second, the server's CPU seconds per
// million messages, and the ratios.
//
//   bench_vorx [messages]     (default 1000000)
//
// Everything runs in a private ZUR_ROOT under /tmp; the sender keeps at most
// WINDOW messages in flight so that neither server queues without bound.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "../../bench_bus.h"
#include "simple_bus_extern.h"

#define PAYLOAD_LEN 41
#define FRAME_LEN (VORX_HEADER_LEN + PAYLOAD_LEN)
#define WINDOW 4096
#define SRC_ID 32
#define DST_ID 8
#define DATA_MSG 2
#define PROBE_MSG 1

struct Result {
    double seconds;
    double cpu;
    long received;
};

static void die(const char *what)
{
    fprintf(stderr, "bench_vorx: %s: %s\n", what, strerror(errno));
    exit(1);
}

static void frame(char *out, int src, int dst, int msg, const void *payload, int len)
{
    benchFrame(out, src, dst, msg, payload, len);
}

static int connectTo(const std::string &path)
{
    int fd = benchConnect(path);
    if (fd < 0)
        die(("connect " + path).c_str());
    return fd;
}

static void writeAll(int fd, const char *p, size_t n)
{
    if (!benchWriteAll(fd, p, n))
        die("write");
}

static bool readAll(int fd, char *p, size_t n)
{
    return benchReadAll(fd, p, n);
}

// The baseline: accept the receiver, then the sender; copy one message per
// read and write until the sender closes.
static void relayMain(int listener)
{
    int rx = accept(listener, NULL, NULL);
    int tx = accept(listener, NULL, NULL);
    if (rx < 0 || tx < 0)
        _exit(2);
    char buf[FRAME_LEN];
    while (readAll(tx, buf, FRAME_LEN))
        writeAll(rx, buf, FRAME_LEN);
    _exit(0);
}

// Runs the traffic between two clients of the server at path and returns the
// time from the first to the last data message.
static Result runTraffic(const std::string &path, bool registerFirst, long count)
{
    int rx = connectTo(path);
    char f[FRAME_LEN];
    if (registerFirst) {
        frame(f, DST_ID, 0, VORX_REGISTER, "bench_rx", 8);
        writeAll(rx, f, VORX_HEADER_LEN + 8);
    }
    int tx = connectTo(path);
    if (registerFirst) {
        frame(f, SRC_ID, 0, VORX_REGISTER, "bench_tx", 8);
        writeAll(tx, f, VORX_HEADER_LEN + 8);
    }

    std::atomic<long> received{0};
    std::atomic<bool> probed{false};
    std::atomic<bool> failed{false};
    std::chrono::steady_clock::time_point end;
    std::thread reader([&] {
        char buf[FRAME_LEN];
        while (received.load(std::memory_order_relaxed) < count) {
            if (!readAll(rx, buf, FRAME_LEN)) {
                failed = true;
                return;
            }
            SIMPLE_BUS_MESSAGE_T h;
            memcpy(&h, buf, sizeof h);
            if (h.msgID == PROBE_MSG)
                probed = true;
            else
                received.fetch_add(1, std::memory_order_release);
        }
        end = std::chrono::steady_clock::now();
    });

    char payload[PAYLOAD_LEN];
    for (int i = 0; i < PAYLOAD_LEN; i++)
        payload[i] = (char)i;
    // Probes until one comes through: both clients are then registered.
    frame(f, SRC_ID, DST_ID, PROBE_MSG, payload, PAYLOAD_LEN);
    for (int i = 0; !probed && !failed; i++) {
        if (i % 100 == 0)
            writeAll(tx, f, FRAME_LEN);
        usleep(1000);
    }

    frame(f, SRC_ID, DST_ID, DATA_MSG, payload, PAYLOAD_LEN);
    auto start = std::chrono::steady_clock::now();
    for (long sent = 0; sent < count && !failed; sent++) {
        while (sent - received.load(std::memory_order_acquire) >= WINDOW && !failed)
            std::this_thread::yield();
        writeAll(tx, f, FRAME_LEN);
    }
    reader.join();
    close(tx);
    close(rx);
    if (failed) {
        fprintf(stderr, "bench_vorx: the server closed a client\n");
        exit(1);
    }
    Result r;
    r.seconds = std::chrono::duration<double>(end - start).count();
    r.received = received;
    r.cpu = 0;
    return r;
}

static double endAndMeasure(pid_t pid, bool signal)
{
    if (signal)
        kill(pid, SIGTERM);
    int status;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid)
        die("wait4");
    return (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

static void print(const char *name, long count, const Result &r)
{
    printf("%-5s: %ld messages in %.3f s: %.0f msg/s, %.3f CPU s per million messages\n", name, count, r.seconds,
           r.received / r.seconds, r.cpu * 1e6 / r.received);
}

int main(int argc, char **argv)
{
    long count = argc > 1 ? atol(argv[1]) : 1000000;
    if (count <= 0) {
        fprintf(stderr, "usage: %s [messages]\n", argv[0]);
        return 2;
    }
    char root[] = "/tmp/bench_vorx.XXXXXX";
    if (!mkdtemp(root))
        die("mkdtemp");
    std::string tmp = std::string(root) + "/tmp";
    mkdir(tmp.c_str(), 0755);
    setenv("ZUR_ROOT", root, 1);

    // vorx, quiet (level 0), in the private root.
    std::string busPath = std::string(root) + SIMPLE_BUS_SOCKPATH;
    pid_t vorx = fork();
    if (vorx == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(VORX_PROGRAM, "vorx", "-d", "0", (char *)NULL);
        _exit(127);
    }
    Result viaVorx = runTraffic(busPath, true, count);
    viaVorx.cpu = endAndMeasure(vorx, true);

    std::string relayPath = tmp + "/relay.sock";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", relayPath.c_str());
    if (bind(listener, (struct sockaddr *)&a, sizeof a) != 0 || listen(listener, 4) != 0)
        die("relay listen");
    pid_t relay = fork();
    if (relay == 0)
        relayMain(listener);
    close(listener);
    Result viaRelay = runTraffic(relayPath, false, count);
    viaRelay.cpu = endAndMeasure(relay, false);

    print("vorx", count, viaVorx);
    print("relay", count, viaRelay);
    printf("ratio vorx/relay: %.2f of the relay's messages per second, %.2f times its CPU per message\n",
           (viaVorx.received / viaVorx.seconds) / (viaRelay.received / viaRelay.seconds),
           (viaVorx.cpu / viaVorx.received) / (viaRelay.cpu / viaRelay.received));

    unlink(relayPath.c_str());
    unlink(busPath.c_str());
    rmdir(tmp.c_str());
    rmdir(root);
    return 0;
}
