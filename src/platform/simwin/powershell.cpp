/*
 * Runs a PowerShell command line against the simulated machine by matching the text of known
 * scripts; no PowerShell is interpreted. The script is taken from the arguments and has its fixed
 * wrapping peeled off: the encoding prefix, the stop preference and a try/catch that writes an
 * error file. A script that relaunches itself as administrator goes through the consent prompt,
 * and its decoded inner script runs through the same steps with an elevated environment. What is
 * left goes to the registered handlers in order, and the first that answers decides the result.
 * Output, error and exit code travel in one result, turned into process streams and an exit code
 * only at the end.
 */
#include "platform/simwin/powershell.h"

#include <fstream>

#include "core/text.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/programs.h"

namespace vantrel::simwin {

namespace {

constexpr std::string_view kPrefix =
    "[Console]::OutputEncoding=[Text.Encoding]::UTF8;$ProgressPreference='SilentlyContinue';";
constexpr std::string_view kStop = "$ErrorActionPreference='Stop';";
// The trailing space matters: outer_elevated expects the first quoted argument right after this
// text.
constexpr std::string_view kOuter = "$p=Start-Process -FilePath powershell -ArgumentList ";
constexpr std::string_view kRefused =
    "This command cannot be run due to the error: The operation was canceled by the user.";

// The single-quote character (one of five) at s[i], with its length in bytes; 0 when none.
std::size_t quote_at(std::string_view s, std::size_t i) {
    // An index at or past the end is allowed, so callers can look one character ahead without
    // their own bounds check.
    if (i >= s.size()) return 0;
    if (s[i] == '\'') return 1;
    if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 &&
        static_cast<unsigned char>(s[i + 1]) == 0x80) {
        const auto b = static_cast<unsigned char>(s[i + 2]);
        // The curly quotes U+2018 to U+201B are E2 80 98 to E2 80 9B in UTF-8; PowerShell treats
        // them like the straight quote.
        if (b >= 0x98 && b <= 0x9B) return 3;
    }
    return 0;
}

// PowerShell's error record for a terminating error, as written to standard error.
std::string error_record(const PsError& e) {
    std::string out;
    if (!e.command.empty()) out += e.command + " : ";
    out += e.message;
    out += "\r\n    + CategoryInfo          : NotSpecified: (:) [], RuntimeException";
    out += "\r\n    + FullyQualifiedErrorId : ";
    out += e.command.empty() ? "RuntimeException" : "InvalidOperationException";
    out += "\r\n";
    return out;
}

// An explicit exit code wins even beside an error, so a run can print an error record and still
// return 0. Without one, an error gives 1 and a clean end 0.
platform::ProgramExit finish(const PsRun& run) {
    platform::ProgramExit r;
    r.out = run.out;
    if (run.error) r.err = error_record(*run.error);
    r.exit_code = static_cast<std::uint32_t>(run.exit_code ? *run.exit_code : (run.error ? 1 : 0));
    return r;
}

PsRun dispatch(PsEnv& env, std::string_view script) {
    const std::string_view s = text::trim(script);
    for (const auto& h : ps_handlers()) {
        // The first handler to answer ends the search, so a handler with a broad match hides those
        // registered after it.
        if (auto r = h(env, s)) return *r;
    }
    PsRun r;
    r.error = PsError{"simwin: guion de PowerShell no reconocido: " +
                          std::string(s.substr(0, 300)),
                      ""};
    r.exit_code = 1;
    return r;
}

// Declared early because outer_elevated and run_script call each other: the elevated child is
// itself a complete script.
PsRun run_script(PsEnv& env, std::string_view script, bool stop);

// "$p=Start-Process -FilePath powershell -ArgumentList '...','<b64>' -Verb RunAs -Wait -PassThru
// -WindowStyle Hidden[ -ErrorAction Stop]; [if($null -eq $p ...){exit 1}; ]exit $p.ExitCode"
std::optional<PsRun> outer_elevated(PsEnv& env, std::string_view script, bool stop) {
    std::size_t pos = kOuter.size();
    std::vector<std::string> list;
    for (;;) {
        auto lit = read_ps_literal(script, pos);
        if (!lit) return std::nullopt;
        list.push_back(*lit);
        if (pos < script.size() && script[pos] == ',') {
            ++pos;
            continue;
        }
        break;
    }
    // The search starts after the quoted arguments, so a semicolon inside one of them does not end
    // the statement.
    const auto semi = script.find(';', pos);
    if (semi == std::string_view::npos) return std::nullopt;
    const std::string_view switches = script.substr(pos, semi - pos);
    const std::string_view rest = text::trim(script.substr(semi + 1));
    if (switches.find("-Verb RunAs") == std::string_view::npos ||
        switches.find("-Wait") == std::string_view::npos ||
        !rest.ends_with("exit $p.ExitCode")) {
        return std::nullopt;
    }
    const bool error_stops = stop || switches.find("-ErrorAction Stop") != std::string_view::npos;
    const bool null_check = rest.find("if($null -eq $p") != std::string_view::npos;

    std::optional<std::string> inner;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        if (list[i] == "-EncodedCommand") {
            if (auto bytes = text::base64_decode(list[i + 1])) inner = text::utf16le_to_utf8(*bytes);
        }
    }
    if (!inner) return std::nullopt;

