// What module 11's benchmarks share: the bus (a socket pair in place of
// the bus daemon's connection, read on a thread here; each whole message
// the module sends is handed to a callback with its header) and the
// summary of a series of times.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "mod_common_thread.h"

class BenchBus {
public:
    explicit BenchBus(std::function<void(const SIMPLE_BUS_MESSAGE_T &)> onMessage) : onMessage_(onMessage)
    {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd_);
        __atomic_store_n(&gModConf.vorxSockFd, fd_[0], __ATOMIC_RELEASE);
        reader_ = std::thread([this] { read_(); });
    }
    ~BenchBus()
    {
        shutdown(fd_[0], SHUT_RDWR);
        shutdown(fd_[1], SHUT_RDWR);
        reader_.join();
        close(fd_[0]);
        close(fd_[1]);
    }

private:
    void read_()
    {
        std::vector<char> buf;
        char chunk[65536];
        ssize_t r;
        while ((r = read(fd_[1], chunk, sizeof chunk)) > 0) {
            buf.insert(buf.end(), chunk, chunk + r);
            while (buf.size() >= sizeof(SIMPLE_BUS_MESSAGE_T)) {
                SIMPLE_BUS_MESSAGE_T h;
                memcpy(&h, buf.data(), sizeof h);
                if (buf.size() < sizeof h + (size_t)h.dataLen)
                    break;
                onMessage_(h);
                buf.erase(buf.begin(), buf.begin() + (long)(sizeof h + (size_t)h.dataLen));
            }
        }
    }
    std::function<void(const SIMPLE_BUS_MESSAGE_T &)> onMessage_;
    int fd_[2] = {-1, -1};
    std::thread reader_;
};

// Mean, median, 95th percentile, minimum and maximum of a series (all 0
// for an empty one).
struct Stats {
    double mean = 0, median = 0, p95 = 0, min = 0, max = 0;
    size_t n = 0;
};

inline Stats stats(std::vector<double> v)
{
    Stats s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / (double)v.size();
    s.median = v[v.size() / 2];
    s.p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
    s.min = v.front();
    s.max = v.back();
    return s;
}
