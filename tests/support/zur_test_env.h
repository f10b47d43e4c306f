// Gives a test process a private system: a fresh ZUR_ROOT folder with the
// standard subfolders and a ZUR_SHM_KEY_OFFSET no other test uses. The
// destructor removes the folder and the shared-memory segments of its keys.
#pragma once

#include <string>

class ZurTestEnv {
public:
    ZurTestEnv();
    ~ZurTestEnv();
    ZurTestEnv(const ZurTestEnv &) = delete;
    ZurTestEnv &operator=(const ZurTestEnv &) = delete;

    const std::string &root() const { return root_; }
    int keyOffset() const { return keyOffset_; }
    // root() + an absolute path of the system.
    std::string path(const std::string &abs) const { return root_ + abs; }

private:
    std::string root_;
    int keyOffset_;
    std::string oldRoot_, oldOffset_;
    bool hadRoot_, hadOffset_;
};

// Directory of the built programs (ZUR_BIN_DIR set by ctest).
std::string zurBinDir();
