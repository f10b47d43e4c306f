// The module framework, thread build (library zur_modcommon_thread): for a
// module that calls blocking APIs (the camera-control module). Link it
// instead of zur_modcommon, never beside it: it defines ZUR_MODCOMMON_THREAD
// for every target that links it, which gives MODULE_T its extra fields.
//
// Everything in mod_common.h holds here too (module record, options, start
// line, device description, shared memory, block pool, plug-ins, command
// rings, event slots, the log record and the level switch file); this header
// adds what differs.
//
// A module's main:
//     memset(&gModConf, 0, sizeof(gModConf));
//     gModConf.moduleName = "NVC"; gModConf.moduleID = MODULE_NVC;
//     gModConf.mainTaskTVUsec = 500000;                 // wait of the receive loop
//     gModConf.routineTaskTVSec = 1;                    // routine thread, 1 s
//     gModConf.backgroundTaskTVUsec = 100000;           // background thread, 100 ms
//     gModConf.moduleInitialFunc = ...; gModConf.moduleRoutineTaskFunc = ...;
//     gModConf.moduleBackgroundTaskFunc = ...; gModConf.moduleMessageHandlerFunc = ...;
//     if (mod_init(argc, argv) != 0) return -1;         // bus daemon must be running
//     ... set-up that needs the shared memory, the module's own threads ...
//     mod_mainTask();                                   // never returns
//
// Threads and what runs on them:
//   - the thread that called mod_mainTask (the "main loop"): reads the bus,
//     expires event slots, checks the level file and the log connection, and
//     runs common_messageHandler and with it the module's message hook, one
//     message at a time. A hook that blocks (a PTZ command carried out
//     inline, say) holds up every later message; the watchdog reports it.
//     The payload pointer is valid only during the hook's call.
//   - one thread per task with a positive period (routine, background,
//     exception): waits its period, then calls the hook and the plug-in's
//     entry; the period runs from the end of one call to the start of the
//     next, so a 100-ms background hook taking 200 ms runs every 300 ms.
//   - the watchdog: reports, once a second, a main loop that has shown no
//     sign of life for a pass ("message handler block" with the message ID
//     when a hook is running). It only reports.
//   - the module's own threads.
//
// What may be called from which thread:
//   - common_vorxSendMessage, the logging macros, mm_* and common_pushEventSlot:
//     any thread.
//   - command rings: one producer and one consumer thread per ring (the
//     message hook adds, the task thread gets and frees the payload).
//   - common_vorxInitial, common_vorxClose and the receive helpers below: the
//     main loop (or a load-test mode) only; it alone closes and replaces the
//     bus descriptor.
//
// The bus link: connected in mod_init (start-up fails without the daemon);
// when it is lost (end of stream, a receive error, five bad headers in a
// row, a send that fails) every send returns -1 until the main loop has made
// a new connection, which it tries every 5 s. Each new connection sends the
// registration and a restart notice to MODULE_MAIN before any other thread
// can send on it. Messages sent while the link is down are lost.
#pragma once

#include <pthread.h>

#include "mod_common.h"

// ---- the bus client (mod_thread_vorx.cpp) ---------------------------------------

// Connects to the daemon (blocking), then, under the send mutex and before
// any other thread sees the socket: VORX_REGISTER with moduleName and
// DIAG_MAIN_PROCESS_RESTART. 0, or -1 after the error line (nothing left
// open). A connection still held is closed first.
//   int common_vorxInitial(void);                     (mod_common.h)
//
// Sends one message under the send mutex: header and payload back to back,
// whatever thread sends. The frame's length once all of it is written; -1
// when not connected (nothing sent), when the destination (0..255) or the
// length (0..4096) is out of range (error line, nothing sent), or when the
// send failed (error lines; the link is then marked lost). Blocks while the
// daemon does not read, at most VORX_SEND_TIMEOUT_MS, after which the link
// counts as lost. The message ID is cut to its low 16 bits.
//   int common_vorxSendMessage(int dstModuleID, int msgID, int dataLen, const void *data);
//
// common_vorxUnregister (VORX_UNREGISTER to module 0) and common_vorxFd (the
// connected socket, -1 when not connected) as in mod_common.h.

