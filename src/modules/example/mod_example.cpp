// The smallest module on the framework: the stub that tests start in place of
// a real module (a watched module for the diagnostics module, a bus peer), and
// the pattern a module's main follows.
//
// Its identity comes from the environment, so the standard options "d:s"
// stay as they are:
//   ZUR_EXAMPLE_MODULE_ID     module ID (default 31)
//   ZUR_EXAMPLE_MODULE_NAME   module name (default "EXAMPLE")
//   ZUR_EXAMPLE_PROCESS_NAME  process name: replaces argv[0] and the kernel's
//                             process name (killall matches it)
//   ZUR_EXAMPLE_PERIODS       "main_s,main_us,routine_s,routine_us,bg_s,bg_us,exc_s,exc_us"
//                             (default 0,500000,1,0,0,0,0,0)
//   ZUR_EXAMPLE_SILENT=1      do not answer alive queries (a hung module)
//
// It answers the alive query 0x4001 with its module ID, like every watched
// module, and obeys the test commands below. Everything it sends goes to
// MODULE_MAIN.
//
// mod_example_thread is the same module on the thread build (the start of a
// module such as the camera-control module), with test commands of its own
// (the EXAMPLE_T_* below) and
//   ZUR_EXAMPLE_BG_BUSY_MS    the background hook takes this long (default 0)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device_info.h"
#ifdef ZUR_MODCOMMON_THREAD
#include "mod_common_thread.h"
#else
#include "mod_common.h"
#endif

#define EXAMPLE_ALIVE_QUERY 0x4001    // -> 0x4001, int32 module ID
#define EXAMPLE_INIT_NOTICE 0x7E00    // sent from the init hook: never leaves (event-loop build)
#define EXAMPLE_CMD_ECHO 0x7E01       // payload echoed back as 0x7E81
#define EXAMPLE_CMD_LOG 0x7E02        // int32 level, int32 n, text: logs the text at that level, or
                                      // with n > 0 a made-up text of n characters "abc..z" repeated
#define EXAMPLE_CMD_ARM_SLOT 0x7E03   // int32 msgID, int32 timeout s, int32 with handler
#define EXAMPLE_CMD_SEND 0x7E04       // int32 dst, int32 msgID, int32 len: result as 0x7E85
#define EXAMPLE_CMD_STATS 0x7E05      // -> 0x7E86: int32 routine, background, exception calls
#define EXAMPLE_CMD_CRASH 0x7E06      // raises SIGSEGV
#define EXAMPLE_ROUTINE_NOTICE 0x7E07 // sent once, from the first routine call; result logged at level 3
#define EXAMPLE_CMD_SHM_WRITE 0x7E08  // int32 offset, bytes: into the raw data buffer; result as 0x7E85
#define EXAMPLE_CMD_SHM_READ 0x7E09   // int32 offset, int32 len -> 0x7E89 with the bytes
#define EXAMPLE_CMD_LEAK 0x7E20       // forgets a block on purpose (the sanitizer pass must report it); 0x7E85
#define EXAMPLE_HOOK_SAW 0x7E80       // int32 msgID of every message the module hook saw
#define EXAMPLE_ECHO_REPLY 0x7E81
#define EXAMPLE_SLOT_REPLY 0x7E83     // the slot's reply callback: header fields + data check
#define EXAMPLE_SLOT_TIMEOUT 0x7E84   // the slot's time-out callback: header fields + data check
#define EXAMPLE_SEND_RESULT 0x7E85
#define EXAMPLE_STATS_REPLY 0x7E86
#define EXAMPLE_SHM_BYTES 0x7E89

#ifdef ZUR_MODCOMMON_THREAD
// Test commands of the thread build. Each reply goes to MODULE_MAIN once the
// work is done; the work itself runs on threads of its own, beside the
// framework's.
#define EXAMPLE_T_BLOCK 0x7E0A        // int32 ms: the message hook sleeps that long
#define EXAMPLE_T_FLOOD 0x7E0B        // int32 threads K, int32 count M, int32 len (-1: 0..4096 by
                                      // sequence), int32 pause us: thread t sends M frames of
                                      // message 0x7E90 + t (M <= 0: until 0x7E0F);
                                      // -> 0x7E8B int32 sent, int32 failed
