// What salvage2 needs to write a rebuilt file it can trust: a sum over bytes
// fed in pieces, reads of mapped pages that turn SIGBUS (an I/O error, a file
// cut short behind our back) into a failure, the in-kernel copy of a file's
// first bytes, and the read-back checks of a written file.
#pragma once

#include <cstddef>
#include <cstdint>

// A 64-bit Fletcher-style sum in four lanes of little-endian words.
typedef struct {
    uint64_t a[4], b[4], len;
    uint8_t pend[32];
    unsigned np;
} CHECKED_SUM;

void checked_sum_update(CHECKED_SUM *s, const uint8_t *p, size_t n);
uint64_t checked_sum_final(CHECKED_SUM s);

// Runs fn(ctx), which reads mapped pages; false when a read raised SIGBUS and fn did not finish.
bool checked_guarded_read(void (*fn)(void *ctx), void *ctx);

// Copies the first len bytes of from into to (both at offset 0), inside the
// kernel where the file system allows it, else through buf. 0, -1 when from
// cannot be read that far, -2 when to cannot be written.
int checked_copy_prefix(int from, int to, uint64_t len, uint8_t *buf, size_t bufSize);

// Reads a written file back: true when it holds exactly len bytes equal to
// expected (mapped pages compared where they lie, else read through buf).
bool checked_verify_same(const char *path, const uint8_t *expected, uint64_t len, uint8_t *buf, size_t bufSize);
// Reads a written file back: true when its length and sum are expected's.
bool checked_verify_sum(const char *path, const CHECKED_SUM *expected, uint8_t *buf, size_t bufSize);
