// Fuzz target: vorx_read_cb's framing and vorx_processMessage on four
// connections, in direct and router mode. The socket operations that need a
// loop are replaced through gVorxIo; the receive buffer is managed here the
// way the socket layer does.
//
// Input: one settings byte (bit 0 router mode, bits 1-3 debug level), then
// operations: a byte c (connection c & 3; (c >> 2) & 3 == 3 disconnects it,
// else the next byte n and n data bytes arrive on it).
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "brevantis.h"
#include "router.h"
#include "simple_bus.h"

#define NCONN 4

static uv_socket gSock[NCONN];
static bool gOpen[NCONN];
static size_t gWritten[NCONN];

static int connIndex(uv_socket s)
{
    for (int i = 0; i < NCONN; i++)
        if (gSock[i] == s)
            return i;
    abort();  // the daemon wrote to or closed a socket it never had
}

static int fakeWrite(uv_socket s, const void *data, int len)
{
    int i = connIndex(s);
    if (!gOpen[i] || len < VORX_HEADER_LEN || len > VORX_HEADER_LEN + VORX_MAX_DATA_LEN)
        abort();
    SIMPLE_BUS_MESSAGE_T h;
    memcpy(&h, data, sizeof h);
    if (h.dataLen != len - VORX_HEADER_LEN && !(h.dataLen <= 0 && len == VORX_HEADER_LEN))
        abort();
    gWritten[i] += (size_t)len;
    return 0;
}

// Scaled so that a short input reaches the 10 and 20 MiB bounds.
static size_t fakeQueued(uv_socket s)
{
    return gWritten[connIndex(s)] * 4096;
}

static int fakeClose(uv_socket s)
{
    int i = connIndex(s);
    if (!gOpen[i])
        abort();  // closed twice
    gOpen[i] = false;
    return 0;
}

static void openConn(int i)
{
    uv_socket s = gSock[i];
    s->offset = 0;
    s->inbuff = 0;
    socketSetData(s, NULL);
    gOpen[i] = true;
    gWritten[i] = 0;
    if (!vorx_newConnection(s))
        abort();
}

static void checkRegistry(void)
{
    for (int id = 0; id < MODULE_NUM; id++) {
        SIMPLE_BUS_MODULE_T *m = module[id];
        if (!m)
            continue;
        if (m->moduleID != id || id == 0)
            abort();
        int i = connIndex(m->stream);
        if (!gOpen[i] || socketGetData(gSock[i]) != m)
            abort();
    }
}

// Bytes arrive as the socket layer's reads deliver them.
static void arrive(int i, const uint8_t *data, size_t n)
{
    socketFeed(gSock[i], data, (int)n, vorx_read_cb);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    unsetenv("ZUR_ROOT");
    for (int i = 0; i < NCONN; i++)
        gSock[i] = (uv_socket)calloc(1, sizeof(uv_socket_t));
    gVorxIo.write = fakeWrite;
    gVorxIo.queuedSize = fakeQueued;
    gVorxIo.close = fakeClose;

    char dir[] = "/tmp/fuzz_vorx.XXXXXX";
    if (!mkdtemp(dir))
        return 0;
    std::string table = std::string(dir) + "/msg_router.tbl";
    FILE *f = fopen(table.c_str(), "w");
    if (f) {
        fputs("src=FDPL:2\ndst=LVSV:0x2003\ndst=DIAG:5\ndst=LVSV:0x2005\n\n"
              "src=LVSV:1\ndst=0x200001\ndst=FDPL:1\n\n"
              "src=DIAG:3\ndst=VORX:3\ndst=MAIN:3\n",
              f);
        fclose(f);
        vorx_loadMsgRoutingTable(0, table.c_str());
        unlink(table.c_str());
    }
    rmdir(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    routerMode = data[0] & 1;
    debugMode = (data[0] >> 1) & 7;
    for (int i = 0; i < NCONN; i++)
        openConn(i);
    size_t pos = 1;
    while (pos < size) {
        uint8_t c = data[pos++];
        int i = c & 3;
        if (!gOpen[i])
            openConn(i);
        if (((c >> 2) & 3) == 3) {
            vorx_read_cb(gSock[i], -1, nullptr, 0);
            if (gOpen[i])
                abort();  // a disconnect always closes
        } else if (pos < size) {
            size_t n = data[pos++];
            if (n > size - pos)
                n = size - pos;
            arrive(i, data + pos, n);
            pos += n;
        }
        checkRegistry();
    }
    for (int i = 0; i < NCONN; i++) {
        if (!gOpen[i])
            continue;
        SIMPLE_BUS_MODULE_T *m = (SIMPLE_BUS_MODULE_T *)socketGetData(gSock[i]);
        if (!m)
            abort();
        unregister_module(m);
    }
    for (int id = 0; id < MODULE_NUM; id++)
        if (module[id])
            abort();
    return 0;
}