// Longest a send or a started receive waits for the daemon.
#define VORX_SEND_TIMEOUT_MS 10000
#define VORX_RECV_TIMEOUT_MS 10000
// Pause of the main loop before each reconnection attempt.
#define VORX_RECONNECT_SEC 5

// Closes the bus connection (under the send mutex, so no sender is using
// it): sends return -1 from then on. Main loop or load-test modes only.
void common_vorxClose(void);

// Receive helpers of the main loop and the load-test modes, for a socket the
// caller owns. Each logs its own error line.
// Exactly one header: 1, 0 at the end of stream ("socket %d socket disconnect"),
// -1 on an error ("socket %d recv error: %m(%d)").
int common_vorxRecvHeader(int fd, SIMPLE_BUS_MESSAGE_T *h);
// Exactly len payload bytes: 0, or -1 ("socket %d data recv error: %m(%d)").
int common_vorxRecvPayload(int fd, void *buf, int len);
// 0 when the checksum matches, else -1 after "message checksum error: ...".
int common_vorxCheckHeader(const SIMPLE_BUS_MESSAGE_T *h);
// Waits up to us microseconds for fd to become readable, resuming after
// signals: 1 readable, 0 timed out, -1 failed (errno set).
int common_vorxWaitReadable(int fd, int64_t us);

// One step of the receive loop on a readable socket: reads a header and, when
// it is good, its payload into buf (VORX_MAX_DATA_LEN bytes) and hands the
// message to dispatch with now, wdMsgId set meanwhile. A bad checksum counts
// in *errCnt (the payload is left unread); the fifth in a row, a length
// outside 0..4096, the end of stream or a receive error return -1: the
// caller drops the connection. 0 otherwise.
int common_vorxReceiveStep(int fd, char *buf, int *errCnt, time_t now, vorx_dispatch_func dispatch);

// ---- the receive loop and task threads (mod_thread_main.cpp, mod_thread_task.cpp) ----

// mod_init of this build: start line; the load-test switch files (not for
// module IDs 1, 254, 255: a test mode never returns); process name and
// options; signal handlers (none with -s); block pool and device description;
// the bus connection; shared memory, plug-ins and init hooks (the bus is up,
// so the init hook may send); the watchdog; the task threads. 0, or -1 after
// the error line (the bus socket closed).
//   int mod_init(int argc, char **argv);             (mod_common.h)
//
// mod_mainTask: the receive loop; registers itself with the watchdog and
// never returns. Each pass waits at most mainTaskTVSec seconds plus
// mainTaskTVUsec microseconds, the microseconds raised to at least 500000.
//   int mod_mainTask(void);                           (mod_common.h)

// The receive loop's wait per pass in microseconds (the rule above).
int64_t mod_mainWaitUs(int sec, int usec);

void *common_routineTaskThread(void *arg);
void *common_backgroundThread(void *arg);
void *common_exceptionThread(void *arg);

// ---- the watchdog (mod_thread_task.cpp) -----------------------------------------

// All watchdog indexes -1, no thread watched, then the watchdog thread: 0 or -1.
int common_watchDogInitial(void);
void *common_watchdogThread(void *arg);
// A watched thread's sign of life (the main loop calls it on every pass).
void common_watchDogKick(int index);

// ---- load-test modes (mod_benchmark.cpp) -------------------------------------------

// Test message: ID 0xFFFF to MODULE_MAIN with BENCHMARK_PAYLOAD_LEN bytes.
#define BENCHMARK_MSG_ID 0xFFFF
#define BENCHMARK_PAYLOAD "abcdefghijklmnopqustuvwxyzABCDEF"
#define BENCHMARK_PAYLOAD_LEN 32
// Test messages a sender sends per wall-clock second at most.
#define BENCHMARK_MAX_PER_SEC 301

// The switch file that selects a mode (1, 2, 3; first existing wins), 0 for none.
int mod_benchmarkMode(void);
// Sender (all-to-one): does not return; -1 when the bus cannot be reached.
int mod_benchmark1(void);
// Receiver (one-to-all): -1 once the connection is gone; ends the process
// when the wait fails.
int mod_benchmark2(void);
// Sender and receiver (all-to-all): does not return; -1 when the bus cannot
// be reached.
int mod_benchmark3(void);
void *mod_bm3_receiveThread(void *arg);
