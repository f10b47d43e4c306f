// The module framework (event-loop build): start-up, the main tick and task
// timers, command rings, event slots, message dispatch, plug-ins, the bus
// client, debug logging and the shared-memory segments. The thread build
// (zur_modcommon_thread, mod_common_thread.h) shares everything here but the
// loop and the bus client.
//
// A module's main:
//     memset(&gModConf, 0, sizeof(gModConf));
//     gModConf.moduleName = "FDPL"; gModConf.moduleID = MODULE_FDPL;
//     gModConf.mainTaskTVUsec = 500000; gModConf.routineTaskTVSec = 1; ...
//     gModConf.moduleInitialFunc = ...; gModConf.moduleMessageHandlerFunc = ...;
//     if (mod_init(argc, argv) != 0) return -1;
//     ... set-up that needs the shared memory ...
//     mod_mainTask();
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>

#include "brevantis.h"
#ifndef ZUR_MODCOMMON_THREAD
#include "libuv_socket.h"
#endif
#include "module.h"
#include "simple_bus_extern.h"
#include "zur_clock.h"
#include "zur_path.h"

// ---- start-up (mod_common.cpp or the thread build, mod_options.cpp) --------

int mod_init(int argc, char **argv);
// The event-loop build starts the main tick and runs the loop; it returns
// only when the loop has nothing left to run. The thread build's receive
// loop never returns.
int mod_mainTask(void);
// Options "d:s"; 0, or -1 after printing the usage text.
int mod_parseOptions(int argc, char **argv);
void common_sigHandler(int sig);
// Installs the fatal-signal handlers as mod_init does: all seven; with
// noSigHandler only SIGPIPE (event-loop build) or none (thread build).
void mod_installSignals(void);

// Period rules: a task timer's period in ms, or -1 when the task has no
// positive period; the main tick's period in ms (never below 500).
int mod_taskPeriodMs(int sec, int usec);
int mod_mainPeriodMs(int sec, int usec);

// The steps both builds' mod_init share (mod_startup.cpp).
// Keeps descriptors 0 to 2 open, so no socket ever gets descriptor 0 (which
// the records read as "not connected").
void mod_keepStandardDescriptors(void);
// Appends "modus NAME TIME" to the start log.
void mod_appendStartLine(void);
// The process name (progressName, at most 63 characters), the options
// (debug level 1 without any), the signal handlers, the block pool and the
// device description, in this order: 0, or -1 (after the error line).
int mod_startProcess(int argc, char **argv);
// The plug-in and the configuration-parser plug-in when named (failures only warn).
void mod_loadPlugins(void);
// The module's init hook, then the plug-in's; 0, or -1 after the error line.
int mod_runInitHooks(void);
// The module's hook of a task kind, then the plug-in's entry when loaded.
#define MOD_TASK_ROUTINE 1
#define MOD_TASK_BACKGROUND 2
#define MOD_TASK_EXCEPTION 3
void mod_runTaskHooks(int which);

#ifndef ZUR_MODCOMMON_THREAD
// ---- the event loop (mod_common.cpp) -----------------------------------------

void mainTask_cb(uv_timer t, int status);
void routineTask_cb(uv_timer t, int status);
void backgroundTask_cb(uv_timer t, int status);
void exceptionTask_cb(uv_timer t, int status);

// The loop timers mod_init and mod_mainTask started (NULL when not started).
#define MOD_TIMER_MAIN 0
#define MOD_TIMER_ROUTINE 1
#define MOD_TIMER_BACKGROUND 2
#define MOD_TIMER_EXCEPTION 3
uv_timer mod_getTimer(int which);
#endif

// ---- command rings (mod_ring.cpp) --------------------------------------------
// One producer and one consumer thread per ring. add -> index written or -1
// when full (the producer keeps its payload); get -> index of the oldest entry
// or -1 when empty: the caller reads that entry before its next get and owns
// its payload. clean empties the ring without freeing; call it only while
// neither side is using the ring.

int common_addRoutineTaskCommand(int cmd, int dataLen, void *data);
int common_getRoutineTaskCommand(void);
void common_cleanRoutineTaskCommand(void);
int common_addBackgroundTaskCommand(int cmd, int dataLen, void *data);
int common_getBackgroundTaskCommand(void);
void common_cleanBackgroundTaskCommand(void);
int common_addExceptionCommand(int cmd, int dataLen, void *data);
int common_getExceptionCommand(void);
void common_cleanExceptionCommand(void);

// ---- event slots and dispatch (mod_event.cpp) ---------------------------------

// Arms the lowest free slot: waits timeoutSec seconds for msgID. Copies
// EVENT_SLOT_DATA_LEN bytes of data (zeros when data is NULL). 0, or -1 when
// all slots are armed.
int common_pushEventSlot(int msgID, MODULE_EVENT_FUNC handlerFunc, MODULE_EVENT_FUNC exceptionFunc, int timeoutSec,
                         const void *data, int state);
