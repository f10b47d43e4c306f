// The frame walk over a data file held in memory, and the same bytes walked
// through a descriptor (headers only, and every byte through small windows):
// all must end, inside the file, with the same frames and the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fs_frame_walk.h"

namespace {
int g_fd = -1;

struct Seen {
    uint64_t bytes;
    uint32_t frames;
};

struct Bytes {
    const uint8_t *file;
    uint64_t seen;
    bool same;
};

void bytes(void *ctx, const uint8_t *p, size_t n)
{
    Bytes *b = (Bytes *)ctx;
    b->same = b->same && memcmp(b->file + b->seen, p, n) == 0;
    b->seen += n;
}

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
        if (fs_frame_walk_fd(g_fd, size, visit, &b, &wf, nullptr) != 0 || wf.pos != w.pos || b.frames != a.frames ||
            b.bytes != a.bytes)
            abort();
        // Windows of 64 + a few bytes, so headers straddle their ends.
        uint8_t window[64 + 7];
        Bytes seen = {data, 0, true};
        FS_FRAME_BYTES by = {window, 64 + (size % 8), bytes, &seen};
        Seen c = {0, 0};
        if (fs_frame_walk_fd(g_fd, size, visit, &c, &wf, &by) != 0 || wf.pos != w.pos || c.frames != a.frames ||
            c.bytes != a.bytes || !seen.same || (size >= FS_DATA_FRAMES_OFFSET && seen.seen != w.pos))
            abort();
    }
    return 0;
}
