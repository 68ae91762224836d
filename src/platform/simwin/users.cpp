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

namespace {

std::filesystem::path groups_file(SimMachine& m) {
    return m.dir() / "groups.json";
}

}  // namespace

std::vector<std::string> group_members(SimMachine& m, std::string_view group_sid) {
    const auto doc = load_json(groups_file(m));
    const auto it = doc.find(std::string(group_sid));
    if (it == doc.end() || !it->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& v : *it) {
        if (v.is_string()) out.push_back(v.get<std::string>());
    }
    return out;
}

void set_group_members(SimMachine& m, std::string_view group_sid,
                       const std::vector<std::string>& members) {
    update_json(groups_file(m),
                [&](nlohmann::json& doc) { doc[std::string(group_sid)] = members; });
}

PsRun remove_local_group_member(PsEnv& env, const std::string& group_sid,
                                const std::string& member) {
    if (!env.elevated) return error("Access is denied.", "Remove-LocalGroupMember");
    auto members = group_members(env.machine, group_sid);
    std::erase_if(members, [&](const std::string& a) { return text::iequals_ascii(a, member); });
    set_group_members(env.machine, group_sid, members);
    return output("");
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
