// Restore points: a System Restore point asked of Windows through an elevated script, recorded
// in the change log after the fact.
#pragma once

#include <string>
#include <string_view>

#include "core/db.h"
#include "core/programs.h"
#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

inline constexpr std::string_view kRestorePointId = "restore_point";
inline constexpr std::string_view kProtectionNoteId = "note:system_protection";

// "Vantrel: " and the reason's letters, digits and blanks (U+0020), at most 60 of them.
std::string restore_point_description(std::string_view reason);
// `SystemDrive` when it is a drive letter's two bytes (one byte and ":"), else "C:".
std::string restore_point_drive(platform::Platform& os);
// Turns protection on for `root`, asks for a point and fails unless Windows made a new one
// with exactly this description (a throttled request makes none and leaves the older ones).
std::string restore_point_script(std::string_view root, std::string_view description);

// Makes the point with the user's consent and answers its description. A failed elevated run is
// the error, and then nothing is recorded; afterwards its row and, while none is open, the
// system-protection note are written, their failures dropped. Holds the database for the whole
// run, the consent prompt included.
Result<std::string> create_restore_point(platform::Platform& os, Elevation& elevation, Database& db,
                                         std::string_view reason);

}  // namespace vantrel
