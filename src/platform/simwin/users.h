// Users and groups of the simulated machine: its one account ("desktop-vantrel\<user>", the
// user name from "machine.json", "Jugador" by default), the account's security identifier (the
// "sid" of "machine.json", else a fixed one) and `whoami`. Whether the engine runs as an
// administrator is the machine's elevation (SimMachine::elevated).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vantrel::simwin {

class SimMachine;

// Well-known accounts.
inline constexpr std::string_view kSidSystem = "S-1-5-18";
inline constexpr std::string_view kSidAdministrators = "S-1-5-32-544";
inline constexpr std::string_view kSidUsers = "S-1-5-32-545";

// The security identifier of the machine's user.
std::string user_sid(SimMachine& m);
// "desktop-vantrel\<user>", as whoami writes it.
std::string account_name(SimMachine& m);
// Whether an account given by SID or by name is the machine's user.
bool is_user_account(SimMachine& m, std::string_view account);

// whoami /user /fo csv /nh
platform::ProgramExit whoami_program(SimMachine& m, const std::vector<std::string>& args);

}  // namespace vantrel::simwin
