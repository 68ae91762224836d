#include "fps/perf_group.h"

#include <algorithm>

#include "core/programs.h"
#include "core/text.h"
#include "fps/live_capture.h"

namespace vantrel {

bool is_group_member_name(std::string_view user) {
    const auto cps = text::code_points(user);
    if (!cps) return false;
    return std::all_of(cps->begin(), cps->end(), [](char32_t cp) {
        return text::is_alphanumeric(cp) || cp == U' ' || cp == U'-' || cp == U'.' || cp == U'\\' ||
               cp == U'_';
    });
}

std::string perf_group_removal_script(std::string_view user) {
    // An account that left the group already is what the undo wants: its silenced error would
    // still leave `$?` false and fail the script as its last statement, so the script ends
    // with its own exit code.
    return "Remove-LocalGroupMember -SID 'S-1-5-32-559' -Member " + ps_quote(user) +
           " -ErrorAction SilentlyContinue; exit 0";
}

Status undo_perf_group(const UndoRequest& request, const backup::PerfGroup& b) {
    if (request.tweak_id != kPerfGroupTweak || !is_group_member_name(b.user)) {
        return fail("Respaldo no valido");
    }
    return run_powershell_elevated(request.os, request.elevation,
                                   perf_group_removal_script(b.user));
}

void register_fps_undo() {
    // A membership found unrecorded at start-up is recorded, never removed: the user may have
    // been a member before the apply began.
    register_undo<backup::PerfGroup, undo_perf_group>(Unfinished::Record);
}

}  // namespace vantrel
