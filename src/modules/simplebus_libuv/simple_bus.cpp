/*
 * Accepts connections, checks the messages they send and forwards the good ones to the module
 * named in the header. vorx_connection_cb hangs a fresh record on each socket it keeps,
 * vorx_read_cb cuts the byte stream into messages, and vorx_processMessage registers the sender,
 * releases it, or hands the message to vorx_sendMessage or the router. The module array and
 * gVorxUnregistered are shared by these steps and stay right because releases go through
 * unregister_module. A record can be freed while its own message is being handled, so a result of
 * -1 has to travel up to vorx_read_cb before anything touches the record again.
 */
#include "simple_bus.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "brevantis.h"
#include "rate_report.h"
#include "router.h"

// Filled by position, so the order must follow the fields of SIMPLE_BUS_IO_T: write, queuedSize,
// close.
SIMPLE_BUS_IO_T gVorxIo = {socketWrite, socketQueuedSize, closeSocket};

SIMPLE_BUS_MODULE_T *module[MODULE_NUM];
int gVorxUnregistered;
static RATE_REPORT_T gRefusedReport;

int debugMode = 2;
FILE *debugFp = NULL;
int noSigHandler = 0;
int routerMode = 0;

// The five conversions must stay in step with the argument order in dumpHeader.
#define DUMP_FMT "\t\tsocketModuleId: %d\n\t\tsrcModuleId: %d\n\t\tdstModuleId: %d\n\t\tmsgID: 0x%04x\n\t\tdataLen: %d\n"

