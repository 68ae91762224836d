// Updating the application: whether a newer release is published, and installing it.
#pragma once

#include <atomic>

#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "state/engine.h"

namespace vantrel {

// The answer of `update_check`.
struct UpdateStatus {
    std::string current;
    bool available = false;
    std::optional<std::string> version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, UpdateStatus>
void for_each_field(R& r, V&& v) {
    v("current", r.current);
    v("available", r.available);
    v("version", r.version);
    v("notes", r.notes);
    v("date", r.date);
}

Result<UpdateStatus> update_check(Engine& e);

// Downloads, verifies and installs a newer release, sending "update-progress" as it arrives,
// then asks the shell to restart. `running` is set while an update is installed (and for good
// once one was: the process restarts); a call while it is set fails at once.
Status update_install(Engine& e, std::atomic<bool>& running);

}  // namespace vantrel
