// Undoing the direct-capture switch: the account taken out of the group Performance Log Users
// again, for the change log's one "fps:perf_group" row.
#pragma once

#include <string>
#include <string_view>

#include "core/backup.h"
#include "core/changelog.h"
#include "core/result.h"

namespace vantrel {

// Whether an account name may be handed to the group-membership scripts: Unicode letters and
// digits, blank, "-", ".", "\" and "_" only (the empty name passes).
bool is_group_member_name(std::string_view user);

// The script that takes an account out of the group Performance Log Users.
std::string perf_group_removal_script(std::string_view user);

// The undo of a PerfGroup backup: refused under another id than "fps:perf_group" or for a name
// the scripts may not be given.
Status undo_perf_group(const UndoRequest& request, const backup::PerfGroup& b);

// Registers that undo with the change log's restore table.
void register_fps_undo();

}  // namespace vantrel
