// Users and groups of the simulated machine: its one account ("desktop-vantrel\<user>", the
// user name from "machine.json", "Jugador" by default), the account's security identifier (the
// "sid" of "machine.json", else a fixed one), whether it is an administrator, and `whoami`. Whether
// the engine runs as an administrator is the machine's elevation (SimMachine::elevated).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/simwin/powershell/program.h"

namespace vantrel::simwin {

class SimMachine;

// Well-known accounts.
inline constexpr std::string_view kSidSystem = "S-1-5-18";
inline constexpr std::string_view kSidAdministrators = "S-1-5-32-544";
inline constexpr std::string_view kSidUsers = "S-1-5-32-545";
inline constexpr std::string_view kSidPerfLogUsers = "S-1-5-32-559";

// The security identifier of the machine's user.
std::string user_sid(SimMachine& m);
// "desktop-vantrel\<user>", as whoami writes it.
std::string account_name(SimMachine& m);
// Whether the machine's user is an administrator: it is unless "machine.json" has
// "standard_user" true. A program a scheduled task runs with the highest rights gets an
// administrator's token for an administrator and a standard one for a standard user.
bool user_is_administrator(SimMachine& m);
// Whether an account given by SID or by name is the machine's user.
bool is_user_account(SimMachine& m, std::string_view account);

// whoami (the account), whoami /groups (the groups of the sign-in token) and
// whoami /user /fo csv /nh.
platform::ProgramExit whoami_program(SimMachine& m, const std::vector<std::string>& args);

// Local groups, by SID. Membership changes at once; the sign-in token, which whoami /groups and
// the programs the user runs see, keeps the groups of the last sign-in until the next one.
bool is_group_member(SimMachine& m, std::string_view group_sid);
bool token_has_group(SimMachine& m, std::string_view group_sid);
// Signs the user out and in again: the token takes the current memberships.
void sign_out_and_in(SimMachine& m);
// The language of Windows' messages: "es" when machine.json says so, else "en".
std::string windows_language(SimMachine& m);

struct PsEnv;
struct PsRun;
// Add-LocalGroupMember / Remove-LocalGroupMember -SID <sid> -Member <member>, with Windows'
// messages in the machine's language; `silently`: -ErrorAction SilentlyContinue.
PsRun add_local_group_member(PsEnv& env, const std::string& sid, const std::string& member);
PsRun remove_local_group_member(PsEnv& env, const std::string& sid, const std::string& member,
                                bool silently);

}  // namespace vantrel::simwin
