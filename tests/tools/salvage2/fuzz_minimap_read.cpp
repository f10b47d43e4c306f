// A summary file read by minimap_read_data and merged into the next level up.
// Input: one byte selecting the source type (1 month .. 4 minute; others are
// refused), one byte for the slot, then the file's bytes. The file is a real
// one (the reader refuses links, so no /proc/self/fd path).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "minimap.h"

namespace {
char g_path[256];
uint8_t *g_read;
uint8_t *g_target;

void removeFile() { unlink(g_path); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    const char *dir = getenv("TMPDIR");
    snprintf(g_path, sizeof g_path, "%s/fuzz_minimap.XXXXXX", dir && *dir ? dir : "/tmp");
    int fd = mkstemp(g_path);
    if (fd >= 0)
        close(fd);
    atexit(removeFile);
    g_read = (uint8_t *)malloc(MINIMAP_ARRAY_BYTES);
    g_target = (uint8_t *)malloc(MINIMAP_ARRAY_BYTES);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || !g_read || !g_target)
        return 0;
    int srcType = data[0] % 6;  // 0 and 5 are no type
    int slotByte = data[1];
    int fd = open(g_path, O_WRONLY | O_TRUNC);
    if (fd < 0)
        return 0;
    bool ok = write(fd, data + 2, size - 2) == (ssize_t)(size - 2);
    close(fd);
    if (!ok)
        return 0;
    int rlen = 0;
    int n = minimap_read_data(g_path, g_read, &rlen, srcType);
    if (n < 0)
        return 0;
    if ((size_t)n * rlen > MINIMAP_ARRAY_BYTES || (size_t)n * rlen > size - 2)
        abort();
    // The next level up, as the builders merge: twice, so known eids add up.
    int targetType = srcType > MINIMAP_TYPE_MONTH ? srcType - 1 : MINIMAP_TYPE_MONTH;
    int tlen = get_record_length(targetType);
    int capacity = MINIMAP_ARRAY_BYTES / tlen;
    int count = 0;
    int slot = slotByte % (get_slot_count(targetType) + 2) - 1;  // also out of range
    for (int pass = 0; pass < 2; pass++)
        minimap_append_record(g_target, &count, capacity, targetType, slot, g_read, n, srcType);
    if (count > capacity || count > n)
        abort();
    for (int i = 0; i < count; i++)
        (void)get_REC_FLAG(g_target + (size_t)i * tlen, targetType);
    return 0;
}
