// The one walk over the frames of a data file, shared by the lost+found
// recovery and the minute-summary builder. Positions and sums are 64-bit, and
// a frame is consistent only when its payload starts right behind its own
// header, ends inside the file and its time does not go back: every step moves
// forward, no sum wraps, and every walk ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs_record.h"

typedef struct {
    uint64_t size;      // bytes of the file
    uint64_t pos;       // header position of the next frame; after the walk, the end of the consistent part
    uint32_t last_sec;  // time of the last consistent frame
    uint32_t count;     // consistent frames so far
} FS_FRAME_WALK;

void fs_frame_walk_init(FS_FRAME_WALK *w, uint64_t size);
// 1 while a whole frame header fits at w->pos.
int fs_frame_walk_more(const FS_FRAME_WALK *w);
// Takes the header read at w->pos: 1 and moves behind the frame when it is
// consistent, 0 when the consistent part of the file ends before it.
int fs_frame_walk_take(FS_FRAME_WALK *w, const FS_FRAME_INFO *fi);

// Called for each consistent frame, in file order.
typedef void (*fs_frame_visit_fn)(void *ctx, const FS_FRAME_INFO *fi);

// Walks a whole data file held in memory. Returns the walk's state.
FS_FRAME_WALK fs_frame_walk_memory(const uint8_t *data, uint64_t size, fs_frame_visit_fn visit, void *ctx);
// Hands the bytes of a file's consistent part to fn, in order, in pieces.
typedef struct {
    uint8_t *buf;  // read window
    size_t cap;    // its size, at least 64 bytes
    void (*fn)(void *ctx, const uint8_t *bytes, size_t len);
    void *ctx;
} FS_FRAME_BYTES;

// Walks an open data file of the given size. Without bytes only the frame
// headers are read; with bytes the file is read from its start in windows of
// bytes->cap, and every byte up to the end of the consistent part goes to
// bytes->fn. Returns 0, or -1 when a read fails or the file is shorter than
// size (errno tells; *w holds the frames so far).
int fs_frame_walk_fd(int fd, uint64_t size, fs_frame_visit_fn visit, void *ctx, FS_FRAME_WALK *w,
                     const FS_FRAME_BYTES *bytes);
