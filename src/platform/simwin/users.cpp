#include "platform/simwin/users.h"

#include <algorithm>
#include <filesystem>

#include "core/text.h"
#include "platform/simwin/codepages.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/powershell/program.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultSid = "S-1-5-21-2739467122-1183524451-4052377831-1001";

fs::path groups_file(SimMachine& m) {
    return m.dir() / "groups.json";
}

bool listed(const nlohmann::json& list, std::string_view value) {
    if (!list.is_array()) return false;
    for (const auto& v : list) {
        if (v.is_string() && v.get<std::string>() == value) return true;
    }
    return false;
}

std::string group_name(SimMachine& m, std::string_view sid) {
    const bool es = windows_language(m) == "es";
    if (sid == kSidPerfLogUsers)
        return es ? "Usuarios del registro de rendimiento" : "Performance Log Users";
    if (sid == kSidAdministrators) return es ? "Administradores" : "Administrators";
    if (sid == kSidUsers) return es ? "Usuarios" : "Users";
    return std::string(sid);
}

// The account as Windows names it in its messages: the computer's name in capitals.
std::string shown_account(SimMachine& m) {
    return "DESKTOP-VANTREL\\" + m.user_name();
}

}  // namespace

bool user_is_administrator(SimMachine& m) {
    const auto machine = load_json(m.dir() / "machine.json");
    const auto it = machine.find("standard_user");
    return !(it != machine.end() && it->is_boolean() && it->get<bool>());
}

std::string windows_language(SimMachine& m) {
    return load_json(m.dir() / "machine.json").value("language", std::string("en")) == "es" ? "es"
                                                                                            : "en";
}

bool is_group_member(SimMachine& m, std::string_view group_sid) {
    return listed(load_json(groups_file(m))["members"], group_sid);
}

bool token_has_group(SimMachine& m, std::string_view group_sid) {
    return listed(load_json(groups_file(m))["token"], group_sid);
}

void sign_out_and_in(SimMachine& m) {
    update_json(groups_file(m), [](nlohmann::json& g) {
        g["token"] = g["members"].is_array() ? g["members"] : nlohmann::json::array();
    });
}

PsRun add_local_group_member(PsEnv& env, const std::string& sid, const std::string& member) {
    SimMachine& m = env.machine;
    const bool es = windows_language(m) == "es";
    if (!env.elevated)
        return error(es ? "Acceso denegado." : "Access denied.", "Add-LocalGroupMember");
    if (!is_user_account(m, member)) {
        return error(es ? "No se encontro la entidad de seguridad " + member + "."
                        : "Principal " + member + " was not found.",
                     "Add-LocalGroupMember");
    }
    if (is_group_member(m, sid)) {
        return error(
            es ? shown_account(m) + " ya es miembro del grupo " + group_name(m, sid) + "."
               : shown_account(m) + " is already a member of group " + group_name(m, sid) + ".",
            "Add-LocalGroupMember");
    }
    update_json(groups_file(m), [&](nlohmann::json& g) {
        if (!g["members"].is_array()) g["members"] = nlohmann::json::array();
        g["members"].push_back(sid);
    });
    return output("");
}

PsRun remove_local_group_member(PsEnv& env, const std::string& sid, const std::string& member,
                                bool silently) {
    SimMachine& m = env.machine;
    const bool es = windows_language(m) == "es";
    std::optional<std::string> problem;
    if (!env.elevated) {
        problem = es ? "Acceso denegado." : "Access denied.";
    } else if (!is_user_account(m, member)) {
        problem = es ? "No se encontro la entidad de seguridad " + member + "."
                     : "Principal " + member + " was not found.";
    } else if (!is_group_member(m, sid)) {
        problem = es ? shown_account(m) + " no es miembro del grupo " + group_name(m, sid) + "."
                     : shown_account(m) + " is not a member of group " + group_name(m, sid) + ".";
    }
    if (problem) {
        if (silently) return silenced_error();
        return error(*problem, "Remove-LocalGroupMember");
    }
    update_json(groups_file(m), [&](nlohmann::json& g) {
        nlohmann::json kept = nlohmann::json::array();
        for (auto& v : g["members"]) {
            if (!(v.is_string() && v.get<std::string>() == sid)) kept.push_back(v);
        }
        g["members"] = std::move(kept);
    });
    return output("");
}

std::string user_sid(SimMachine& m) {
    return load_json(m.dir() / "machine.json").value("sid", std::string(kDefaultSid));
}

std::string account_name(SimMachine& m) {
    return "desktop-vantrel\\" + text::to_lower(m.user_name());
}

bool is_user_account(SimMachine& m, std::string_view account) {
    return account == user_sid(m) || text::to_lower(account) == account_name(m);
}

platform::ProgramExit whoami_program(SimMachine& m, const std::vector<std::string>& args) {
    platform::ProgramExit r;
    if (args.empty()) {
        r.exit_code = 0;
        r.out = to_cp850(account_name(m)) + "\r\n";
        return r;
    }
    if (args == std::vector<std::string>{"/groups"}) {
        const auto row = [](std::string name, std::string type, std::string_view sid) {
            name.resize(std::max<std::size_t>(name.size(), 39), ' ');
            type.resize(17, ' ');
            std::string s(sid);
            s.resize(std::max<std::size_t>(s.size(), 13), ' ');
            return name + type + s + "Mandatory group, Enabled by default, Enabled group\r\n";
        };
        std::string out =
            "\r\nGROUP INFORMATION\r\n-----------------\r\n\r\n"
            "Group Name                             Type             SID          Attributes\r\n"
            "====================================== ================ ============ "
            "==================================================\r\n";
        out += row("Everyone", "Well-known group", "S-1-1-0");
        out += row("BUILTIN\\Users", "Alias", kSidUsers);
        if (token_has_group(m, kSidPerfLogUsers)) {
            out += row("BUILTIN\\" + group_name(m, kSidPerfLogUsers), "Alias", kSidPerfLogUsers);
        }
        out += row("NT AUTHORITY\\INTERACTIVE", "Well-known group", "S-1-5-4");
        out += row("NT AUTHORITY\\Authenticated Users", "Well-known group", "S-1-5-11");
        r.exit_code = 0;
        r.out = to_cp850(out);
        return r;
    }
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
