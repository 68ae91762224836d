// The program's own: the wrappers that run a script with errors stopping it or with administrator
// rights, and the plain building blocks the tests of program runs use.
#include "platform/simwin/powershell/scripts/areas.h"

#include <charconv>
#include <filesystem>
#include <limits>

#include "core/text.h"
#include "platform/simwin/files.h"

namespace vantrel::simwin {

namespace {

// ---- the program's own: errors that stop, and the road to administrator rights ----

constexpr std::string_view kStopping = R"ps($ErrorActionPreference='Stop';«script:body»)ps";

// The elevated script: its first error's message goes to a file the caller reads. Written
// with -LiteralPath and UTF-8; with -Path (and the ANSI code page) a file name holding
// brackets matches nothing and the message is lost.
constexpr std::string_view kCatching =
    R"ps($ErrorActionPreference='Stop'; try { «script:body» } catch { )ps"
    R"ps(Set-Content -LiteralPath «literal:error_file» -Value $_.Exception.Message -Encoding UTF8; )ps"
    R"ps(exit 1 })ps";
constexpr std::string_view kCatchingByPath =
    R"ps($ErrorActionPreference='Stop'; try { «script:body» } catch { )ps"
    R"ps(Set-Content -Path «literal:error_file» -Value $_.Exception.Message; exit 1 })ps";

// The elevated process through the consent prompt. Checked: a refused prompt (Start-Process
// fails and gives no process) ends with 1; unchecked it ends with `exit $null`, which is 0.
constexpr std::string_view kStartElevated =
    R"ps($p=Start-Process -FilePath powershell -ArgumentList )ps"
    R"ps('-NoProfile','-NonInteractive','-ExecutionPolicy','Bypass','-EncodedCommand',)ps"
    R"ps(«literal:encoded» -Verb RunAs -Wait -PassThru -WindowStyle Hidden -ErrorAction Stop; )ps"
    R"ps(if($null -eq $p -or $null -eq $p.ExitCode){exit 1}; exit $p.ExitCode)ps";
constexpr std::string_view kStartElevatedUnchecked =
    R"ps($p=Start-Process -FilePath powershell -ArgumentList )ps"
    R"ps('-NoProfile','-NonInteractive','-ExecutionPolicy','Bypass','-EncodedCommand',)ps"
    R"ps(«literal:encoded» -Verb RunAs -Wait -PassThru -WindowStyle Hidden; exit $p.ExitCode)ps";

// The elevated process's script, read once from a file and run only when its bytes have the
// digest the command line names: the command line stays short whatever the script's length.
constexpr std::string_view kScriptFromFile =
    R"ps($ErrorActionPreference='Stop'; $b=[IO.File]::ReadAllBytes(«literal:file»); )ps"
    R"ps(if((-join ([Security.Cryptography.SHA256]::Create().ComputeHash($b) | ForEach-Object { )ps"
    R"ps($_.ToString('x2') })) -ne «literal:digest»){ exit 1 }; )ps"
    R"ps(& ([ScriptBlock]::Create([Text.Encoding]::UTF8.GetString($b))))ps";

// A script that ends explicitly, so that a last statement whose error was silenced (or a
// native program's code) does not decide the exit code; an error that stops the script still
// does.
constexpr std::string_view kEndedWithExitZero = R"ps(«script:body»; exit 0)ps";

// ---- plain building blocks (the tests of program runs use them) ----

constexpr std::string_view kWriteOutput = R"ps(Write-Output «literal:text»)ps";
constexpr std::string_view kThrow = R"ps(throw «literal:message»)ps";
constexpr std::string_view kExit = R"ps(exit «number:code»)ps";
// The stand-in for any change that needs administrator rights.
constexpr std::string_view kAssertAdministrator = "Assert-Administrator";

PsRun stopping(PsEnv& env, const Slots& s) {
    return run_stopping(env, s["body"]);
}
PsRun catching(PsEnv& env, const Slots& s) {
    return run_catching(env, s["body"], s["error_file"], true);
}
PsRun catching_by_path(PsEnv& env, const Slots& s) {
    return run_catching(env, s["body"], s["error_file"], false);
}
PsRun script_from_file(PsEnv& env, const Slots& s) {
    std::error_code ec;
    const auto file = platform::utf8_path(s["file"]);
    if (!std::filesystem::is_regular_file(file, ec)) {
        return error(
            "Exception calling \"ReadAllBytes\" with \"1\" argument(s): \"Could not "
            "find file '" +
            s["file"] + "'.\"");
    }
    const std::string bytes = read_bytes(file);
    if (!text::iequals_ascii(text::sha256_hex(bytes), s["digest"])) return PsRun{"", {}, 1};
    PsEnv stopping{env.machine, env.elevated, true};
    return run_ps_script(stopping, bytes);
}
std::optional<std::string> refuse_digest(const Slots& s) {
    const std::string& d = s["digest"];
    const bool hex = d.size() == 64 && d.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (hex) return std::nullopt;
    return "resumen SHA-256 no valido: " + d;
}
PsRun ended_with_exit_zero(PsEnv& env, const Slots& s) {
    PsRun r = run_ps_script(env, s["body"]);
    if (r.exit_code || r.unrecognised) return r;
    // `throw`, and any error while $ErrorActionPreference is 'Stop', ends the script before
    // the `exit 0`; a cmdlet's error otherwise is written and the script goes on.
    if (r.error && (env.error_stops || r.error->command.empty())) return r;
    r.exit_code = 0;
    r.failed = false;
    return r;
}
PsRun start_elevated(PsEnv& env, const Slots& s) {
    return run_elevated(env, s["encoded"], true);
}
PsRun start_elevated_unchecked(PsEnv& env, const Slots& s) {
    return run_elevated(env, s["encoded"], false);
}
std::optional<std::string> refuse_encoding(const Slots& s) {
    if (is_encoded_command(s["encoded"])) return std::nullopt;
    return "-EncodedCommand no es base64 de UTF-16LE";
}

PsRun write_output(PsEnv&, const Slots& s) {
    return output(s["text"] + "\r\n");
}
PsRun throw_message(PsEnv&, const Slots& s) {
    return error(s["message"]);
}

std::optional<int> exit_number(const std::string& text) {
    long long n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || n < std::numeric_limits<int>::min() ||
        n > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(n);
}
PsRun exit_with(PsEnv&, const Slots& s) {
    return PsRun{"", std::nullopt, exit_number(s["code"])};
}
std::optional<std::string> refuse_exit(const Slots& s) {
    if (exit_number(s["code"])) return std::nullopt;
    return "codigo de salida fuera de rango: " + s["code"];
}
PsRun assert_administrator(PsEnv& env, const Slots&) {
    PsRun r;
    if (!env.elevated) r.error = PsError{"Access is denied.", "Assert-Administrator"};
    return r;
}

}  // namespace

void add_program_scripts(ScriptTable& t) {
    t.add("el guion con $ErrorActionPreference='Stop'", kStopping, stopping);
    t.add("el guion elevado con try/catch", kCatching, catching);
    t.add("el guion elevado con try/catch y -Path", kCatchingByPath, catching_by_path);
    t.add("el guion elevado leido de un archivo", kScriptFromFile, script_from_file, refuse_digest);
    t.add("el arranque elevado", kStartElevated, start_elevated, refuse_encoding);
    t.add("el arranque elevado sin comprobacion", kStartElevatedUnchecked, start_elevated_unchecked,
          refuse_encoding);
    t.add("Write-Output", kWriteOutput, write_output);
    t.add("throw", kThrow, throw_message);
    t.add("exit", kExit, exit_with, refuse_exit);
    t.add("el guion terminado con exit 0", kEndedWithExitZero, ended_with_exit_zero);
    t.add("Assert-Administrator", kAssertAdministrator, assert_administrator);
}

}  // namespace vantrel::simwin
