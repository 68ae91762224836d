#include "drivers/commands.h"

#include <memory>

#include "drivers/downloads.h"
#include "drivers/history.h"
#include "drivers/inventory.h"
#include "drivers/sources.h"

namespace vantrel {

void register_drivers_commands(Dispatcher& d, Engine& e) {
    platform::Platform& os = e.os;
    Database& db = e.state.db;
    // The installers trusted in this process, from their download to their start.
    auto verified = std::make_shared<VerifiedDownloads>();
    d.add("drivers_list", [&os](const Args&) { return driver_list_reply(drivers_list(os)); });
    d.add("driver_sources", [&e](const Args&) -> Result<JsonText> {
        return JsonText{record_json::to_json(driver_sources(e.os, e.hardware))};
    });
    d.add("driver_download", [&os, &db, verified](const Args& a) {
        return json_reply(driver_download(os, db, *verified, a.text("url")));
    });
    d.add("driver_launch", [&os, &db, verified](const Args& a) {
        return null_reply(driver_launch(os, db, *verified, a.text("path"), a.text("url")));
    });
    d.add("driver_history", [&db](const Args&) { return json_reply(driver_history(db)); });
}

}  // namespace vantrel
