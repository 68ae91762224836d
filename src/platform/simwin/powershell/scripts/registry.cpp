// The registry: local-machine values, one line each, alone or followed by more.
#include "platform/simwin/powershell/scripts/areas.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/simwin/registry.h"

namespace vantrel::simwin {

namespace {

// ---- registry: local-machine values, one line each ending in ";", run one after another in
//      one elevated script (the first failing line ends it) ----

// The value of exactly this name goes, through .NET, which takes names literally.
constexpr std::string_view kRegDeleteLine =
    R"ps($k=[Microsoft.Win32.Registry]::LocalMachine.OpenSubKey(«literal:key»,$true); )ps"
    R"ps(if($k){ $k.DeleteValue(«literal:name»,$false); $k.Close() };)ps";
// The key made when missing, then the value with its type.
constexpr std::string_view kRegSetHead =
    R"ps(if(-not (Test-Path «literal:path»)){New-Item -Path «literal:path» -Force | Out-Null}; )ps"
    R"ps(New-ItemProperty -Path «literal:path» -Name «literal:name» -Value )ps";
constexpr std::string_view kRegDwordValue =
    R"ps(«number:value» -PropertyType DWord -Force | Out-Null;)ps";
constexpr std::string_view kRegStringValue =
    R"ps(«literal:value» -PropertyType String -Force | Out-Null;)ps";
constexpr std::string_view kRegBinaryValue =
    R"ps(([byte[]]@(«bytes:value»)) -PropertyType Binary -Force | Out-Null;)ps";
// The lines after the first one.
constexpr std::string_view kNextLines = "«script:rest»";

// A registry line, then the lines after it unless it failed.
PsRun then_next_lines(PsEnv& env, const Slots& s, PsRun line) {
    if (line.error || !s.has("rest")) return line;
    PsRun rest = run_ps_script(env, s["rest"]);
    rest.out = line.out + rest.out;
    return rest;
}

PsRun reg_delete(PsEnv& env, const Slots& s) {
    return then_next_lines(env, s, ps_delete_machine_value(env, s["key"], s["name"]));
}

std::optional<std::uint32_t> dword_number(const std::string& text) {
    std::uint64_t n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() ||
        n > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

PsRun reg_set_dword(PsEnv& env, const Slots& s) {
    return then_next_lines(
        env, s,
        ps_set_item_property(env, s["path"], s["name"], reg_dword(*dword_number(s["value"]))));
}

PsRun reg_set_string(PsEnv& env, const Slots& s) {
    return then_next_lines(env, s,
                           ps_set_item_property(env, s["path"], s["name"], reg_sz(s["value"])));
}

PsRun reg_set_binary(PsEnv& env, const Slots& s) {
    std::string bytes;
    const std::string& list = s["value"];
    for (std::size_t at = 0; at < list.size();) {
        const auto comma = std::min(list.find(',', at), list.size());
        bytes.push_back(static_cast<char>(std::stoi(list.substr(at, comma - at))));
        at = comma + 1;
    }
    return then_next_lines(
        env, s,
        ps_set_item_property(env, s["path"], s["name"], {platform::RegType::Binary, bytes}));
}

// The provider's -Path takes wildcards; the machine knows only the literal paths the engine
// writes.
std::optional<std::string> refuse_wildcard_path(const Slots& s) {
    if (s["path"].find_first_of("*?[]") == std::string::npos) return std::nullopt;
    return "ruta con comodines: " + s["path"];
}
std::optional<std::string> refuse_dword(const Slots& s) {
    if (!dword_number(s["value"])) return "DWORD fuera de rango: " + s["value"];
    return refuse_wildcard_path(s);
}

}  // namespace

void add_registry_scripts(ScriptTable& t) {
    // Registry lines, alone or followed by more.
    const auto reg_line = [&](std::string_view name, std::string text, ScriptTable::Run run,
                              ScriptTable::Refuse refuse) {
        t.add(name, text, run, refuse);
        t.add(name, text + std::string(kNextLines), run, refuse);
    };
    reg_line("el borrado de un valor del registro", std::string(kRegDeleteLine), reg_delete,
             nullptr);
    reg_line("un valor DWORD del registro", std::string(kRegSetHead) + std::string(kRegDwordValue),
             reg_set_dword, refuse_dword);
    reg_line("un valor de texto del registro",
             std::string(kRegSetHead) + std::string(kRegStringValue), reg_set_string,
             refuse_wildcard_path);
    reg_line("un valor binario del registro",
             std::string(kRegSetHead) + std::string(kRegBinaryValue), reg_set_binary,
             refuse_wildcard_path);
}

}  // namespace vantrel::simwin
