#include "platform/simwin/machine.h"

#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/text.h"
#include "platform/simwin/codepages.h"
#include "platform/simwin/gamefiles.h"
#include "platform/simwin/launchers.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/programs.h"
#include "platform/simwin/store.h"
#include "platform/simwin/updates.h"

namespace vantrel::simwin {

platform::StartFailure not_found_failure() {
    return platform::StartFailure{"The system cannot find the file specified.", 2};
}

namespace {

constexpr const char* kDefaultUser = "Jugador";

fs::path state_file(const fs::path& dir) {
    return dir / "state.json";
}

std::string basename_of(const std::string& program) {
    const auto slash = program.find_last_of("/\\");
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

}  // namespace

std::string program_key(const std::string& program) {
    std::string name = text::ascii_lower(basename_of(program));
    if (name.ends_with(".exe")) name.resize(name.size() - 4);
    return name;
}

std::vector<std::string> standin_environment(SimMachine& m) {
    return {"VANTREL_SIM_DIR=" + m.dir().string()};
}

fs::path SimMachine::default_dir() {
    if (const char* d = std::getenv("VANTREL_SIM_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return fs::path(x) / "vantrel" / "sim";
    if (const char* h = std::getenv("HOME"); h && *h) {
        return fs::path(h) / ".local" / "share" / "vantrel" / "sim";
    }
    return fs::temp_directory_path() / "vantrel-sim";
}

SimMachine::SimMachine(fs::path dir)
    : dir_(std::move(dir)), user_(kDefaultUser), registry_(dir_ / "registry.json") {
    const auto machine = load_json(dir_ / "machine.json");
    if (machine.contains("user") && machine["user"].is_string()) {
        user_ = machine["user"].get<std::string>();
    }
    const fs::path c = drive();
    const fs::path profile = c / "Users" / user_;
    env_defaults_ = {
        {"LOCALAPPDATA", (profile / "AppData" / "Local").string()},
        {"APPDATA", (profile / "AppData" / "Roaming").string()},
        {"USERPROFILE", profile.string()},
        {"TEMP", (profile / "AppData" / "Local" / "Temp").string()},
        {"TMP", (profile / "AppData" / "Local" / "Temp").string()},
        {"ProgramData", (c / "ProgramData").string()},
        {"ProgramFiles", (c / "Program Files").string()},
        {"SystemDrive", c.string()},
        {"SystemRoot", (c / "Windows").string()},
        {"USERNAME", user_},
    };
    std::error_code ec;
    for (const char* d : {"LOCALAPPDATA", "TEMP", "ProgramData", "ProgramFiles", "SystemRoot"}) {
        fs::create_directories(env_defaults_[d], ec);
    }
    fs::create_directories(c / "Windows" / "System32", ec);
    seed_registry(registry_, user_);
    add_builtin_programs(*this);
    add_launcher_programs(*this);
    seed_game_settings(*this);
    sync_game_install(*this);
    settle_started_installers(*this);
}

// ---- state ----

bool SimMachine::elevated() {
    const auto s = load_json(state_file(dir_));
    return s.value("elevated", false);
}

void SimMachine::set_elevated(bool elevated) {
    update_json(state_file(dir_), [&](nlohmann::json& s) { s["elevated"] = elevated; });
}

Consent SimMachine::consent() {
    const auto s = load_json(state_file(dir_));
    return s.value("consent", std::string("accept")) == "refuse" ? Consent::Refuse
                                                                 : Consent::Accept;
}

void SimMachine::set_consent(Consent answer) {
    update_json(state_file(dir_), [&](nlohmann::json& s) {
        s["consent"] = answer == Consent::Refuse ? "refuse" : "accept";
    });
}

int SimMachine::prompt_count() {
    const auto s = load_json(state_file(dir_));
    return s.value("prompts", 0);
}

void SimMachine::accept_next_prompts(int n) {
    update_json(state_file(dir_), [&](nlohmann::json& s) { s["accept_next"] = n; });
}

Consent SimMachine::prompt() {
    Consent answer = Consent::Accept;
    update_json(state_file(dir_), [&](nlohmann::json& s) {
        s["prompts"] = s.value("prompts", 0) + 1;
        if (const int accept_next = s.value("accept_next", 0); accept_next > 0) {
            s["accept_next"] = accept_next - 1;
            return;
        }
        answer = s.value("consent", std::string("accept")) == "refuse" ? Consent::Refuse
                                                                       : Consent::Accept;
    });
    return answer;
}

void SimMachine::set_env(const std::string& name, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    env_overrides_[name] = std::move(value);
}

std::optional<std::string> SimMachine::env(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = env_overrides_.find(name); it != env_overrides_.end()) return it->second;
    }
    if (auto real = HostPlatform::env(name)) return real;
    if (auto it = env_defaults_.find(name); it != env_defaults_.end()) return it->second;
    return std::nullopt;
}

// ---- programs ----

void SimMachine::add_program(const std::string& name, SimProgram program) {
    std::lock_guard lock(mutex_);
    programs_[name] = std::move(program);
}

std::optional<SimProgram> SimMachine::find_program(const std::string& program) {
    const bool bare = program.find_first_of("/\\") == std::string::npos;
    const std::string key = program_key(program);
    if (!bare) {
        // A path to a Windows program stands for that program only inside the system folder.
        const fs::path sys = drive() / "Windows";
        const std::string p = fs::path(program).lexically_normal().string();
        if (!p.starts_with(sys.string() + "/")) return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    if (auto it = programs_.find(key); it != programs_.end()) return it->second;
    return std::nullopt;
}

// A program file on the simulated drive (a stand-in such as PresentMon copied into the data
// folder) runs for real; nothing outside the machine's folder does.
bool SimMachine::is_own_file(const std::string& program) {
    if (program.find_first_of("/\\") == std::string::npos) return false;
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(program, ec);
    const fs::path root = fs::weakly_canonical(dir_, ec);
    if (ec || !fs::is_regular_file(p, ec)) return false;
    const auto inside = [&](const fs::path& folder) {
        const auto rel = p.lexically_relative(folder);
        return !rel.empty() && *rel.begin() != "..";
    };
    if (inside(root)) return true;
    // The application's own folder (the shipped stand-ins beside the executable).
    const auto app = HostPlatform::executable_dir();
    return app && inside(fs::weakly_canonical(*app, ec)) && !ec;
}

bool SimMachine::runs_for_real(const std::string& program) {
    return is_own_file(program);
}

// The newest runs are kept whole; older ones only as counts, so a machine that samples every
// second for days does not grow without end.
void SimMachine::remember_run(const std::string& program, const std::vector<std::string>& args) {
    constexpr std::size_t kKept = 2000;
    if (runs_.size() >= kKept) {
        for (std::size_t i = 0; i < kKept / 2; ++i) ++older_runs_[program_key(runs_[i].program)];
        runs_.erase(runs_.begin(), runs_.begin() + kKept / 2);
    }
    runs_.push_back({program, args});
}

std::vector<SimMachine::RunRecord> SimMachine::runs() {
    std::lock_guard lock(mutex_);
    return runs_;
}

int SimMachine::count_runs(const std::string& program_name) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& r : runs_) n += program_key(r.program) == program_name ? 1 : 0;
    for (const auto& [name, count] : older_runs_) n += name == program_name ? count : 0;
    return n;
}

platform::RunOutcome SimMachine::run(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const platform::RunOptions& options) {
    {
        std::lock_guard lock(mutex_);
        remember_run(program, args);
    }
    for (const auto& a : args) {
        if (a.find('\0') != std::string::npos) {
            return platform::StartFailure{"The parameter is incorrect.", 87};
        }
    }
    if (auto p = find_program(program)) {
        if (auto late = delayed(program, options)) return *late;
        return (*p)(*this, args);
    }
    if (is_own_file(program)) return HostPlatform::run(program, args, options);
    return not_found_failure();
}

std::variant<std::unique_ptr<platform::Child>, platform::StartFailure> SimMachine::spawn(
    const std::string& program, const std::vector<std::string>& args) {
    {
        std::lock_guard lock(mutex_);
        remember_run(program, args);
    }
    if (is_own_file(program)) {
        auto child = platform::spawn_with_env(program, args, standin_environment(*this));
        if (auto* c = std::get_if<std::unique_ptr<platform::Child>>(&child)) {
            track_host_child(*this, (*c)->pid(), basename_of(program));
        }
        return child;
    }
    return not_found_failure();
}

void SimMachine::set_program_delay(const std::string& name,
                                   std::optional<std::chrono::milliseconds> delay) {
    update_json(state_file(dir_), [&](nlohmann::json& s) {
        s["delays"][name] = delay ? nlohmann::json(delay->count()) : nlohmann::json(-1);
    });
}

void SimMachine::clear_program_delay(const std::string& name) {
    update_json(state_file(dir_), [&](nlohmann::json& s) {
        if (s.contains("delays")) s["delays"].erase(name);
    });
}

// A slow or hanging program: waits its delay, or until the run's time limit ends it.
std::optional<platform::ProgramExit> SimMachine::delayed(const std::string& program,
                                                         const platform::RunOptions& options) {
    const auto s = load_json(state_file(dir_));
    if (!s.contains("delays") || !s["delays"].contains(program_key(program))) return std::nullopt;
    const auto ms = s["delays"][program_key(program)].get<long long>();
    const bool hangs = ms < 0;
    const auto delay = std::chrono::milliseconds(hangs ? 0 : ms);
    if (options.timeout && (hangs || *options.timeout < delay)) {
        std::this_thread::sleep_for(*options.timeout);
        platform::ProgramExit r;
        r.timed_out = true;
        return r;
    }
    if (hangs) {
        // Without a time limit a hang lasts for ever; the machine lets the caller go after a
        // minute so that a test run cannot stall for good.
        std::this_thread::sleep_for(std::chrono::minutes(1));
    } else {
        std::this_thread::sleep_for(delay);
    }
    return std::nullopt;
}

std::string SimMachine::decode_console_output(std::string_view bytes) {
    return from_cp850(bytes);
}

}  // namespace vantrel::simwin

