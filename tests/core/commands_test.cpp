#include "core/commands.h"

#include <gtest/gtest.h>

#include <set>

#include "core/text.h"

namespace vantrel {
namespace {

Result<Args> decode(std::string_view name, const char* json) {
    const CommandSpec* spec = find_command(name);
    EXPECT_NE(spec, nullptr) << name;
    return decode_args(*spec, json);
}

std::string error_of(std::string_view name, const char* json) {
    auto r = decode(name, json);
    return r.ok() ? "<accepted>" : r.error();
}

TEST(CommandTable, HoldsSixtyTwoDistinctNamesMatchedExactly) {
    std::set<std::string_view> names;
    for (const auto& c : command_table()) names.insert(c.name);
    EXPECT_EQ(command_table().size(), 62u);
    EXPECT_EQ(names.size(), 62u);
    EXPECT_NE(find_command("apply_tweak"), nullptr);
    for (const char* near : {"Apply_tweak", "apply_tweak ", " apply_tweak", "apply_tweakx",
                             "apply_twea", "APP_VERSION", ""}) {
        EXPECT_EQ(find_command(near), nullptr) << '"' << near << '"';
    }
}

// Every argument type with values it takes and values it refuses.
TEST(DecodeArgs, TypesAcceptAndRefuseAsDocumented) {
    struct Case {
        const char* command;
        const char* args;
        bool accepted;
    };
    const Case cases[] = {
        // text
        {"apply_tweak", R"({"id":"reg:game_mode"})", true},
        {"apply_tweak", R"({"id":""})", true},
        {"apply_tweak", R"({"id":null})", false},
        {"apply_tweak", R"({"id":5})", false},
        {"apply_tweak", R"({"id":["a"]})", false},
        // list of texts
        {"apply_many", R"({"ids":[]})", true},
        {"apply_many", R"({"ids":["a","b"]})", true},
        {"apply_many", R"({"ids":"a"})", false},
        {"apply_many", R"({"ids":["a",1]})", false},
        // list of text pairs
        {"game_config_apply", R"({"changes":[["a","b"]]})", true},
        {"game_config_apply", R"({"changes":[]})", true},
        {"game_config_apply", R"({"changes":[["a","b","c"]]})", false},
        {"game_config_apply", R"({"changes":[["a"]]})", false},
        {"game_config_apply", R"({"changes":[["a",1]]})", false},
        {"game_config_apply", R"({"changes":["ab"]})", false},
        // unsigned 32-bit
        {"energy_create_custom", R"({"name":"x","min":0,"max":4294967295,"boost":1})", true},
        {"energy_create_custom", R"({"name":"x","min":-1,"max":1,"boost":1})", false},
        {"energy_create_custom", R"({"name":"x","min":10.5,"max":1,"boost":1})", false},
        {"energy_create_custom", R"({"name":"x","min":4294967296,"max":1,"boost":1})", false},
        {"energy_create_custom", R"({"name":"x","min":"5","max":1,"boost":1})", false},
        {"energy_create_custom", R"({"name":"x","min":true,"max":1,"boost":1})", false},
        {"energy_create_custom", R"({"name":"x","min":1.0,"max":1,"boost":1})", false},
        // signed 64-bit
        {"bench_delete", R"({"id":-1})", true},
        {"bench_delete", R"({"id":9223372036854775807})", true},
        {"bench_delete", R"({"id":-9223372036854775808})", true},
        {"bench_delete", R"({"id":9223372036854775808})", false},
        {"bench_delete", R"({"id":1.5})", false},
        {"bench_delete", R"({"id":1e0})", false},
        {"bench_delete", R"({"id":"1"})", false},
        // boolean
        {"warzone_auto", R"({"enabled":true,"profile":"p"})", true},
        {"warzone_auto", R"({"enabled":0,"profile":"p"})", false},
        {"warzone_auto", R"({"enabled":1,"profile":"p"})", false},
        {"warzone_auto", R"({"enabled":"true","profile":"p"})", false},
        // optional text
        {"fps_start", R"({})", true},
        {"fps_start", R"({"target":null})", true},
        {"fps_start", R"({"target":"cod.exe"})", true},
        {"fps_start", R"({"target":5})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.command, c.args).ok(), c.accepted) << c.command << " " << c.args;
    }
}

TEST(DecodeArgs, RejectionTextsNameTheKeyAndCommand) {
    EXPECT_EQ(error_of("apply_tweak", "{}"), "command apply_tweak missing required key id");
    EXPECT_EQ(error_of("apply_tweak", "null"), "command apply_tweak missing required key id");
    EXPECT_EQ(error_of("apply_tweak", "[]"), "command apply_tweak missing required key id");
    EXPECT_EQ(error_of("energy_create_custom", R"({"name":"x","min":-1})"),
              "invalid args `min` for command `energy_create_custom`: invalid value: integer "
              "`-1`, expected u32");
    EXPECT_EQ(error_of("energy_create_custom", R"({"name":"x","min":10.5})"),
              "invalid args `min` for command `energy_create_custom`: invalid type: floating "
              "point `10.5`, expected u32");
    // Arguments are read in table order: the missing name is reported before the bad min.
    EXPECT_EQ(error_of("energy_create_custom", R"({"min":-1})"),
              "command energy_create_custom missing required key name");
    EXPECT_EQ(error_of("apply_tweak", R"({"id":null})"),
              "invalid args `id` for command `apply_tweak`: invalid type: null, expected a string");
    // A value inside a list is described alone, without its place.
    EXPECT_EQ(error_of("game_config_apply", R"({"changes":[["a","b"],["a",1]]})"),
              "invalid args `changes` for command `game_config_apply`: invalid type: integer `1`, "
              "expected a string");
    EXPECT_EQ(error_of("game_config_apply", R"({"changes":[["a","b","c"]]})"),
              "invalid args `changes` for command `game_config_apply`: invalid length 3, expected "
              "a tuple of size 2");
    EXPECT_EQ(error_of("apply_many", R"({"ids":"a"})"),
              "invalid args `ids` for command `apply_many`: invalid type: string \"a\", expected a "
              "sequence");
    // Text that is not JSON: the parser's description; no text at all: no keys.
    EXPECT_EQ(error_of("apply_tweak", "{"),
              "invalid args for command `apply_tweak`: parse error at line 1, column 2: syntax "
              "error while parsing object key - unexpected end of input; expected string literal");
    EXPECT_EQ(error_of("apply_tweak", R"({"id":"a"} x)").substr(0, 41),
              "invalid args for command `apply_tweak`: p");
    EXPECT_EQ(error_of("apply_tweak", ""), "command apply_tweak missing required key id");
}

TEST(DecodeArgs, ARepeatedKeyIsRefused) {
    EXPECT_EQ(error_of("apply_tweak", R"({"id":5,"id":"reg:game_mode"})"),
              "invalid args for command `apply_tweak`: duplicate field `id`");
    // At any depth, with its place, also under a key the command does not read, and before
    // anything is read in table order.
    EXPECT_EQ(error_of("apply_tweak", R"({"id":"a","x":{"k":1,"k":2},"id":null})"),
              "invalid args for command `apply_tweak`: duplicate field `k` at `x`");
    EXPECT_EQ(error_of("energy_create_custom", R"({"min":-1,"min":2})"),
              "invalid args for command `energy_create_custom`: duplicate field `min`");
    // A long text does not change that.
    const std::string log(200000, 'x');
    EXPECT_EQ(error_of("bench_import", (R"({"id":1,"csv":")" + log + R"(","id":2})").c_str()),
              "invalid args for command `bench_import`: duplicate field `id`");
}

// The native window gives a long text argument apart from the arguments' JSON text.
TEST(DecodeArgs, TextsGivenApartAreMembersOfTheObject) {
    const CommandSpec& spec = *find_command("bench_import");
    const auto with = [&](std::string json, std::string key, std::string text) {
        ArgsText args(std::move(json));
        args.texts.emplace_back(std::move(key), std::move(text));
        return decode_args(spec, std::move(args));
    };
    const std::string log = "FrameTime\n" + std::string(2 << 20, '7') + "\"\\\xC3\xB1";
    auto a = with(R"({"id":4})", "csv", log);
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ(a->i64("id"), 4);
    EXPECT_EQ(a->text("csv"), log);  // as given: nothing to unescape

    const struct {
        const char* json;
        const char* key;
        const char* text;
        const char* error;
    } refused[] = {
        {R"({"id":4,"csv":"x"})", "csv", "y",
         "invalid args for command `bench_import`: duplicate field `csv`"},
        {R"({"csv":"x"})", "id", "4",  // a text where the command reads a number
         "invalid args `id` for command `bench_import`: "},
        {"", "csv", "y", "command bench_import missing required key id"},
        {R"([1,2])", "csv", "y", "command bench_import missing required key id"},
        {R"({"id":4})", "csv",
         "a\xFF"
         "b",
         "invalid args for command `bench_import`: invalid UTF-8 in a text argument"},
    };
    for (const auto& r : refused) {
        auto d = with(r.json, r.key, r.text);
        ASSERT_FALSE(d.ok()) << r.json << " + " << r.key;
        EXPECT_EQ(d.error().substr(0, std::string(r.error).size()), r.error) << d.error();
    }
}

// Arguments nested a million levels deep, as the bridge and the native window hand them over
// (whole, or beside a text given apart): refused with the reader's text, and nothing ends.
TEST(DecodeArgs, DeepNestingIsRefused) {
    const std::string deep(1000000, '[');
    const std::string in_value = R"({"id":)" + deep;
    const std::string refused = "recursion limit exceeded: more than 512 nested levels";
    EXPECT_EQ(error_of("apply_tweak", deep.c_str()),
              "invalid args for command `apply_tweak`: " + refused);
    EXPECT_EQ(error_of("apply_tweak", in_value.c_str()),
              "invalid args for command `apply_tweak`: " + refused);
    ArgsText apart(R"({"id":4,"more":)" + deep + "}");
    apart.texts.emplace_back("csv", "x");
    auto d = decode_args(*find_command("bench_import"), std::move(apart));
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error(), "invalid args for command `bench_import`: " + refused);
}

// The reader's description of text that is not JSON echoes what it read; an invalid UTF-8
// byte there is replaced, so that the page's answer is JSON.
TEST(DecodeArgs, AnEchoedInvalidByteIsReplaced) {
    const std::string e = error_of("apply_tweak", "{\"id\":\"A\xff\"}");
    EXPECT_EQ(e.substr(0, 41), "invalid args for command `apply_tweak`: p");
    EXPECT_TRUE(text::is_valid_utf8(e)) << e;
    EXPECT_NE(e.find("'\"A\xEF\xBF\xBD'"), std::string::npos) << e;
}

TEST(DecodeArgs, ValuesReadBackAndExtraKeysAreIgnored) {
    auto a = decode("energy_create_custom",
                    R"({"boost":3,"name":"Mi plan","max":100,"min":5,"extra":{"x":1}})");
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->text("name"), "Mi plan");
    EXPECT_EQ(a->u32("min"), 5u);
    EXPECT_EQ(a->u32("max"), 100u);
    EXPECT_EQ(a->u32("boost"), 3u);
    auto p = decode("game_config_apply", R"({"changes":[["k","v"],["a","b"]]})");
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(p->pairs("changes").size(), 2u);
    EXPECT_EQ(p->pairs("changes")[1].second, "b");
    auto f = decode("fps_start", R"({"target":null})");
    ASSERT_TRUE(f.ok());
    EXPECT_FALSE(f->opt_text("target").has_value());
}

}  // namespace
}  // namespace vantrel
