// Scripts of the application core: the elevation check and plain building blocks that the
// tests of the program runs use.
#include <charconv>

#include "core/text.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powershell.h"

namespace vantrel::simwin {

namespace {

// Compared as a whole by is_in_role, so it must stay equal, character for character, to the script
// that is sent.
constexpr std::string_view kIsInRole =
    "([Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent())."
    "IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)";

std::optional<PsRun> is_in_role(PsEnv& env, std::string_view s) {
    // Here and in the handlers below, nullopt means the script is not this handler's; a script
    // that fails is still a PsRun, with its error set.
    if (s != kIsInRole) return std::nullopt;
    return PsRun{env.elevated ? "True\r\n" : "False\r\n", std::nullopt, std::nullopt};
}

// Write-Output '<text>'
std::optional<PsRun> write_output(PsEnv&, std::string_view s) {
    constexpr std::string_view head = "Write-Output ";
    if (!s.starts_with(head)) return std::nullopt;
    // The rest must be one literal and nothing more; a script that goes on after it is not taken.
    auto lit = whole_ps_literal(s.substr(head.size()));
    if (!lit) return std::nullopt;
    return PsRun{*lit + "\r\n", std::nullopt, std::nullopt};
}

// throw '<message>'
std::optional<PsRun> throw_message(PsEnv&, std::string_view s) {
    constexpr std::string_view head = "throw ";
    if (!s.starts_with(head)) return std::nullopt;
    auto lit = whole_ps_literal(s.substr(head.size()));
    if (!lit) return std::nullopt;
    PsRun r;
    r.error = PsError{*lit, ""};
    return r;
}

// exit <n>
std::optional<PsRun> exit_code(PsEnv&, std::string_view s) {
    constexpr std::string_view head = "exit ";
    if (!s.starts_with(head)) return std::nullopt;
    int n = 0;
    const auto num = s.substr(head.size());
    const auto r = std::from_chars(num.data(), num.data() + num.size(), n);
    // The number must reach the end of the text: "exit 3" gives code 3, while "exit 3x", "exit"
    // followed by two spaces and a number too large for int are left unrecognised.
    if (r.ec != std::errc() || r.ptr != num.data() + num.size()) return std::nullopt;
    return PsRun{"", std::nullopt, n};
}

// Requires administrator rights: the stand-in for any change below HKLM.
// Assert-Administrator
std::optional<PsRun> assert_admin(PsEnv& env, std::string_view s) {
    if (s != "Assert-Administrator") return std::nullopt;
    // With administrator rights the run stays empty: no output, no error and no exit code.
    PsRun r;
    if (!env.elevated) r.error = PsError{"Access is denied.", "Assert-Administrator"};
    return r;
}

}  // namespace

// The five forms begin differently, so no script fits two of them and their order among themselves
// does not matter.
void add_core_scripts(std::vector<PsHandler>& handlers) {
    handlers.push_back(is_in_role);
    handlers.push_back(write_output);
    handlers.push_back(throw_message);
    handlers.push_back(exit_code);
    handlers.push_back(assert_admin);
}

}  // namespace vantrel::simwin
