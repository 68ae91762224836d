// The engine's one road to Windows programs: hidden program runs, PowerShell scripts (plain or
// with administrator rights), the elevation answer and registry reads.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backup.h"
#include "core/record_json.h"
#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

// Runs a program without a console window and answers its standard output, decoded and
// trimmed; the error names the program, its exit code and its standard error.
Result<std::string> run_hidden(platform::Platform& os, const std::string& program,
                               const std::vector<std::string>& args,
                               const platform::RunOptions& options = {});

// Runs a script as `powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command`.
Result<std::string> run_powershell(platform::Platform& os, std::string_view script,
                                   const platform::RunOptions& options = {});

// Runs the pipeline inside `ConvertTo-Json -Compress -Depth 5 -InputObject @(...)`: the list of
// its values, none for empty output, or "json: <reason>: <the output's first 200 characters>".
Result<std::vector<record_json::Node>> ps_json_list(platform::Platform& os,
                                                    std::string_view pipeline);

// A PowerShell single-quoted literal of any text.
std::string ps_quote(std::string_view text);

// The scripts of these runs, as PowerShell receives them.
// The arguments of `run_powershell`: the fixed switches and -Command with the output-encoding
// line directly before the script.
std::vector<std::string> powershell_arguments(std::string_view script);
// The elevation check: prints True or False.
std::string elevation_check_script();
// An elevated run in a process that has the rights already: errors stop the script.
std::string elevated_in_place_script(std::string_view script);
// An elevated run through the consent prompt: the script that runs elevated (errors stop it,
// the first one's message goes to `error_file` as UTF-8) and the outer script that starts a
// script encoded and ends with its exit code, or 1 when the prompt was refused.
std::string elevated_inner_script(std::string_view script, const std::filesystem::path& error_file);
// What the outer script starts elevated: `script_file` read once and run when its bytes have
// the SHA-256 `digest` (lower-case hex), so that the command line stays short.
std::string elevated_file_script(const std::filesystem::path& script_file, std::string_view digest);
std::string elevated_outer_script(std::string_view inner_script);

// Whether the process runs as administrator: worked out once, on first use.
class Elevation {
  public:
    bool check(platform::Platform& os);

  private:
    std::once_flag once_;
    bool answer_ = false;
};

// Runs a script with administrator rights: directly when the process has them, else through
// one consent prompt. A refused prompt is an error.
Status run_powershell_elevated(platform::Platform& os, Elevation& elevation,
                               std::string_view script);

// One registry value: REG_DWORD as Dword, REG_SZ and REG_EXPAND_SZ as Str, any other type as Bin;
// none when the key or value is missing or unreadable.
std::optional<RegData> reg_read(platform::Platform& os, Hive hive, const std::string& path,
                                const std::string& name);

platform::RegRoot to_root(Hive hive);

}  // namespace vantrel
