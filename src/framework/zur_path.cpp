/*
 * Prefixes absolute paths with the directory in ZUR_ROOT and shifts shared-memory keys by
 * ZUR_SHM_KEY_OFFSET. The environment is read on each call; with the variable unset or empty the
 * path or key comes back unshifted. zur_path returns strings kept under a mutex for the life of
 * the process, while zur_path_format fills the caller's buffer and shares nothing.
 */
#include "zur_path.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

std::mutex g_internMutex;
// Interned results; std::set nodes never move, so c_str() stays valid.
std::set<std::string> *g_interned;

const char *root()
{
    const char *r = getenv("ZUR_ROOT");
    return (r && *r) ? r : nullptr;
}

}  // namespace

const char *zur_path(const char *path)
{
    const char *r = root();
    if (!path || path[0] != '/' || !r)
        return path;
    std::string full(r);
    // "/tmp/r/" and "/var/x" join to "/tmp/r/var/x"; a root of "/" shrinks to nothing.
    while (!full.empty() && full.back() == '/')
        full.pop_back();
    full += path;
    std::lock_guard<std::mutex> lock(g_internMutex);
    if (!g_interned)
        g_interned = new std::set<std::string>;
    return g_interned->insert(full).first->c_str();
}

int zur_path_format(char *out, size_t size, const char *fmt, ...)
{
    if (!out || size == 0)
        return -1;
    char formatted[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(formatted, sizeof(formatted), fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= sizeof(formatted)) {
        out[0] = '\0';
        return -1;
    }
    const char *r = root();
    size_t rootLen = 0;
    if (r && formatted[0] == '/') {
        rootLen = strlen(r);
        while (rootLen > 0 && r[rootLen - 1] == '/')
            rootLen--;
    }
    // The >= keeps room for the NUL: root 6 plus text 9 needs size 16.
    if (rootLen + (size_t)n >= size) {
        out[0] = '\0';
        return -1;
    }
    if (rootLen)
        memcpy(out, r, rootLen);
    memcpy(out + rootLen, formatted, (size_t)n + 1);
    return (int)(rootLen + (size_t)n);
}

int zur_shm_key(int key)
{
    const char *o = getenv("ZUR_SHM_KEY_OFFSET");
    if (!o || !*o)
        return key;
    char *end = nullptr;
    long v = strtol(o, &end, 0);
    if (end == o)
        return key;
    return (int)((long)key + v);
}
