/*
 * Hands out aligned heap blocks and keeps one table entry per live block, all in a single static
 * table guarded by one mutex. mm_init has to run first: the other entry points test the marker
 * before they touch the mutex, and give up if it is not set. Allocation claims a free entry under
 * the lock, and freeing looks the address up again to recover the original heap pointer. Both scan
 * the table linearly, so their cost grows with the number of entries in front of the match.
 */
#include "mm.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

MM_INFO_T g_mm;
pthread_mutex_t g_mmMutex;
bool g_mutexReady;

bool started()
{
    return __atomic_load_n(&g_mm.marker, __ATOMIC_ACQUIRE) == MM_MARKER;
}

// Both lookups run with the mutex held.
int findEmptyLocked()
{
    // A size of 0 is the only sign of a free entry, which is why zkr_malloc must refuse lengths
    // below 1.
    for (int i = 0; i < MM_MAX_ENTRY; i++)
        if (g_mm.entry[i].size == 0)
            return i;
    printf("[%s] [%s] WARNING : entry is full\n", g_mm.name, "mm_find_empty");
    return -1;
}

MM_ENTRY_T *findAddrLocked(void *p)
{
    // Only the exact address handed out matches; a pointer into the middle of a block is not
    // found.
    for (int i = 0; i < MM_MAX_ENTRY; i++)
        if (g_mm.entry[i].size != 0 && g_mm.entry[i].addr512 == p)
            return &g_mm.entry[i];
    printf("[%s] [%s] WARNING : entry not find, for ptr(%p)\n", g_mm.name, "mm_find_addr512", p);
    return nullptr;
}

}  // namespace

int mm_init(const char *name)
{
    if (started()) {
        printf("[%s][%s] already started\n", g_mm.name, "mm_init");
        return 0;
    }
    if (!g_mutexReady) {
        if (pthread_mutex_init(&g_mmMutex, nullptr) != 0) {
            printf("[%s] mm_mutex init failed!\n", "mm_init");
            return -1;
        }
        g_mutexReady = true;
    }
    memset(&g_mm, 0, sizeof g_mm);
    snprintf(g_mm.name, sizeof g_mm.name, "%s", name ? name : "");
    printf("[%s][%s] MM_MAX_ENTRY = %d\n", g_mm.name, "mm_init", MM_MAX_ENTRY);
    // Set last, with release order, so a thread that sees the marker also sees the mutex and the
    // cleared table.
    __atomic_store_n(&g_mm.marker, MM_MARKER, __ATOMIC_RELEASE);
    return 0;
}

void *zkr_malloc(int len)
{
    if (len <= 0)
        return nullptr;
    if (!started()) {
        printf("[%s] WARNING : mm's marker is wrong\n", "zkr_malloc");
        return nullptr;
    }
    pthread_mutex_lock(&g_mmMutex);
    void *out = nullptr;
    int i = findEmptyLocked();
    if (i >= 0) {
        // Widening len before the addition keeps a length near the int maximum from overflowing.
        char *raw = static_cast<char *>(malloc((size_t)len + MM_ALIGN));
        if (!raw) {
            printf("[%s] [%s] *** OOM (%d)\n", g_mm.name, "zkr_malloc", len);
        } else {
            // The first boundary strictly after the start: 1 to 512 bytes in.
            uintptr_t a = ((uintptr_t)raw + MM_ALIGN) & ~(uintptr_t)(MM_ALIGN - 1);
            // For example, raw 0x1010 gives 0x1200, 496 bytes in; an already aligned 0x1000 also
            // gives 0x1200, using the full 512 spare bytes.
            out = reinterpret_cast<void *>(a);
            memset(out, 0, (size_t)len);
            g_mm.entry[i].size = len;
            g_mm.entry[i].raw = raw;
            g_mm.entry[i].addr512 = out;
            g_mm.seq_alloc++;
        }
    }
    pthread_mutex_unlock(&g_mmMutex);
    return out;
}

void *zkr_calloc(int count, int size)
{
    if (count <= 0 || size <= 0)
        return nullptr;
    // Multiplied in 64 bits: 65536 * 65536 would not fit an int, but here it exceeds the limit and
    // yields NULL.
    long long n = (long long)count * size;
    if (n > 0x7fffffffLL)
        return nullptr;
    return zkr_malloc((int)n);
}

void zkr_free(void *p)
{
    if (!p)
        return;
    if (!started()) {
        printf("[%s] WARNING : mm's marker is wrong\n", "zkr_free");
        return;
    }
    pthread_mutex_lock(&g_mmMutex);
    MM_ENTRY_T *e = findAddrLocked(p);
    if (e) {
        // The heap knows only raw; p lies inside that allocation.
        free(e->raw);
        memset(e, 0, sizeof *e);
    }
    pthread_mutex_unlock(&g_mmMutex);
}

// The index is not reserved: another thread may take the entry once the lock is released.
int mm_find_empty(void)
{
    if (!started())
        return -1;
    pthread_mutex_lock(&g_mmMutex);
    int i = findEmptyLocked();
    pthread_mutex_unlock(&g_mmMutex);
    return i;
}

MM_ENTRY_T *mm_find_addr512(void *p)
{
    if (!started())
        return nullptr;
    pthread_mutex_lock(&g_mmMutex);
    MM_ENTRY_T *e = findAddrLocked(p);
    pthread_mutex_unlock(&g_mmMutex);
    return e;
}

void mm_dump(void)
{
    if (!started()) {
        printf("[%s] WARNING : mm's marker is wrong\n", "mm_dump");
        return;
    }
    pthread_mutex_lock(&g_mmMutex);
    int count = 0;
    long long total = 0;
    for (int i = 0; i < MM_MAX_ENTRY; i++) {
        if (g_mm.entry[i].size != 0) {
            count++;
            total += g_mm.entry[i].size;
        }
    }
    printf("[%s] [%s]\n", g_mm.name, "mm_dump");
    // Several blocks may add up to more than an int holds.
    printf("[%s] [%s] seq_alloc = %d, total_cnt = %d, total_size = %lld\n", g_mm.name, "mm_dump", g_mm.seq_alloc,
           count, total);
    pthread_mutex_unlock(&g_mmMutex);
}
