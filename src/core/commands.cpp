/*
 * Maps a command name to the arguments it takes and turns the arguments that arrive into typed
 * values. `find_command` gives the spec that `decode_args` works from. `decode_args` first gathers
 * the JSON object and the texts given apart into one tree, then walks the spec and reads one value
 * per argument, stopping at the first error. The values keep the order of the spec, which is how
 * `Args` finds a value by its key. The table is constant and is the only state shared between
 * calls.
 */
#include "core/commands.h"

#include "core/record_json.h"
#include "core/text.h"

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

// The arguments' values are read as values of their own: their errors name no place.
constexpr record_json::Rules kArgRules{.paths = false};

// Leaves the tree as it is and builds a new value. Naming `T` fixes which alternative of
// `ArgValue` is held, and `Args` looks for exactly that one.
template <class T>
Result<ArgValue> read_as(const record_json::Node& v) {
    T out{};
    if (Status s = record_json::read(v, out, kArgRules); !s) return std::move(s).take_error();
    return ArgValue(std::in_place_type<T>, std::move(out));
}

// Texts are moved out of the tree: one may be a frame log of a hundred megabytes.
template <class T>
Result<ArgValue> take_as(record_json::Node& v) {
    T out{};
    if (Status s = record_json::take(v, out, kArgRules); !s) return std::move(s).take_error();
    return ArgValue(std::in_place_type<T>, std::move(out));
}

// Reads one value for a type; the error is the reader's description.
Result<ArgValue> read_value(ArgType type, record_json::Node& v) {
    // Each type must yield the alternative its accessor in `Args` asks for: a `U32` argument is
    // held as `std::uint32_t`, so reading it with `i64` ends in `fatal`.
    switch (type) {
        case Text:
            return take_as<std::string>(v);
        case OptText:
            return take_as<std::optional<std::string>>(v);
        case TextList:
            return read_as<std::vector<std::string>>(v);
        case TextPairs:
            // The qualified name is needed: `using enum` makes a plain `TextPairs` the enumerator
            // here, not the type.
            return read_as<vantrel::TextPairs>(v);
        case U32:
            return read_as<std::uint32_t>(v);
        case I64:
            return read_as<std::int64_t>(v);
        case Bool:
            return read_as<bool>(v);
    }
    return fail("unknown argument type");
}

}  // namespace

std::span<const CommandSpec> command_table() {
    return kTable;
}

// The pointer leads into the constant table, so it stays valid when `Args` keeps it.
const CommandSpec* find_command(std::string_view name) {
    for (const auto& c : kTable) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

Result<Args> decode_args(const CommandSpec& spec, ArgsText args_text) {
    record_json::Node args;
    if (!args_text.json.empty()) {
        auto parsed = record_json::parse_owned(std::move(args_text.json));
        if (!parsed) {
            return fail("invalid args for command `" + std::string(spec.name) +
                        "`: " + parsed.error());
        }
        args = std::move(*parsed);
    }
    // The texts need an object to join. A value such as `[1]` is dropped for an empty object here;
    // without texts it stays and the lookup below finds no keys in it.
    if (!args_text.texts.empty() && args.kind != record_json::Node::Kind::Object) {
        args = record_json::Node();
        args.kind = record_json::Node::Kind::Object;
    }
    for (auto& [key, text] : args_text.texts) {
        // Texts already added are members too, so this catches a key repeated among the texts as
        // well as one the JSON holds. The key is not yet known to be valid UTF-8, hence the lossy
        // form in the message.
        if (args.member(key)) {
            return fail("invalid args for command `" + std::string(spec.name) +
                        "`: duplicate field `" + text::utf8_lossy(key) + "`");
        }
        // These bytes did not pass through the JSON parser, so they are checked here.
        if (!text::is_valid_utf8(key) || !text::is_valid_utf8(text)) {
            return fail("invalid args for command `" + std::string(spec.name) +
                        "`: invalid UTF-8 in a text argument");
        }
        record_json::Node value;
        value.kind = record_json::Node::Kind::String;
        value.text = std::move(text);
        args.members.emplace_back(std::move(key), std::move(value));
    }
    std::vector<ArgValue> values;
    values.reserve(spec.args.size());
    // Only keys of the spec are looked up; others in the object are ignored. With several bad
    // arguments the first in table order is reported: `driver_launch` with `{}` names `path`.
    for (const auto& a : spec.args) {
        record_json::Node* v =
            args.kind == record_json::Node::Kind::Object ? args.member(a.key) : nullptr;
        if (!v) {
            // An absent optional argument still takes its place, since `Args` pairs value and spec
            // by index: `fps_start` with `{}` gives one empty value.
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
    // `Args` keeps the address of the spec, not a copy, so the spec must outlive it.
    return Args(&spec, std::move(values));
}

}  // namespace vantrel
