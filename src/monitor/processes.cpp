/*
 * Turns process samples into one row per lower-cased name and acts on all processes of a name at
 * once. Grouping classifies a name when it first appears, adds up the figures of its processes,
 * then sorts and trims the rows. Ending processes and changing their priority both check the name
 * before any program is run, and then go through taskkill for each process or one PowerShell
 * script for the whole name. No state is kept between calls.
 */
#include "monitor/processes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>

#include "core/json.h"
#include "core/programs.h"
#include "core/text.h"
#include "game/game.h"

namespace vantrel {

namespace {

// Compared ignoring ASCII case with the name less ".exe".
constexpr std::array<std::string_view, 60> kProtected = {
    "system",
    "registry",
    "smss",
    "csrss",
    "wininit",
    "winlogon",
    "services",
    "lsass",
    "svchost",
    "explorer",
    "dwm",
    "fontdrvhost",
    "msmpeng",
    "nissrv",
    "securityhealthservice",
    "securityhealthsystray",
    "mssense",
    "sgrmbroker",
    "audiodg",
    "taskhostw",
    "sihost",
    "ctfmon",
    "runtimebroker",
    "shellexperiencehost",
    "startmenuexperiencehost",
    "searchhost",
    "textinputhost",
    "spoolsv",
    "wudfhost",
    "dllhost",
    "conhost",
    "memory compression",
    "idle",
    "system idle process",
    "msedgewebview2",
    "vantrel",
    "nvcontainer",
    "nvdisplay.container",
    "nvidia app",
    "radeonsoftware",
    "amdrsserv",
    "igfxem",
    "cod",
    "modernwarfare",
    "cod22-cod",
    "battle.net",
    "steam",
    "epicgameslauncher",
    "vgc",
    "easyanticheat",
    "beservice",
    "ricochet",
    "powershell",
    "pwsh",
    "cmd",
    "taskmgr",
    "wmiprvse",
    "lsaiso",
    "dasHost",
    "unsecapp",
};

// Compared byte for byte.
constexpr std::array<std::string_view, 30> kBackground = {
    "onedrive",
    "ms-teams",
    "teams",
    "spotify",
    "skype",
    "dropbox",
    "googledrivefs",
    "adobeupdateservice",
    "ccxprocess",
    "creative cloud",
    "cefsharp.browsersubprocess",
    "yourphone",
    "phoneexperiencehost",
    "widgets",
    "gamebar",
    "gamebarpresencewriter",
    "onenote",
    "outlook",
    "acrotray",
    "jusched",
    "itunes",
    "ituneshelper",
    "zoom",
    "slack",
    "discordptb",
    "wallpaper32",
    "wallpaper64",
    "msedge",
    "chrome",
    "firefox",
};

// Pairs the argument a caller passes, matched exactly, with the spelling written into the
// PowerShell script, so the caller's own priority text never reaches the script.
struct PriorityName {
    std::string_view arg;
    std::string_view windows;
};
constexpr std::array<PriorityName, 5> kPriorities = {{
    {"idle", "Idle"},
    {"high", "High"},
    {"normal", "Normal"},
    {"belownormal", "BelowNormal"},
    {"abovenormal", "AboveNormal"},
}};

constexpr std::size_t kTopRows = 100;
constexpr std::uint64_t kMiB = 1024 * 1024;

// Expects lower-case input, because the suffix is matched byte for byte: "chrome.exe" gives
// "chrome", but "CHROME.EXE" would come back whole. The result is a view into the argument and
// must not outlive it.
std::string_view without_exe(std::string_view s) {
    if (s.size() >= 4 && s.ends_with(".exe")) s.remove_suffix(4);
    return s;
}

// Decimal, an optional "+", nothing else; none on overflow.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
    // from_chars takes no leading plus sign, so one is dropped first: "+7" reads as 7, while a
    // lone "+" is left empty and refused below.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Both tests are needed: "12x" parses as 12 but stops before the end, and "4294967296" runs to
    // the end but is out of range.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

// The protected checks come first, so a name found in both lists would count as protected.
// "Steam.EXE" is lowered and cut to "steam", which matches there.
std::string_view classify_process(std::string_view name) {
    const std::string lower = text::to_lower(name);
    const std::string_view base = without_exe(lower);
    for (std::string_view p : kProtected) {
        // Case must be ignored even though base is lower-case, because the list holds a mixed-case
        // entry, "dasHost".
        if (text::iequals_ascii(base, p)) return "protected";
    }
    if (is_cod_exe(name)) return "protected";
    // Entries of this list must stay lower-case, since a capital letter in one could never equal
    // the lowered name.
    for (std::string_view b : kBackground) {
        if (base == b) return "background";
    }
    return "app";
}

// The limit counts bytes, so a name with accented letters reaches it in fewer than 128 characters.
// Quotes, slashes and wildcards are refused, as is text that code_points gives no result for.
bool is_valid_process_name(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    const auto cps = text::code_points(name);
    if (!cps) return false;
    for (char32_t c : *cps) {
        if (text::is_alphanumeric(c)) continue;
        if (c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == '_') continue;
        return false;
    }
    return true;
}

void sort_groups_by_memory(std::vector<ProcessGroup>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const ProcessGroup& a, const ProcessGroup& b) {
        // The comparison must stay strict: with >= two equal rows would each come before the
        // other, which std::stable_sort does not allow.
        return a.mem_mb > b.mem_mb;
    });
}

