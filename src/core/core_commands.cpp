#include "core/engine.h"
#include "core/json.h"

namespace vantrel {

void register_core_commands(Dispatcher& d, Engine& e) {
    d.add_sync("app_version", [&e](const Args&) -> Result<JsonText> {
        return JsonText{json_string(e.app.config().version.text())};
    });
    d.add("is_admin", [&e](const Args&) -> Result<JsonText> {
        return JsonText{e.elevation.check(e.os) ? "true" : "false"};
    });
}

void register_all_commands(Dispatcher& d, Engine& e) { register_core_commands(d, e); }

void focus_main_window(shell::App& app) {
    if (shell::Window* w = app.window("main")) {
        w->unminimize();
        w->show();
        w->set_focus();
    }
}

void on_app_exit(Engine& e) { stop_capture(*e.state.live->capture); }

void setup_app(Engine& e) {
    if (shell::Window* w = e.app.window("main")) {
        w->set_title("Vantrel v" + e.app.config().version.text() + " \u00b7 By Orsadin");
    }
}

}  // namespace vantrel
