#include "fps/live_capture.h"

#include <algorithm>
#include <system_error>

#include "core/changelog.h"
#include "core/journal.h"
#include "core/store.h"
#include "core/text.h"
#include "fps/capture.h"
#include "fps/presentmon.h"
#include "fps/readers.h"
#include "game/game.h"
#include "monitor/hardware.h"
#include "monitor/processes.h"
#include "state/engine.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRefused = "Permiso de administrador cancelado o denegado";
constexpr std::string_view kStoppedWhileLaunching = "La medicion se detuvo mientras se iniciaba.";

// Hands a direct-mode PresentMon to the `child` slot while its reader keeps the pipe: ending
// it through the slot ends the process; dropping the slot only lets go of it.
class SharedChild final : public platform::Child {
  public:
    explicit SharedChild(std::shared_ptr<platform::Child> child) : child_(std::move(child)) {}
    std::string read_some(std::size_t) override { return {}; }
    bool kill() override { return child_->kill(); }
    std::optional<std::uint32_t> wait() override { return child_->wait(); }
    std::uint32_t pid() const override { return child_->pid(); }

  private:
    std::shared_ptr<platform::Child> child_;
};

std::optional<float> inventory_refresh_hz(platform::Platform& os, HardwareCache& cache) {
    const auto hw = gather_hardware(os, cache);
    if (!hw || hw->gpus.empty()) return std::nullopt;
    std::uint32_t best = 0;
    for (const auto& g : hw->gpus) best = std::max(best, g.refresh);
    if (best == 0) return std::nullopt;
    return static_cast<float>(best);
}

FpsLiveStatus status_copy(CaptureShared& capture) {
    std::lock_guard lock(capture.status_mutex);
    return clone_live_status(capture.status);
}

void end_launch(CaptureShared& capture) {
    std::lock_guard lock(capture.status_mutex);
    capture.launching = false;
    capture.launch_ended.notify_all();
}

// The launch's answer, taken in the same step as its end, so that a stop waiting for the end
// comes after it.
FpsLiveStatus end_launch_with_status(CaptureShared& capture) {
    std::lock_guard lock(capture.status_mutex);
    capture.launching = false;
    capture.launch_ended.notify_all();
    return clone_live_status(capture.status);
}

// A launch that a stop came to while it ran: nothing active, the launch over and the stop
// told (the caller holds `status_mutex`). The elevated id stays for the stop.
void mark_stopped_launch(CaptureShared& capture) {
    capture.status.active = false;
    capture.launching = false;
    capture.launch_ended.notify_all();
}

// Whether a stop came while the launch ran (the caller holds `status_mutex`).
bool stopped_while_launching(CaptureShared& capture) {
    return capture.stop_during_launch;
}

}  // namespace

CaptureContext capture_context(Engine& e) {
    return CaptureContext{
        e.os,
        e.elevation,
        *e.state.live,
        e.background,
        [&capture = *e.state.live->capture] { return capture.shipped_presentmon.get(); },
        [&e] { return inventory_refresh_hz(e.os, e.hardware); },
        data_dir(e.os),
    };
}

bool direct_capture_available(platform::Platform& os, Elevation& elevation,
                              CaptureShared& capture) {
    if (elevation.check(os)) return true;
    return capture.groups_probe.run([&os] {
        platform::RunOptions limit;
        limit.timeout = kGroupsProbeLimit;
        const auto out = run_hidden(os, "whoami", {"/groups"}, limit);
        return out && out->find(kPerfGroupSid) != std::string::npos;
    });
}

FpsStatus fps_status(CaptureContext& c) {
    FpsStatus s;
    s.live = status_copy(c.capture());
    s.direct_available = direct_capture_available(c.os, c.elevation, c.capture());
    {
        std::lock_guard lock(c.capture().presentmon_path_mutex);
        std::error_code ec;
        s.presentmon_found =
            c.capture().presentmon_path && fs::is_regular_file(*c.capture().presentmon_path, ec);
    }
    {
        std::lock_guard lock(c.live.process_groups_mutex);
        s.game = running_game(c.live.process_groups);
    }
    return s;
}