#define EXAMPLE_T_FLOOD_STOP 0x7E0F   // ends the floods that run until told
#define EXAMPLE_T_LOG_FLOOD 0x7E0C    // int32 threads, int32 count, int32 pause us: thread t logs
                                      // "flood t=T n=N\n" at level 1; -> 0x7E8C int32 logged
#define EXAMPLE_T_TCP_CHURN 0x7E0D    // int32 threads, int32 count, int32 port, int32 pause us: connect
                                      // to 127.0.0.1:port, send "churn\n", close; -> 0x7E8D int32 ok, failed
#define EXAMPLE_T_BG_TIMES 0x7E0E     // -> 0x7E8E: int64 monotonic us of the last background calls' starts
#define EXAMPLE_T_FLOOD_DONE 0x7E8B
#define EXAMPLE_T_LOG_DONE 0x7E8C
#define EXAMPLE_T_CHURN_DONE 0x7E8D
#define EXAMPLE_T_BG_TIMES_REPLY 0x7E8E
#define EXAMPLE_T_FLOOD_MSG 0x7E90    // + thread index
#define EXAMPLE_T_MAX_THREADS 16
#define EXAMPLE_T_BG_TIMES_NUM 16
#endif

namespace {

// Counted on the task threads of the thread build, read by the handler.
std::atomic<int> g_routineCalls, g_backgroundCalls, g_exceptionCalls;
bool g_silent;
unsigned char g_pattern[2 * VORX_MAX_DATA_LEN];

int envInt(const char *name, int dflt)
{
    const char *v = getenv(name);
    return (v && *v) ? atoi(v) : dflt;
}

// Size of the raw data buffer: the six areas.
long long rawBufferSize(void)
{
    const auto &m = gDeviceInfo.ram.shm;
    return (long long)m.codec_buffer_size + m.rtspc_buffer_size + m.fs_buffer_size + m.playback_buffer_size +
           m.search_buffer_size + m.remote_buffer_size;
}

int32_t readInt(const void *data, int len, int index)
{
    int32_t v = 0;
    if (len >= (index + 1) * 4)
        memcpy(&v, (const char *)data + index * 4, 4);
    return v;
}

// Slot callbacks report the header they got and whether the context data came
// back as armed (every byte = its index & 0xff).
int reportSlot(int replyID, void *slotData, SIMPLE_BUS_MESSAGE_T msg, void *data)
{
    int32_t out[7] = {msg.srcModuleID, msg.dstModuleID, msg.msgID, msg.dataLen, (int32_t)msg.chksum, 1,
                      data != NULL};
    const unsigned char *d = (const unsigned char *)slotData;
    for (int i = 0; i < EVENT_SLOT_DATA_LEN; i++)
        if (d[i] != (unsigned char)i)
            out[5] = 0;
    common_vorxSendMessage(MODULE_MAIN, replyID, (int)sizeof(out), out);
    return 0;
}

int slotReply(void *slotData, SIMPLE_BUS_MESSAGE_T msg, void *data)
{
    return reportSlot(EXAMPLE_SLOT_REPLY, slotData, msg, data);
}

int slotTimeout(void *slotData, SIMPLE_BUS_MESSAGE_T msg, void *data)
{
    return reportSlot(EXAMPLE_SLOT_TIMEOUT, slotData, msg, data);
}

int exampleInit(void)
{
    for (size_t i = 0; i < sizeof(g_pattern); i++)
        g_pattern[i] = (unsigned char)(i * 7);
    // The loop has not run yet, so the bus is not connected: this is dropped.
    int32_t id = gModConf.moduleID;
    common_vorxSendMessage(MODULE_MAIN, EXAMPLE_INIT_NOTICE, 4, &id);
    infomsg("example module %d (%s) initialised\n", (int)gModConf.moduleID, gModConf.moduleName);
    return 0;
}

int exampleRoutine(void)
{
    if (g_routineCalls++ == 0) {
        int32_t id = gModConf.moduleID;
        int r = common_vorxSendMessage(MODULE_MAIN, EXAMPLE_ROUTINE_NOTICE, 4, &id);
        infomsg("routine notice sent: %d\n", r);
    }
    return 0;
}

#ifdef ZUR_MODCOMMON_THREAD
int g_bgBusyMs;
std::atomic<bool> g_floodStop;
std::atomic<int64_t> g_bgTimes[EXAMPLE_T_BG_TIMES_NUM];
#endif

int exampleBackground(void)
{
#ifdef ZUR_MODCOMMON_THREAD
    int n = g_backgroundCalls.load();
    g_bgTimes[n % EXAMPLE_T_BG_TIMES_NUM] = zur_mono_us();
    if (g_bgBusyMs > 0)
        zkr_sleep(g_bgBusyMs / 1000, g_bgBusyMs % 1000 * 1000);
#endif
    g_backgroundCalls++;
    return 0;
}

void exampleException(void)
{
    g_exceptionCalls++;
}

#ifdef ZUR_MODCOMMON_THREAD
void sendInts(int msgID, int32_t a, int32_t b)
{
    int32_t out[2] = {a, b};
    common_vorxSendMessage(MODULE_MAIN, msgID, (int)sizeof(out), out);
}

// Frame seq of flood thread t: its length (len < 0: spread over 0..4096)
// and its bytes, which the receiver computes the same way.
int floodLength(int t, int seq, int len)
{
    return len >= 0 ? len : (seq * 977 + t * 131) % (VORX_MAX_DATA_LEN + 1);
}

void floodFill(unsigned char *buf, int t, int seq, int n)
{
    for (int i = 0; i < n; i++)
        buf[i] = (unsigned char)(t * 37 + seq * 11 + i);
}

// Runs body(t) on K threads and sends the reply once all of them are done.
template <typename Body>
void runThreads(int k, Body body, int replyID)
{
    if (k < 1)
        k = 1;
    if (k > EXAMPLE_T_MAX_THREADS)
        k = EXAMPLE_T_MAX_THREADS;
    std::thread([k, body, replyID] {
        std::atomic<int> ok{0}, failed{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < k; t++)
            workers.emplace_back([&, t] { body(t, ok, failed); });
        for (auto &w : workers)
            w.join();
        sendInts(replyID, ok.load(), failed.load());
    }).detach();
}

void tcpChurn(int port, std::atomic<int> &ok, std::atomic<int> &failed)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static const char text[] = "churn\n";
    if (fd >= 0 && connect(fd, (struct sockaddr *)&a, sizeof(a)) == 0 &&
        send(fd, text, sizeof(text) - 1, MSG_NOSIGNAL) == (ssize_t)sizeof(text) - 1)
        ok++;
    else
        failed++;
    if (fd >= 0)
        close(fd);
}

