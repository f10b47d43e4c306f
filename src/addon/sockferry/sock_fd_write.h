#ifndef SOCK_FD_WRITE_H
#define SOCK_FD_WRITE_H

#include <stddef.h>

// Sends one hand-off message on the connected Unix stream socket `sock`: the
// `length` bytes of `data` and, in the same sendmsg, the descriptor `fd` as
// SCM_RIGHTS. Returns the number of data bytes sent, or -1 with errno set.
// Closes nothing; `fd` stays open for its owner.
long sock_fd_write(int sock, const void *data, size_t length, int fd);

#endif
