#include "updates/update.h"

#include <algorithm>

#include "core/store.h"
#include "fps/capture.h"
#include "shell/updater.h"

namespace vantrel {

namespace {

constexpr std::string_view kCheckFailed = "No se pudo buscar actualizaciones: ";
constexpr std::string_view kInstallFailed = "La actualizacion fallo (no se instalo nada): ";

Result<shell::Updater> set_up(Engine& e) {
    return shell::Updater::setup(e.os, e.app.config().updater, data_dir(e.os) / "updates");
}

}  // namespace

Result<UpdateStatus> update_check(Engine& e) {
    UpdateStatus status;
    status.current = e.app.config().version.text();
    auto updater = set_up(e);
    if (!updater) return std::move(updater).take_error();
    auto found = updater->check(e.app.config().version);
    if (!found) return fail(std::string(kCheckFailed) + found.error());
    if (!*found) return status;
    status.available = true;
    status.version = (*found)->version_text;
    status.notes = (*found)->notes;
    status.date = (*found)->date;
    return status;
}

Status update_install(Engine& e, std::atomic<bool>& running) {
    if (running.exchange(true)) {
        return fail(std::string(kInstallFailed) + "an update is already being installed");
    }
    struct Release {
        std::atomic<bool>& running;
        bool keep = false;
        ~Release() {
            if (!keep) running = false;
        }
    } release{running};

    auto updater = set_up(e);
    if (!updater) return std::move(updater).take_error();
    auto found = updater->check(e.app.config().version);
    if (!found) return fail(std::string(kCheckFailed) + found.error());
    if (!*found) return fail("Ya tienes la ultima version");

    stop_capture(*e.state.live->capture);

    std::uint64_t received = 0;
    auto on_chunk = [&e, &received](std::size_t chunk, std::optional<std::uint64_t> total) {
        received += chunk;
        if (!total || *total == 0) return;
        const std::uint64_t percent = std::min<std::uint64_t>(received * 100 / *total, 100);
        (void)e.app.emit("update-progress", std::to_string(percent));
    };
    if (Status s = updater->download_and_install(**found, on_chunk); !s) {
        return fail(std::string(kInstallFailed) + s.error());
    }
    // The process ends for the restart; no later call may begin another installation.
    release.keep = true;
    e.app.restart();
    return {};
}

}  // namespace vantrel
