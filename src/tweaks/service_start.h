// The elevated script that sets a Windows service's start type.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// "Set-Service -Name '<name>' -StartupType <start_type>", the name quoted; `start_type` is one
// of PowerShell's words "Automatic", "Manual" or "Disabled".
std::string set_service_start_script(std::string_view name, std::string_view start_type);

}  // namespace vantrel
