// How a fatal-signal handler ends the process: _exit(status). In sanitizer
// builds the leak check runs first (LeakSanitizer runs from exit, never from
// _exit), and leaks end the process with ZUR_EXIT_LEAKED instead, so every
// test that stops a program with SIGTERM sees a leak as a failure.
//
// The check takes the allocator's locks, which the interrupted code may hold:
// for a signal sent from outside (SIGTERM, SIGINT, SIGQUIT, SIGUSR1) the
// handler only wakes a thread that zur_exitInit() started, which runs the
// check and the _exit while the interrupted code goes on. Crashes (SIGSEGV,
// SIGABRT) end at once: the sanitizer has reported them already.
#pragma once

#define ZUR_EXIT_LEAKED 23

// Before the handlers are installed. Nothing in normal builds.
void zur_exitInit(void);
// From the signal handler of sig; returns only when the exit was handed to
// that thread (the handler then returns too). Async-signal-safe.
void zur_signalExit(int sig, int status);
// 1 once an exit is on its way (a second signal's handler has nothing to do).
int zur_exitPending(void);
