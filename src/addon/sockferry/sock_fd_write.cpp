#include "sock_fd_write.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>

long sock_fd_write(int sock, const void *data, size_t length, int fd)
{
    // On a stream socket a descriptor rides only on a data byte: an empty send
    // would drop it silently and still return 0 as if it had gone.
    if (length == 0) {
        errno = EINVAL;
        return -1;
    }

    struct iovec iov;
    iov.iov_base = const_cast<void *>(data);
    iov.iov_len = length;

    union {
        struct cmsghdr align;
        char buf[CMSG_SPACE(sizeof(int))];
    } control;
    memset(&control, 0, sizeof(control));

    struct msghdr msg;
    memset(&msg, 0, sizeof(msg));
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.buf;
    msg.msg_controllen = sizeof(control.buf);

    struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(cmsg), &fd, sizeof(int));

    printf("passing fd %d\n", fd);
    // The host's own output goes straight to descriptor 1; flush so this line
    // keeps its place among it.
    fflush(stdout);

    // A receiver that has gone away is a failed send (-1), never a SIGPIPE
    // that ends the web server.
    return sendmsg(sock, &msg, MSG_NOSIGNAL);
}
