#include "platform/simwin/presentmon.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/text.h"
#include "platform/host/host.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/template.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

constexpr std::string_view kNotFound =
    "This command cannot be run due to the error: The system cannot find the file specified.";
constexpr std::string_view kCanceled =
    "This command cannot be run due to the error: The operation was canceled by the user.";

// What the elevated PowerShell of a capture runs, as its -EncodedCommand gives it.
constexpr std::string_view kCaptureScript =
    R"ps($f=[IO.File]::Open(«literal:csv»,'Create','Write','ReadWrite, Delete'); )ps"
    R"ps($w=New-Object IO.StreamWriter($f,(New-Object Text.UTF8Encoding($false))); )ps"
    R"ps(& «literal:exe» '--process_name' «literal:target» '--session_name' 'Vantrel' )ps"
    R"ps('--stop_existing_session' '--terminate_on_proc_exit' '--no_console_stats' )ps"
    R"ps('--v2_metrics' '--output_stdout' | ForEach-Object { $w.WriteLine($_); $w.Flush() }; )ps"
    R"ps($w.Close())ps";

}  // namespace

std::vector<std::string> split_windows_command_line(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const auto blank = [&](std::size_t at) { return line[at] == ' ' || line[at] == '\t'; };
    for (;;) {
        while (i < line.size() && blank(i)) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(i))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg.push_back('"');
                    ++i;
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg.push_back('"');  // "" inside quotes is a quote
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            arg.append(backslashes, '\\');
            if (i < line.size() && (quoted || !blank(i))) {
                arg.push_back(line[i]);
                ++i;
            }
        }
        out.push_back(std::move(arg));
    }
    return out;
}

void set_presentmon_scenario(SimMachine& m, const nlohmann::json& scenario) {
    write_file_atomic(m.dir() / "presentmon" / "scenario.json", scenario.dump(2));
}

std::vector<std::uint32_t> running_presentmons(SimMachine& m) {
    return host_children_named(m, "PresentMon.exe");
}

PsRun start_presentmon_elevated(PsEnv& env, const std::string& exe, const std::string& arguments) {
    SimMachine& m = env.machine;
    // Start-Process reports a failure and gives no process; the script's check then exits 1.
    const auto refused = [](std::string_view message) {
        PsRun r;
        r.error = PsError{std::string(message), "Start-Process"};
        r.exit_code = 1;
        return r;
    };
    if (!m.runs_for_real(exe)) return refused(kNotFound);
    if (arguments.size() > kRunAsMaxParameters) return refused(kRunAsTooLong);
    if (m.prompt() == Consent::Refuse) return refused(kCanceled);
    // -ArgumentList: its values joined with blanks, then split again by the started program.
    const auto args = split_windows_command_line(arguments);
    auto started = platform::start_detached_process(exe, args, standin_environment(m));
    if (auto* f = std::get_if<platform::StartFailure>(&started)) {
        return refused("This command cannot be run due to the error: " + f->message);
    }
    const std::uint32_t pid = std::get<std::uint32_t>(started);
    track_host_child(m, pid, "PresentMon.exe");
    return output(std::to_string(pid) + "\r\n");
}

PsRun start_capture_writer(PsEnv& env, const std::string& encoded) {
    SimMachine& m = env.machine;
    const auto refused = [](std::string_view message) {
        PsRun r;
        r.error = PsError{std::string(message), "Start-Process"};
        r.exit_code = 1;
        return r;
    };
    const auto bytes = text::base64_decode(encoded);
    if (!bytes) return refused("simwin: -EncodedCommand no es base64");
    const std::string script = text::utf16le_to_utf8(*bytes);
    static const Template capture(kCaptureScript);
    MatchProgress progress;
    const auto slots = capture.match(
        script, [](std::string_view, MatchProgress&) { return false; }, progress);
    if (!slots) {
        // The machine's elevated PowerShell knows this one script.
        return refused("simwin: guion de PowerShell no reconocido (la captura elevada, byte " +
                       std::to_string(progress.reached) + "): " + script);
    }
    const std::string exe = (*slots)["exe"];
    // The machine's elevated PowerShell is the stand-in: it has none for another program.
    if (!m.runs_for_real(exe)) return refused(kNotFound);
    if (m.prompt() == Consent::Refuse) return refused(kCanceled);
    // The elevated PowerShell is the stand-in under that name (tools/presentmon: the writer).
    std::error_code ec;
    const fs::path link = m.dir() / "elevated" / "powershell.exe";
    fs::create_directories(link.parent_path(), ec);
    fs::remove(link, ec);
    fs::create_symlink(exe, link, ec);
    if (ec) return refused("This command cannot be run due to the error: " + ec.message());
    std::vector<std::string> writer = {"-capture-writer", (*slots)["csv"], exe};
    for (const auto& a :
         std::vector<std::string>{"--process_name", (*slots)["target"], "--session_name", "Vantrel",
                                  "--stop_existing_session", "--terminate_on_proc_exit",
                                  "--no_console_stats", "--v2_metrics", "--output_stdout"}) {
        writer.push_back(a);
    }
    auto started = platform::start_detached_process(link.string(), writer, standin_environment(m));
    if (auto* f = std::get_if<platform::StartFailure>(&started)) {
        return refused("This command cannot be run due to the error: " + f->message);
    }
    const std::uint32_t pid = std::get<std::uint32_t>(started);
    track_host_child(m, pid, "powershell.exe");
    // The PresentMon it starts is the machine's too: the writer names it as soon as it runs.
    const fs::path named = link.parent_path() / (std::to_string(pid) + ".child");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(named);
        long child = 0;
        if (in >> child && child > 0) {
            track_host_child(m, static_cast<std::uint32_t>(child), "PresentMon.exe");
            break;
        }
        const auto writers = host_children_named(m, "powershell.exe");
        if (std::find(writers.begin(), writers.end(), pid) == writers.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return output(std::to_string(pid) + "\r\n");
}

PsRun call_presentmon_terminate(PsEnv& env, const std::string& exe) {
    SimMachine& m = env.machine;
    if (!m.runs_for_real(exe)) {
        return error("The term '" + exe +
                         "' is not recognized as the name of a cmdlet, function, script file, or "
                         "operable program.",
                     "");
    }
    auto child = platform::spawn_with_env(
        exe, {"--terminate_existing_session", "--session_name", "Vantrel"}, standin_environment(m));
    if (auto* f = std::get_if<platform::StartFailure>(&child)) return error(f->message);
    auto& c = std::get<std::unique_ptr<platform::Child>>(child);
    while (!c->read_some(4096).empty()) {
    }
    // A native program's exit code does not stop the script, but one other than 0 leaves `$?`
    // false.
    const auto code = c->wait();
    if (!code || *code != 0) return silenced_error();
    return output("");
}

}  // namespace vantrel::simwin
