// tool's summary reader: a summary file of a level read, combined by channel
// (twice, as from two disks) and printed. Input: one byte for the level
// (month, day, hour or minute), then the file's bytes, read through a memfd.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tool.h"

namespace {
int g_fd = -1;
char g_path[64];
FILE *g_null;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    g_null = fopen("/dev/null", "w");
    g_fd = memfd_create("summary", 0);
    snprintf(g_path, sizeof g_path, "/proc/self/fd/%d", g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || g_fd < 0 || !g_null)
        return 0;
    static const int levels[] = {TOOL_LEVEL_MONTH, TOOL_LEVEL_DAY, 6, 7};
    int level = levels[data[0] % 4];
    if (ftruncate(g_fd, 0) != 0 || (size > 1 && pwrite(g_fd, data + 1, size - 1, 0) != (ssize_t)(size - 1)))
        return 0;
    TOOL_STATE st;
    if (tool_state_init(&st, level) != 0) {
        tool_state_free(&st);
        return 0;
    }
    for (int disk = 0; disk < 2; disk++) {
        int n = tool_read_file(g_path, st.recordSize, st.fileBuf);
        if ((size_t)n * st.recordSize > TOOL_FILE_BYTES)
            abort();
        tool_merge_by_eid(&st, st.fileBuf, n);
    }
    tool_print_sizes(&st, g_null);
    tool_print_totals(&st, g_null);
    tool_print_sorted(&st, TOOL_KIND_VIDEO, g_null);
    tool_print_sorted(&st, TOOL_KIND_META, g_null);
    tool_state_free(&st);
    return 0;
}
