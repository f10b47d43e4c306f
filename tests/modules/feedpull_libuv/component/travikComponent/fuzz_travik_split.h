// The read sizes of the mobile-recorder fuzz targets: the input's first 4
// bytes seed a small generator that cuts the rest into reads of 1 to 4096
// bytes (a seed byte of 0 makes every read one byte), which are appended
// to a buffer like the connection's and handed to the parser.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libuv_socket.h"

struct FuzzSplit {
    uint32_t state;
    uint32_t max;

    FuzzSplit(const uint8_t *data)
    {
        memcpy(&state, data, 4);
        max = data[0] ? 1u + (uint32_t)data[0] * 16u : 1u;
    }
    // Size of the next read.
    uint32_t next()
    {
        state = state * 1103515245u + 12345u;
        return 1 + (state >> 8) % max;
    }
};

// Feeds the input behind its 4 seed bytes in reads to a buffer like the
// connection's; after each read consume(pending, seedState) returns the
// bytes it used (-1: all of them, the session starts anew). A buffer that
// reaches the connection's size is dropped, as the socket layer drops it.
template <typename Consume>
void fuzzFeed(const uint8_t *data, size_t size, Consume consume)
{
    FuzzSplit split(data);
    std::string pending;
    for (size_t pos = 4; pos < size;) {
        size_t n = split.next();
        if (n > size - pos)
            n = size - pos;
        pending.append(reinterpret_cast<const char *>(data + pos), n);
        pos += n;
        int used = consume(reinterpret_cast<const uint8_t *>(pending.data()), (int)pending.size(), split.state);
        if (used < 0)
            used = (int)pending.size();
        if ((size_t)used > pending.size())
            abort();
        pending.erase(0, (size_t)used);
        if (pending.size() >= SOCKET_BUFFER_SIZE)
            pending.clear();
    }
}
