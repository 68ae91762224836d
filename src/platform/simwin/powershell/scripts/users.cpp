// Users and groups: whether the script runs as administrator, and local groups by SID.
#include "platform/simwin/powershell/scripts/areas.h"

#include "platform/simwin/users.h"

namespace vantrel::simwin {

namespace {

// ---- users and groups ----

constexpr std::string_view kIsAdministrator =
    R"ps(([Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::GetCurrent()))ps"
    R"ps(.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator))ps";

// ---- local groups, by SID ----

constexpr std::string_view kAddGroupMember =
    R"ps(Add-LocalGroupMember -SID '«sid:sid»' -Member «literal:member» -ErrorAction Stop)ps";
constexpr std::string_view kRemoveGroupMember =
    R"ps(Remove-LocalGroupMember -SID '«sid:sid»' -Member «literal:member» -ErrorAction Stop)ps";
constexpr std::string_view kRemoveGroupMemberSilently =
    R"ps(Remove-LocalGroupMember -SID '«sid:sid»' -Member «literal:member» -ErrorAction )ps"
    R"ps(SilentlyContinue)ps";

PsRun is_administrator(PsEnv& env, const Slots&) {
    return output(env.elevated ? "True\r\n" : "False\r\n");
}

PsRun add_group_member(PsEnv& env, const Slots& s) {
    return add_local_group_member(env, s["sid"], s["member"]);
}
PsRun remove_group_member(PsEnv& env, const Slots& s) {
    return remove_local_group_member(env, s["sid"], s["member"], false);
}
PsRun remove_group_member_silently(PsEnv& env, const Slots& s) {
    return remove_local_group_member(env, s["sid"], s["member"], true);
}

}  // namespace

void add_users_scripts(ScriptTable& t) {
    t.add("la comprobacion de administrador", kIsAdministrator, is_administrator);
    t.add("Add-LocalGroupMember", kAddGroupMember, add_group_member);
    t.add("Remove-LocalGroupMember", kRemoveGroupMember, remove_group_member);
    t.add("Remove-LocalGroupMember en silencio", kRemoveGroupMemberSilently,
          remove_group_member_silently);
}

}  // namespace vantrel::simwin
