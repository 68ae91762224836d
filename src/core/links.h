// Opening links: the vendor allow-list that decides which addresses the engine opens or
// downloads from, Windows settings pages, and the Device Manager.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

// The vendor whose official domain (or a sub-domain of it) an https address names.
Result<std::string> vendor_for_url(std::string_view url);

// Opens a Windows settings page ("ms-settings:" and letters, digits, "-" and ":") or an https
// address that passes `vendor_for_url` with the user's default handler.
Status open_url(platform::Platform& os, std::string_view url);
Status open_device_manager(platform::Platform& os);

// Their scripts, as PowerShell receives them.
std::string open_url_command(std::string_view url);
std::string device_manager_command();

}  // namespace vantrel
