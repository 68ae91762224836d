#include "platform/simwin/presentmon.h"

#include "platform/host/host.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

constexpr std::string_view kNotFound =
    "This command cannot be run due to the error: The system cannot find the file specified.";
constexpr std::string_view kCanceled =
    "This command cannot be run due to the error: The operation was canceled by the user.";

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
