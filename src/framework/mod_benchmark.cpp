// The bus load-test modes of the thread build: a module started while a
// switch file exists sends or receives test messages instead of starting its
// normal work. The daemon, started with the same switch file, loads the
// matching test routing table, which decides where the messages go.
#include <errno.h>
#include <unistd.h>

#include <cstdlib>

#include "mod_common_thread.h"

namespace {

#define BM2_MAX_DATA_LEN 511
#define BM2_WAIT_US 100000
#define BM3_WAIT_US 10000
#define BM3_START_DELAY_SEC 3

int connectForTest(void)
{
    if (common_vorxInitial() < 0) {
        errmsg("Failed to initial vorx.\n");
        common_vorxClose();
        return -1;
    }
    return 0;
}

// Spins for ever: at most BENCHMARK_MAX_PER_SEC test messages in each
// wall-clock second, the count of the second before logged when it changes.
// Sends while the link is down count too; they return at once.
void sendCapped(bool allToAll)
{
    int id = (int)gModConf.moduleID;
    time_t second = zur_time();
    int sent = 0;
    for (;;) {
        time_t now = zur_time();
        if (now != second) {
            if (allToAll)
                errmsg("module %d: sent %d messages in a second\n", id, sent);
            else
                errmsg("module %d : %d messages sent\n", id, sent);
            second = now;
            sent = 0;
        }
        if (sent < BENCHMARK_MAX_PER_SEC) {
            common_vorxSendMessage(MODULE_MAIN, BENCHMARK_MSG_ID, BENCHMARK_PAYLOAD_LEN, BENCHMARK_PAYLOAD);
            sent++;
        }
    }
}

#define BM_RECV_OK 1
#define BM_RECV_SKIP 0
#define BM_RECV_CLOSED -1
#define BM_RECV_TOO_LONG -2

// One message off a readable socket into buf (maxLen bytes). SKIP for a bad
// checksum (its payload stays unread, as in the firmware), CLOSED after a
// receive failure (the connection is closed), TOO_LONG for a length outside
// 0..maxLen (nothing read into buf; the caller decides).
int recvTestMessage(int fd, SIMPLE_BUS_MESSAGE_T *h, char *buf, int maxLen)
{
    if (common_vorxRecvHeader(fd, h) <= 0) {
        common_vorxClose();
        return BM_RECV_CLOSED;
    }
    if (common_vorxCheckHeader(h) < 0)
        return BM_RECV_SKIP;
    if (h->dataLen < 0 || h->dataLen > maxLen)
        return BM_RECV_TOO_LONG;
    if (common_vorxRecvPayload(fd, buf, h->dataLen) < 0) {
        common_vorxClose();
        return BM_RECV_CLOSED;
    }
    return BM_RECV_OK;
}

}  // namespace

int mod_benchmarkMode(void)
{
    if (access(zur_path(BENCHMARK1_FILE), F_OK) == 0)
        return 1;
    if (access(zur_path(BENCHMARK2_FILE), F_OK) == 0)
        return 2;
    if (access(zur_path(BENCHMARK3_FILE), F_OK) == 0)
        return 3;
    return 0;
}

int mod_benchmark1(void)
{
    if (connectForTest() < 0)
        return -1;
    sendCapped(false);
    return 0;
}

int mod_benchmark2(void)
{
    if (connectForTest() < 0)
        return -1;
    char payload[BM2_MAX_DATA_LEN + 1];
    int count = 0;
    time_t lastReport = zur_time();
    for (;;) {
        int fd = common_vorxFd();
        if (fd < 0) {
            errmsg("wrong vorx sock fd: %d\n", fd);
            return -1;
        }
        int r = common_vorxWaitReadable(fd, BM2_WAIT_US);
        if (r < 0) {
            errmsg("select error: %m(%d)\n", errno);
            exit(-1);
        }
        if (r == 0)
            continue;
        SIMPLE_BUS_MESSAGE_T h;
        r = recvTestMessage(fd, &h, payload, BM2_MAX_DATA_LEN);
        if (r == BM_RECV_TOO_LONG) {
            errmsg("dataLen %d error\n", h.dataLen);
            common_vorxClose();
        }
        if (r != BM_RECV_OK)
            continue;
        if (h.msgID != BENCHMARK_MSG_ID) {
            errmsg("should receive message 0xffff, but got 0x%04x\n", h.msgID);
            common_vorxClose();
            continue;
        }
        count++;
        time_t now = zur_time();
        if (now != lastReport) {
            errmsg("got %d messages in last second.\n", count);
            count = 0;
            lastReport = now;
        }
    }
}

int mod_benchmark3(void)
{
    if (connectForTest() < 0)
        return -1;
    pthread_t receiver;
    if (pthread_create(&receiver, NULL, mod_bm3_receiveThread, NULL) != 0) {
        errmsg("Can not create benchmark receive thread.\n");
        common_vorxClose();
        return -1;
    }
    zkr_sleep(BM3_START_DELAY_SEC, 0);
    sendCapped(true);
    return 0;
}

void *mod_bm3_receiveThread(void *)
{
    static char payload[VORX_MAX_DATA_LEN];
    int id = (int)gModConf.moduleID;
    int count = 0;
    time_t second = zur_time();
    for (;;) {
        time_t now = zur_time();
        if (now != second) {
            errmsg("module %d: %d messages in a second\n", id, count);
            count = 0;
            second = now;
        }
        int fd = common_vorxFd();
        if (fd < 0) {
            zkr_sleep(0, BM3_WAIT_US);
            continue;
        }
        int r = common_vorxWaitReadable(fd, BM3_WAIT_US);
        if (r < 0) {
            errmsg("select error: %m(%d)\n", errno);
            zkr_sleep(0, BM3_WAIT_US);
            continue;
        }
        if (r == 0)
            continue;
        SIMPLE_BUS_MESSAGE_T h;
        r = recvTestMessage(fd, &h, payload, VORX_MAX_DATA_LEN);
        if (r == BM_RECV_TOO_LONG) {
            // Longer than the buffer: never read into it. The stream has lost
            // its framing, so the connection is made anew.
            errmsg("Message length too large %d.\n", h.dataLen);
            common_vorxClose();
            common_vorxInitial();
            errmsg("Module %d reconnect to vorx...\n", id);
        }
        if (r == BM_RECV_OK)
            count++;
    }
    return NULL;
}
