// Feeds the input to the device description reader as its file (a memfd, so
// nothing touches the disk) and checks the record's invariants.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "brevantis.h"
#include "device_info.h"
#include "ixml_func.h"

int __sendDbgLog(int, const char *, const char *, int, const char *, ...)
{
    return 0;
}

// libixml leaks a text node when text follows the root element (its own
// error path, nothing the caller can free); a leaked document still shows.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:ixmlDocument_createTextNodeEx\n";
}

namespace {
int g_fd = -1;
char g_path[64];
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The reader and the parser print a banner per file.
    if (!freopen("/dev/null", "w", stdout))
        return 0;
    g_fd = memfd_create("deviceinfo", 0);
    snprintf(g_path, sizeof g_path, "/proc/self/fd/%d", g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_fd < 0 || ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != (ssize_t)size)
        return 0;
    int rc = di_read_xml("FUZZ", g_path);
    if (xml_docs_in_use() != 0)
        abort();
    if (rc == 0) {
        const MODULE_DEVICE_INFO_T &d = gDeviceInfo;
        if (d.num_stream > DI_MAX_STREAM || d.fan.num_fan > DI_MAX_FAN || d.codec.osd_refresh_rate > 10)
            abort();
        const MODULE_DI_SHM_T &s = d.ram.shm;
        if ((uint64_t)s.remote_buffer_offset + s.remote_buffer_size > UINT32_MAX)
            abort();
        if (d.fw_path[sizeof d.fw_path - 1] != '\0' || d.model_name[sizeof d.model_name - 1] != '\0')
            abort();
    }
    return 0;
}
