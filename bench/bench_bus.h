// Bus frames and blocking Unix-socket helpers for the benchmark programs that
// play bus clients themselves.
#pragma once

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "simple_bus_extern.h"

// Header with its checksum, then the payload.
static inline void benchFrame(char *out, int src, int dst, int msg, const void *payload, int len)
{
    SIMPLE_BUS_MESSAGE_T h = {src, dst, msg, len, 0};
    h.chksum = vorxGenerateMsgChksum(&h);
    memcpy(out, &h, sizeof h);
    if (len)
        memcpy(out + sizeof h, payload, (size_t)len);
}

static inline bool benchWriteAll(int fd, const char *p, size_t n)
{
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

static inline bool benchReadAll(int fd, char *p, size_t n)
{
    while (n) {
        ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

// Connects to a Unix socket, trying for about 5 s while its server starts:
// the descriptor, or -1.
static inline int benchConnect(const std::string &path)
{
    for (int tries = 0; tries < 500; tries++) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un a;
        memset(&a, 0, sizeof a);
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (connect(fd, (struct sockaddr *)&a, sizeof a) == 0)
            return fd;
        close(fd);
        usleep(10000);
    }
    return -1;
}
