// The platform of this build: the simulated Windows machine on Linux, the real one on Windows.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace vantrel::platform {

std::unique_ptr<Platform> make_platform();

}  // namespace vantrel::platform
