// Undoing one logged change: the newest open row of a tweak id is read back, its backup undone by
// the change log's restore table (each kind's module checks it against what it changes itself
// and reverses it) and the row marked restored. The kinds of this module's own changes (the
// registry tweaks' values, the two start-up approval keys, the six optional services) are
// registered here.
#pragma once

#include <string>
#include <string_view>

#include "core/changelog.h"
#include "core/db.h"
#include "core/programs.h"
#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

inline constexpr std::string_view kApprovedRunKey =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";
inline constexpr std::string_view kApprovedRun32Key =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run32)";

// The start type Set-Service is given to put back a start mode as Windows reported it:
// "Disabled", "Automatic" for "auto" (any case), else "Manual".
std::string start_type_for(std::string_view start_mode);

// Registers the undo of the Reg, Startup and Service backups with the restore table.
void register_tweaks_undo();

// "Restaurado.", or the error text; on an error the row stays open. The caller holds the
// database for the whole call (consent prompts and file copies included).
Result<std::string> restore_change(platform::Platform& os, Elevation& elevation,
                                   Database::Locked& conn, std::string_view tweak_id);

// The same for one open row already read (its own id and tweak id): undone by its backup's kind,
// then marked restored.
Result<std::string> restore_change_row(platform::Platform& os, Elevation& elevation,
                                       Database::Locked& conn, const ChangeLogEntry& row);

}  // namespace vantrel
