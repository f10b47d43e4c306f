#include "log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "brevantis.h"

namespace {
std::mutex g_mutex;
std::vector<CapturedLog> g_logs;
}  // namespace

int __sendDbgLog(int level, const char *file, const char *func, int line, const char *fmt, ...)
{
    char text[LOGS_MAX_TEXT_LEN + 1];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    const char *verbose = getenv("ZUR_TEST_LOG_VERBOSE");
    if (verbose && *verbose == '1')
        fprintf(stderr, "[L%d][%s:%d]%s:%s", level, file, line, func, text);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_logs.push_back({level, file ? file : "", func ? func : "", text});
    return 0;
}

std::vector<CapturedLog> capturedLogs()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_logs;
}

void clearCapturedLogs()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_logs.clear();
}

int countCapturedLogs(const std::string &needle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    int n = 0;
    for (auto &l : g_logs)
        if (l.text.find(needle) != std::string::npos)
            n++;
    return n;
}
