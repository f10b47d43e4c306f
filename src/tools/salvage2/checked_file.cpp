// Checked writes of rebuilt files: sums, guarded mapped reads, copies, read-backs.
#include "checked_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>

#include "myapi.h"

// ---------------------------------------------------------------- sum

static inline void sumBlock(CHECKED_SUM *s, const uint8_t *p)
{
    // a is the plain sum of a lane's words and b the sum of all its intermediate values, which
    // makes the order count. Words 1 then 2 give a=3, b=1+3=4; words 2 then 1 give a=3, b=2+3=5.
    for (int i = 0; i < 4; i++) {
        uint64_t w;
        memcpy(&w, p + 8 * i, 8);
        s->a[i] += w;
        s->b[i] += s->a[i];
    }
}

// The result does not depend on how the bytes are split over calls, since a rest below 32 bytes
// waits in pend. After 20 bytes, a call with 50 takes 12 to fill the block, sums one more block of
// 32 and leaves 6 pending.
void checked_sum_update(CHECKED_SUM *s, const uint8_t *p, size_t n)
{
    s->len += n;
    if (s->np) {
        size_t take = sizeof(s->pend) - s->np < n ? sizeof(s->pend) - s->np : n;
        memcpy(s->pend + s->np, p, take);
        s->np += (unsigned)take;
        p += take;
        n -= take;
        if (s->np < sizeof(s->pend))
            return;
        sumBlock(s, s->pend);
        s->np = 0;
    }
    for (; n >= 32; p += 32, n -= 32)
        sumBlock(s, p);
    if (n)
        memcpy(s->pend, p, n);
    s->np = (unsigned)n;
}

// Works on a copy, so the caller can go on feeding its own sum.
uint64_t checked_sum_final(CHECKED_SUM s)
{
    if (s.np) {
        memset(s.pend + s.np, 0, sizeof(s.pend) - s.np);
        sumBlock(&s, s.pend);
    }
    // The length goes in because the last block is padded with zeros: without it, data with and
    // without trailing zero bytes could give the same sum.
    uint64_t h = s.len;
    for (int i = 0; i < 4; i++)
        h = (h ^ s.a[i]) * 0x9E3779B97F4A7C15ull + s.b[i];
    return h;
}

// ---------------------------------------------------------------- guarded reads

static sigjmp_buf g_busJump;
// Set only while g_busJump holds a live jump target. Both are single static objects, so guarded
// reads must not be nested or run in two threads at once.
static volatile sig_atomic_t g_busArmed;

static void onBus(int sig)
{
    if (g_busArmed)
        siglongjmp(g_busJump, 1);
    // A SIGBUS outside a guarded read is not ours to hide: with the default action restored, the
    // raised signal ends the process once this handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

bool checked_guarded_read(void (*fn)(void *ctx), void *ctx)
{
    struct sigaction sa, old;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onBus;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &old);
    // volatile, because a plain local changed after sigsetjmp has no defined value after the jump
    // back.
    volatile bool ok = false;
    // The 1 saves the signal mask. SIGBUS is blocked while onBus runs, and jumping out without
    // restoring the mask would leave it blocked. fn is abandoned in the middle, so it must not
    // hold locks or memory it would have to give back.
    if (sigsetjmp(g_busJump, 1) == 0) {
        g_busArmed = 1;
        fn(ctx);
        ok = true;
    }
    g_busArmed = 0;
    sigaction(SIGBUS, &old, nullptr);
    return ok;
}

// ---------------------------------------------------------------- copies and read-backs

int checked_copy_prefix(int from, int to, uint64_t len, uint8_t *buf, size_t bufSize)
{
    // The kernel moves these two offsets and leaves the descriptors' own positions alone.
    off64_t in = 0, out = 0;
    while ((uint64_t)in < len) {
        ssize_t n = copy_file_range(from, &in, to, &out, (size_t)(len - (uint64_t)in), 0);
        if (n > 0)
            continue;
        if (n == 0)
            return -1;  // the file ended before its size said
        if (errno == EINTR)
            continue;
        // These errors mean the kernel cannot copy between this pair of files. The fallback is
        // allowed only while nothing is copied, since Write_all takes no offset and writes from
        // the position of to.
        if (in == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break;
        return -2;
    }
    for (uint64_t off = (uint64_t)in; off < len;) {
        size_t want = len - off < bufSize ? (size_t)(len - off) : bufSize;
        if (myapi_file_Read_at(from, buf, want, off) != (ssize_t)want)
            return -1;
        if (myapi_file_Write_all(to, buf, want))
            return -2;
        off += want;
    }
    return 0;
}

typedef struct {
    const uint8_t *a, *b;
    size_t len;
    bool same;
} COMPARE;

// same becomes true only after the whole compare, so an interrupted pass leaves it false.
static void comparePass(void *ctx)
{
    COMPARE *c = (COMPARE *)ctx;
    c->same = memcmp(c->a, c->b, c->len) == 0;
}

// Opens a written file for reading back; -1 unless it holds exactly len bytes.
static int openWritten(const char *path, uint64_t len)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // The size and type are taken from the open descriptor, so they belong to the very file that
    // is read next.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size != len)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

bool checked_verify_same(const char *path, const uint8_t *expected, uint64_t len, uint8_t *buf, size_t bufSize)
{
    int fd = openWritten(path, len);
    if (fd < 0)
        return false;
    // mmap refuses a length of 0, and an empty file of the right size is already equal.
    bool ok = len == 0;
    void *map = len && len <= SIZE_MAX ? mmap(nullptr, (size_t)len, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED) {
        madvise(map, (size_t)len, MADV_SEQUENTIAL);
        // expected may be mapped too: the guard covers both.
        COMPARE c = {(const uint8_t *)map, expected, (size_t)len, false};
        ok = checked_guarded_read(comparePass, &c) && c.same;
        munmap(map, (size_t)len);
    } else if (len) {
        ok = true;
        // Used when the file cannot be mapped. With 10000 bytes and a 4096-byte buffer the pieces
        // are 4096, 4096 and 1808. The compare stays guarded because expected may still be a
        // mapping.
        for (uint64_t off = 0; off < len && ok;) {
            size_t want = len - off < bufSize ? (size_t)(len - off) : bufSize;
            COMPARE c = {buf, expected + off, want, false};
            ok = myapi_file_Read_at(fd, buf, want, off) == (ssize_t)want && checked_guarded_read(comparePass, &c) && c.same;
            off += want;
        }
    }
    close(fd);
    return ok;
}

// The pieces read here need not match those the expected sum was fed with.
bool checked_verify_sum(const char *path, const CHECKED_SUM *expected, uint8_t *buf, size_t bufSize)
{
    int fd = openWritten(path, expected->len);
    if (fd < 0)
        return false;
    CHECKED_SUM s = {};
    bool ok = true;
    for (uint64_t off = 0; off < expected->len && ok;) {
        size_t want = expected->len - off < bufSize ? (size_t)(expected->len - off) : bufSize;
        ok = myapi_file_Read_at(fd, buf, want, off) == (ssize_t)want;
        if (ok)
            checked_sum_update(&s, buf, want);
        off += want;
    }
    close(fd);
    return ok && s.len == expected->len && checked_sum_final(s) == checked_sum_final(*expected);
}
