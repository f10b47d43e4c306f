// The one place through which every fixed path and shared-memory key passes.
//
// ZUR_ROOT (environment) puts a prefix in front of every absolute path, and
// ZUR_SHM_KEY_OFFSET offsets the shared-memory keys, so a test or a demo runs
// a private system. With both unset, paths and keys are the defaults.
#pragma once

#include <cstddef>

// Returns path with the ZUR_ROOT prefix when path is absolute; a relative
// path is returned unchanged. The result stays valid for the process's life.
const char *zur_path(const char *path);

// Formats a path (printf style), then prefixes it like zur_path.
// Returns the length written, or -1 when it does not fit in size bytes.
int zur_path_format(char *out, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// The key with ZUR_SHM_KEY_OFFSET added (0 when unset or not a number).
int zur_shm_key(int key);
