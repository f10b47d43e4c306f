#include "zur_exit.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "libuv_socket.h"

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
std::atomic<int> g_status{1};

#ifdef ZUR_LEAK_CHECK
uv_async_t g_exitAsync;
std::atomic<bool> g_onLoop{false};

[[noreturn]] void checkAndExit(int status)
{
    _exit(__lsan_do_recoverable_leak_check() ? ZUR_EXIT_LEAKED : status);
}

void onExitAsync(uv_async_t *)
{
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

void zur_signalExit(int sig, int status)
{
    (void)sig;
    g_pending.store(1);
#ifdef ZUR_LEAK_CHECK
    if (g_onLoop.load() && fromOutside(sig)) {
        g_status.store(status);
        uv_async_send(&g_exitAsync);
        return;
    }
    if (fromOutside(sig))
        checkAndExit(status);
#endif
    _exit(status);
}

void zur_exitOnLoop(void)
{
#ifdef ZUR_LEAK_CHECK
    if (g_onLoop.load())
        return;
    if (uv_async_init(socketLoop(), &g_exitAsync, onExitAsync) == 0) {
        // It must not keep the loop running by itself.
        uv_unref(reinterpret_cast<uv_handle_t *>(&g_exitAsync));
        g_onLoop.store(true);
    }
#endif
}
