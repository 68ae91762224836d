// The drivers' history: every download, its verdict and every installer start, newest first.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/db.h"
#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

struct DriverHistoryRow {
    std::int64_t id = 0;
    std::string at, device, action, detail;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, DriverHistoryRow>
void for_each_field(R& r, V&& visit) {
    visit("id", r.id);
    visit("at", r.at);
    visit("device", r.device);
    visit("action", r.action);
    visit("detail", r.detail);
}

// Adds one line to the history, stamped with the local time now.
Status log_driver_action(Db& db, platform::Platform& os, std::string_view device,
                         std::string_view action, std::string_view detail);

// The command: the newest 200 lines.
Result<std::vector<DriverHistoryRow>> driver_history(Database& database);

}  // namespace vantrel