bool threadCommand(SIMPLE_BUS_MESSAGE_T msg, void *data)
{
    int len = msg.dataLen;
    int k = readInt(data, len, 0), count = readInt(data, len, 1), arg = readInt(data, len, 2);
    switch (msg.msgID) {
    case EXAMPLE_T_BLOCK:
        zkr_sleep(k / 1000, k % 1000 * 1000);
        return true;
    case EXAMPLE_T_FLOOD_STOP:
        g_floodStop = true;
        return true;
    case EXAMPLE_T_FLOOD: {
        int pause = readInt(data, len, 3);
        g_floodStop = false;
        runThreads(
            k,
            [count, arg, pause](int t, std::atomic<int> &ok, std::atomic<int> &failed) {
                unsigned char buf[VORX_MAX_DATA_LEN];
                for (int seq = 0; count > 0 ? seq < count : !g_floodStop; seq++) {
                    int n = floodLength(t, seq, arg);
                    floodFill(buf, t, seq, n);
                    if (common_vorxSendMessage(MODULE_MAIN, EXAMPLE_T_FLOOD_MSG + t, n, buf) >= 0)
                        ok++;
                    else
                        failed++;
                    if (pause > 0)
                        zkr_sleep(0, pause);
                }
            },
            EXAMPLE_T_FLOOD_DONE);
        return true;
    }
    case EXAMPLE_T_LOG_FLOOD:
        runThreads(
            k,
            [count, arg](int t, std::atomic<int> &ok, std::atomic<int> &) {
                for (int n = 0; n < count; n++) {
                    errmsg("flood t=%d n=%d\n", t, n);
                    ok++;
                    if (arg > 0)
                        zkr_sleep(0, arg);
                }
            },
            EXAMPLE_T_LOG_DONE);
        return true;
    case EXAMPLE_T_TCP_CHURN: {
        int pause = readInt(data, len, 3);
        runThreads(
            k,
            [count, arg, pause](int, std::atomic<int> &ok, std::atomic<int> &failed) {
                for (int n = 0; n < count; n++) {
                    tcpChurn(arg, ok, failed);
                    if (pause > 0)
                        zkr_sleep(0, pause);
                }
            },
            EXAMPLE_T_CHURN_DONE);
        return true;
    }
    case EXAMPLE_T_BG_TIMES: {
        int64_t out[EXAMPLE_T_BG_TIMES_NUM];
        int n = g_backgroundCalls.load(), have = n < EXAMPLE_T_BG_TIMES_NUM ? n : EXAMPLE_T_BG_TIMES_NUM;
        for (int i = 0; i < have; i++)  // oldest first
            out[i] = g_bgTimes[(n - have + i) % EXAMPLE_T_BG_TIMES_NUM];
        common_vorxSendMessage(MODULE_MAIN, EXAMPLE_T_BG_TIMES_REPLY, have * 8, out);
        return true;
    }
    default:
        return false;
    }
}
#endif

