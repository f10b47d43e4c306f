// The frame walk over a data file held in memory, and the same bytes walked
// through a descriptor: both must end, inside the file, with the same frames.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "fs_frame_walk.h"

namespace {
int g_fd = -1;

struct Seen {
    uint64_t bytes;
    uint32_t frames;
};

void visit(void *ctx, const FS_FRAME_INFO *fi)
{
    Seen *s = (Seen *)ctx;
    s->bytes += fi->length;
    s->frames++;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_fd = memfd_create("framewalk", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Seen a = {0, 0};
    FS_FRAME_WALK w = fs_frame_walk_memory(data, size, visit, &a);
    if (a.frames != w.count || (w.count > 0 && w.pos > size))
        abort();
    // Every frame takes its header and its payload: the walk cannot have taken more than the file.
    if (w.count > 0 && (uint64_t)FS_DATA_FRAMES_OFFSET + 32ull * w.count + a.bytes != w.pos)
        abort();
    if (g_fd >= 0 && ftruncate(g_fd, 0) == 0 && (size == 0 || pwrite(g_fd, data, size, 0) == (ssize_t)size)) {
        Seen b = {0, 0};
        FS_FRAME_WALK wf;
        if (fs_frame_walk_fd(g_fd, size, visit, &b, &wf) != 0 || wf.pos != w.pos || b.frames != a.frames ||
            b.bytes != a.bytes)
            abort();
    }
    return 0;
}
