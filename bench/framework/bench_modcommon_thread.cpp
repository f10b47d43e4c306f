// The thread build's bus load-test modes through vorx -r, beside the same
// traffic from event-loop-build modules (bench_loop_peer), and the uncapped
// send path: four threads through the send mutex against one event-loop
// sender. Run by hand:
//
//   bench_modcommon_thread [--seconds S] [--sizes 4,16] [--modes 1,2,3] [--messages M]
//
// (--modes "" leaves the load-test runs out, --messages 0 the send path.)
//
// For each size N and mode: N modules (IDs 40 up) and vorx -r with a test
// table, in a private ZUR_ROOT under /tmp with its own shared-memory keys.
// Mode 1: every module sends to this program (ID 2); mode 2: this program
// (ID 2) sends 301 messages a second to every module; mode 3: every module to
// every module. Prints messages received per second against the cap
// (301 x N; 301 x N x N in mode 3), and CPU seconds per million received
// messages of the modules and of vorx, measured over S seconds (default 5)
// after a warm-up. The thread build's senders spin, so mode 1 and 3 keep N
// cores busy.
#include <fcntl.h>
#include <signal.h>
#include <sys/shm.h>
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
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../bench_bus.h"
#include "simple_bus_extern.h"

// The test message ID, payload, length and cap repeat the values in bench_loop_peer.cpp; change
// them in both or the two builds no longer carry the same traffic. The text is exactly 32
// characters, so TEST_LEN sends it without a terminator.
#define TEST_MSG 0xFFFF
#define TEST_PAYLOAD "abcdefghijklmnopqustuvwxyzABCDEF"
#define TEST_LEN 32
#define CAP 301
#define BENCH_ID 2
#define FIRST_MODULE 40
// FLOOD_CMD is the request runUncapped sends to module 31; the messages that come back may use the
// 16 IDs from FLOOD_MSG up, 0x7E90 to 0x7E9F, and Sink counts them all.
#define FLOOD_CMD 0x7E0B
#define FLOOD_MSG 0x7E90

namespace {

double g_seconds = 5;
// Root and key offset belong to the current run: makeRoot sets both, and spawn hands them to each
// child, so vorx and its modules meet each other and no other run.
std::string g_root;
int g_keyOffset;

void die(const char *what)
{
    fprintf(stderr, "bench_modcommon_thread: %s: %s\n", what, strerror(errno));
    exit(1);
}

// Wall-clock time, because perSecond compares it with the time stamps in the modules' output.
double wallNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Steady time for spans and deadlines, which a change of the system clock must not stretch or
// shrink.
double monoNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepFor(double s)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream f(path);
    f << text;
}

