// The setup step and the window hooks of the running application.
#include "core/engine.h"

namespace vantrel {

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
