// What the self-updater meets on the simulated machine: its network (network.h), the update
// settings the tests replace, and update installers, which are recorded and never run on the
// host.
//
// An update installer replaces the engine's executable, which Windows does not allow while
// that executable runs: a started installer does its work once the engine that started it
// has ended (its process is gone, or a test says so with `finish_started_installers`), and the
// engine's start again waits for that.
//
// State files in the machine's folder:
//   update-source.json    {"endpoint": "...", "pubkey": "..."}: replaces the build's settings
//                         (absent: the build's own)
//   update-installer.json {"exit": N}: the exit code the next update installers end with
//                         (absent: 0)
//   installer-runs.json   {"runs": [{"path", "sha256", "args", "version", "engine", "exit"}]}:
//                         every installer the engine started, in order, with the engine's
//                         process id; "exit" once it has ended
//   installed-version     the version the last successful update installer installed
//
// A simulated update installer is a file that begins with the line
// "VANTREL-SIMULATED-UPDATE <version>"; what follows is any bytes. Any other file is no
// Windows program the machine can run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::simwin {

class SimMachine;

inline constexpr std::string_view kUpdateInstallerMagic = "VANTREL-SIMULATED-UPDATE ";

// A simulated update installer of `version`, `size` bytes long at least.
std::string simulated_update_package(const std::string& version, std::size_t size = 0);

void set_update_source(SimMachine& m, const std::string& endpoint, const std::string& pubkey);
void set_update_installer_exit(SimMachine& m, std::uint32_t exit_code);

struct InstallerRun {
    std::string path;
    std::string sha256;  // lower-case hex of the bytes started
    std::vector<std::string> args;
    std::string version;                     // empty: not an update installer
    std::optional<std::uint32_t> exit_code;  // none while it waits for the engine's end
};
std::vector<InstallerRun> installer_runs(SimMachine& m);
// The engine's process has ended, for tests where the engine is the test itself: every update
// installer it started does its work now.
void finish_started_installers(SimMachine& m);
// The started installers whose engine has ended do their work (a machine opened, or its
// installers read, after that end finds them done).
void settle_started_installers(SimMachine& m);
// The version the last update installer installed; none before any.
std::optional<std::string> installed_version(SimMachine& m);

// The SHA-256 of a file's bytes in lower-case hex; none when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& file);

}  // namespace vantrel::simwin
