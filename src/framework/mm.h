// Block pool: zeroed, 512-byte-aligned blocks for memory that crosses a task
// boundary, recorded in a fixed table so that freeing an address the pool
// never gave out is reported instead of corrupting the heap. Safe to use
// from several threads once mm_init has run. Messages go to standard output.
#pragma once

#include <cstdint>

#define MM_MAX_ENTRY 10000
#define MM_MARKER 0x20121109u
#define MM_ALIGN 512
#define MM_NAME_LEN 40

typedef struct {
    int size;       // 0: free entry
    void *raw;      // the heap allocation (size + MM_ALIGN bytes)
    void *addr512;  // what the caller got
} MM_ENTRY_T;

typedef struct {
    uint32_t marker;  // MM_MARKER once started
    char name[MM_NAME_LEN];
    int seq_alloc;    // successful allocations since start
    MM_ENTRY_T entry[MM_MAX_ENTRY];
} MM_INFO_T;

// Starts the pool for the named owner (at most 39 characters are kept).
// Returns 0, or -1 when the mutex cannot be created. A second call keeps the
// table and its live blocks.
int mm_init(const char *name);
// A zeroed block of len bytes on a 512-byte boundary, or NULL (len <= 0, pool
// not started, table full, no memory).
void *zkr_malloc(int len);
// zkr_malloc(count * size); NULL when the product is not a positive int.
void *zkr_calloc(int count, int size);
// Frees a block of the pool; NULL is ignored; any other address is reported
// and left alone.
void zkr_free(void *p);
// Index of the lowest free entry, or -1 (reported) when the table is full.
int mm_find_empty(void);
// The entry of a block, or NULL (reported) when p is not a block's address.
// The entry may change as soon as another thread frees the block.
MM_ENTRY_T *mm_find_addr512(void *p);
// Prints the number of allocations so far, the live blocks and their size.
void mm_dump(void);
