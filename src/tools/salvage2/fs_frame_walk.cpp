// Frame walk over a data file: in memory or through a descriptor.
#include "fs_frame_walk.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "myapi.h"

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

int fs_frame_walk_fd(int fd, uint64_t size, fs_frame_visit_fn visit, void *ctx, FS_FRAME_WALK *w,
                     const FS_FRAME_BYTES *bytes)
{
    // Small frames (audio, meta data) sit many to a page: without bytes, read
    // a page at each next header and take the headers that lie inside it.
    uint8_t page[4096];
    uint8_t *buf = bytes ? bytes->buf : page;
    size_t cap = bytes ? bytes->cap : sizeof(page);
    uint64_t at = bytes ? 0 : FS_DATA_FRAMES_OFFSET;  // next byte to read
    bool ended = false;
    fs_frame_walk_init(w, size);
    while (!ended || (bytes && at < w->pos)) {
        size_t want = at >= size ? 0 : size - at < cap ? (size_t)(size - at) : cap;
        if (want == 0)
            break;
        ssize_t n = myapi_file_Read_at(fd, buf, want, at);
        if (n != (ssize_t)want) {
            if (n >= 0)
                errno = EIO;  // the file ended before its size said
            return -1;
        }
        uint64_t end = at + want;
        while (!ended) {
            if (!fs_frame_walk_more(w)) {
                ended = true;
                break;
            }
            if (w->pos + FS_FRAME_INFO_SIZE > end)
                break;  // in the next window
            FS_FRAME_INFO fi;
            memcpy(&fi, buf + (w->pos - at), sizeof(fi));
            if (!fs_frame_walk_take(w, &fi)) {
                ended = true;
                break;
            }
            if (visit)
                visit(ctx, &fi);
        }
        if (bytes) {
            // Bytes below w->pos belong to consistent frames (or the headers).
            uint64_t upto = w->pos < end ? w->pos : end;
            bytes->fn(bytes->ctx, buf, (size_t)(upto - at));
            at = upto;
        } else {
            at = w->pos;
        }
    }
    return 0;
}
