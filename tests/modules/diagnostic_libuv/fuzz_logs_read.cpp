// Fuzz target of the collector's read callback: the input is one
// connection's byte stream, cut into reads of a size given by its first
// byte, fed to logs_read_cb through a socket whose receive buffer follows the
// socket layer's rules, and ended with end of stream.
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "log.h"

// Logging target of this program: the text is formatted and dropped.
int __sendDbgLog(int, const char *, const char *, int, const char *fmt, ...)
{
    char text[LOGS_MAX_TEXT_LEN + 1];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return n;
}

namespace {

std::string g_root;
int g_inputs;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/fuzz_logs_read.XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    g_root = tmpl;
    std::filesystem::create_directories(g_root + "/var/log");
    setenv("ZUR_ROOT", g_root.c_str(), 1);
    atexit([] {
        log_collectorReset();
        std::error_code ec;
        std::filesystem::remove_all(g_root, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_root.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    // Keep the files small over a long run.
    if (++g_inputs % 256 == 0) {
        log_collectorReset();
        std::error_code ec;
        std::filesystem::remove_all(g_root + "/var/log", ec);
        std::filesystem::create_directories(g_root + "/var/log");
    }
    if (size == 0)
        return 0;
    int chunk = 1 + data[0];
    data++;
    size--;

    uv_socket s = createSocket(SOCKET_TYPE_PIPE);
    LOG_MODULE_T *conn = static_cast<LOG_MODULE_T *>(calloc(1, sizeof(LOG_MODULE_T)));
    conn->stream = s;
    socketSetData(s, conn);
    for (size_t at = 0; at < size; at += (size_t)chunk) {
        int n = (int)(size - at < (size_t)chunk ? size - at : (size_t)chunk);
        socketFeed(s, data + at, n, logs_read_cb);
    }
    // End of stream: the callback closes the socket and frees the record.
    logs_read_cb(s, UV_EOF, s->buffer ? s->buffer + s->offset : nullptr, s->inbuff);
    uv_run(socketLoop(), UV_RUN_NOWAIT);
    return 0;
}
