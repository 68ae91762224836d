#include "tweaks/commands.h"

#include "tweaks/apply.h"
#include "tweaks/catalog.h"
#include "tweaks/change_log.h"
#include "tweaks/restore.h"
#include "tweaks/restore_point.h"

namespace vantrel {

void register_tweaks_commands(Dispatcher& d, Engine& e) {
    register_tweaks_undo();
    platform::Platform& os = e.os;
    Elevation& elevation = e.elevation;
    HardwareCache& hardware = e.hardware;
    Database& db = e.state.db;
    d.add("tweak_catalog", [&os, &hardware](const Args&) -> Result<JsonText> {
        return tweak_catalog(os, hardware);
    });
    d.add("apply_tweak", [&os, &elevation, &hardware, &db](const Args& a) {
        return apply_tweak(os, elevation, hardware, db, a.text("id"));
    });
    d.add("apply_many", [&os, &elevation, &hardware, &db](const Args& a) -> Result<JsonText> {
        return apply_many(os, elevation, hardware, db, a.texts("ids"));
    });
    d.add("restore_tweak", [&os, &elevation, &db](const Args& a) {
        return restore_tweak(os, elevation, db, a.text("id"));
    });
    d.add("restore_all", [&os, &elevation, &db](const Args&) -> Result<JsonText> {
        return restore_all(os, elevation, db);
    });
    d.add("change_log", [&db](const Args&) { return json_reply(change_log(db)); });
    d.add("verify_log", [&db](const Args&) { return json_reply(verify_log(db)); });
    d.add("create_restore_point", [&os, &elevation, &db](const Args& a) {
        return json_reply(create_restore_point(os, elevation, db, a.text("reason")));
    });
}

}  // namespace vantrel
