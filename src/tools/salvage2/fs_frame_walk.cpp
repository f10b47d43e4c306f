// Frame walk over a data file: in memory or through a descriptor.
#include "fs_frame_walk.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

void fs_frame_walk_init(FS_FRAME_WALK *w, uint64_t size)
{
    w->size = size;
    w->pos = FS_DATA_FRAMES_OFFSET;
    w->last_sec = 0;
    w->count = 0;
}

int fs_frame_walk_more(const FS_FRAME_WALK *w)
{
    return w->pos <= w->size && w->size - w->pos >= FS_FRAME_INFO_SIZE;
}

int fs_frame_walk_take(FS_FRAME_WALK *w, const FS_FRAME_INFO *fi)
{
    uint64_t payload = w->pos + FS_FRAME_INFO_SIZE;
    if (fi->offset != payload)
        return 0;
    if (fi->length > w->size - payload)
        return 0;
    if (w->count > 0 && fi->sec < w->last_sec)
        return 0;
    w->pos = payload + fi->length;
    w->last_sec = fi->sec;
    w->count++;
    return 1;
}

FS_FRAME_WALK fs_frame_walk_memory(const uint8_t *data, uint64_t size, fs_frame_visit_fn visit, void *ctx)
{
    FS_FRAME_WALK w;
    fs_frame_walk_init(&w, size);
    while (fs_frame_walk_more(&w)) {
        FS_FRAME_INFO fi;
        memcpy(&fi, data + w.pos, sizeof(fi));
        if (!fs_frame_walk_take(&w, &fi))
            break;
        if (visit)
            visit(ctx, &fi);
    }
    return w;
}

int fs_frame_walk_fd(int fd, uint64_t size, fs_frame_visit_fn visit, void *ctx, FS_FRAME_WALK *w)
{
    // Small frames (audio, meta data) sit many to a page: read a page at a
    // time and take the headers that lie inside it.
    uint8_t window[4096];
    uint64_t win_pos = 0, win_len = 0;
    fs_frame_walk_init(w, size);
    while (fs_frame_walk_more(w)) {
        if (w->pos < win_pos || w->pos - win_pos + FS_FRAME_INFO_SIZE > win_len) {
            uint64_t want = size - w->pos < sizeof(window) ? size - w->pos : sizeof(window);
            ssize_t n;
            do
                n = pread(fd, window, (size_t)want, (off_t)w->pos);
            while (n < 0 && errno == EINTR);
            if (n < (ssize_t)FS_FRAME_INFO_SIZE) {
                if (n >= 0)
                    errno = EIO;  // the file ended before its size said
                return -1;
            }
            win_pos = w->pos;
            win_len = (uint64_t)n;
        }
        FS_FRAME_INFO fi;
        memcpy(&fi, window + (w->pos - win_pos), sizeof(fi));
        if (!fs_frame_walk_take(w, &fi))
            break;
        if (visit)
            visit(ctx, &fi);
    }
    return 0;
}