int exampleMessage(SIMPLE_BUS_MESSAGE_T msg, void *data)
{
    int len = msg.dataLen;
    int32_t seen = msg.msgID;
    common_vorxSendMessage(MODULE_MAIN, EXAMPLE_HOOK_SAW, 4, &seen);
    switch (msg.msgID) {
    case EXAMPLE_ALIVE_QUERY: {
        dbgmsg("ALive Query\n");
        if (!g_silent) {
            int32_t id = gModConf.moduleID;
            common_vorxSendMessage(MODULE_MAIN, EXAMPLE_ALIVE_QUERY, 4, &id);
        }
        break;
    }
    case EXAMPLE_CMD_ECHO:
        common_vorxSendMessage(MODULE_MAIN, EXAMPLE_ECHO_REPLY, len, data);
        break;
    case EXAMPLE_CMD_LOG: {
        if (len < 8)
            break;
        int n = readInt(data, len, 1);
        std::string text((const char *)data + 8, (size_t)(len - 8));
        if (n > 0) {
            text.resize((size_t)n);
            for (int i = 0; i < n; i++)
                text[(size_t)i] = (char)('a' + i % 26);
        }
        __sendDbgLog(readInt(data, len, 0), __FILE__, __func__, __LINE__, "%s", text.c_str());
        break;
    }
    case EXAMPLE_CMD_ARM_SLOT: {
        unsigned char ctx[EVENT_SLOT_DATA_LEN];
        for (int i = 0; i < EVENT_SLOT_DATA_LEN; i++)
            ctx[i] = (unsigned char)i;
        int32_t r = common_pushEventSlot(readInt(data, len, 0), readInt(data, len, 2) ? slotReply : NULL,
                                         slotTimeout, readInt(data, len, 1), ctx, 0);
        common_vorxSendMessage(MODULE_MAIN, EXAMPLE_SEND_RESULT, 4, &r);
        break;
    }
    case EXAMPLE_CMD_SEND: {
        int n = readInt(data, len, 2);
        int32_t r = common_vorxSendMessage(readInt(data, len, 0), readInt(data, len, 1), n,
                                           (n >= 0 && n <= (int)sizeof(g_pattern)) ? g_pattern : NULL);
        common_vorxSendMessage(MODULE_MAIN, EXAMPLE_SEND_RESULT, 4, &r);
        break;
    }
    case EXAMPLE_CMD_STATS: {
        int32_t out[3] = {g_routineCalls, g_backgroundCalls, g_exceptionCalls};
        common_vorxSendMessage(MODULE_MAIN, EXAMPLE_STATS_REPLY, (int)sizeof(out), out);
        break;
    }
    case EXAMPLE_CMD_SHM_WRITE: {
        int off = readInt(data, len, 0);
        int n = len - 4;
        int32_t r = -1;
        if (n >= 0 && off >= 0 && off + (long long)n <= rawBufferSize()) {
            memcpy(gModConf.gpRawDataBuffer + off, (const char *)data + 4, (size_t)n);
            r = 0;
        }
        common_vorxSendMessage(MODULE_MAIN, EXAMPLE_SEND_RESULT, 4, &r);
        break;
    }
    case EXAMPLE_CMD_SHM_READ: {
        int off = readInt(data, len, 0), n = readInt(data, len, 1);
        if (n >= 0 && n <= VORX_MAX_DATA_LEN && off >= 0 && off + (long long)n <= rawBufferSize())
            common_vorxSendMessage(MODULE_MAIN, EXAMPLE_SHM_BYTES, n, gModConf.gpRawDataBuffer + off);
        break;
    }
    case EXAMPLE_CMD_CRASH:
        raise(SIGSEGV);
        break;
    case EXAMPLE_CMD_LEAK: {
        volatile char *lost = static_cast<char *>(malloc(4242));
        int32_t r = lost ? 0 : -1;
        if (lost)
            lost[0] = 1;
        lost = nullptr;
        common_vorxSendMessage(MODULE_MAIN, EXAMPLE_SEND_RESULT, 4, &r);
        break;
    }
    default:
#ifdef ZUR_MODCOMMON_THREAD
        threadCommand(msg, data);
#endif
        break;
    }
    return 0;
}