// Expires every armed slot whose deadline is earlier than now (main tick).
void common_expireEventSlots(time_t now);
// Dispatch of one received bus message: event slots, then the module's and
// the plug-in's message hooks.
int common_messageHandler(SIMPLE_BUS_MESSAGE_T msg, void *data, time_t now);

// ---- plug-ins (mod_dl.cpp) ------------------------------------------------------

int common_dlOpen(void);
int common_dlclose(void);
int expandXMLParser_dlOpen(void);
int expandXMLParser_dlclose(void);

// ---- bus client (mod_vorx.cpp or mod_thread_vorx.cpp, vorx_frame.cpp) ------------

int common_vorxInitial(void);
// Event-loop build: queues one message; 0 when dropped for want of a
// connection, -1 when refused (destination or length out of range) or not
// queued, else the number of bytes queued. Thread build: mod_common_thread.h.
int common_vorxSendMessage(int dstModuleID, int msgID, int dataLen, const void *data);
int common_vorxUnregister(void);
// The unregistration from the fatal-signal handler: async-signal-safe, never
// waits for another sender. 0 when written.
int common_vorxSignalUnregister(void);
// Descriptor of the connected bus socket, -1 while not connected.
int common_vorxFd(void);
#ifndef ZUR_MODCOMMON_THREAD
void vorx_connect_cb(uv_socket s, int status);
void vorx_read_cb(uv_socket s, ssize_t nread, char *buf, ssize_t inbuff);
#endif

// Builds one frame (header with checksum, then the payload) into out, which
// holds VORX_HEADER_LEN + VORX_MAX_DATA_LEN bytes: the frame's length, or -1
// after the error line when the destination or the length is out of range.
// The message ID is cut to its low 16 bits. Async-signal-safe for frames in
// range (it only logs a refusal).
int vorx_buildFrame(char *out, int dstModuleID, int msgID, int dataLen, const void *data);
// The restart notice's payload: now and the own row of moduleNameList.
void vorx_buildRestartInfo(Process_Restart_Info *info);

// The bus frame reader: dispatches every complete, good message at the front
// of buf and returns how many bytes to consume (all of them after a bad
// length or checksum, which discard the whole buffer).
typedef int (*vorx_dispatch_func)(SIMPLE_BUS_MESSAGE_T msg, void *data, time_t now);
int vorx_readFrames(char *buf, int inbuff, time_t now, vorx_dispatch_func dispatch);

// ---- debug logging (mod_diag.cpp; __sendDbgLog in mod_dbglog.cpp) ----------------

// 1 when a message of level passes the debug level.
int mod_logLevelPasses(int debugMode, int level);
// Fills a record (file is cut to its base name, both names to 39
// characters, text to LOGS_MAX_TEXT_LEN); returns the bytes to write.
int mod_buildLogRecord(LOGS_T *rec, int level, const char *file, const char *func, int line, int moduleID,
                       int64_t wallUs, const char *text, int textLen);
// Base name of a source path.
const char *mod_baseName(const char *path);
// Writes one record to the collector connection in one call. A broken
// connection or a short write closes it (diagFifoFd -1) so the collector's
// stream keeps its framing; a full buffer loses the record.
void mod_sendLogRecord(const LOGS_T *rec, int len);

int common_diagInitial(void);
void diagFdCheck(void);
void logLevelCheck(void);
// For the fatal-signal handler: the collector connection when no other
// writer holds it (taken for good: the process is ending), else -1.
int mod_diagFdForSignal(void);
// Reads a switch file (at most size-1 bytes, terminated) when its change time
// is later than *mtime, which it then takes; the bytes read (0 for an empty
// or unreadable file), or -1 when the file is missing, unchanged or cannot
// be opened.
int common_readChangedFile(const char *path, time_t *mtime, char *buf, int size);

// ---- shared memory (mod_shm.cpp) ------------------------------------------------

int common_getRawDataBuffer(void);
int common_getShareMemory(void);

// ---- system-call wrappers (mod_zkr.cpp): direct calls -----------------------------

int zkr_close(int fd);
ssize_t zkr_write(int fd, const void *buf, size_t count);
size_t zkr_strlen(const char *s);
char *zkr_strcpy(char *dst, const char *src);
void *zkr_memcpy(void *dst, const void *src, size_t n);
void *zkr_memset(void *s, int c, size_t n);
int zkr_socket(int domain, int type, int protocol);
int zkr_connect(int fd, const struct sockaddr *addr, socklen_t len);
int zkr_shmget(key_t key, size_t size, int flags);
void *zkr_shmat(int id, const void *addr, int flags);
void *zkr_dlopen(const char *file, int mode);
char *zkr_dlerror(void);
void *zkr_dlsym(void *handle, const char *name);
int zkr_dlclose(void *handle);
// Runs a shell command line: never pass it text from outside.
int zkr_system_socket(const char *cmd);
ssize_t zkr_send(int fd, const void *buf, size_t len, int flags);
ssize_t zkr_recv(int fd, void *buf, size_t len, int flags);
// Sleeps sec seconds and usec microseconds: a timed wait with no
// descriptors, resumed for the time left when a signal interrupts it.
int zkr_sleep(int sec, int usec);
