#include "tweaks/service_start.h"

#include "core/programs.h"

namespace vantrel {

std::string set_service_start_script(std::string_view name, std::string_view start_type) {
    return "Set-Service -Name " + ps_quote(name) + " -StartupType " + std::string(start_type);
}

}  // namespace vantrel
