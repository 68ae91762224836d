#include "tweaks/reg_write.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kNotFound = 2;  // ERROR_FILE_NOT_FOUND

std::string system_text(const platform::RegStatus& s) {
    return s.message + " (os error " + std::to_string(s.error) + ")";
}

std::string failure_text(const RegWrite& w, const platform::RegStatus& s) {
    if (s.at_key) return w.path + ": " + system_text(s);
    return w.path + "\\" + w.name + ": " + system_text(s);
}

platform::RegValue raw_value(const RegData& data) {
    using platform::RegType;
    if (const auto* d = std::get_if<RegDword>(&data)) return platform::reg_dword(d->v);
    if (const auto* s = std::get_if<RegStr>(&data)) return platform::reg_sz(s->v);
    const auto& b = std::get<RegBin>(data).v;
    return {RegType::Binary, std::string(b.begin(), b.end())};
}

std::string value_part(const RegData& data) {
    if (const auto* d = std::get_if<RegDword>(&data)) {
        return " -Value " + std::to_string(d->v) + " -PropertyType DWord -Force | Out-Null;";
    }
    if (const auto* s = std::get_if<RegStr>(&data)) {
        return " -Value " + ps_quote(s->v) + " -PropertyType String -Force | Out-Null;";
    }
    std::string bytes;
    for (const std::uint8_t b : std::get<RegBin>(data).v) {
        if (!bytes.empty()) bytes.push_back(',');
        bytes += std::to_string(b);
    }
    return " -Value ([byte[]]@(" + bytes + ")) -PropertyType Binary -Force | Out-Null;";
}

Status write_user_value(platform::Platform& os, const RegWrite& w) {
    if (!w.value) {
        const auto s = os.reg_delete_value(platform::RegRoot::CurrentUser, w.path, w.name);
        if (s.ok() || s.error == kNotFound) return {};
        return fail(failure_text(w, s));
    }
    const auto s = os.reg_set(platform::RegRoot::CurrentUser, w.path, w.name, raw_value(*w.value));
    if (!s.ok()) return fail(failure_text(w, s));
    return {};
}

}  // namespace

std::string machine_reg_line(const RegWrite& w) {
    if (!w.value) {
        return "$k=[Microsoft.Win32.Registry]::LocalMachine.OpenSubKey(" + ps_quote(w.path) +
               ",$true); if($k){ $k.DeleteValue(" + ps_quote(w.name) + ",$false); $k.Close() };";
    }
    const std::string p = ps_quote("HKLM:\\" + w.path);
    return "if(-not (Test-Path " + p + ")){New-Item -Path " + p +
           " -Force | Out-Null}; New-ItemProperty -Path " + p + " -Name " + ps_quote(w.name) +
           value_part(*w.value);
}

Status write_reg_values(platform::Platform& os, Elevation& elevation,
                        const std::vector<RegWrite>& writes) {
    std::string script;
    for (const RegWrite& w : writes) {
        if (w.hive == Hive::Hklm) {
            script += machine_reg_line(w);
        } else if (Status s = write_user_value(os, w); !s) {
            return s;
        }
    }
    if (script.empty()) return {};
    return run_powershell_elevated(os, elevation, script);
}

}  // namespace vantrel
