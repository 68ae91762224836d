// Applying a catalogue tweak by its id and undoing changes again: one tweak, a list of them,
// one change or every open change. Every change is recorded before the command answers; when
// the recording (or a list of writes part-way) fails, what was changed is put back from the
// values read just before.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/db.h"
#include "core/json.h"
#include "core/programs.h"
#include "core/result.h"
#include "platform/platform.h"
#include "state/hardware_info.h"

namespace vantrel {

struct ApplyResult {
    std::string id;
    bool ok = false;
    std::string message;  // the success text or the error text
    bool operator==(const ApplyResult&) const = default;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, ApplyResult>
void for_each_field(R& r, V&& v) {
    v("id", r.id);
    v("ok", r.ok);
    v("message", r.message);
}

// Applies one id ("reg:<key>", "svc:<service>", "startup:<entry>", "power:maximum" or
// "power:balanced_x3d") and records its change; answers the success text. The caller holds the
// database.
Result<std::string> apply_tweak_by_id(platform::Platform& os, Elevation& elevation,
                                      HardwareCache& hardware, Database::Locked& conn,
                                      std::string_view id);

// The commands; each holds the database for its whole run.
Result<JsonText> apply_tweak(platform::Platform& os, Elevation& elevation, HardwareCache& hardware,
                             Database& database, std::string_view id);
JsonText apply_many(platform::Platform& os, Elevation& elevation, HardwareCache& hardware,
                    Database& database, const std::vector<std::string>& ids);
Result<JsonText> restore_tweak(platform::Platform& os, Elevation& elevation, Database& database,
                               std::string_view id);
// Every open change but restore points and notes, newest first, each id tried until it fails.
JsonText restore_all(platform::Platform& os, Elevation& elevation, Database& database);

}  // namespace vantrel
