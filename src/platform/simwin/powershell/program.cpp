#include "platform/simwin/powershell/program.h"

#include <fstream>

#include "core/text.h"
#include "platform/simwin/codepages.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/scripts.h"

namespace vantrel::simwin {

namespace {

// The line the engine puts before every script it runs.
constexpr std::string_view kOutputEncoding =
    "[Console]::OutputEncoding=[Text.Encoding]::UTF8;$ProgressPreference='SilentlyContinue';";
constexpr std::string_view kRefused =
    "This command cannot be run due to the error: The operation was canceled by the user.";

// PowerShell's error record for a terminating error, as written to standard error.
std::string error_record(const PsError& e) {
    if (!e.record.empty()) return e.record;
    std::string out;
    if (!e.command.empty()) out += e.command + " : ";
    out += e.message;
    out += "\r\n    + CategoryInfo          : NotSpecified: (:) [], RuntimeException";
    out += "\r\n    + FullyQualifiedErrorId : ";
    out += e.command.empty() ? "RuntimeException" : "InvalidOperationException";
    out += "\r\n";
    return out;
}

platform::ProgramExit finish(const PsRun& run) {
    platform::ProgramExit r;
    r.out = run.out;
    if (run.error) r.err = error_record(*run.error);
    r.exit_code = static_cast<std::uint32_t>(exit_code_of(run));
    return r;
}

// A few characters of the script from `at`, line breaks shown as such.
std::string excerpt(std::string_view s, std::size_t at) {
    std::string out;
    for (std::size_t i = at; i < s.size() && i < at + 40; ++i) {
        if (s[i] == '\n') {
            out += "\\n";
        } else if (s[i] == '\r') {
            out += "\\r";
        } else {
            out.push_back(s[i]);
        }
    }
    return text::utf8_lossy(out);
}

PsRun not_recognised(std::string_view script, const Mismatch& miss) {
    std::string message = "simwin: guion de PowerShell no reconocido";
    if (miss.closest && !miss.reason.empty()) {
        message += " (" + std::string(miss.closest->name) + ": " + miss.reason + ")";
    } else if (miss.closest) {
        const std::string closest =
            miss.within.empty() ? std::string(miss.closest->name) : miss.within;
        message += " (el mas parecido, " + closest + ", difiere en el byte " +
                   std::to_string(miss.at) + ": \"" + excerpt(script, miss.at) + "\")";
    }
    message += ": " + text::utf8_lossy(text::first_chars(script, 300));
    PsRun r;
    r.error = PsError{std::move(message), ""};
    r.exit_code = 1;
    r.unrecognised = true;
    return r;
}

// The switches every run starts with, then -Command or -EncodedCommand and its text.
constexpr std::string_view kSwitches[] = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                          "Bypass"};

// The script of a command line in one of the two forms the machine's PowerShell is started
// with: the engine's `-Command` with the output-encoding line before the script, or the
// elevated start's `-EncodedCommand` (base64 of UTF-16LE). Anything else is refused, so that a
// run that loses a switch or the encoding line is noticed.
std::optional<std::string> script_of(const std::vector<std::string>& args) {
    if (args.size() != std::size(kSwitches) + 2) return std::nullopt;
    for (std::size_t i = 0; i < std::size(kSwitches); ++i) {
        if (args[i] != kSwitches[i]) return std::nullopt;
    }
    const std::string& form = args[std::size(kSwitches)];
    const std::string& text = args.back();
    if (form == "-Command") {
        if (!text.starts_with(kOutputEncoding)) return std::nullopt;
        return text.substr(kOutputEncoding.size());
    }
    if (form == "-EncodedCommand") {
        if (!is_encoded_command(text)) return std::nullopt;
        return text::utf16le_to_utf8(*text::base64_decode(text));
    }
    return std::nullopt;
}

platform::ProgramExit refused_command_line(const std::vector<std::string>& args) {
    std::string shown;
    for (const auto& a : args) shown += (shown.empty() ? "" : " ") + text::first_chars(a, 120);
    platform::ProgramExit r;
    r.exit_code = 1;
    r.err =
        "simwin: argumentos de powershell no reconocidos (se esperan -NoProfile "
        "-NonInteractive -ExecutionPolicy Bypass y -Command con la linea de codificacion "
        "delante del guion, o -EncodedCommand): " +
        text::utf8_lossy(shown) + "\r\n";
    return r;
}

void write_error_file(const std::string& path, bool literal_utf8, const std::string& message) {
    if (!literal_utf8 && path.find_first_of("[]*?") != std::string::npos) {
        return;  // the wildcard path matches nothing: Set-Content fails and nothing is written
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (literal_utf8) {
        out << "\xEF\xBB\xBF" << message << "\r\n";
    } else {
        out << to_cp1252(message) << "\r\n";
    }
}

}  // namespace

PsRun output(std::string out) {
    return PsRun{std::move(out), std::nullopt, std::nullopt};
}

PsRun silenced_error(std::string out) {
    PsRun r = output(std::move(out));
    r.failed = true;
    return r;
}

int exit_code_of(const PsRun& run) {
    if (run.exit_code) return *run.exit_code;
    return run.error || run.failed ? 1 : 0;
}

PsRun error(std::string message, std::string command) {
    PsRun r;
    r.error = PsError{std::move(message), std::move(command)};
    return r;
}

PsRun run_ps_script(PsEnv& env, std::string_view script) {
    Mismatch miss;
    auto found = recognise_ps_script(script, miss);
    if (!found) return not_recognised(script, miss);
    return found->script->run(env, found->slots);
}

PsRun run_stopping(PsEnv& env, std::string_view body) {
    PsEnv inner{env.machine, env.elevated, true};
    return run_ps_script(inner, body);
}

PsRun run_catching(PsEnv& env, std::string_view body, const std::string& error_file,
                   bool literal_utf8) {
    PsEnv inner{env.machine, env.elevated, true};
    PsRun r = run_ps_script(inner, body);
    if (r.error) {
        write_error_file(error_file, literal_utf8, r.error->message);
        return PsRun{r.out, std::nullopt, 1};
    }
    return r;
}

bool is_encoded_command(std::string_view encoded) {
    const auto bytes = text::base64_decode(encoded);
    return bytes && bytes->size() % 2 == 0;
}

PsRun run_elevated(PsEnv& env, const std::string& encoded, bool checked) {
    PsRun run;
    // -ArgumentList's values joined with blanks: ShellExecuteEx's parameters.
    std::size_t parameters = encoded.size();
    for (const auto& a : kSwitches) parameters += a.size() + 1;
    parameters += std::string_view("-EncodedCommand ").size();
    if (parameters > kRunAsMaxParameters) {
        run.error = PsError{std::string(kRunAsTooLong), "Start-Process"};
        run.exit_code = checked || env.error_stops ? 1 : 0;
        return run;
    }
    if (env.machine.prompt() == Consent::Refuse) {
        // Start-Process raises an error and gives no process object.
        run.error = PsError{std::string(kRefused), "Start-Process"};
        // Unchecked, `exit $p.ExitCode` with $p null is `exit $null`, which is 0.
        run.exit_code = checked || env.error_stops ? 1 : 0;
        return run;
    }
    // The elevated process is the same program with the arguments of -ArgumentList.
    PsEnv child_env{env.machine, true};
    std::vector<std::string> args(std::begin(kSwitches), std::end(kSwitches));
    args.push_back("-EncodedCommand");
    args.push_back(encoded);
    const auto inner = script_of(args);
    const PsRun child = run_ps_script(child_env, inner.value_or(""));
    run.exit_code = exit_code_of(child);
    // The elevated window is hidden; the machine still says when it did not know the script.
    if (child.unrecognised) run.error = child.error;
    return run;
}

platform::ProgramExit run_powershell_program(SimMachine& machine,
                                             const std::vector<std::string>& args, bool elevated) {
    PsEnv env{machine, elevated};
    const auto script = script_of(args);
    if (!script) return refused_command_line(args);
    return finish(run_ps_script(env, *script));
}

}  // namespace vantrel::simwin
