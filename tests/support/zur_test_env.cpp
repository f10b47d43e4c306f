#include "zur_test_env.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "ipcshm.h"

namespace {
std::atomic<int> g_seq{0};
}

ZurTestEnv::ZurTestEnv()
{
    const char *r = getenv("ZUR_ROOT");
    const char *o = getenv("ZUR_SHM_KEY_OFFSET");
    hadRoot_ = r != nullptr;
    hadOffset_ = o != nullptr;
    if (r)
        oldRoot_ = r;
    if (o)
        oldOffset_ = o;

    char tmpl[] = "/tmp/zurtest.XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    for (const char *d : {"/tmp", "/var/log", "/zur", "/dev"})
        std::filesystem::create_directories(root_ + d);

    // Unique per process and per instance; far above the default keys.
    keyOffset_ = 0x1000000 + (int)getpid() * 64 + (g_seq++ % 8) * 8;
    setenv("ZUR_ROOT", root_.c_str(), 1);
    setenv("ZUR_SHM_KEY_OFFSET", std::to_string(keyOffset_).c_str(), 1);
}

ZurTestEnv::~ZurTestEnv()
{
    for (int key : {SHM_HEADER_KEY, SHM_BUFFER_KEY}) {
        int id = shmget(key + keyOffset_, 0, 0);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    if (hadRoot_)
        setenv("ZUR_ROOT", oldRoot_.c_str(), 1);
    else
        unsetenv("ZUR_ROOT");
    if (hadOffset_)
        setenv("ZUR_SHM_KEY_OFFSET", oldOffset_.c_str(), 1);
    else
        unsetenv("ZUR_SHM_KEY_OFFSET");
}

std::string zurBinDir()
{
    const char *d = getenv("ZUR_BIN_DIR");
    return d ? d : "bin";
}