    PsRun run;
    // The prompt comes only after the whole text has been recognised; a script that merely
    // resembles this form never asks for consent.
    if (env.machine.prompt() == Consent::Refuse) {
        // Start-Process raises an error and gives no process object.
        run.error = PsError{std::string(kRefused), "Start-Process"};
        // With neither a stop preference nor a null check the script runs on after the refusal and
        // exits 0, although the error is still reported.
        if (error_stops || null_check) {
            run.exit_code = 1;
        } else {
            run.exit_code = 0;  // `exit $p.ExitCode` with $p null is `exit $null`
        }
        return run;
    }
    PsEnv elevated{env.machine, true};
    // The child is a new process, so it does not inherit the stop preference. Only its exit code
    // comes back; its output and error text are dropped, which is why the inner script leaves its
    // message in a file.
    const PsRun child = run_script(elevated, *inner, false);
    run.exit_code = child.exit_code ? *child.exit_code : (child.error ? 1 : 0);
    return run;
}

// The writer of the error file in the inner wrapper's catch block.
struct CatchWriter {
    std::string path;
    bool literal = false;  // -LiteralPath (else -Path, which reads [ ] as wildcards)
    bool utf8 = false;     // -Encoding UTF8 (else the ANSI code page)
};

std::optional<CatchWriter> parse_catch(std::string_view c) {
    c = text::trim(c);
    // run_script returns 1 for a handled error without looking at the catch block again, so only
    // blocks that end this way may pass.
    if (!c.ends_with("exit 1")) return std::nullopt;
    CatchWriter w;
    std::string_view head;
    if (c.starts_with("Set-Content -LiteralPath ")) {
        w.literal = true;
        head = "Set-Content -LiteralPath ";
    } else if (c.starts_with("Set-Content -Path ")) {
        head = "Set-Content -Path ";
    } else {
        return std::nullopt;
    }
    std::size_t pos = head.size();
    auto lit = read_ps_literal(c, pos);
    if (!lit) return std::nullopt;
    w.path = *lit;
    const std::string_view rest = c.substr(pos);
    if (!rest.starts_with(" -Value $_.Exception.Message")) return std::nullopt;
    w.utf8 = rest.find("-Encoding UTF8") != std::string_view::npos;
    return w;
}

