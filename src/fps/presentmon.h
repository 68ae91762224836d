// PresentMon as the capture runs it: the integrity check of its file against the one digest
// this build ships, its command lines and the texts of the scripts that start and stop it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/platform.h"
#include "state/capture_state.h"

namespace vantrel {

// The capture session PresentMon is given.
inline constexpr std::string_view kSessionName = "Vantrel";
inline constexpr std::string_view kPresentmonMissing =
    "No se encontro PresentMon.exe en los recursos de la aplicacion";
inline constexpr std::string_view kPresentmonAltered =
    "PresentMon.exe fue modificado y no coincide con el original. Por seguridad no se ejecuta: "
    "reinstala Vantrel.";

// A PresentMon whose digest matched, pinned (see platform::PinnedFile) until its process has
// started: the digest is of what is read through the pin.
struct VerifiedPresentmon {
    std::filesystem::path path;
    std::unique_ptr<platform::PinnedFile> pin;
};

// The check against a given digest: the working copy when it matches; else the shipped copy,
// which repairs the working copy (or runs itself when the repair does not take).
Result<VerifiedPresentmon> verify_presentmon_against(
    platform::Platform& os, std::string_view expected,
    const std::optional<std::filesystem::path>& working,
    const std::optional<std::filesystem::path>& shipped);

// The check against the digest this build ships.
Result<VerifiedPresentmon> verify_presentmon(platform::Platform& os, CaptureShared& capture,
                                             const std::optional<std::filesystem::path>& shipped);

// The eight arguments both modes share.
std::vector<std::string> presentmon_common_args(std::string_view target);

// One argument as Windows' command-line rules read it back (CommandLineToArgvW): in double
// quotes, with backslashes before a quote doubled and the quote escaped.
std::string windows_quote_arg(std::string_view arg);
// The arguments joined into one command-line text, each quoted.
std::string windows_command_line(const std::vector<std::string>& args);

// What the elevated PowerShell runs: PresentMon writing to its standard output, each line
// written to the CSV file and flushed at once by a writer that shares the file for reading
// (PresentMon's own output file is shared with nobody, and written a buffer at a time, so it
// could not be followed while it runs).
std::string elevated_capture_script(const std::filesystem::path& presentmon,
                                    const std::filesystem::path& csv, std::string_view target);
// The launch through the consent prompt: Start-Process of an elevated PowerShell with that
// script encoded (no quoting can break it); a start that gave no process ends the script with
// 1, else it prints the id of that PowerShell.
std::string elevated_launch_script(const std::filesystem::path& presentmon,
                                   const std::filesystem::path& csv, std::string_view target);
// The elevated stop: asks PresentMon to end the session.
std::string elevated_stop_script(const std::filesystem::path& presentmon);

// The launch script's output, trimmed, as an unsigned 32-bit decimal (an optional "+", digits
// only, no overflow); anything else is 0.
std::uint32_t parse_process_id(std::string_view output);

}  // namespace vantrel
