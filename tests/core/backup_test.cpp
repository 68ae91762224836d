/*
 * Tests the JSON text in which the previous state of a changed setting is kept so that it can be
 * restored. write_backup_json and parse_backup are checked as a pair through a round trip, then
 * apart: the writer against exact strings, the reader against looser input it must take and
 * against input it must refuse, with the wording of its errors. The "kind" member selects the
 * variant, and in registry operations an inner "t" selects the type of the previous value.
 */
#include "core/backup.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Gives the variants ordinary and extreme contents, such as empty lists, absent optionals, quotes,
// backslashes, a line break and non-ASCII letters. An absent previous value and a present but
// empty binary one are both in the list, since they must stay distinct after reading.
TEST(Backup, EveryVariantRoundTrips) {
    const std::vector<Backup> all = {
        backup::Reg{},
        backup::Reg{{{Hive::Hkcu, "Software\\Microsoft\\GameBar", "AllowAutoGameMode", RegDword{1}},
                     {Hive::Hklm, "SYSTEM\\x", "v\"q", std::nullopt},
                     {Hive::Hkcu, "a", "s", RegStr{"José \\ \"x\"\n"}},
                     {Hive::Hkcu, "a", "b", RegBin{{}}},
                     {Hive::Hkcu, "a", "c", RegBin{{0, 255, 7}}},
                     {Hive::Hkcu, "a", "d", RegDword{4294967295u}}}},
        backup::Startup{"Steam", Bytes{2, 0, 0}, Hive::Hkcu, "Software\\Run"},
        backup::Startup{"Discord", std::nullopt, std::nullopt, std::nullopt},
        backup::Service{"SysMain", "Auto"},
        backup::Power{"381b4222-f694-41f0-9685-ff5bb260df2e"},
        backup::GameConfig{},
        backup::GameConfig{{{"C:\\a\\s.1.0.cod24.txt0", "C:\\b\\copy"}}},
        backup::PerfGroup{"José"},
        backup::Note{""},
        backup::Note{"texto"},
    };
    for (const auto& b : all) {
        const std::string json = write_backup_json(b);
        auto back = parse_backup(json);
        ASSERT_TRUE(back.ok()) << json << ": " << back.error();
        // Equality of the variants also compares which alternative is held, so a text read as the
        // wrong kind fails even if the contents look alike.
        EXPECT_EQ(*back, b) << json;
    }
}

// Pins the text itself, which a round trip cannot do: a key renamed in both writer and reader
// would still round-trip. This text goes into the backup column of the change log and is covered
// by the row's hash.
TEST(Backup, StoredFormIsExact) {
    EXPECT_EQ(
        write_backup_json(backup::Reg{
            {{Hive::Hkcu, "Software\\Microsoft\\GameBar", "AllowAutoGameMode", RegDword{1}}}}),
        R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"Software\\Microsoft\\GameBar","name":"AllowAutoGameMode","prev":{"t":"Dword","v":1}}]})");
    EXPECT_EQ(write_backup_json(backup::Reg{{{Hive::Hklm, "k", "n", std::nullopt}}}),
              R"({"kind":"Reg","ops":[{"hive":"Hklm","path":"k","name":"n","prev":null}]})");
    EXPECT_EQ(
        write_backup_json(backup::Reg{{{Hive::Hkcu, "k", "n", RegBin{{}}}}}),
        R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"k","name":"n","prev":{"t":"Bin","v":[]}}]})");
    // Bytes are written as an array of numbers, and absent optionals as null.
    EXPECT_EQ(write_backup_json(backup::Startup{"S", Bytes{3, 0}, std::nullopt, std::nullopt}),
              R"({"kind":"Startup","name":"S","prev":[3,0],"hive":null,"path":null})");
    // The largest 32-bit value must appear unsigned; taken as signed it would be written as -1.
    EXPECT_EQ(
        write_backup_json(backup::Reg{{{Hive::Hkcu, "k", "n", RegDword{4294967295u}}}}),
        R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"k","name":"n","prev":{"t":"Dword","v":4294967295}}]})");
    EXPECT_EQ(write_backup_json(backup::Note{"é"}), "{\"kind\":\"Note\",\"text\":\"é\"}");
}

