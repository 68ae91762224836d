#include "tweaks/commands.h"

#include "tweaks/apply.h"
#include "tweaks/catalog.h"
#include "tweaks/change_log.h"
#include "tweaks/restore.h"
#include "tweaks/restore_point.h"

namespace vantrel {

void register_tweaks_commands(Dispatcher& d, Engine& e) {
    register_tweaks_undo();
    Database& db = e.state.db;
    d.add("tweak_catalog",
          [&e](const Args&) -> Result<JsonText> { return tweak_catalog(e.os, e.hardware); });
    d.add("apply_tweak", [&e](const Args& a) { return apply_tweak(e, a.text("id")); });
    d.add("apply_many",
          [&e](const Args& a) -> Result<JsonText> { return apply_many(e, a.texts("ids")); });
    d.add("restore_tweak", [&e](const Args& a) { return restore_tweak(e, a.text("id")); });
    d.add("restore_all", [&e](const Args&) -> Result<JsonText> { return restore_all(e); });
    d.add("change_log", [&db](const Args&) { return json_reply(change_log(db)); });
    d.add("verify_log", [&db](const Args&) { return json_reply(verify_log(db)); });
    d.add("create_restore_point", [&e, &db](const Args& a) {
        return json_reply(create_restore_point(e.os, e.elevation, db, a.text("reason")));
    });
}

}  // namespace vantrel
