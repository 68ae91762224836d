// Users and groups of the simulated machine: its one account ("desktop-vantrel\<user>", the
// user name from "machine.json", "Jugador" by default), the account's security identifier (the
// "sid" of "machine.json", else a fixed one) and `whoami`. Whether the engine runs as an
// administrator is the machine's elevation (SimMachine::elevated).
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

// The security identifier of the machine's user.
std::string user_sid(SimMachine& m);
// The built-in group Performance Log Users.
inline constexpr std::string_view kSidPerformanceLogUsers = "S-1-5-32-559";

// The members of a local group, by the group's SID ("groups.json": {sid: [account names]});
// a new machine's groups are empty.
std::vector<std::string> group_members(SimMachine& m, std::string_view group_sid);
void set_group_members(SimMachine& m, std::string_view group_sid,
                       const std::vector<std::string>& members);
// Remove-LocalGroupMember -SID <group> -Member <account> -ErrorAction SilentlyContinue: needs
// administrator rights; an account that is no member is no error (the error is silenced).
PsRun remove_local_group_member(PsEnv& env, const std::string& group_sid,
                                const std::string& member);

// "desktop-vantrel\<user>", as whoami writes it.
std::string account_name(SimMachine& m);
// Whether an account given by SID or by name is the machine's user.
bool is_user_account(SimMachine& m, std::string_view account);

// whoami /user /fo csv /nh
platform::ProgramExit whoami_program(SimMachine& m, const std::vector<std::string>& args);

}  // namespace vantrel::simwin