// ---- pinned files ----

namespace vantrel::simwin {

namespace {

constexpr const char* kSharingViolation =
    "The process cannot access the file because it is being used by another process.";

fs::path pin_key(const fs::path& file) {
    std::error_code ec;
    auto p = fs::weakly_canonical(file, ec);
    return ec ? file : p;
}

}  // namespace

class SimPinnedFile : public platform::PinnedFile {
  public:
    SimPinnedFile(SimMachine& m, fs::path key, std::unique_ptr<platform::PinnedFile> host)
        : m_(m), key_(std::move(key)), host_(std::move(host)) {}
    ~SimPinnedFile() override { m_.unpin(key_); }
    std::optional<std::size_t> read(char* buffer, std::size_t max, std::string& error) override {
        return host_->read(buffer, max, error);
    }

  private:
    SimMachine& m_;
    fs::path key_;
    std::unique_ptr<platform::PinnedFile> host_;
};

std::unique_ptr<platform::PinnedFile> SimMachine::pin_file(const fs::path& file,
                                                           std::string& error) {
    auto host = HostPlatform::pin_file(file, error);
    if (!host) return nullptr;
    const fs::path key = pin_key(file);
    {
        std::lock_guard lock(mutex_);
        ++pinned_[key];
    }
    return std::make_unique<SimPinnedFile>(*this, key, std::move(host));
}

void SimMachine::unpin(const fs::path& key) {
    std::lock_guard lock(mutex_);
    if (auto it = pinned_.find(key); it != pinned_.end() && --it->second <= 0) pinned_.erase(it);
}

bool SimMachine::is_pinned(const fs::path& file) {
    const fs::path key = pin_key(file);
    std::lock_guard lock(mutex_);
    return pinned_.contains(key);
}

std::optional<std::string> SimMachine::tamper_write(const fs::path& file,
                                                    const std::string& bytes) {
    if (is_pinned(file)) return std::string(kSharingViolation);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) return std::string("Access is denied.");
    return std::nullopt;
}

std::optional<std::string> SimMachine::tamper_delete(const fs::path& file) {
    if (is_pinned(file)) return std::string(kSharingViolation);
    std::error_code ec;
    if (!fs::remove(file, ec)) return std::string("The system cannot find the file specified.");
    return std::nullopt;
}

}  // namespace vantrel::simwin
