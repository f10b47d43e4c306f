// The bus daemon: connection records, the registry by module ID, the
// per-message checks and the forwarding. One loop thread, no locks.
#pragma once

#include <cstdio>

#include "libuv_socket.h"
#include "simple_bus_extern.h"

#define MODULE_NUM 256
#define VORX_NAME_LEN 32
// Consecutive bad messages after which a connection is released.
#define VORX_MAX_ERR_CNT 5
// Write-queue bounds of one receiving connection.
#define VORX_QUEUE_WARN_BYTES 0xA00000
#define VORX_QUEUE_FULL_BYTES 0x1400000
#define VORX_EVENT_FILE "vorx.log"
// Connections that have not registered yet (dbus-daemon's "incomplete
// connections"): beyond this many a new connection is closed at once. A
// module registers as soon as it is connected, so only a peer that never
// registers, or churns, meets the limit.
#define VORX_MAX_UNREGISTERED 64

// One accepted connection, owned by the daemon from accept to release.
typedef struct {
    int moduleID;                     // 0 until registered
    char moduleName[VORX_NAME_LEN];   // "unknown" until registered
    int errCnt;                       // bad messages in a row
    uv_socket stream;
} SIMPLE_BUS_MODULE_T;

// The socket operations that touch the loop, behind one table so the message
// logic runs (in tests and fuzz targets) without a loop. The default entries
// are the socket layer's.
typedef struct {
    int (*write)(uv_socket s, const void *data, int len);
    size_t (*queuedSize)(uv_socket s);
    int (*close)(uv_socket s);
} SIMPLE_BUS_IO_T;

extern SIMPLE_BUS_IO_T gVorxIo;

// Registry: entry i is set only while a connection is registered as i, and
// then that record's moduleID is i.
extern SIMPLE_BUS_MODULE_T *module[MODULE_NUM];

// Connections accepted and not (or no longer) registered.
extern int gVorxUnregistered;

extern int debugMode;
extern FILE *debugFp;
extern int noSigHandler;
extern int routerMode;

void vorx_connection_cb(uv_socket listener, int status);
void vorx_read_cb(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff);
// 0: handled or dropped, connection kept; 1: dropped for a source mismatch;
// -1: the connection was released (its record is gone).
int vorx_processMessage(SIMPLE_BUS_MODULE_T *conn, const SIMPLE_BUS_MESSAGE_T *header, const char *payload);
void vorx_sendMessage(const SIMPLE_BUS_MESSAGE_T *header, const char *payload);
void unregister_module(SIMPLE_BUS_MODULE_T *conn);

// A fresh record for an accepted socket (ID 0, "unknown"), set as the
// socket's user pointer; NULL when memory is missing.
SIMPLE_BUS_MODULE_T *vorx_newConnection(uv_socket s);
// Releases every connection and clears the registry.
void vorx_releaseAll(void);

// Writes one line to standard output behind the UTC time.
int printf_t(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
