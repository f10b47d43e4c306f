// The event-loop build's side of bench_modcommon_thread: a module on
// zur_modcommon that makes the same bus traffic as the thread build's
// load-test modes, so the two can be set side by side.
//
//   BENCH_PEER_ID     module ID
//   BENCH_PEER_MODE   1 sender (at most 301 test messages a wall-clock second),
//                     2 receiver, 3 both (sending after 3 s), 4 uncapped sender
//   BENCH_PEER_COUNT  messages mode 4 sends
//
// It prints the thread build's per-second lines ("module %d : %d messages
// sent", "got %d messages in last second.", "module %d: %d messages in a
// second", "module %d: sent %d messages in a second") and, in mode 4,
// "sent %d messages" when done.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <uv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mod_common.h"

namespace {

#define TEST_MSG 0xFFFF
#define TEST_PAYLOAD "abcdefghijklmnopqustuvwxyzABCDEF"
#define TEST_LEN 32
#define CAP 301
// Mode 4 queues more only while the kernel holds less than this.
#define UNCAPPED_QUEUE_BYTES 65536
#define UNCAPPED_BATCH 64

int g_mode, g_id, g_count;
time_t g_sendSecond, g_recvSecond;
int g_sentThisSecond, g_received, g_sentTotal;
bool g_sending;
uv_idle_t g_idle;

void sendTick(uv_timer, int)
{
    if (!g_sending || common_vorxFd() < 0)
        return;
    time_t now = zur_time();
    if (now != g_sendSecond) {
        if (g_mode == 3)
            errmsg("module %d: sent %d messages in a second\n", g_id, g_sentThisSecond);
        else
            errmsg("module %d : %d messages sent\n", g_id, g_sentThisSecond);
        g_sendSecond = now;
        g_sentThisSecond = 0;
    }
    while (g_sentThisSecond < CAP) {
        common_vorxSendMessage(MODULE_MAIN, TEST_MSG, TEST_LEN, TEST_PAYLOAD);
        g_sentThisSecond++;
    }
}

// Mode 2 counts the message that shows the new second, mode 3 does not: as
// the thread build's modes do.
void reportReceived(void)
{
    time_t now = zur_time();
    if (now == g_recvSecond)
        return;
    if (g_mode == 2)
        errmsg("got %d messages in last second.\n", g_received);
    else
        errmsg("module %d: %d messages in a second\n", g_id, g_received);
    g_recvSecond = now;
    g_received = 0;
}

void recvTick(uv_timer, int)
{
    if (g_mode == 3)
        reportReceived();
}

int onMessage(SIMPLE_BUS_MESSAGE_T msg, void *)
{
    if (g_mode == 3 || (g_mode == 2 && msg.msgID == TEST_MSG)) {
        if (g_mode == 3)
            reportReceived();
        g_received++;
        if (g_mode == 2)
            reportReceived();
    }
    return 0;
}

void startSending(uv_timer, int)
{
    g_sending = true;
}

void uncapped(uv_idle_t *)
{
    int fd = common_vorxFd();
    if (fd < 0)
        return;
    int queued = 0;
    if (ioctl(fd, SIOCOUTQ, &queued) == 0 && queued >= UNCAPPED_QUEUE_BYTES)
        return;
    for (int i = 0; i < UNCAPPED_BATCH && g_sentTotal < g_count; i++)
        if (common_vorxSendMessage(MODULE_MAIN, TEST_MSG, TEST_LEN, TEST_PAYLOAD) > 0)
            g_sentTotal++;
    if (g_sentTotal >= g_count) {
        errmsg("sent %d messages\n", g_sentTotal);
        uv_idle_stop(&g_idle);
    }
}

int envInt(const char *name, int dflt)
{
    const char *v = getenv(name);
    return (v && *v) ? atoi(v) : dflt;
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);
    memset(&gModConf, 0, sizeof(gModConf));
    g_id = envInt("BENCH_PEER_ID", 40);
    g_mode = envInt("BENCH_PEER_MODE", 1);
    g_count = envInt("BENCH_PEER_COUNT", 1000000);
    gModConf.moduleName = "BENCH";
    gModConf.moduleID = (MODULE_ID)g_id;
    gModConf.mainTaskTVUsec = 500000;
    gModConf.moduleMessageHandlerFunc = onMessage;
    if (mod_init(argc, argv) != 0)
        return -1;
    g_sendSecond = g_recvSecond = zur_time();
    if (g_mode == 1 || g_mode == 3) {
        g_sending = g_mode == 1;
        newTimer(sendTick, 1, 1);
        if (g_mode == 3)
            newTimer(startSending, 3000, 0);
    }
    if (g_mode == 3)
        newTimer(recvTick, 10, 10);
    if (g_mode == 4) {
        uv_idle_init(socketLoop(), &g_idle);
        uv_idle_start(&g_idle, uncapped);
    }
    mod_mainTask();
    return 0;
}