std::string readFile(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// CPU seconds (user + system) a process has used so far.
double cpuOf(pid_t pid)
{
    // The program name in field 2 may itself hold spaces or brackets, so parsing starts after the
    // last ')'. Skipping ") " lands on field 3, which is why the loop counts from 3. Fields 14 and
    // 15 are user and system time in clock ticks: at 100 ticks a second, 200 + 50 gives 2.5 s. A
    // process that is gone yields 0, so sample before stop() reaps it.
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; i++) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// Starts a program inside g_root with stdout and stderr both going to the file out, which
// perSecond and runUncapped read later. The parent gets the pid even if the program can't be
// executed; the child then exits with 127.
pid_t spawn(const std::string &prog, const std::vector<std::string> &args, const std::vector<std::string> &env,
            const std::string &out)
{
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        if (chdir(g_root.c_str()) != 0)
            _exit(127);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        setenv("ZUR_ROOT", g_root.c_str(), 1);
        setenv("ZUR_SHM_KEY_OFFSET", std::to_string(g_keyOffset).c_str(), 1);
        // putenv keeps the pointer it is given instead of copying the text, hence the strdup.
        for (auto &e : env)
            putenv(strdup(e.c_str()));
        std::vector<char *> argv;
        argv.push_back(strdup(prog.c_str()));
        for (auto &a : args)
            argv.push_back(strdup(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, so the report isn't printed twice.
        _exit(127);
    }
    return pid;
}

// Waits until the process has ended, so its output file no longer changes once this returns.
void stop(pid_t pid, int sig)
{
    kill(pid, sig);
    int status;
    waitpid(pid, &status, 0);
}

void frame(char *out, int src, int dst, int msg, const void *payload, int len)
{
    benchFrame(out, src, dst, msg, payload, len);
}

void writeAll(int fd, const char *p, size_t n)
{
    if (!benchWriteAll(fd, p, n))
        die("write");
}

// Connects and registers under the given ID, with the name as payload and no terminator. The name
// may be at most 32 bytes, the room left in f. The caller owns the descriptor returned.
int busClient(int id, const char *name)
{
    int fd = benchConnect(g_root + SIMPLE_BUS_SOCKPATH);
    if (fd < 0)
        die("connect to vorx");
    char f[VORX_HEADER_LEN + 32];
    frame(f, id, 0, VORX_REGISTER, name, (int)strlen(name));
    writeAll(fd, f, VORX_HEADER_LEN + strlen(name));
    return fd;
}

// Counts the test messages (and the flood frames) arriving on a bus client.
struct Sink {
    int fd;
    // Written by the reader thread and polled by the measuring thread while messages arrive, hence
    // atomic.
    std::atomic<long> count{0};
    std::atomic<double> first{0}, last{0};
    std::atomic<bool> running{true};
    std::thread reader;
    explicit Sink(int f) : fd(f)
    {
        reader = std::thread([this] { run(); });
    }
    // Reads whatever the socket has, handles every complete frame in the buffer and carries an
    // incomplete one over to the next read. End of stream, a read error or an impossible length
    // ends the thread; the count then simply stays where it is.
    void run()
    {
        std::vector<char> buf(1 << 20);
        size_t have = 0;
        while (running) {
            ssize_t n = read(fd, buf.data() + have, buf.size() - have);
            if (n <= 0)
                return;
            have += (size_t)n;
            size_t off = 0;
            while (have - off >= (size_t)VORX_HEADER_LEN) {
                SIMPLE_BUS_MESSAGE_T h;
                // Copied out because a frame can start at an offset that isn't aligned for the
                // struct.
                memcpy(&h, buf.data() + off, sizeof h);
                if (h.dataLen < 0 || h.dataLen > VORX_MAX_DATA_LEN)
                    return;
                // The payload hasn't fully arrived: off stays on this header, so the frame is
                // parsed again after the next read.
                if (have - off < (size_t)(VORX_HEADER_LEN + h.dataLen))
                    break;
                off += VORX_HEADER_LEN + (size_t)h.dataLen;
                if (h.msgID == TEST_MSG || (h.msgID >= FLOOD_MSG && h.msgID < FLOOD_MSG + 16)) {
                    double now = monoNow();
                    // fetch_add returns the count before the addition, so 0 marks the first
                    // message.
                    if (count.fetch_add(1) == 0)
                        first = now;
                    last = now;
                }
            }
            memmove(buf.data(), buf.data() + off, have - off);
            have -= off;
        }
    }
    // Clearing running isn't enough while the reader is blocked in read(); the shutdown wakes it.
    // The descriptor is closed only after the join, so its number can't be reused under the
    // reader. Call this before destroying a Sink, since destroying a joinable std::thread ends the
    // program.
    void close()
    {
        running = false;
        shutdown(fd, SHUT_RDWR);
        reader.join();
        ::close(fd);
    }
};

// A private system for one run.
void makeRoot()
{
    char tmpl[] = "/tmp/bench_mct.XXXXXX";
    if (!mkdtemp(tmpl))
        die("mkdtemp");
    g_root = tmpl;
    // mkdir makes one level at a time, so /var has to come before /var/log.
    for (const char *d : {"/tmp", "/zur", "/var", "/var/log"})
        mkdir((g_root + d).c_str(), 0755);
    writeFile(g_root + "/zur/DeviceInfo.xml", readFile(DEVICE_INFO_XML));
    static int seq;
    // Leaves 16 offsets per process ID: for pid 1000 the first run gets 0x30000000 + 16000, the
    // second one more, so consecutive runs don't share segments.
    g_keyOffset = 0x30000000 + (int)getpid() * 16 + (seq++ % 16);
}

void removeRoot()
{
    // System V segments outlive the processes that used them. Without IPC_CREAT, shmget only looks
    // up a segment, so a key that was never used is skipped.
    for (int key : {200, 5002}) {
        int id = shmget(key + g_keyOffset, 0, 0);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
    std::string cmd = "rm -rf '" + g_root + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", g_root.c_str());
}

pid_t startVorx(bool router)
{
    std::vector<std::string> args = {"-d", "0"};
    if (router)
        args.push_back("-r");
    pid_t pid = spawn(VORX_PROGRAM, args, {}, g_root + "/vorx.out");
    std::string sock = g_root + SIMPLE_BUS_SOCKPATH;
    struct stat st;
    // Waits up to 500 x 10 ms = 5 s for the socket file. The pid is returned either way;
    // benchConnect retries on its own if the socket doesn't accept yet.
    for (int i = 0; i < 500 && stat(sock.c_str(), &st) != 0; i++)
        usleep(10000);
    return pid;
}

// Builds the routing table as blocks of one src line and its dst lines, each closed by a blank
// line. With n = 4, mode 1 gives four blocks ending at ID 2, mode 2 one block with four dst lines,
// and mode 3 four blocks of four, each module also sending to itself.
std::string table(int mode, int n)
{
    std::string t;
    auto id = [](int i) { return std::to_string(FIRST_MODULE + i); };
    if (mode == 1)
        for (int i = 0; i < n; i++)
            t += "src=" + id(i) + ":0xFFFF\ndst=" + std::to_string(BENCH_ID) + ":0xFFFF\n\n";
    if (mode == 2) {
        t += "src=" + std::to_string(BENCH_ID) + ":0xFFFF\n";
        for (int i = 0; i < n; i++)
            t += "dst=" + id(i) + ":0xFFFF\n";
        t += "\n";
    }
    if (mode == 3)
        for (int i = 0; i < n; i++) {
            t += "src=" + id(i) + ":0xFFFF\n";
            for (int j = 0; j < n; j++)
                t += "dst=" + id(j) + ":0xFFFF\n";
            t += "\n";
        }
    return t;
}

// Mean of a receiver's per-second counts printed between t0 and t1 (wall clock).
double perSecond(const std::string &out, int mode, double t0, double t1)
{
    std::istringstream in(out);
    std::string line;
    double sum = 0;
    int lines = 0;
    while (std::getline(in, line)) {
        double when = 0;
        // Takes the time from the line's prefix; the starred numbers are skipped and not counted,
        // so a match returns 1. Lines from the warm-up or after the window are dropped.
        if (sscanf(line.c_str(), "[MOD%*dL%*d][%lf]", &when) != 1 || when <= t0 || when > t1)
            continue;
        int id, n;
        const char *p;
        if (mode == 2 && (p = strstr(line.c_str(), "got ")) && sscanf(p, "got %d messages in last second.", &n) == 1) {
            sum += n;
            lines++;
        }
        // The sender's line "module 40: sent 301 messages in a second" stops at "sent" and
        // converts only one number, so requiring 2 keeps sent counts out of the mean.
        if (mode == 3 && (p = strstr(line.c_str(), "module ")) &&
            sscanf(p, "module %d: %d messages in a second", &id, &n) == 2) {
            sum += n;
            lines++;
        }
    }
    return lines ? sum / lines : 0;
}

struct Result {
    double received;   // messages per second
    double cap;        // messages per second
    double moduleCpu;  // CPU s per million messages
    double vorxCpu;
};

// One measured run: private root, vorx, bus client, modules, warm-up, window, teardown. The marker
// file and the table are written before vorx and the modules start, so they are there from the
// beginning.
Result runMode(bool threadBuild, int mode, int n)
{
    makeRoot();
    writeFile(g_root + "/tmp/benchmark" + std::to_string(mode), "");
    writeFile(g_root + "/benchmark" + std::to_string(mode) + ".tbl", table(mode, n));
    pid_t vorx = startVorx(true);
    Sink *sink = nullptr;
    int sender = -1;
    // Registered before the modules start, so their first messages already have a receiver.
    if (mode == 1)
        sink = new Sink(busClient(BENCH_ID, "bench_sink"));
    if (mode == 2)
        sender = busClient(BENCH_ID, "bench_sender");
    std::vector<pid_t> mods;
    for (int i = 0; i < n; i++) {
        int id = FIRST_MODULE + i;
        std::string out = g_root + "/out." + std::to_string(id);
        if (threadBuild)
            mods.push_back(spawn(THREAD_PROGRAM, {}, {"ZUR_EXAMPLE_MODULE_ID=" + std::to_string(id)}, out));
        else
            mods.push_back(spawn(LOOP_PROGRAM, {"-d", "1"},
                                 {"BENCH_PEER_ID=" + std::to_string(id), "BENCH_PEER_MODE=" + std::to_string(mode)},
                                 out));
    }
    std::atomic<bool> sending{true};
    std::thread senderThread;
    if (mode == 2)
        senderThread = std::thread([&] {
            char f[VORX_HEADER_LEN + TEST_LEN];
            // One frame serves for all modules: the table's src line for ID 2 fans it out.
            frame(f, BENCH_ID, 1, TEST_MSG, TEST_PAYLOAD, TEST_LEN);
            while (sending) {
                time_t second = time(NULL);
                for (int k = 0; k < CAP; k++)
                    writeAll(sender, f, sizeof f);
                // Sends a burst of 301 and then idles until the wall-clock second changes, which
                // holds the rate at the cap.
                while (sending && time(NULL) == second)
                    usleep(1000);
            }
        });
    // Warm-up: every module registered and sending (mode 3 starts after 3 s).
    sleepFor(mode == 3 ? 4.5 : 2.0);
    // Clock, count and CPU are sampled in the same order at both ends, so the delays between the
    // samples largely cancel out.
    double w0 = wallNow();
    long c0 = sink ? sink->count.load() : 0;
    double modCpu0 = 0, vorxCpu0 = cpuOf(vorx);
    for (pid_t p : mods)
        modCpu0 += cpuOf(p);
    sleepFor(g_seconds);
    double w1 = wallNow();
    long c1 = sink ? sink->count.load() : 0;
    double modCpu1 = 0, vorxCpu1 = cpuOf(vorx);
    for (pid_t p : mods)
        modCpu1 += cpuOf(p);
    // The sender has to end before vorx does: a write to a closed connection would make writeAll
    // exit the benchmark.
    sending = false;
    if (senderThread.joinable())
        senderThread.join();
    for (pid_t p : mods)
        stop(p, SIGKILL);
    stop(vorx, SIGTERM);

    Result r;
    if (mode == 1) {
        r.received = (double)(c1 - c0) / (w1 - w0);
    } else {
        r.received = 0;
        // Each module reports only its own count, so the total is the sum of their means.
        for (int i = 0; i < n; i++)
            r.received += perSecond(readFile(g_root + "/out." + std::to_string(FIRST_MODULE + i)), mode, w0, w1);
    }
    // For n = 4 this is 1204 in modes 1 and 2, and 4816 in mode 3.
    r.cap = mode == 3 ? (double)CAP * n * n : (double)CAP * n;
    double msgs = r.received * (w1 - w0);
    // Scaled to a million messages: 0.6 CPU seconds over 6000 messages gives 100. With nothing
    // received it stays 0 instead of dividing by zero.
    r.moduleCpu = msgs > 0 ? (modCpu1 - modCpu0) * 1e6 / msgs : 0;
    r.vorxCpu = msgs > 0 ? (vorxCpu1 - vorxCpu0) * 1e6 / msgs : 0;
    if (sink) {
        sink->close();
        delete sink;
    }
    if (sender >= 0)
        close(sender);
    // Comes last because the modules' output was read from this root.
    removeRoot();
    return r;
}

// M messages of 32 bytes to MODULE_MAIN as fast as the sender goes.
Result runUncapped(bool threadBuild, long m)
{
    makeRoot();
    pid_t vorx = startVorx(false);
    Sink sink(busClient(1, "bench_main"));
    pid_t mod;
    double modCpu0 = 0, vorxCpu0 = cpuOf(vorx);
    if (threadBuild) {
        mod = spawn(THREAD_PROGRAM, {"-d", "1"}, {}, g_root + "/out.31");
        // Four threads, a quarter of the messages each, and the payload length.
        int32_t cmd[4] = {4, (int32_t)(m / 4), TEST_LEN, 0};
        char f[VORX_HEADER_LEN + sizeof cmd];
        frame(f, 1, 31, FLOOD_CMD, cmd, (int)sizeof cmd);
        // The command waits in vorx's registry until the module registered.
        for (int i = 0; i < 500; i++) {
            if (readFile(g_root + "/out.31").find("send DIAG_MAIN_PROCESS_RESTART") != std::string::npos)
                break;
            usleep(10000);
        }
        // Sampled after start-up and before the command goes out, so the thread build is charged
        // for the flood alone.
        modCpu0 = cpuOf(mod);
        writeAll(sink.fd, f, sizeof f);
    } else {
        mod = spawn(LOOP_PROGRAM, {"-d", "1"},
                    {"BENCH_PEER_ID=31", "BENCH_PEER_MODE=4", "BENCH_PEER_COUNT=" + std::to_string(m)},
                    g_root + "/out.31");
        modCpu0 = cpuOf(mod);
    }
    // The division drops a remainder: 300001 messages become 4 x 75000 = 300000, and waiting for
    // more would always run into the deadline.
    long want = threadBuild ? (m / 4) * 4 : m;
    double deadline = monoNow() + 30;
    while (sink.count.load() < want && monoNow() < deadline)
        usleep(10000);
    double modCpu1 = cpuOf(mod), vorxCpu1 = cpuOf(vorx);
    long got = sink.count.load();
    Result r;
    // Measured from first to last arrival, which leaves out start-up and the final polling delay.
    // Fewer than two messages give no span and a rate of 0.
    double span = sink.last.load() - sink.first.load();
    r.received = span > 0 ? got / span : 0;
    r.cap = 0;
    r.moduleCpu = got ? (modCpu1 - modCpu0) * 1e6 / got : 0;
    r.vorxCpu = got ? (vorxCpu1 - vorxCpu0) * 1e6 / got : 0;
    if (got < want)
        fprintf(stderr, "  only %ld of %ld messages arrived\n", got, want);
    stop(mod, SIGKILL);
    stop(vorx, SIGTERM);
    sink.close();
    removeRoot();
    return r;
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

// "4,16" gives {4, 16}. Empty items are skipped, so an empty text gives an empty list and the
// loops over it don't run.
std::vector<int> intList(const char *text)
{
    std::vector<int> out;
    std::stringstream s(text);
    std::string item;
    while (std::getline(s, item, ','))
        if (!item.empty())
            out.push_back(atoi(item.c_str()));
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes = {4, 16}, modes = {1, 2, 3};
    // Below what vorx queues for one receiver (20 MB, about 400 000 of these
    // frames): neither sender waits for the receiver, so a larger run would
    // measure vorx's drops.
    long messages = 300000;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Null for the last argument, so an option without its value falls through to the usage
        // text.
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--seconds" && v)
            g_seconds = atof(argv[++i]);
        else if (a == "--sizes" && v)
            sizes = intList(argv[++i]);
        else if (a == "--modes" && v)
            modes = intList(argv[++i]);
        else if (a == "--messages" && v)
            messages = atol(argv[++i]);
        else {
            fprintf(stderr, "usage: %s [--seconds S] [--sizes 4,16] [--modes 1,2,3] [--messages M]\n", argv[0]);
            return 2;
        }
    }
    // Lets a write to a vorx that has gone fail with an error that die() can report, instead of
    // killing the benchmark silently.
    signal(SIGPIPE, SIG_IGN);
    printf("load-test modes through vorx -r, %.0f s per run (thread build against event-loop build)\n", g_seconds);
    printf("%-7s %-4s %-7s %12s %12s %7s %16s %16s\n", "modules", "mode", "build", "received/s", "cap/s", "of cap",
           "module CPU s/M", "vorx CPU s/M");
    for (int n : sizes)
        for (int mode : modes) {
            // The builds run one after the other, each with its own vorx and root, so they don't
            // compete for the processor.
            Result t = runMode(true, mode, n);
            Result l = runMode(false, mode, n);
            for (auto *r : {&t, &l})
                printf("%-7d %-4d %-7s %12.0f %12.0f %6.1f%% %16.3f %16.3f\n", n, mode, r == &t ? "thread" : "loop",
                       r->received, r->cap, 100 * r->received / r->cap, r->moduleCpu, r->vorxCpu);
            printf("        ratio thread/loop: received %.2f, module CPU per message %.2f, vorx CPU per message %.2f\n",
                   ratio(t.received, l.received), ratio(t.moduleCpu, l.moduleCpu), ratio(t.vorxCpu, l.vorxCpu));
            fflush(stdout);
        }
    if (messages > 0) {
        printf("uncapped send path: %ld messages of %d bytes to MODULE_MAIN through vorx\n", messages, TEST_LEN);
        Result t = runUncapped(true, messages);
        Result l = runUncapped(false, messages);
        printf("  thread build, 4 threads: %10.0f msg/s, module %.3f CPU s/M, vorx %.3f CPU s/M\n", t.received,
               t.moduleCpu, t.vorxCpu);
        printf("  event-loop build, 1 sender: %7.0f msg/s, module %.3f CPU s/M, vorx %.3f CPU s/M\n", l.received,
               l.moduleCpu, l.vorxCpu);
        printf("  ratio thread/loop: %.2f of the messages per second, %.2f times the module CPU per message, "
               "%.2f times vorx's\n",
               ratio(t.received, l.received), ratio(t.moduleCpu, l.moduleCpu), ratio(t.vorxCpu, l.vorxCpu));
    }
    return 0;
}
