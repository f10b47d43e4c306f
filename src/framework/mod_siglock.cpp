/*
 * Normal code takes these locks by blocking, while a fatal-signal handler goes through
 * mod_siglockForSignal, which never blocks on a mutex. Thread-local flags tell the handler whether
 * the thread it interrupted holds the lock and is in mid-write. Writers acquire, mark writing 1,
 * write, mark 0, then release.
 */
#include "mod_siglock.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace {

#define SIGLOCK_NUM 2
// How long the handler tries a lock that another thread holds.
#define SIGLOCK_TRIES 50
#define SIGLOCK_TRY_NS 1000000

pthread_mutex_t g_locks[SIGLOCK_NUM] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};
// The calling thread's state, read by its own signal handler only.
thread_local volatile sig_atomic_t t_held[SIGLOCK_NUM];
thread_local volatile sig_atomic_t t_writing[SIGLOCK_NUM];

bool valid(int which)
{
    return which >= 0 && which < SIGLOCK_NUM;
}

}  // namespace

void mod_siglockAcquire(int which)
{
    if (!valid(which))
        return;
    pthread_mutex_lock(&g_locks[which]);
    t_held[which] = 1;
}

void mod_siglockRelease(int which)
{
    if (!valid(which))
        return;
    // Cleared before the unlock, so the flag never claims a lock the thread has already given up.
    t_held[which] = 0;
    pthread_mutex_unlock(&g_locks[which]);
}

void mod_siglockWriting(int which, int writing)
{
    if (valid(which))
        t_writing[which] = writing;
}

int mod_siglockForSignal(int which)
{
    if (!valid(which))
        return 0;
    if (t_held[which])
        return t_writing[which] ? 0 : 1;
    // 50 tries with a 1 ms sleep after each: about 50 ms before giving up.
    for (int i = 0; i < SIGLOCK_TRIES; i++) {
        if (pthread_mutex_trylock(&g_locks[which]) == 0)
            return 1;
        struct timespec ts = {0, SIGLOCK_TRY_NS};
        nanosleep(&ts, NULL);
    }
    return 0;
}
