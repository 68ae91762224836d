// Starting the game through the launcher it was installed with: Steam's game address opened by
// the Windows shell, or Battle.net asked to launch the product it installed. Nothing is kept or
// recorded; the started program is not waited for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

inline constexpr std::string_view kSteamAppUri = "steam://rungameid/1938090";

// The uninstall query of the launch: {"name","loc","un"} for the game's and Battle.net's entries
// of the machine (not the user's).
std::string launcher_entries_script();

// The product code of an uninstall command line: the letters, digits and "_" after the first
// "--uid="; none when there is no marker, nothing after it, or the code names a beta.
std::optional<std::string> product_code(std::string_view uninstall_string);

// The message for the user, or the error text.
Result<std::string> warzone_launch(platform::Platform& os);

}  // namespace vantrel
