/*
 * Makes the simulated machine, opened on its default folder, the program's platform.
 */
#include "platform/default.h"
#include "platform/simwin/machine.h"

namespace vantrel::platform {

std::unique_ptr<Platform> make_platform() {
    return std::make_unique<simwin::SimMachine>(simwin::SimMachine::default_dir());
}

}  // namespace vantrel::platform
