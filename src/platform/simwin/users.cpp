#include "platform/simwin/users.h"

#include "core/text.h"
#include "platform/simwin/codepages.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

constexpr const char* kDefaultSid = "S-1-5-21-2739467122-1183524451-4052377831-1001";

}  // namespace

std::string user_sid(SimMachine& m) {
    return load_json(m.dir() / "machine.json").value("sid", std::string(kDefaultSid));
}

std::string account_name(SimMachine& m) {
    return "desktop-vantrel\\" + text::to_lower(m.user_name());
}

bool is_user_account(SimMachine& m, std::string_view account) {
    return account == user_sid(m) || text::iequals_ascii(account, account_name(m));
}

platform::ProgramExit whoami_program(SimMachine& m, const std::vector<std::string>& args) {
    platform::ProgramExit r;
    if (args != std::vector<std::string>{"/user", "/fo", "csv", "/nh"}) {
        r.exit_code = 1;
        r.err = "ERROR: Invalid argument/option.\r\n";
        return r;
    }
    // A console program writes the OEM code page when its output is piped.
    std::string line = "\"";
    line += account_name(m);
    line += "\",\"";
    line += user_sid(m);
    line += "\"";
    r.exit_code = 0;
    r.out = to_cp850(line) + "\r\n";
    return r;
}

}  // namespace vantrel::simwin