int printf_t(const char *fmt, ...)
{
    time_t now = time(NULL);
    struct tm tm;
    gmtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 0 prints as 01. No newline is
    // added: the caller's format brings it.
    int n = printf("[%04u/%02u/%02u-%02d:%02d:%02d]", (unsigned)(tm.tm_year + 1900), (unsigned)(tm.tm_mon + 1),
                   (unsigned)tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    va_list ap;
    va_start(ap, fmt);
    n += vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
    return n;
}

static void dumpHeader(int socketModuleId, const SIMPLE_BUS_MESSAGE_T *h)
{
    // Header fields only: payloads carry camera credentials.
    errmsg(DUMP_FMT, socketModuleId, h->srcModuleID, h->dstModuleID, h->msgID, h->dataLen);
}

SIMPLE_BUS_MODULE_T *vorx_newConnection(uv_socket s)
{
    // The record is reachable only through the socket's user pointer until it registers, and it
    // counts against VORX_MAX_UNREGISTERED from here on.
    SIMPLE_BUS_MODULE_T *m = (SIMPLE_BUS_MODULE_T *)calloc(1, sizeof(*m));
    if (!m)
        return NULL;
    m->moduleID = 0;
    snprintf(m->moduleName, sizeof m->moduleName, "unknown");
    m->errCnt = 0;
    m->stream = s;
    socketSetData(s, m);
    gVorxUnregistered++;
    return m;
}

// Ends a connection in whatever state it is and frees its record, so callers must not use conn
// afterwards. NULL is accepted.
void unregister_module(SIMPLE_BUS_MODULE_T *conn)
{
    if (!conn)
        return;
    printf_t("module %d (%s) unregistered.\n", conn->moduleID, conn->moduleName);
    // A registered record left this count when it registered; counting it down again here would
    // let too many newcomers in.
    if (conn->moduleID == 0)
        gVorxUnregistered--;
    if (conn->moduleID != 0) {
        // The entry is cleared only if it still points at this record, so a newer owner of the ID
        // keeps its place.
        if (conn->moduleID > 0 && conn->moduleID < MODULE_NUM && module[conn->moduleID] == conn)
            module[conn->moduleID] = NULL;
        conn->moduleID = 0;
    }
    // The user pointer goes before the close and the free, so a later read callback finds NULL
    // instead of freed memory.
    socketSetData(conn->stream, NULL);
    gVorxIo.close(conn->stream);
    free(conn);
}

void vorx_releaseAll(void)
{
    for (int i = 0; i < MODULE_NUM; i++)
        if (module[i])
            unregister_module(module[i]);
}

void vorx_connection_cb(uv_socket listener, int status)
{
    if (status < 0)
        errmsg("Error on connection: %d.\n", status);
    uv_socket s = socketAccept(listener);
    if (!s) {
        printf("error on mdvr_connect_callback accept.\n");
        fflush(stdout);
        return;
    }
    if (gVorxUnregistered >= VORX_MAX_UNREGISTERED) {
        // The helper decides when a line is due and how many refusals it stands for, which keeps a
        // burst of connections from flooding the log.
        int n = rateReportCount(&gRefusedReport, (int64_t)uv_now(socketLoop()), 1000);
        if (n > 0)
            errmsg("%d connection(s) refused: %d connections have not registered (limit %d).\n", n,
                   gVorxUnregistered, VORX_MAX_UNREGISTERED);
        gVorxIo.close(s);
        return;
    }
    if (!vorx_newConnection(s)) {
        gVorxIo.close(s);
        return;
    }
    socketStartRead(s, vorx_read_cb);
}

// Queues one message for the module in dstModuleID, or drops it when that ID is out of range,
// nobody is registered there or the receiver is too far behind. The sender is not told.
// header->dataLen must not exceed VORX_MAX_DATA_LEN, which vorx_read_cb checks, because frame is
// sized for exactly that.
void vorx_sendMessage(const SIMPLE_BUS_MESSAGE_T *header, const char *payload)
{
    int dst = header->dstModuleID;
    if (dst < 0 || dst >= MODULE_NUM) {
        errmsg("Module ID too large %d\n", dst);
        return;
    }
    SIMPLE_BUS_MODULE_T *target = module[dst];
    if (!target)
        return;
    if (target->moduleID != dst) {
        errmsg("Module ID mismatch %d != %d\n", target->moduleID, dst);
        return;
    }
    // Measured before this message is added. With 12 MiB waiting the message is sent with a
    // warning, since the warning bound is 10 MiB; with 21 MiB it is dropped, since the full bound
    // is 20 MiB.
    size_t queued = gVorxIo.queuedSize(target->stream);
    if (queued > VORX_QUEUE_FULL_BYTES) {
        errmsg("Module(%d) write queue full while vorx_sendMessage\n", dst);
        return;
    }
    if (queued > VORX_QUEUE_WARN_BYTES)
        errmsg("Module(%d) write queue exceed %d bytes while vorx_sendMessage\n", dst, VORX_QUEUE_WARN_BYTES);
    // Header as received (checksum unchanged) and payload in one queued write:
    // the same bytes in the same order, with one copy and one request.
    char frame[VORX_HEADER_LEN + VORX_MAX_DATA_LEN];
    int len = header->dataLen > 0 ? header->dataLen : 0;
    memcpy(frame, header, VORX_HEADER_LEN);
    if (len > 0)
        memcpy(frame + VORX_HEADER_LEN, payload, (size_t)len);
    gVorxIo.write(target->stream, frame, VORX_HEADER_LEN + len);
}

// Counts one bad message of conn; the fifth in a row releases it.
static int countError(SIMPLE_BUS_MODULE_T *conn, int shownId, const SIMPLE_BUS_MESSAGE_T *h, int keptResult,
                      int dumpOnKick)
{
    // The count is cleared only when a message is accepted for forwarding; registering does not
    // reset it. Results 1 to 4 return keptResult, the fifth returns -1.
    conn->errCnt++;
    if (conn->errCnt < VORX_MAX_ERR_CNT)
        return keptResult;
    errmsg("Too many consecutive unknown messages from module %d.  Kicking off this module.\n", shownId);
    // Must come before the release, which frees conn.
    if (dumpOnKick)
        dumpHeader(conn->moduleID, h);
    unregister_module(conn);
    return -1;
}

static int registerModule(SIMPLE_BUS_MODULE_T *conn, const SIMPLE_BUS_MESSAGE_T *h, const char *payload)
{
    int s = h->srcModuleID;
    if (s == 0) {
        // ID 0 is the daemon itself, and 0 marks an unregistered record.
        errmsg("module %d (%s): registration under module ID 0 refused.\n", conn->moduleID, conn->moduleName);
        return 0;
    }
    // Counted down while the ID is still 0, so a connection that registers a second time is not
    // subtracted twice.
    if (conn->moduleID == 0)
        gVorxUnregistered--;
    SIMPLE_BUS_MODULE_T *older = module[s];
    // The newest registration wins: the older connection is closed and its record freed. When
    // older is conn itself, only the name is renewed.
    if (older && older != conn) {
        warnmsg("module %d (%s) already registered.\n", s, older->moduleName);
        unregister_module(older);
    }
    // A connection registering again under another ID leaves its old entry.
    if (conn->moduleID != 0 && conn->moduleID != s) {
        if (module[conn->moduleID] == conn)
            module[conn->moduleID] = NULL;
        conn->moduleID = 0;
    }
    // Leaves room for the terminator: a 40-byte name is cut to 31 bytes, with the zero at index
    // 31. An empty payload for ID 7 gives "module7".
    int n = h->dataLen < VORX_NAME_LEN - 1 ? h->dataLen : VORX_NAME_LEN - 1;
    if (n > 0) {
        memcpy(conn->moduleName, payload, (size_t)n);
        conn->moduleName[n] = '\0';
    } else {
        snprintf(conn->moduleName, sizeof conn->moduleName, "module%d", s);
    }
    conn->moduleID = s;
    module[s] = conn;
    infomsg("module %d (%s) registered.\n", s, conn->moduleName);
    printf_t("module %d (%s) registered.\n", s, conn->moduleName);
    return 0;
}

// Destination 0 means a command for the daemon itself, another destination means forwarding. The
// IDs are copied to locals first because several branches release conn.
int vorx_processMessage(SIMPLE_BUS_MODULE_T *conn, const SIMPLE_BUS_MESSAGE_T *h, const char *payload)
{
    int r = conn->moduleID;
    int s = h->srcModuleID;
    int d = h->dstModuleID;

    if (debugMode > 3) {
        dbgmsg("Receiving message:\n");
        dbgmsg("\t\tsrcModuleId: %d\n", s);
        dbgmsg("\t\tdstModuleId: %d\n", d);
        dbgmsg("\t\tmsgID: 0x%04x\n", h->msgID);
        dbgmsg("\t\tdataLen: %d\n", h->dataLen);
    }

    if (s == MODULE_VORX_EMITTER) {
        printf("Vorx emit message:");
        printf("\t\tsrcModuleId: %d\n", s);
        printf("\t\tdstModuleId: %d\n", d);
        printf("\t\tmsgID: 0x%04x\n", h->msgID);
        printf("\t\tdataLen: %d\n", h->dataLen);
        fflush(stdout);
        vorx_sendMessage(h, payload);
        return 0;
    }

    // A negative source must never index the registry either.
    if (s < 0 || s >= MODULE_NUM) {
        errmsg("srcModId: %d, srcModuleID should not exceed %d\n", s, MODULE_NUM - 1);
        dumpHeader(r, h);
        unregister_module(conn);
        return -1;
    }

    if (d != 0) {
        // Without the test for r != 0, an unregistered connection that sends source 0 would match
        // its own ID and be forwarded.
        if (r != 0 && s == r) {
            if (routerMode)
                vorx_msg_router(h, payload);
            else
                vorx_sendMessage(h, payload);
            conn->errCnt = 0;
            return 0;
        }
        errmsg("Error: srcModule %d inconsistent with srcM %d in message.\n", r, s);
        dumpHeader(r, h);
        return countError(conn, r, h, 1, 0);
    }

    if (h->msgID == VORX_REGISTER)
        return registerModule(conn, h, payload);

    // The sending connection is what gets released; s merely picks the name for the log line, so
    // naming another module's ID does not end that module.
    if (h->msgID == VORX_UNREGISTER) {
        infomsg("Receive unregister message from module %d (%s)\n", s,
                module[s] ? module[s]->moduleName : conn->moduleName);
        unregister_module(conn);
        return -1;
    }

    // A source ID that has a registry entry costs one counted error; one without an entry releases
    // the sender at once.
    if (module[s]) {
        warnmsg("Unknown message ID 0x%04x\n", h->msgID);
        return countError(conn, s, h, 0, 1);
    }
    errmsg("srcModId: %d, command should be VORX_REGISTER.\n", s);
    dumpHeader(r, h);
    unregister_module(conn);
    return -1;
}

// Handles as many whole messages as the inbuff bytes at buf contain. A negative nread means the
// peer is gone.
void vorx_read_cb(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff)
{
    SIMPLE_BUS_MODULE_T *conn = (SIMPLE_BUS_MODULE_T *)socketGetData(s);
    if (nread < 0) {
        if (conn) {
            errmsg("Disconnect event from module %d (%s)\n", conn->moduleID, conn->moduleName);
            unregister_module(conn);
        } else {
            gVorxIo.close(s);
        }
        return;
    }
    if (!conn)
        return;

    int error = 0;
    while (inbuff >= VORX_HEADER_LEN) {
        SIMPLE_BUS_MESSAGE_T h;
        memcpy(&h, buf, sizeof h);  // the buffer carries no alignment
        // Checked before total is computed, so total can neither be negative nor outgrow the
        // forwarding buffer.
        if (h.dataLen > VORX_MAX_DATA_LEN || h.dataLen < 0) {
            errmsg("Message length too large %d.\n", h.dataLen);
            error = 1;
            break;
        }
        int total = VORX_HEADER_LEN + h.dataLen;
        if (inbuff < total)
            return;  // the partial message stays for the next read
        if (vorxCheckMsg(&h)) {
            errmsg("Message checksum error module %d.\n", conn->moduleID);
            error = 1;
            break;
        }
        // On -1 the record and its socket are already released, so not even the buffer may be
        // flushed.
        if (vorx_processMessage(conn, &h, buf + VORX_HEADER_LEN) == -1)
            return;
        socketFlushBuffer(s, total);
        buf += total;
        inbuff -= total;
    }
    // After a bad length or checksum the start of the next message is unknown, so everything
    // buffered is thrown away and the connection is kept.
    if (error && inbuff >= VORX_HEADER_LEN)
        socketFlushBuffer(s, (int)inbuff);
}
