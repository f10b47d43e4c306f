// Shared pieces of the diagnostics module's tests: a clock the test moves by
// hand, log records as bytes, and file helpers.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "brevantis.h"
#include "zur_clock.h"

namespace vigil_test {

// Both clocks start at a fixed point and move only when the test says so.
inline int64_t &fakeNowUs()
{
    static int64_t now = 1700000000LL * 1000000;
    return now;
}

inline int64_t fakeClock(int)
{
    return fakeNowUs();
}

inline void useFakeClock()
{
    zur_clock_set_source(fakeClock);
}

inline void advanceMs(int64_t ms)
{
    fakeNowUs() += ms * 1000;
}

// msgLen of record(): the text's own length.
constexpr int kTextLen = INT32_MIN;

// A record with every field given, as the bytes on the collector socket.
inline std::string record(int module, int level, const std::string &file, const std::string &func, int line,
                          const std::string &text, int32_t sec = 1700000000, int32_t usec = 0,
                          int msgLen = kTextLen, uint32_t magic = LOGS_MAGIC)
{
    LOGS_T h;
    memset(&h, 0, sizeof(h));
    h.magic = magic;
    memcpy(h.filename, file.data(), file.size() < sizeof(h.filename) ? file.size() : sizeof(h.filename));
    memcpy(h.function, func.data(), func.size() < sizeof(h.function) ? func.size() : sizeof(h.function));
    h.lineNo = line;
    h.moduleID = module;
    h.msgLevel = level;
    h.msgLen = msgLen == kTextLen ? (int)text.size() : msgLen;
    h.logTime.tv_sec = sec;
    h.logTime.tv_usec = usec;
    return std::string((const char *)&h, LOGS_HEADER_SIZE) + text;
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline int countOf(const std::string &hay, const std::string &needle)
{
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size()))
        n++;
    return n;
}

}  // namespace vigil_test
