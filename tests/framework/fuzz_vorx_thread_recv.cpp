// Fuzzes the thread build's receive loop on a real socket: the input is what
// the daemon sends, the loop steps until it drops the connection (bad
// length, five bad headers, end of stream). The payload buffer is exactly
// VORX_MAX_DATA_LEN bytes on the heap, so a read past it is caught.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_bus_dispatch.h"
#include "mod_common_thread.h"

namespace {

// What fits in the socket at once; the loop reads it after the writer closed.
const size_t kMaxInput = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return 0;
    int big = 4 * (int)kMaxInput;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
    size_t n = size < kMaxInput ? size : kMaxInput;
    size_t off = 0;
    while (off < n) {
        ssize_t w = write(sv[1], data + off, n - off);
        if (w <= 0)
            break;
        off += (size_t)w;
    }
    shutdown(sv[1], SHUT_WR);
    std::vector<char> buf(VORX_MAX_DATA_LEN);
    int errCnt = 0;
    // Each step reads at least a header or gives up, so this ends.
    while (common_vorxReceiveStep(sv[0], buf.data(), &errCnt, 0, touch) == 0) {
    }
    if (errCnt < 0 || errCnt >= 5)
        __builtin_trap();
    close(sv[0]);
    close(sv[1]);
    return 0;
}
