#include "core/startup.h"

namespace vantrel {

int run(int, char**) { return 0; }

}  // namespace vantrel
