// tool's info file dump over any bytes: from memory, and read from a file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "tool.h"

namespace {
int g_fd = -1;
char g_path[64];
FILE *g_null;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_null = fopen("/dev/null", "w");
    g_fd = memfd_create("info", 0);
    snprintf(g_path, sizeof g_path, "/proc/self/fd/%d", g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_null)
        return 0;
    tool_dump_info(data, size, g_null);
    if (g_fd >= 0 && ftruncate(g_fd, 0) == 0 && (size == 0 || pwrite(g_fd, data, size, 0) == (ssize_t)size))
        tool_check_info(g_path, g_null);
    return 0;
}