void write_error_file(const CatchWriter& w, const std::string& message) {
    if (!w.literal && w.path.find_first_of("[]*?") != std::string::npos) {
        return;  // the wildcard path matches nothing: Set-Content fails and nothing is written
    }
    std::ofstream out(w.path, std::ios::binary | std::ios::trunc);
    if (w.utf8) {
        // Windows PowerShell puts a byte order mark before UTF-8 text, so a reader of this file
        // has to skip three bytes.
        out << "\xEF\xBB\xBF" << message << "\r\n";
    } else {
        out << to_cp1252(message) << "\r\n";
    }
}

// The wrapping is removed from the outside in: prefix, stop preference, then try/catch. Text that
// fits no wrapper exactly falls through to dispatch, where a handler may still know it.
PsRun run_script(PsEnv& env, std::string_view script, bool stop) {
    std::string_view s = text::trim(script);
    if (s.starts_with(kPrefix)) s.remove_prefix(kPrefix.size());
    if (s.starts_with(kStop)) {
        s = text::trim(s.substr(kStop.size()));
        stop = true;
        // The last match is taken, so a try/catch inside the body stays part of the body.
        const auto c = s.rfind(" } catch { ");
        if (s.starts_with("try { ") && c != std::string_view::npos && s.ends_with("}")) {
            const std::string_view body = s.substr(6, c - 6);
            const std::string_view catch_block =
                s.substr(c + 11, s.size() - (c + 11) - 1);
            if (auto w = parse_catch(catch_block)) {
                PsRun r = dispatch(env, body);
                if (r.error) {
                    write_error_file(*w, r.error->message);
                    // The catch block has consumed the error, so none is returned and standard
                    // error stays empty; output printed before the failure is kept.
                    return PsRun{r.out, std::nullopt, 1};
                }
                return r;
            }
        }
    }
    if (s.starts_with(kOuter)) {
        if (auto r = outer_elevated(env, s, stop)) return *r;
    }
    return dispatch(env, s);
}

}  // namespace

// `pos` moves only on success. For 'a''b' at 0 the result is a'b and `pos` becomes 6; a missing
// opening or closing quote gives none.
std::optional<std::string> read_ps_literal(std::string_view s, std::size_t& pos) {
    std::size_t q = quote_at(s, pos);
    if (q == 0) return std::nullopt;
    std::size_t i = pos + q;
    std::string out;
    while (i < s.size()) {
        q = quote_at(s, i);
        if (q == 0) {
            out.push_back(s[i]);
            ++i;
            continue;
        }
        const std::size_t q2 = quote_at(s, i + q);
        if (q2 > 0) {
            out.append(s.substr(i, q));  // a doubled quote stands for one
            i += q + q2;
            continue;
        }
        pos = i + q;
        return out;
    }
    return std::nullopt;  // unterminated
}

std::optional<std::string> whole_ps_literal(std::string_view s) {
    std::size_t pos = 0;
    auto lit = read_ps_literal(s, pos);
    // Text after the closing quote is refused: 'a' + 'b' stops at 3, short of the end.
    if (!lit || pos != s.size()) return std::nullopt;
    return lit;
}

platform::ProgramExit run_powershell_program(SimMachine& machine,
                                             const std::vector<std::string>& args,
                                             bool elevated) {
    PsEnv env{machine, elevated};
    // -NoProfile -NonInteractive -ExecutionPolicy Bypass (-Command <text> | -EncodedCommand <b64>)
    std::optional<std::string> script;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-Command") script = args[i + 1];
        if (args[i] == "-EncodedCommand") {
            // Text that does not decode leaves the script unset, which ends in the error below
            // unless another argument supplied one.
            if (auto bytes = text::base64_decode(args[i + 1])) script = text::utf16le_to_utf8(*bytes);
        }
    }
    if (!script) {
        platform::ProgramExit r;
        r.exit_code = 1;
        r.err = "simwin: powershell sin -Command ni -EncodedCommand\r\n";
        return r;
    }
    return finish(run_script(env, *script, false));
}

}  // namespace vantrel::simwin
