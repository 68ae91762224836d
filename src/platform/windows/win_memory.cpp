// The heap of the process with the C runtime's allocator on Windows.
#include <malloc.h>

#include "platform/platform.h"

namespace vantrel::platform {

// The system's heap maps large blocks on their own already; nothing to set.
void tune_heap() {}

void release_free_memory() {
    _heapmin();
}

}  // namespace vantrel::platform
