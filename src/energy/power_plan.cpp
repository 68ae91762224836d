#include "energy/power_plan.h"

#include "core/lines.h"
#include "core/programs.h"
#include "core/text.h"

namespace vantrel {

bool is_guid(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

namespace {

// Length of the white-space character at s[i] (Unicode White_Space), 0 when there is none.
std::size_t space_at(std::string_view s, std::size_t i) {
    for (std::size_t n = 1; n <= 3 && i + n <= s.size(); ++n) {
        const std::string_view c = s.substr(i, n);
        if (text::trim(c).empty()) return n;
    }
    return 0;
}

}  // namespace

std::optional<PowerPlan> parse_powercfg_line(std::string_view line) {
    std::optional<std::string> guid;
    std::size_t start = 0;
    auto token_end = [&](std::size_t end) {
        if (!guid && end > start && is_guid(line.substr(start, end - start))) {
            guid = text::ascii_lower(line.substr(start, end - start));
        }
    };
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == '(' || line[i] == ')') {
            token_end(i);
            start = ++i;
            continue;
        }
        if (const std::size_t n = space_at(line, i)) {
            token_end(i);
            i += n;
            start = i;
            continue;
        }
        ++i;
    }
    token_end(line.size());
    if (!guid) return std::nullopt;

    PowerPlan plan;
    plan.guid = std::move(*guid);
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        plan.name = std::string(text::trim(line.substr(open + 1, close - open - 1)));
    }
    plan.active = text::trim(line).ends_with('*');
    return plan;
}

Result<PowerPlan> active_power_plan(platform::Platform& os) {
    auto out = run_hidden(os, "powercfg", {"/getactivescheme"});
    if (!out) return std::move(out).take_error();
    LineReader lines(*out);
    while (auto line = lines.next()) {
        if (auto plan = parse_powercfg_line(*line)) return std::move(*plan);
    }
    return fail("No se pudo leer el plan activo");
}

Result<std::vector<PowerPlan>> list_power_plans(platform::Platform& os) {
    auto out = run_hidden(os, "powercfg", {"/list"});
    if (!out) return std::move(out).take_error();
    std::vector<PowerPlan> plans;
    LineReader lines(*out);
    while (auto line = lines.next()) {
        if (auto plan = parse_powercfg_line(*line)) plans.push_back(std::move(*plan));
    }
    return plans;
}

Status set_active_plan(platform::Platform& os, std::string_view guid) {
    if (!is_guid(guid)) return fail("GUID de plan invalido");
    auto out = run_hidden(os, "powercfg", {"/setactive", std::string(guid)});
    if (!out) return std::move(out).take_error();
    return {};
}

Result<std::string> duplicate_scheme(platform::Platform& os, std::string_view base_guid) {
    auto out = run_hidden(os, "powercfg", {"/duplicatescheme", std::string(base_guid)});
    if (!out) return std::move(out).take_error();
    LineReader lines(*out);
    while (auto line = lines.next()) {
        if (auto plan = parse_powercfg_line(*line)) return std::move(plan->guid);
    }
    return fail("powercfg no devolvio el GUID del plan");
}

Status rename_plan(platform::Platform& os, std::string_view guid, std::string_view name,
                   std::string_view description) {
    auto out =
        run_hidden(os, "powercfg",
                   {"/changename", std::string(guid), std::string(name), std::string(description)});
    if (!out) return std::move(out).take_error();
    return {};
}

void set_ac_value(platform::Platform& os, std::string_view guid, std::string_view subgroup,
                  std::string_view setting, std::uint32_t value) {
    (void)run_hidden(os, "powercfg",
                     {"/setacvalueindex", std::string(guid), std::string(subgroup),
                      std::string(setting), std::to_string(value)});
}

Status delete_power_plan(platform::Platform& os, std::string_view guid) {
    auto out = run_hidden(os, "powercfg", {"/delete", std::string(guid)});
    if (!out) return std::move(out).take_error();
    return {};
}

namespace {

// What a preset's plan is made of: its processor settings, its PCI Express link state power
// management and the schemes it may be copied from, in the order tried.
struct PresetPlan {
    std::uint32_t min_state;
    std::uint32_t boost_mode;  // Windows' values: 2 aggressive, 3 efficient enabled
    std::uint32_t aspm;        // 0 off, 1 moderate, 2 maximum power savings
    std::vector<std::string_view> bases;
};

PresetPlan preset_plan(PowerPreset preset) {
    switch (preset) {
        case PowerPreset::Maximum:
            return {100, 2, 0, {kUltimatePerformanceGuid, kHighPerformanceGuid, kBalancedGuid}};
        case PowerPreset::Balanced:
            return {20, 2, 1, {kBalancedGuid}};
        default:
            return {5, 3, 2, {kBalancedGuid}};
    }
}

}  // namespace

std::string power_plan_name(PowerPreset preset) {
    switch (preset) {
        case PowerPreset::Maximum:
            return "Vantrel - Maximum Performance";
        case PowerPreset::Balanced:
            return "Vantrel - Balanced Gaming";
        default:
            return "Vantrel - Energy Efficient";
    }
}

Result<PlanSwitch> ensure_power_plan(platform::Platform& os, PowerPreset preset) {
    auto previous = active_power_plan(os);
    if (!previous) return std::move(previous).take_error();
    const std::string name = power_plan_name(preset);
    auto plans = list_power_plans(os);
    if (!plans) return std::move(plans).take_error();

    // Found by its exact name: activated, its settings left as they were made.
    for (const PowerPlan& plan : *plans) {
        if (plan.name != name) continue;
        if (auto s = set_active_plan(os, plan.guid); !s) return std::move(s).take_error();
        return PlanSwitch{std::move(*previous), plan.guid};
    }

    const PresetPlan recipe = preset_plan(preset);
    std::optional<std::string> guid;
    std::string last_error;
    for (std::string_view base : recipe.bases) {
        auto copy = duplicate_scheme(os, base);
        if (copy) {
            guid = std::move(*copy);
            break;
        }
        last_error = copy.error();
    }
    if (!guid) return fail(last_error);
    if (auto s = rename_plan(os, *guid, name, "Creado por Vantrel"); !s)
        return std::move(s).take_error();
    set_ac_value(os, *guid, "SUB_PROCESSOR", "PROCTHROTTLEMIN", recipe.min_state);
    set_ac_value(os, *guid, "SUB_PROCESSOR", "PROCTHROTTLEMAX", 100);
    set_ac_value(os, *guid, "SUB_PROCESSOR", "PERFBOOSTMODE", recipe.boost_mode);
    set_ac_value(os, *guid, "SUB_PCIEXPRESS", "ASPM", recipe.aspm);
    if (auto s = set_active_plan(os, *guid); !s) return std::move(s).take_error();
    return PlanSwitch{std::move(*previous), std::move(*guid)};
}

Result<PlanSwitch> activate_power_mode(platform::Platform& os, PowerPreset mode) {
    if (mode != PowerPreset::WindowsBalanced) return ensure_power_plan(os, mode);
    auto previous = active_power_plan(os);
    if (!previous) return std::move(previous).take_error();
    if (auto s = set_active_plan(os, kBalancedGuid); !s) return std::move(s).take_error();
    return PlanSwitch{std::move(*previous), std::string(kBalancedGuid)};
}

Status undo_power(const UndoRequest& request, const backup::Power& b) {
    if (!is_guid(b.prev_guid)) return fail("GUID de plan invalido");
    return set_active_plan(request.os, b.prev_guid);
}

void register_energy_undo() {
    register_undo<backup::Power, undo_power>();
}

}  // namespace vantrel