Result<FpsLiveStatus> start_capture(CaptureContext& c, const std::string& target) {
    if (!is_cod_exe(target) && !is_valid_process_name(target)) {
        return fail("Proceso objetivo no valido");
    }
    CaptureShared& capture = c.capture();
    std::uint64_t generation = 0;
    {
        // The test and the mark are one step: of two launches at once, one goes on.
        std::lock_guard lock(capture.status_mutex);
        if (capture.status.active || capture.launching) {
            return fail("La medicion de FPS ya esta activa");
        }
        capture.launching = true;
        capture.stop_during_launch = false;
        generation = capture.generation.load() + 1;
        capture.generation.store(generation);
    }
    auto verified = verify_presentmon(c.os, capture, c.shipped_presentmon());
    if (!verified) {
        end_launch(capture);
        return std::move(verified).take_error();
    }
    capture.stop.store(false);
    const bool direct = direct_capture_available(c.os, c.elevation, capture);
    {
        std::lock_guard lock(capture.status_mutex);
        FpsLiveStatus s;
        s.active = true;
        s.target = target;
        s.mode = std::string(direct ? kDirectMode : kElevatedMode);
        capture.status = std::move(s);
    }

    if (direct) {
        std::vector<std::string> args = presentmon_common_args(target);
        args.emplace_back("--output_stdout");
        auto started = c.os.spawn(platform::path_utf8(verified->path), args);
        verified->pin.reset();  // the process has started from the file that was checked
        if (auto* f = std::get_if<platform::StartFailure>(&started)) {
            capture_finished(capture, generation, std::nullopt);
            end_launch(capture);
            return fail("No se pudo iniciar PresentMon: " + f->message);
        }
        std::shared_ptr<platform::Child> child =
            std::move(std::get<std::unique_ptr<platform::Child>>(started));
        {
            std::lock_guard lock(capture.status_mutex);
            if (stopped_while_launching(capture)) {
                child->kill();
                child->wait();
                mark_stopped_launch(capture);
                return fail(std::string(kStoppedWhileLaunching));
            }
            std::lock_guard child_lock(capture.child_mutex);
            capture.child = std::make_unique<SharedChild>(child);
        }
        c.background.start([&live = c.live, generation, refresh = c.refresh_hz,
                            child](std::stop_token st) mutable {
            capture_worker(live, generation, refresh ? refresh() : std::nullopt, std::move(child),
                           st);
        });
    } else {
        const fs::path csv = fs::absolute(c.data_dir / "presentmon-live.csv");
        std::error_code ec;
        fs::remove(csv, ec);
        ElevatedReader how;
        how.csv = csv;
        // A file that is still there belongs to an earlier PresentMon: only what follows it is
        // this capture's (and a new file shorter than it starts over).
        if (const auto left = fs::file_size(csv, ec); !ec) how.start_offset = left;
        const auto out = run_powershell(c.os, elevated_launch_script(verified->path, csv, target));
        verified->pin.reset();
        if (!out) {
            capture_finished(capture, generation, std::string(kRefused));
            end_launch(capture);
            return fail(out.error());
        }
        how.pid = parse_process_id(*out);
        {
            std::lock_guard lock(capture.status_mutex);
            capture.elevated_pid.store(how.pid);
            if (stopped_while_launching(capture)) {
                // The waiting stop ends this PresentMon through the id.
                mark_stopped_launch(capture);
                return fail(std::string(kStoppedWhileLaunching));
            }
        }
        c.background.start([&os = c.os, &live = c.live, generation, refresh = c.refresh_hz,
                            how](std::stop_token st) {
            presentmon_reader(os, live, generation, refresh ? refresh() : std::nullopt, how, st);
        });
    }
    return end_launch_with_status(capture);
}

Result<FpsLiveStatus> fps_start(CaptureContext& c, const std::optional<std::string>& target) {
    if (target && !text::trim(*target).empty()) return start_capture(c, *target);
    std::optional<std::string> game;
    {
        std::lock_guard lock(c.live.process_groups_mutex);
        game = running_game(c.live.process_groups);
    }
    if (!game) {
        return fail(
            "Warzone no esta en ejecucion. Abre el juego o indica el nombre del proceso (p.ej. "
            "cod.exe).");
    }
    return start_capture(c, *game);
}

