// The setup step and the window hooks of the running application.
#include "app/setup.h"

#include "core/store.h"
#include "fps/capture.h"
#include "gameprofiles/commands.h"
#include "monitor/commands.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// The working copy in the data folder is kept while it has the resource's size and is not
// older; otherwise the resource is copied over it. A copy that fails leaves an earlier copy
// in use, else the resource itself.
fs::path choose_presentmon(platform::Platform& os, const fs::path& source, const fs::path& copy) {
    if (!platform::is_plain_file(os, source))
        return platform::is_plain_file(os, copy) ? copy : source;
    std::error_code e1, e2, e3, e4;
    const auto source_size = fs::file_size(source, e1);
    const auto copy_size = fs::file_size(copy, e2);
    const auto source_time = fs::last_write_time(source, e3);
    const auto copy_time = fs::last_write_time(copy, e4);
    if (!e1 && !e2 && !e3 && !e4 && source_size == copy_size && source_time <= copy_time) {
        return copy;
    }
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    if (!os.copy_file(source, copy, /*fail_if_exists=*/false)) return copy;
    return platform::is_plain_file(os, copy) ? copy : source;
}

}  // namespace

void focus_main_window(shell::App& app) {
    if (shell::Window* w = app.window("main")) {
        w->unminimize();
        w->show();
        w->set_focus();
    }
}

void on_app_exit(Engine& e) {
    stop_capture(*e.state.live->capture);
}

void setup_app(Engine& e, const ModuleSetup& modules) {
    const auto resources = e.app.resource_dir();
    fs::path source;
    if (resources) {
        const fs::path candidate = *resources / "resources" / "presentmon" / "PresentMon.exe";
        if (platform::is_plain_file(e.os, candidate)) source = candidate;
    }
    e.state.live->capture->shipped_presentmon.set(source);
    const fs::path copy = data_dir(e.os) / "runtime" / "PresentMon.exe";
    const fs::path chosen = choose_presentmon(e.os, source, copy);
    {
        auto& capture = *e.state.live->capture;
        std::lock_guard lock(capture.presentmon_path_mutex);
        capture.presentmon_path = chosen;
    }

    fs::path companion;
    if (const auto again = e.app.resource_dir()) {
        const fs::path dir = *again / "resources" / "sensors";
        if (platform::is_plain_file(e.os, dir / "VantrelSensors.exe")) companion = dir;
    }
    modules.sensors_companion_dir->set(companion);

    start_sensors_task_thread(e);
    if (shell::Window* w = e.app.window("main")) {
        w->set_title("Vantrel v" + e.app.config().version.text() + " \u00b7 By Orsadin");
    }
    start_sensor_thread(e);
    start_sampler_thread(e);
    start_auto_profile_thread(e);
    start_hardware_warmup_thread(e);
}

}  // namespace vantrel
