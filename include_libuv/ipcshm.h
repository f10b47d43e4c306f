// Shared-memory keys and the size of the firmware's common block.
#pragma once

#define SHM_HEADER_KEY 200
#define SHM_BUFFER_KEY 5002
// The common block belongs to sibling modules; this system only attaches it.
#define SHARED_MEMORY_COMMON_SIZE 1528984
