#include "platform/default.h"
#include "platform/windows/win_platform.h"

namespace vantrel::platform {

std::unique_ptr<Platform> make_platform() {
    return std::make_unique<WindowsPlatform>();
}

}  // namespace vantrel::platform
