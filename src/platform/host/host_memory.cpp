// The heap of the process with glibc's allocator.
#include <cstddef>

#include "platform/platform.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantrel::platform {

void tune_heap() {
#if defined(__GLIBC__)
    // glibc gives each thread that allocates an arena of its own, up to eight per core; each
    // keeps what it once held. The engine has dozens of threads (tasks, connections), so a
    // large request served on a new thread each time grew the process by its size again and
    // again. Four arenas are enough for the few threads that allocate at once.
    mallopt(M_ARENA_MAX, 4);
    // A fixed threshold: every block of a megabyte or more is a mapping of its own and goes
    // back to the system when freed. Left to itself, glibc raises the threshold after each
    // large free, and the next blocks of up to 32 MB stay in the arenas.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace vantrel::platform
