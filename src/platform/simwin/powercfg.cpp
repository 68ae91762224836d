#include "platform/simwin/powercfg.h"

#include <mutex>
#include <random>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "platform/simwin/codepages.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/store.h"

namespace vantrel::simwin {

namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

constexpr std::string_view kLabel = "GUID del plan de energía: ";

fs::path store_file(SimMachine& m) {
    return m.dir() / "power.json";
}

// The settings the machine knows: alias, GUID, the subgroup's alias and the largest index.
struct Setting {
    std::string_view alias;
    std::string_view guid;
    std::string_view subgroup;
    std::uint32_t max;
};
constexpr Setting kSubgroups[] = {
    {"SUB_PROCESSOR", "54533251-82be-4824-96c1-47b60b740d00", "", 0},
    {"SUB_PCIEXPRESS", "501a4d13-42af-4429-9fd1-a8218c268e20", "", 0},
};
constexpr Setting kSettings[] = {
    {"PROCTHROTTLEMIN", "893dee8e-2bef-41e0-89c6-b55d0929964c", "SUB_PROCESSOR", 100},
    {"PROCTHROTTLEMAX", "bc5038f7-23e0-4960-96da-33abaf5935ec", "SUB_PROCESSOR", 100},
    {"PERFBOOSTMODE", "be337238-0d82-4146-a960-4f3749d470c7", "SUB_PROCESSOR", 6},
    {"ASPM", "ee12f906-d277-404b-b6da-e5fa1a576df5", "SUB_PCIEXPRESS", 2},
};

template <std::size_t N>
const Setting* find_setting(const Setting (&table)[N], std::string_view arg) {
    for (const Setting& s : table) {
        if (text::iequals_ascii(arg, s.alias) || text::iequals_ascii(arg, s.guid)) return &s;
    }
    return nullptr;
}

json indexes(std::uint32_t min, std::uint32_t max, std::uint32_t boost, std::uint32_t aspm) {
    return {{"SUB_PROCESSOR/PROCTHROTTLEMIN", min},
            {"SUB_PROCESSOR/PROCTHROTTLEMAX", max},
            {"SUB_PROCESSOR/PERFBOOSTMODE", boost},
            {"SUB_PCIEXPRESS/ASPM", aspm}};
}

json plan(std::string_view guid, std::string_view name, std::string_view description, json ac,
          json dc, bool hidden = false) {
    return {{"guid", guid},     {"name", name},        {"description", description},
            {"hidden", hidden}, {"ac", std::move(ac)}, {"dc", std::move(dc)}};
}

// A fresh Spanish Windows 10: its three listed schemes and the hidden Ultimate Performance.
json default_plans() {
    return json::array({
        plan(kBalancedScheme, "Equilibrado",
             "Equilibra automáticamente el rendimiento y el consumo de energía en el hardware "
             "compatible.",
             indexes(5, 100, 2, 1), indexes(5, 100, 2, 2)),
        plan(kHighPerformanceScheme, "Alto rendimiento",
             "Favorece el rendimiento, pero puede usar más energía.", indexes(100, 100, 2, 0),
             indexes(5, 100, 2, 2)),
        plan(kPowerSaverScheme, "Economizador",
             "Ahorra energía mediante la reducción del rendimiento del equipo siempre que sea "
             "posible.",
             indexes(5, 100, 3, 2), indexes(5, 100, 3, 2)),
        plan(kUltimateScheme, "Máximo rendimiento",
             "Proporciona un rendimiento máximo en equipos de gama alta.", indexes(100, 100, 2, 0),
             indexes(100, 100, 2, 0), true),
    });
}

void normalise(json& s) {
    if (!s.is_object()) s = json::object();
    if (!s.contains("plans") || !s["plans"].is_array()) s["plans"] = default_plans();
    if (!s.contains("active") || !s["active"].is_string())
        s["active"] = std::string(kBalancedScheme);
}

std::string str(const json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool hidden(const json& p) {
    return p.value("hidden", false);
}

// The scheme an argument names (a GUID in any case or a scheme alias), hidden ones only when
// asked for; null when there is none.
json* find_plan(json& s, std::string_view arg, bool with_hidden = false) {
    std::string guid = text::ascii_lower(arg);
    if (text::iequals_ascii(arg, "SCHEME_BALANCED")) guid = kBalancedScheme;
    if (text::iequals_ascii(arg, "SCHEME_MIN")) guid = kHighPerformanceScheme;
    if (text::iequals_ascii(arg, "SCHEME_MAX")) guid = kPowerSaverScheme;
    if (text::iequals_ascii(arg, "SCHEME_CURRENT")) guid = str(s, "active");
    for (json& p : s["plans"]) {
        if (text::ascii_lower(str(p, "guid")) == guid && (with_hidden || !hidden(p))) return &p;
    }
    return nullptr;
}

platform::ProgramExit answer(std::string out) {
    platform::ProgramExit r;
    r.exit_code = 0;
    r.out = to_cp850(out);
    return r;
}

platform::ProgramExit failure(std::string_view message) {
    platform::ProgramExit r;
    r.exit_code = 1;
    r.err = to_cp850(std::string(message) + "\r\n");
    return r;
}

std::string plan_line(const json& p, bool with_star) {
    std::string line(kLabel);
    line += str(p, "guid") + "  (" + str(p, "name") + ")";
    if (with_star) line += " *";
    return line + "\r\n";
}

std::string fresh_guid() {
    static std::mutex mutex;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard lock(mutex);
    std::uint64_t hi = gen();
    std::uint64_t lo = gen();
    hi = (hi & ~0xF000ull) | 0x4000ull;                         // version 4
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx",
                  static_cast<unsigned long long>(hi >> 32),
                  static_cast<unsigned long long>((hi >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(hi & 0xFFFF),
                  static_cast<unsigned long long>(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return buf;
}

std::optional<std::uint32_t> parse_index(std::string_view v) {
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    if (v.empty() || v.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        n = n * base + d;
    }
    if (n > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

// The verb's name in its long form, lower case and with "/" ("-list" and "/L" are "/list").
std::string verb_of(std::string_view arg) {
    if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) return {};
    std::string v = "/" + text::ascii_lower(arg.substr(1));
    if (v == "/l") return "/list";
    if (v == "/s") return "/setactive";
    if (v == "/d") return "/delete";
    return v;
}

// A knob that makes this verb fail: its text, or none (the next "after" runs still succeed).
std::optional<std::string> verb_fault(SimMachine& m, const std::string& verb) {
    std::optional<std::string> fault;
    const json s = load_json(store_file(m));
    if (s.contains("fail") && s["fail"].is_string()) return s["fail"].get<std::string>();
    const auto verbs = s.find("fail_verbs");
    if (verbs == s.end() || !verbs->is_object() || !verbs->contains(verb)) return std::nullopt;
    const json& knob = (*verbs)[verb];
    if (knob.is_string()) return knob.get<std::string>();
    if (!knob.is_object()) return std::nullopt;
    update_json(store_file(m), [&](json& d) {
        json& k = d["fail_verbs"][verb];
        const std::int64_t after = k.value("after", std::int64_t{0});
        if (after > 0) {
            k["after"] = after - 1;
        } else {
            fault = k.value("text", std::string(kPowercfgAccessDenied));
        }
    });
    return fault;
}

platform::ProgramExit list(json& s) {
    std::string out = "\r\nEsquemas de energía existentes (* Activo)\r\n";
    out += "-----------------------------------\r\n";
    const std::string active = str(s, "active");
    for (const json& p : s["plans"]) {
        if (!hidden(p)) out += plan_line(p, str(p, "guid") == active);
    }
    return answer(out);
}

// An active GUID the store lacks (a hand-edited file) prints with an empty name.
platform::ProgramExit get_active(json& s) {
    if (json* p = find_plan(s, str(s, "active"))) return answer(plan_line(*p, false));
    return answer(std::string(kLabel) + str(s, "active") + "  ()\r\n");
}

platform::ProgramExit set_active(json& s, const Args& args) {
    if (args.size() != 2) return failure(kPowercfgInvalidParameters);
    json* p = find_plan(s, args[1]);
    if (!p) return failure(kPowercfgNoSuchScheme);
    // A manufacturer's policy puts the plan it wants back at once: the switch succeeds and is
    // undone before anyone reads the active plan again.
    if (s.value("oem_policy", false)) return answer("");
    s["active"] = str(*p, "guid");
    return answer("");
}

platform::ProgramExit duplicate(json& s, const Args& args) {
    if (args.size() != 2 && args.size() != 3) return failure(kPowercfgInvalidParameters);
    json* base = find_plan(s, args[1], true);
    if (!base) return failure(kPowercfgNoSuchScheme);
    if (str(*base, "guid") == kUltimateScheme && s.value("ultimate_copy_fails", false)) {
        return failure(kPowercfgNoSuchScheme);
    }
    std::string guid = fresh_guid();
    if (args.size() == 3) {
        guid = text::ascii_lower(args[2]);
        if (guid.size() != 36 || find_plan(s, guid, true))
            return failure(kPowercfgInvalidParameters);
    }
    json copy = *base;
    copy["guid"] = guid;
    copy["hidden"] = false;
    s["plans"].push_back(copy);
    return answer(plan_line(copy, false));
}

platform::ProgramExit change_name(json& s, const Args& args) {
    if (args.size() != 3 && args.size() != 4) return failure(kPowercfgInvalidParameters);
    json* p = find_plan(s, args[1]);
    if (!p) return failure(kPowercfgNoSuchScheme);
    (*p)["name"] = args[2];
    if (args.size() == 4) (*p)["description"] = args[3];
    return answer("");
}

platform::ProgramExit set_ac_value(json& s, const Args& args) {
    if (args.size() != 5) return failure(kPowercfgInvalidParameters);
    json* p = find_plan(s, args[1]);
    const Setting* sub = find_setting(kSubgroups, args[2]);
    const Setting* setting = find_setting(kSettings, args[3]);
    if (!p || !sub || !setting || setting->subgroup != sub->alias)
        return failure(kPowercfgNoSuchScheme);
    const auto value = parse_index(args[4]);
    if (!value || *value > setting->max) return failure(kPowercfgInvalidParameters);
    if (!p->contains("ac") || !(*p)["ac"].is_object()) (*p)["ac"] = json::object();
    (*p)["ac"][std::string(sub->alias) + "/" + std::string(setting->alias)] = *value;
    return answer("");
}

platform::ProgramExit delete_plan(json& s, const Args& args) {
    if (args.size() != 2) return failure(kPowercfgInvalidParameters);
    json* p = find_plan(s, args[1]);
    if (!p) return failure(kPowercfgNoSuchScheme);
    const std::string guid = str(*p, "guid");
    if (guid == str(s, "active")) return failure(kPowercfgAccessDenied);
    json& plans = s["plans"];
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (str(plans[i], "guid") == guid) {
            plans.erase(i);
            break;
        }
    }
    return answer("");
}

std::vector<std::pair<std::string, std::uint32_t>> values_of(const json& p, const char* key) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    const auto it = p.find(key);
    if (it == p.end() || !it->is_object()) return out;
    for (const auto& [k, v] : it->items()) {
        if (v.is_number_unsigned()) out.emplace_back(k, v.get<std::uint32_t>());
    }
    return out;
}

std::optional<std::uint32_t> value_in(const std::vector<std::pair<std::string, std::uint32_t>>& vs,
                                      std::string_view key) {
    for (const auto& [k, v] : vs) {
        if (k == key) return v;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> SimPowerPlan::ac(std::string_view setting) const {
    return value_in(ac_values, setting);
}

std::optional<std::uint32_t> SimPowerPlan::dc(std::string_view setting) const {
    return value_in(dc_values, setting);
}

std::vector<SimPowerPlan> power_plans(SimMachine& m) {
    json s = load_json(store_file(m));
    normalise(s);
    std::vector<SimPowerPlan> out;
    for (const json& p : s["plans"]) {
        SimPowerPlan plan;
        plan.guid = str(p, "guid");
        plan.name = str(p, "name");
        plan.description = str(p, "description");
        plan.hidden = hidden(p);
        plan.active = plan.guid == str(s, "active");
        plan.ac_values = values_of(p, "ac");
        plan.dc_values = values_of(p, "dc");
        out.push_back(std::move(plan));
    }
    return out;
}

platform::ProgramExit powercfg_program(SimMachine& m, const Args& args) {
    const std::string verb = args.empty() ? std::string() : verb_of(args[0]);
    const bool reads = verb == "/list" || verb == "/getactivescheme";
    const bool writes = verb == "/setactive" || verb == "/duplicatescheme" ||
                        verb == "/changename" || verb == "/setacvalueindex" || verb == "/delete";
    if (!reads && !writes) {
        std::string line = "simwin: powercfg no sabe responder a";
        for (const auto& a : args) line += " " + a;
        return failure(line);
    }
    if (auto fault = verb_fault(m, verb)) return failure(*fault);

    if (reads) {
        json s = load_json(store_file(m));
        normalise(s);
        if (verb == "/list")
            return args.size() == 1 ? list(s) : failure(kPowercfgInvalidParameters);
        return args.size() == 1 ? get_active(s) : failure(kPowercfgInvalidParameters);
    }
    platform::ProgramExit r;
    update_json(store_file(m), [&](json& s) {
        normalise(s);
        if (verb == "/setactive") {
            r = set_active(s, args);
        } else if (verb == "/duplicatescheme") {
            r = duplicate(s, args);
        } else if (verb == "/changename") {
            r = change_name(s, args);
        } else if (verb == "/setacvalueindex") {
            r = set_ac_value(s, args);
        } else {
            r = delete_plan(s, args);
        }
    });
    return r;
}

}  // namespace vantrel::simwin
