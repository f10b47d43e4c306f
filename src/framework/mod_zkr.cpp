// Thin wrappers the framework calls in place of the system calls, each a
// direct call with the same arguments and result.
#include <dlfcn.h>
#include <errno.h>
#include <sys/select.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "mod_common.h"

int zkr_close(int fd) { return close(fd); }
ssize_t zkr_write(int fd, const void *buf, size_t count) { return write(fd, buf, count); }
size_t zkr_strlen(const char *s) { return strlen(s); }
char *zkr_strcpy(char *dst, const char *src) { return strcpy(dst, src); }
void *zkr_memcpy(void *dst, const void *src, size_t n) { return memcpy(dst, src, n); }
void *zkr_memset(void *s, int c, size_t n) { return memset(s, c, n); }
int zkr_socket(int domain, int type, int protocol) { return socket(domain, type, protocol); }
int zkr_connect(int fd, const struct sockaddr *addr, socklen_t len) { return connect(fd, addr, len); }
int zkr_shmget(key_t key, size_t size, int flags) { return shmget(key, size, flags); }
void *zkr_shmat(int id, const void *addr, int flags) { return shmat(id, addr, flags); }
void *zkr_dlopen(const char *file, int mode) { return dlopen(file, mode); }
char *zkr_dlerror(void) { return dlerror(); }
void *zkr_dlsym(void *handle, const char *name) { return dlsym(handle, name); }
int zkr_dlclose(void *handle) { return dlclose(handle); }
// Blocks until the shell command ends and returns the raw status of system(), not the command's
// exit code.
int zkr_system_socket(const char *cmd) { return system(cmd); }
// A short count or EINTR goes back to the caller unchanged; sendAll does the resuming.
ssize_t zkr_send(int fd, const void *buf, size_t len, int flags) { return send(fd, buf, len, flags); }
ssize_t zkr_recv(int fd, void *buf, size_t len, int flags) { return recv(fd, buf, len, flags); }

// Reads CLOCK_MONOTONIC itself rather than zur_mono_us, so a replaced or advanced test clock does
// not alter the real wait.
int zkr_sleep(int sec, int usec)
{
    // Widened before multiplying: 3000 s is 3000000000 us, more than a 32-bit int holds.
    int64_t left = (int64_t)sec * 1000000 + usec;
    if (left <= 0)
        return 0;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t end = (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000 + left;
    for (;;) {
        struct timeval tv;
        tv.tv_sec = (time_t)(left / 1000000);
        tv.tv_usec = (suseconds_t)(left % 1000000);
        // With no descriptors, select is a plain timer: 0 means the time ran out, and an error
        // other than EINTR also ends the wait.
        if (select(0, NULL, NULL, NULL, &tv) == 0 || errno != EINTR)
            return 0;
        // A signal cut the wait short: sleep what is left of it.
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Measured against the fixed end, so repeated signals cannot stretch the wait: 2 s cut
        // after 0.5 s leaves 1500000 us.
        left = end - ((int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000);
        if (left <= 0)
            return 0;
    }
}