std::vector<ProcessGroup> build_process_groups(const std::vector<ProcessSample>& processes,
                                               std::size_t logical_processors) {
    // Samples are relative to one logical processor, so the division makes them a share of the
    // machine: 160 on 8 processors adds 20. A count of zero is taken as one to keep the division
    // defined.
    const float divisor = static_cast<float>(logical_processors == 0 ? 1 : logical_processors);
    std::vector<ProcessGroup> groups;
    std::unordered_map<std::string, std::size_t> by_key;
    by_key.reserve(processes.size());
    for (const auto& p : processes) {
        // The map holds an index rather than a pointer because push_back can relocate the rows.
        // The size passed here is the position a new row is about to take; for a known key it is
        // ignored.
        auto [it, added] = by_key.try_emplace(text::to_lower(p.name), groups.size());
        if (added) {
            ProcessGroup g;
            // The first process seen supplies the displayed spelling; "App.exe" followed by
            // "app.exe" stays one row named "App.exe".
            g.name = p.name;
            g.class_ = std::string(classify_process(p.name));
            g.can_close = g.class_ != "protected";
            groups.push_back(std::move(g));
        }
        ProcessGroup& g = groups[it->second];
        g.count += 1;
        g.cpu += p.cpu_pct / divisor;
        // Each process is cut to whole MiB before adding, so two processes of 1.5 MiB add up to 2,
        // not 3.
        g.mem_mb += p.resident_bytes / kMiB;
    }
    if (groups.size() >= 2) sort_groups_by_memory(groups);
    if (groups.size() <= kTopRows) return groups;
    std::vector<ProcessGroup> out;
    out.reserve(kTopRows + 16);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // The index is the rank by memory, so a row at index 100 stays with 1.0 % CPU and goes
        // with 0.4 %. Survivors keep their memory order.
        if (i < kTopRows || groups[i].cpu >= 1.0f) out.push_back(std::move(groups[i]));
    }
    return out;
}

Result<std::uint32_t> end_process(platform::Platform& os, std::string_view name) {
    if (!is_valid_process_name(name)) return fail("Nombre de proceso no valido");
    if (classify_process(name) == "protected") {
        return fail(std::string(name) +
                    " es un proceso protegido y no se puede cerrar desde la aplicacion");
    }
    const std::uint32_t own = os.current_pid();
    std::uint32_t ended = 0;
    for (const auto& p : os.processes()) {
        // The name check protects the engine only under a listed name; comparing ids spares it
        // whatever its executable is called.
        if (p.pid == own) continue;
        const std::string pname = text::utf8_lossy(p.name);
        // The whole reported name has to match, extension included, so "notepad" does not end
        // "notepad.exe".
        if (pname.size() != name.size() || !text::iequals_ascii(pname, name)) continue;
        auto r = run_hidden(os, "taskkill.exe", {"/PID", std::to_string(p.pid), "/F"});
        // A process that could not be ended is left out of the count without stopping the loop, so
        // 0 means either no match or no success.
        if (r) ++ended;
    }
    return ended;
}

// The name is quoted through ps_quote, but priority_class is pasted in as it stands and so must be
// a fixed word such as those in kPriorities. The inner try keeps a process that refuses the change
// out of $n, and the closing $n prints the count.
std::string priority_script(std::string_view name, std::string_view priority_class) {
    std::string script = "$n=0; Get-Process -Name ";
    script += ps_quote(name);
    script += " -ErrorAction SilentlyContinue | ForEach-Object { try { $_.PriorityClass='";
    script += priority_class;
    script += "'; $n++ } catch {} }; $n";
    return script;
}

Result<std::uint32_t> set_process_priority(platform::Platform& os, std::string_view name,
                                           std::string_view priority) {
    // Windows reports some names in capitals ("OUTLOOK.EXE"); Get-Process wants the name
    // without its extension in any case.
    std::string_view base = name;
    // The extension goes before the name is validated, so a bare ".exe" becomes empty and is
    // refused, and the length limit applies to the shortened name.
    if (base.size() >= 4 && text::iequals_ascii(base.substr(base.size() - 4), ".exe")) {
        base.remove_suffix(4);
    }
    if (!is_valid_process_name(base)) return fail("Nombre de proceso no valido");
    const PriorityName* mapped = nullptr;
    for (const auto& p : kPriorities) {
        if (p.arg == priority) mapped = &p;
    }
    if (!mapped) {
        return fail(
            "Prioridad no permitida (el modo tiempo real esta deshabilitado por seguridad)");
    }
    auto out = run_powershell(os, priority_script(base, mapped->windows));
    if (!out) return std::move(out).take_error();
    // Output that is not a plain number counts as 0 changed, not as an error. Trimming removes the
    // line end PowerShell prints after the number.
    return parse_u32(text::trim(*out)).value_or(0);
}

}  // namespace vantrel