void setPeriods(const char *text)
{
    int v[8] = {0, 500000, 1, 0, 0, 0, 0, 0};
    if (text && *text) {
        int n = sscanf(text, "%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
        for (int i = n < 0 ? 0 : n; i < 8; i++)
            v[i] = 0;
    }
    gModConf.mainTaskTVSec = v[0];
    gModConf.mainTaskTVUsec = v[1];
    gModConf.routineTaskTVSec = v[2];
    gModConf.routineTaskTVUsec = v[3];
    gModConf.backgroundTaskTVSec = v[4];
    gModConf.backgroundTaskTVUsec = v[5];
    gModConf.exceptionTVSec = v[6];
    gModConf.exceptionTVUsec = v[7];
}

}  // namespace

int main(int argc, char **argv)
{
    // Tests read the console lines as they come.
    setvbuf(stdout, NULL, _IOLBF, 0);

    memset(&gModConf, 0, sizeof(gModConf));
    static std::string name = getenv("ZUR_EXAMPLE_MODULE_NAME") ? getenv("ZUR_EXAMPLE_MODULE_NAME") : "EXAMPLE";
    gModConf.moduleName = name.c_str();
    gModConf.moduleID = (MODULE_ID)envInt("ZUR_EXAMPLE_MODULE_ID", 31);
    setPeriods(getenv("ZUR_EXAMPLE_PERIODS"));
    g_silent = envInt("ZUR_EXAMPLE_SILENT", 0) != 0;
#ifdef ZUR_MODCOMMON_THREAD
    g_bgBusyMs = envInt("ZUR_EXAMPLE_BG_BUSY_MS", 0);
#endif
    gModConf.moduleInitialFunc = exampleInit;
    gModConf.moduleRoutineTaskFunc = exampleRoutine;
    gModConf.moduleBackgroundTaskFunc = exampleBackground;
    gModConf.moduleExceptionFunc = exampleException;
    gModConf.moduleMessageHandlerFunc = exampleMessage;

    const char *proc = getenv("ZUR_EXAMPLE_PROCESS_NAME");
    if (proc && *proc && argc > 0) {
        argv[0] = (char *)proc;
        prctl(PR_SET_NAME, proc, 0, 0, 0);
    }

    if (mod_init(argc, argv) != 0)
        return -1;
    mod_mainTask();
    return 0;
}