Result<std::string> fps_stop(CaptureContext& c) {
    CaptureShared& capture = c.capture();
    {
        // A launch under way (its consent prompt may be waiting) is ended as soon as it
        // returns: this stop waits for that and then stops what it started.
        std::unique_lock lock(capture.status_mutex);
        if (capture.launching) {
            capture.stop_during_launch = true;
            capture.launch_ended.wait(lock, [&] { return !capture.launching; });
            capture.stop_during_launch = false;
        }
    }
    // The capture this stop is for: a launch that begins while its prompt waits is not ended.
    const std::uint64_t generation = capture.generation.load();
    capture.stop.store(true);
    std::unique_ptr<platform::Child> child;
    {
        std::lock_guard lock(capture.child_mutex);
        child = std::move(capture.child);
    }
    if (child) {
        child->kill();
        capture_finished(capture, generation, std::nullopt);
        return std::string("Medicion detenida.");
    }
    const std::uint32_t pid = capture.elevated_pid.exchange(0);
    if (pid == 0) {
        capture_finished(capture, generation, std::nullopt);
        return std::string("No habia medicion activa.");
    }
    auto verified = verify_presentmon(c.os, capture, c.shipped_presentmon());
    if (!verified) return std::move(verified).take_error();
    const auto stopped =
        run_powershell_elevated(c.os, c.elevation, elevated_stop_script(verified->path));
    verified->pin.reset();
    capture_finished(capture, generation, std::nullopt);
    if (stopped) return std::string("Medicion detenida.");
    return std::string("Lectura detenida. PresentMon se cerrara solo al salir del juego.");
}

bool is_valid_account_name(std::string_view name) {
    const auto cps = text::code_points(name);
    if (!cps) return false;
    for (const char32_t c : *cps) {
        if (text::is_alphanumeric(c)) continue;
        if (c == ' ' || c == '-' || c == '.' || c == '\\' || c == '_') continue;
        return false;
    }
    return true;
}

bool is_already_member_message(std::string_view message, std::string_view member) {
    // Windows names the account as given or with its computer or domain in front, in the case
    // it was created with; whoami gives it in lower case (accented letters too).
    const std::string lower_member = text::to_lower(member);
    const std::string_view user =
        std::string_view(lower_member).substr(lower_member.rfind('\\') + 1);
    const auto names_member = [&](std::string_view who) {
        const std::string lower_who = text::to_lower(who);
        if (lower_who == lower_member) return true;
        const auto slash = lower_who.rfind('\\');
        return slash != std::string::npos && std::string_view(lower_who).substr(slash + 1) == user;
    };
    // The message is one line of the error text, after the names of who reported it
    // ("powershell (codigo ...): Add-LocalGroupMember : ").
    while (!message.empty()) {
        const auto lf = message.find('\n');
        std::string_view line = text::trim(message.substr(0, lf));
        message = lf == std::string_view::npos ? std::string_view() : message.substr(lf + 1);
        if (!line.ends_with('.')) continue;
        for (const std::string_view phrase : {std::string_view(" is already a member of group "),
                                              std::string_view(" ya es miembro del grupo ")}) {
            const auto at = line.find(phrase);
            if (at == std::string_view::npos || line.size() <= at + phrase.size() + 1) continue;
            std::string_view who = line.substr(0, at);
            if (const auto colon = who.rfind(": "); colon != std::string_view::npos) {
                who = who.substr(colon + 2);
            }
            if (names_member(who)) return true;
        }
    }
    return false;
}

std::string perf_group_add_script(std::string_view member) {
    return "Add-LocalGroupMember -SID '" + std::string(kPerfGroupSid) + "' -Member " +
           ps_quote(member) + " -ErrorAction Stop";
}

Result<std::string> fps_enable_direct(platform::Platform& os, Elevation& elevation, Database& db) {
    auto conn = db.lock();
    const auto name = run_hidden(os, "whoami", {});
    if (!name) return fail(name.error());
    if (!is_valid_account_name(*name)) return fail("Nombre de usuario no valido");
    const auto add = [&] {
        const auto added = run_powershell_elevated(os, elevation, perf_group_add_script(*name));
        if (!added && !is_already_member_message(added.error(), *name)) {
            return ChangeOutcome::failed(added.error(), true);
        }
        return ChangeOutcome::made();
    };
    auto open = find_open_change_checked(*conn, kPerfGroupTweak);
    if (!open) return fail(open.error());
    if (*open) {
        // Recorded already: its row undoes this membership too.
        if (auto done = add(); done.kind == ChangeOutcome::Kind::Failed) return fail(done.error);
    } else if (auto s = journaled_change(
                   *conn, os, kPerfGroupTweak, kPerfGroupTitle, backup::PerfGroup{*name}, add,
                   // The membership stays; its entry is recorded at the next start.
                   [](std::string error) {
                       return ChangeOutcome::failed(std::move(error), false);
                   });
               !s) {
        return fail(s.error());
    }
    return std::string(
        "Listo. Cierra sesion de Windows y vuelve a entrar para medir FPS sin confirmaciones "
        "UAC.");
}

}  // namespace vantrel