// The reader is looser than the writer: a missing optional equals null, members may come in
// another order, unknown ones are skipped and surrounding blanks are allowed.
TEST(Backup, ReaderAcceptsWhatTheWriterMightOmitOrReorder) {
    EXPECT_EQ(*parse_backup(R"({"kind":"Startup","name":"S"})"),
              Backup(backup::Startup{"S", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(*parse_backup(R"({"kind":"Startup","name":"S","prev":null,"hive":null,"path":null})"),
              Backup(backup::Startup{"S", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(*parse_backup(R"( {"text":"x","kind":"Note","extra":[1,{"a":2}]} )"),
              Backup(backup::Note{"x"}));
    EXPECT_EQ(
        *parse_backup(R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"p","name":"n","x":1}]})"),
        Backup(backup::Reg{{{Hive::Hkcu, "p", "n", std::nullopt}}}));
    // "v" comes before "t" here, so its type is not yet known when it is met; the value has to be
    // kept until the tag has been read.
    EXPECT_EQ(
        *parse_backup(
            R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"p","name":"n","prev":{"v":5,"t":"Dword","z":0}}]})"),
        Backup(backup::Reg{{{Hive::Hkcu, "p", "n", RegDword{5}}}}));
}

// Names are case-sensitive, so "note" and "hkcu" are refused. Numbers must fit their type:
// 4294967296 and -1 are no Dword, and 256 is no byte. Duplicates, trailing text, the array form
// and a string in place of bytes are refused as well.
TEST(Backup, ReaderRefusesWhatIsNotAStoredBackup) {
    const char* bad[] = {
        R"({"kind":"Note"})",  // the restore-point rows
        R"({"text":"x"})",     // no kind
        R"({"kind":"Note","kind":"Note","text":"x"})",
        R"({"kind":"note","text":"x"})",
        R"({"kind":3,"text":"x"})",
        R"({"kind":"Reg","ops":[{"path":"p","name":"n"}]})",  // no hive
        R"({"kind":"Reg","ops":[{"hive":"hkcu","path":"p","name":"n"}]})",
        R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"p","name":"n","prev":{"t":"Dword","v":4294967296}}]})",
        R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"p","name":"n","prev":{"t":"Dword","v":-1}}]})",
        R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"p","name":"n","prev":{"t":"Bin","v":[256]}}]})",
        R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"p","name":"n","prev":{"t":"Bin","v":"AA=="}}]})",
        R"({"kind":"Service","name":"S"})",
        R"({"kind":"Power","prev_guid":null})",
        R"({"kind":"Note","text":"x"} trailing)",
        R"({"kind":"Note","text":"x","text":"y"})",
        R"(["Note","x"])",
        "",
    };
    for (const char* b : bad) EXPECT_FALSE(parse_backup(b).ok()) << b;
    auto missing = parse_backup(R"({"kind":"Note"})");
    EXPECT_NE(missing.error().find("text"), std::string::npos) << missing.error();
    auto dup = parse_backup(R"({"kind":"Note","text":"x","text":"y"})");
    EXPECT_NE(dup.error().find("text"), std::string::npos) << dup.error();

    // The reader's texts name the variants and the place of a nested value.
    const std::pair<const char*, const char*> texts[] = {
        {R"(["Note","x"])", "invalid type: sequence, expected internally tagged enum Backup"},
        {R"({"text":"x"})", "missing field `kind`"},
        {R"({"kind":"note","text":"x"})",
         "unknown variant `note`, expected one of `Reg`, `Startup`, `Service`, `Power`, "
         "`GameConfig`, `PerfGroup`, `Note` at `kind`"},
        {R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"p","name":"n"},{"hive":"hkcu"}]})",
         "unknown variant `hkcu`, expected `Hkcu` or `Hklm` at `ops[1].hive`"},
        {R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"p","name":"n","prev":{"t":"Dword","v":-1}}]})",
         "invalid value: integer `-1`, expected u32 at `ops[0].prev.v`"},
        {R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"p","name":"n","prev":{"t":"Qword","v":1}}]})",
         "unknown variant `Qword`, expected one of `Dword`, `Str`, `Bin` at `ops[0].prev.t`"},
        {R"({"kind":"Startup","name":"S","prev":[1,256]})",
         "invalid value: integer `256`, expected u8 at `prev[1]`"},
        {R"({"kind":"GameConfig","files":[{"path":"p"}]})", "missing field `backup` at `files[0]`"},
    };
    for (const auto& [json, error] : texts) {
        auto r = parse_backup(json);
        // The placeholder makes an unexpected success show up as a mismatch, without asking a
        // successful result for its error.
        EXPECT_EQ(r.ok() ? "<read>" : r.error(), error) << json;
    }
}

}  // namespace
}  // namespace vantrel
