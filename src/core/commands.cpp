#include "core/commands.h"

#include <limits>

namespace vantrel {

namespace {

using enum ArgType;

// One entry per command, in the documented order; arguments in the order they are read.
const std::vector<CommandSpec> kTable = {
    {"is_admin", {}},
    {"open_url", {{"url", Text}}},
    {"open_device_manager", {}},
    {"update_check", {}},
    {"update_install", {}},
    {"app_version", {}},
    {"get_snapshot", {}},
    {"get_history", {}},
    {"get_hardware", {}},
    {"get_processes", {}},
    {"end_process", {{"name", Text}}},
    {"set_priority", {{"name", Text}, {"class", Text}}},
    {"startup_items", {}},
    {"services", {}},
    {"sensors_status", {}},
    {"sensors_enable", {}},
    {"sensors_disable", {}},
    {"drivers_list", {}},
    {"driver_sources", {}},
    {"driver_download", {{"url", Text}}},
    {"driver_launch", {{"path", Text}, {"url", Text}}},
    {"driver_history", {}},
    {"cpu_advice", {}},
    {"tweak_catalog", {}},
    {"apply_tweak", {{"id", Text}}},
    {"apply_many", {{"ids", TextList}}},
    {"restore_tweak", {{"id", Text}}},
    {"restore_all", {}},
    {"change_log", {}},
    {"verify_log", {}},
    {"create_restore_point", {{"reason", Text}}},
    {"energy_plans", {}},
    {"energy_set", {{"guid", Text}}},
    {"energy_apply_preset", {{"preset", Text}}},
    {"energy_create_custom", {{"name", Text}, {"min", U32}, {"max", U32}, {"boost", U32}}},
    {"energy_delete", {{"guid", Text}}},
    {"energy_stats", {}},
    {"analyze", {}},
    {"bench_start", {{"label", Text}}},
    {"bench_status", {}},
    {"bench_stop", {}},
    {"bench_list", {}},
    {"bench_import", {{"id", I64}, {"csv", Text}}},
    {"bench_delete", {{"id", I64}}},
    {"fps_status", {}},
    {"fps_start", {{"target", OptText}}},
    {"fps_stop", {}},
    {"fps_enable_direct", {}},
    {"warzone_launch", {}},
    {"game_config_view", {}},
    {"game_config_profiles", {}},
    {"game_config_recommend", {{"profile", Text}}},
    {"game_config_apply", {{"changes", TextPairs}}},
    {"game_config_restore", {}},
    {"warzone_detect", {}},
    {"warzone_profiles", {}},
    {"warzone_apply", {{"profile", Text}}},
    {"warzone_restore", {}},
    {"warzone_auto", {{"enabled", Bool}, {"profile", Text}}},
    {"warzone_auto_state", {}},
    {"warzone_graphics", {{"profile", Text}}},
    {"warzone_bottleneck", {}},
};

std::string invalid_type(const Json& v, std::string_view expected) {
    return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
    return "invalid value: " + describe_json_value(v) + ", expected " + std::string(expected);
}

// Reads one value for a type; the error is the reader's description.
Result<ArgValue> read_value(ArgType type, const Json& v) {
    switch (type) {
        case Text:
            if (!v.is_string()) return fail(invalid_type(v, "a string"));
            return ArgValue(v.get<std::string>());
        case OptText:
            if (v.is_null()) return ArgValue(std::optional<std::string>());
            if (!v.is_string()) return fail(invalid_type(v, "a string"));
            return ArgValue(std::optional<std::string>(v.get<std::string>()));
        case TextList: {
            if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
            std::vector<std::string> out;
            out.reserve(v.size());
            for (const auto& e : v) {
                if (!e.is_string()) return fail(invalid_type(e, "a string"));
                out.push_back(e.get<std::string>());
            }
            return ArgValue(std::move(out));
        }
        case TextPairs: {
            if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
            vantrel::TextPairs out;
            out.reserve(v.size());
            for (const auto& e : v) {
                if (!e.is_array()) return fail(invalid_type(e, "a tuple of size 2"));
                if (e.size() != 2) {
                    return fail("invalid length " + std::to_string(e.size()) +
                                ", expected a tuple of size 2");
                }
                if (!e[0].is_string()) return fail(invalid_type(e[0], "a string"));
                if (!e[1].is_string()) return fail(invalid_type(e[1], "a string"));
                out.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
            }
            return ArgValue(std::move(out));
        }
        case U32:
            if (v.is_number_unsigned()) {
                const auto n = v.get<std::uint64_t>();
                if (n > std::numeric_limits<std::uint32_t>::max()) return fail(invalid_value(v, "u32"));
                return ArgValue(static_cast<std::uint32_t>(n));
            }
            if (v.is_number_integer()) return fail(invalid_value(v, "u32"));  // negative
            return fail(invalid_type(v, "u32"));
        case I64:
            if (v.is_number_unsigned()) {
                const auto n = v.get<std::uint64_t>();
                if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    return fail(invalid_value(v, "i64"));
                }
                return ArgValue(static_cast<std::int64_t>(n));
            }
            if (v.is_number_integer()) return ArgValue(v.get<std::int64_t>());
            return fail(invalid_type(v, "i64"));
        case Bool:
            if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
            return ArgValue(v.get<bool>());
    }
    return fail("unknown argument type");
}

}  // namespace

std::span<const CommandSpec> command_table() { return kTable; }

const CommandSpec* find_command(std::string_view name) {
    for (const auto& c : kTable) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

Result<Args> decode_args(const CommandSpec& spec, const Json& args) {
    std::vector<ArgValue> values;
    values.reserve(spec.args.size());
    for (const auto& a : spec.args) {
        const Json* v = nullptr;
        if (args.is_object()) {
            if (auto it = args.find(std::string(a.key)); it != args.end()) v = &*it;
        }
        if (!v) {
            if (a.type == OptText) {
                values.emplace_back(std::optional<std::string>());
                continue;
            }
            return fail("command " + std::string(spec.name) + " missing required key " +
                        std::string(a.key));
        }
        auto r = read_value(a.type, *v);
        if (!r) {
            return fail("invalid args `" + std::string(a.key) + "` for command `" +
                        std::string(spec.name) + "`: " + r.error());
        }
        values.push_back(std::move(r).value());
    }
    return Args(&spec, std::move(values));
}

}  // namespace vantrel
