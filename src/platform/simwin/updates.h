// What the self-updater meets on the simulated machine: its network (network.h), the update
// settings the tests replace, and update installers, which are recorded and never run.
//
// State files in the machine's folder:
//   update-source.json    {"endpoint": "...", "pubkey": "..."}: replaces the build's settings
//                         (absent: the build's own)
//   update-installer.json {"exit": N}: the exit code the next update installers end with
//                         (absent: 0)
//   installer-runs.json   {"runs": [{"path", "sha256", "args", "version", "exit"}]}: every
//                         installer the engine ran, in order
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
// What a simulated update installer ends with when it finds the engine's executable running
// (Windows refuses to replace the image of a running process): it installs nothing.
inline constexpr std::uint32_t kRunningExecutableExit = 2;

// A simulated update installer of `version`, `size` bytes long at least.
std::string simulated_update_package(const std::string& version, std::size_t size = 0);

void set_update_source(SimMachine& m, const std::string& endpoint, const std::string& pubkey);
void set_update_installer_exit(SimMachine& m, std::uint32_t exit_code);

struct InstallerRun {
    std::string path;
    std::string sha256;  // lower-case hex of the bytes started
    std::vector<std::string> args;
    std::string version;  // empty: not an update installer
    std::optional<std::uint32_t> exit_code;
};
std::vector<InstallerRun> installer_runs(SimMachine& m);
// The version the last update installer installed; none before any.
std::optional<std::string> installed_version(SimMachine& m);

// The SHA-256 of a file's bytes in lower-case hex; none when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& file);

}  // namespace vantrel::simwin
