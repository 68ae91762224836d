// The simulated machine's `powershell` program: its command line, the output-encoding line the
// engine puts first, the wrappers that run a script with errors stopping it or with
// administrator rights, and the error records it writes. What a script does is the script
// table's (powershell/scripts.h); a script that is not exactly one of its texts fails with exit
// code 1 and a message on standard error that names the closest text and where it differs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vantrel::simwin {

class SimMachine;

// A terminating error: the script stops there.
struct PsError {
    std::string message;
    std::string command;  // the cmdlet that raised it ("Start-Process"), or empty for `throw`
    // The whole record as written to standard error, when it is not a runtime error's (a
    // parse error's lines).
    std::string record = {};
};

// What a script did.
struct PsRun {
    std::string out;               // the success stream, line by line
    std::optional<PsError> error;  // its first error
    std::optional<int> exit_code;  // an explicit `exit n`
    bool unrecognised = false;     // the machine does not know the script: nothing of it ran
    // `$?` is false after the last statement: it wrote an error that did not stop the script
    // (even one silenced with -ErrorAction SilentlyContinue), or it was a native program that
    // ended with a code other than 0. With -Command (or -EncodedCommand) and no explicit
    // `exit`, PowerShell then ends with exit code 1.
    bool failed = false;
};

// The PowerShell process a script runs in.
struct PsEnv {
    SimMachine& machine;
    bool elevated;             // it runs as administrator
    bool error_stops = false;  // $ErrorActionPreference='Stop' is in force
};

PsRun output(std::string out);
PsRun error(std::string message, std::string command = {});
// A last statement whose error was silenced: nothing printed, `$?` false.
PsRun silenced_error(std::string out = {});
// The exit code of a powershell process that ran `run` with -Command or -EncodedCommand.
int exit_code_of(const PsRun& run);

// The program "powershell", started as the engine starts it: -NoProfile -NonInteractive
// -ExecutionPolicy Bypass -Command <the output-encoding line and the script>, or (the elevated
// start's form) the same switches with -EncodedCommand <base64 of UTF-16LE>. Any other command
// line fails with exit code 1.
platform::ProgramExit run_powershell_program(SimMachine& machine,
                                             const std::vector<std::string>& args, bool elevated);

// Runs one whole script (without the output-encoding line) in `env`.
PsRun run_ps_script(PsEnv& env, std::string_view script);

// The wrappers, for the script table.
// The body with errors stopping it ("$ErrorActionPreference='Stop';" before it).
PsRun run_stopping(PsEnv& env, std::string_view body);
// The body in a try block whose catch writes the error's message to `error_file` and exits 1:
// with -LiteralPath and UTF-8 (`literal_utf8`), or with -Path (wildcards) in the ANSI code page.
PsRun run_catching(PsEnv& env, std::string_view body, const std::string& error_file,
                   bool literal_utf8);
// Start-Process -Verb RunAs goes through ShellExecuteEx, which takes a command line of at most
// INTERNET_MAX_URL_LENGTH (2,048) characters with its terminating null: with longer parameters
// it starts nothing, shows no prompt, and Start-Process reports this error.
constexpr std::size_t kRunAsMaxParameters = 2047;
inline constexpr std::string_view kRunAsTooLong =
    "This command cannot be run due to the error: The filename or extension is too long.";
// Start-Process of an elevated powershell with `encoded` (-EncodedCommand) through the consent
// prompt, then `exit $p.ExitCode`. `checked`: -ErrorAction Stop and the null check of $p, so a
// refused prompt ends with 1; unchecked, it ends with 0 (as on Windows).
PsRun run_elevated(PsEnv& env, const std::string& encoded, bool checked);
// Whether `encoded` is base64 of UTF-16LE text, as -EncodedCommand takes it.
bool is_encoded_command(std::string_view encoded);

}  // namespace vantrel::simwin
