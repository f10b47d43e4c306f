/*
 * Ends the process on a signal through _exit with the given status. In an address-sanitizer build
 * zur_exitInit first starts a thread that waits on a semaphore, and zur_signalExit hands it the
 * signals listed in fromOutside, because a leak check is not async-signal-safe. Other signals, and
 * calls made before that thread is ready, exit at once.
 */
#include "zur_exit.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
#define ZUR_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUR_LEAK_CHECK 1
#endif
#endif

#ifdef ZUR_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::atomic<int> g_pending{0};

#ifdef ZUR_LEAK_CHECK
std::atomic<int> g_status{1};
std::atomic<bool> g_ready{false};
sem_t g_wake;

[[noreturn]] void checkAndExit(int status)
{
    _exit(__lsan_do_recoverable_leak_check() ? ZUR_EXIT_LEAKED : status);
}

void *exitThread(void *)
{
    // The signals go to the other threads: this one only waits.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    while (sem_wait(&g_wake) != 0) {
    }
    checkAndExit(g_status.load());
}

bool fromOutside(int sig)
{
    return sig == SIGTERM || sig == SIGINT || sig == SIGQUIT || sig == SIGUSR1;
}
#endif

}  // namespace

int zur_exitPending(void)
{
    return g_pending.load();
}

void zur_exitInit(void)
{
#ifdef ZUR_LEAK_CHECK
    if (g_ready.load() || sem_init(&g_wake, 0, 0) != 0)
        return;
    pthread_t t;
    if (pthread_create(&t, nullptr, exitThread, nullptr) == 0) {
        pthread_detach(t);
        g_ready.store(true);
    }
#endif
}

void zur_signalExit(int sig, int status)
{
    (void)sig;
    g_pending.store(1);
#ifdef ZUR_LEAK_CHECK
    if (g_ready.load() && fromOutside(sig)) {
        // The status is stored before the post, since the woken thread reads it right away. The
        // handler then returns, and the interrupted code runs on until that thread exits.
        g_status.store(status);
        sem_post(&g_wake);
        return;
    }
#endif
    _exit(status);
}
