// The real side of the diagnostics module's seams: the shell that runs the
// restart commands and the system calls of the console beeper.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "sys_vigil.h"

int modDiag_shellCommand(const char *cmd)
{
    // The commands are this module's fixed texts with names from
    // moduleNameList; every descriptor of the module is close-on-exec, so
    // the programs started here hold none of its sockets or files.
    int st = system(cmd);
    if (st == -1 || !WIFEXITED(st))
        return -1;
    return WEXITSTATUS(st);
}

namespace {

int beepOpen(const char *path)
{
    return open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

int beepIoctl(int fd, unsigned long request, unsigned long arg)
{
    return ioctl(fd, request, arg);
}

ssize_t beepWrite(int fd, const void *data, size_t len)
{
    return write(fd, data, len);
}

int beepClose(int fd)
{
    return close(fd);
}

}  // namespace

const DIAG_BEEP_DEVICE_T modDiag_systemBeepDevice = {beepOpen, beepIoctl, beepWrite, beepClose};
