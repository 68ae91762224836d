// Every PowerShell script the engine builds, run through the simulated machine's powershell as
// the engine sends it: the machine accepts it as built, and refuses it (exit code 1, a message
// on standard error) once any one character of its text is inserted, deleted or replaced. Only
// the values spliced into a script may change and still be accepted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/links.h"
#include "core/programs.h"
#include "core/text.h"
#include "cpu/advice.h"
#include "drivers/downloads.h"
#include "drivers/inventory.h"
#include "fps/live_capture.h"
#include "fps/perf_group.h"
#include "fps/presentmon.h"
#include "game/install.h"
#include "game/launch.h"
#include "monitor/companion.h"
#include "monitor/hardware.h"
#include "monitor/processes.h"
#include "monitor/sensors.h"
#include "monitor/services.h"
#include "platform/simwin/machine.h"
#include "platform/simwin/programs.h"
#include "platform/simwin/users.h"
#include "support/temp_dir.h"
#include "tweaks/reg_write.h"
#include "tweaks/restore.h"
#include "tweaks/restore_point.h"
#include "tweaks/service_start.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The part of the machine's refusal that tells it apart from a script's own failure: the "throw"
// case also ends with exit code 1, so the code alone would not do.
constexpr std::string_view kNotRecognised = "no reconocido";

// A value spliced into a script: the text of a `ps_quote` literal (its inside may change), or
// text spliced unquoted (a SID, a base64 command).
struct Value {
    // Held without escaping. A quoted value is passed through ps_quote before it is searched for,
    // so O'Brien is written here with a single quote.
    std::string text;
    // Decides who owns the edges: the quotes around a literal belong to the script, and so do the
    // places just before and after an unquoted value.
    bool quoted;
};

struct Case {
    std::string name;
    bool elevated;  // the engine runs as administrator
    bool encoded;   // the elevated process's -EncodedCommand, else -Command
    std::string text;
    std::vector<Value> values;
    // Mostly 0, but the "throw" and "exit" cases expect 1 and 37, which shows that a script's own
    // code comes through.
    std::uint32_t exit_code;  // the script's own outcome
};

// Inserting a letter or a blank, deleting a character, replacing one by a letter.
enum class Edit { InsertLetter, InsertBlank, Delete, Replace };

// The position is a byte offset. An insertion may use the text's length, to append; deleting and
// replacing need an offset below it.
struct Mutation {
    Edit edit;
    std::size_t at;
};

// Works on its own copy, so each change starts from the script as built and changes never add up.
std::string apply(std::string text, Mutation m) {
    switch (m.edit) {
        case Edit::InsertLetter:
            text.insert(m.at, 1, 'x');
            break;
        case Edit::InsertBlank:
            text.insert(m.at, 1, ' ');
            break;
        case Edit::Delete:
            text.erase(m.at, 1);
            break;
        case Edit::Replace:
            // An x becomes a y, so a replacement always differs from the original: changing offset
            // 1 of "exit" gives "eyit".
            text[m.at] = text[m.at] == 'x' ? 'y' : 'x';
            break;
    }
    return text;
}

std::string describe(const Mutation& m, const std::string& text) {
    // Indexed by the enumerator's value, so the order must follow that of Edit.
    static const char* kEdits[] = {"insert x at", "insert a blank at", "delete at", "replace at"};
    // Shows up to 20 characters, starting 10 before the change or at the start of the text when
    // the change lies nearer to it than that.
    return std::string(kEdits[static_cast<int>(m.edit)]) + " " + std::to_string(m.at) + " (\"" +
           text.substr(m.at < 10 ? 0 : m.at - 10, 20) + "\")";
}

// Every one-character change of the text outside its values. A quoted value's inside may take
// any change; an unquoted value's edges are the template's (a character added before or after
// it is not part of it).
std::vector<Mutation> template_mutations(const std::string& text,
                                         const std::vector<Value>& values) {
    // Characters and the gaps between them are tracked apart, because changing a character and
    // inserting beside it are exempt in different places. A text of n characters has n + 1 gaps,
    // the last one being its end.
    std::vector<bool> value_char(text.size(), false), value_gap(text.size() + 1, false);
    for (const auto& v : values) {
        // A value that does not occur in this exact form marks nothing. Its characters are then
        // treated as script text, and the changes the machine accepts there make the test fail.
        const std::string needle = v.quoted ? ps_quote(v.text) : v.text;
        // Every occurrence is marked, and the search moves on by one byte. Marks are only ever
        // set, so values that overlap or contain one another do no harm.
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            // For 'ab' found at offset 5 the range is 6 to 8: characters 6 and 7 are exempt, and
            // so are gaps 6, 7 and 8, because text added just inside the quotes is still the
            // value. An empty literal has no characters to exempt but keeps its one gap.
            const std::size_t start = v.quoted ? at + 1 : at;
            const std::size_t end = v.quoted ? at + needle.size() - 1 : at + needle.size();
            for (std::size_t i = start; i < end; ++i) value_char[i] = true;
            // For the unquoted 37 in "exit 37" only gap 6, between the digits, is exempt.
            // Insertions at 5 and 7 are still tried, so "exit 37x" must be refused.
            for (std::size_t i = v.quoted ? start : start + 1; i <= (v.quoted ? end : end - 1); ++i)
                value_gap[i] = true;
        }
    }
    std::vector<Mutation> out;
    // Goes one past the last character, for insertions at the end. The bare text "exit 37" yields
    // 24 changes: two insertions at each of 7 gaps, and a deletion and a replacement of each of
    // its 5 script characters.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (!value_gap[i]) {
            out.push_back({Edit::InsertLetter, i});
            out.push_back({Edit::InsertBlank, i});
        }
        if (i < text.size() && !value_char[i]) {
            out.push_back({Edit::Delete, i});
            out.push_back({Edit::Replace, i});
        }
    }
    return out;
}

class EngineScripts : public ::testing::Test {
  protected:
    TempDir tmp;
    simwin::SimMachine m{tmp.path() / "sim"};
    // The shipped companion sits in a folder with brackets; PawnIO's download is a valid
    // installer of the expected signer.
    fs::path shipped = tmp.path() / "Juegos [SSD]" / "sensors";
    fs::path download = tmp.path() / "downloads" / "PawnIO_setup.exe";
    fs::path install_dir = m.drive() / "Program Files" / "Vantrel" / "Sensors";
    fs::path json_path = m.drive() / "ProgramData" / "Vantrel" / "sensors.json";
    fs::path error_file = m.temp_dir() / "qv_err_4242_0.txt";

    void SetUp() override {
        testing::write_file(shipped / "VantrelSensors.exe", "companion");
        testing::write_file(shipped / "LibreHardwareMonitorLib.dll", "library");
        // The signature is registered for the contents and not for a path, so the bytes written to
        // the download must be the very ones that are signed.
        const std::string installer = simwin::simulated_installer(0);
        testing::write_file(download, installer);
        simwin::sign_file(m, installer, {"Valid", "CN=namazso", "CN=Test Issuer", "AB12"});
    }

    // Takes the text apart from the case, so that a changed text can be sent in the same form. Of
    // the case it uses only the encoded flag.
    std::vector<std::string> args(const Case& c, const std::string& text) {
        if (c.encoded) {
            // PowerShell expects base64 over UTF-16LE here. The change is made before the
            // encoding, so it alters the script and not the base64.
            return {"-NoProfile",       "-NonInteractive",
                    "-ExecutionPolicy", "Bypass",
                    "-EncodedCommand",  text::base64_encode(text::utf8_to_utf16le(text))};
        }
        // Only the switches are taken from powershell_arguments. Its last argument is replaced
        // whole, because the text already holds whatever the engine puts in front of a script;
        // building it again would add that twice.
        auto a = powershell_arguments("");
        a.back() = text;
        return a;
    }

    // The expectation reports a start failure before std::get throws on it.
    platform::ProgramExit run(const Case& c, const std::string& text) {
        auto r = m.run("powershell", args(c, text));
        EXPECT_TRUE(std::holds_alternative<platform::ProgramExit>(r));
        return std::get<platform::ProgramExit>(r);
    }

    // The scripts the engine builds, each with example values, in the form the engine sends.
    std::vector<Case> cases() {
        const std::string sid = simwin::user_sid(m);
        const auto paths = [&](std::initializer_list<fs::path> ps) {
            std::vector<Value> v;
            for (const auto& p : ps) v.push_back({platform::path_utf8(p), true});
            return v;
        };
        auto enable_values = paths({install_dir, shipped, json_path.parent_path(), json_path});
        enable_values.push_back({sid, true});
        enable_values.push_back({sid, false});
        auto with_pawnio = enable_values;
        with_pawnio.push_back({platform::path_utf8(download), true});
        with_pawnio.push_back({"namazso", true});
        const auto plain = [](std::string_view script) {
            return powershell_arguments(script).back();
        };
        const std::string disable = companion_disable_script(m);
        const std::string inner = elevated_inner_script(disable, error_file);
        auto inner_values = paths({install_dir, json_path, error_file});
        // The elevated process reads that script from its file, checked by its digest.
        const fs::path script_file = m.temp_dir() / "qv_elev_4242_0.ps1";
        testing::write_file(script_file, inner);
        const std::string digest = text::sha256_hex(inner);
        const std::string from_file = elevated_file_script(script_file, digest);
        const std::string encoded = text::base64_encode(text::utf8_to_utf16le(from_file));
        // Local-machine registry lines of every form, one after another.
        const std::string approved =
            R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";
        const std::string reg_lines =
            machine_reg_line({Hive::Hklm, approved, "[x] y", std::nullopt}) +
            machine_reg_line({Hive::Hklm, "SYSTEM\\Graphics", "HwSchMode", RegDword{4294967295u}}) +
            machine_reg_line({Hive::Hklm, "SOFTWARE\\O'Brien", "Texto", RegStr{"it's"}}) +
            machine_reg_line({Hive::Hklm, approved, "Spotify", RegBin{{3, 0, 0}}}) +
            machine_reg_line({Hive::Hklm, approved, "Vacio", RegBin{}});
        const std::vector<Value> reg_values = {
            {approved, true},    {"[x] y", true},       {"HKLM:\\SYSTEM\\Graphics", true},
            {"HwSchMode", true}, {"4294967295", false}, {"HKLM:\\SOFTWARE\\O'Brien", true},
            {"Texto", true},     {"it's", true},        {"HKLM:\\" + approved, true},
            {"Spotify", true},   {"3,0,0", false},      {"Vacio", true}};
        // PresentMon's start and stop, with the stand-in in the data folder (a name with a
        // blank); the target never runs, so the started PresentMon only waits.
        const fs::path pm = m.drive() / "Users" / "Ana Mar\u00eda" / "runtime" / "PresentMon.exe";
        fs::create_directories(pm.parent_path());
        fs::copy_file(fs::path(VANTREL_BINARY_DIR) / "resources" / "presentmon" / "PresentMon.exe",
                      pm, fs::copy_options::overwrite_existing);
        const fs::path csv = pm.parent_path() / "presentmon-live.csv";
        const std::string member = simwin::account_name(m);
        // A JSON list's pipeline goes out inside its conversion: the text as the engine sent it.
        const auto sent_as_json_list = [&](std::string_view pipeline) {
            (void)ps_json_list(m, pipeline);
            return m.runs().back().args.back();
        };

        return {
            {"elevation check", false, false, plain(elevation_check_script()), {}, 0},
            {"hardware inventory", false, false, plain(inventory_command()), {}, 0},
            {"processor probe", false, false, plain(cpu_probe_command()), {}, 0},
            {"sensors", false, false, plain(sensor_script(true)), {}, 0},
            {"sensors and GPU counters", false, false, plain(sensor_script(false)), {}, 0},
            {"priority",
             false,
             false,
             plain(priority_script("Juego_Prueba", "High")),
             {{"Juego_Prueba", true}, {"High", true}},
             0},
            {"companion install, elevated in place", true, false,
             plain(elevated_in_place_script(
                 companion_enable_script(install_dir, shipped, json_path, sid, std::nullopt))),
             enable_values, 0},
            {"companion install with PawnIO, elevated in place", true, false,
             plain(elevated_in_place_script(
                 companion_enable_script(install_dir, shipped, json_path, sid, download))),
             with_pawnio, 0},
            {"companion removal, elevated in place", true, false,
             plain(elevated_in_place_script(disable)), paths({install_dir, json_path}), 0},
            {"elevated script as the elevated process runs it", true, true, inner, inner_values, 0},
            {"elevated script read from its file", true, true, from_file,
             std::vector<Value>{{platform::path_utf8(script_file), true}, {digest, true}}, 0},
            {"restore point, elevated in place",
             true,
             false,
             plain(elevated_in_place_script(restore_point_script("C:\\", "Vantrel: Manual"))),
             {{"C:\\", true}, {"Vantrel: Manual", true}},
             0},
            {"elevated start through the consent prompt",
             false,
             false,
             plain(elevated_outer_script(from_file)),
             {{encoded, false}},
             0},
            {"optional services", false, false, plain(services_query_script()), {}, 0},
            {"service start type, elevated in place",
             true,
             false,
             plain(elevated_in_place_script(set_service_start_script("MapsBroker", "Manual"))),
             {{"MapsBroker", true}},
             0},
            {"performance-log group removal, elevated in place",
             true,
             false,
             plain(elevated_in_place_script(perf_group_removal_script("desktop\\Jugador 2"))),
             {{"S-1-5-32-559", false}, {"desktop\\Jugador 2", true}},
             0},
            {"local-machine registry lines, elevated in place", true, false,
             plain(elevated_in_place_script(reg_lines)), reg_values, 0},
            {"driver inventory", false, false, plain(driver_inventory_command()), {}, 0},
            {"signature of a file", false, false,
             plain(signature_command(platform::path_utf8(download))), paths({download}), 0},
            {"start of an address",
             false,
             false,
             plain(open_url_command("https://www.nvidia.com/drivers")),
             {{"https://www.nvidia.com/drivers", true}},
             0},
            {"start of the Device Manager", false, false, plain(device_manager_command()), {}, 0},
            {"start of an installer", false, false,
             plain(installer_start_command(platform::path_utf8(download))), paths({download}), 0},
            {"PresentMon's start through the consent prompt",
             false,
             false,
             plain(elevated_launch_script(pm, csv, "juego ausente.exe")),
             {{text::base64_encode(
                   text::utf8_to_utf16le(elevated_capture_script(pm, csv, "juego ausente.exe"))),
               true}},
             0},
            {"PresentMon's stop, elevated in place",
             true,
             false,
             plain(elevated_in_place_script(elevated_stop_script(pm))),
             {{platform::path_utf8(pm), true}},
             0},
            {"Performance Log Users, elevated in place",
             true,
             false,
             plain(elevated_in_place_script(perf_group_add_script(member))),
             {{"S-1-5-32-559", false}, {member, true}},
             0},
            {"uninstall entries of the game",
             false,
             false,
             sent_as_json_list(install_locations_script()),
             {},
             0},
            {"uninstall entries of the launchers",
             false,
             false,
             sent_as_json_list(launcher_entries_script()),
             {},
             0},
            // The stand-ins that the tests of program runs use.
            {"Write-Output", false, false, plain("Write-Output 'hola'"), {{"hola", true}}, 0},
            {"throw", false, false, plain("throw 'fallo'"), {{"fallo", true}}, 1},
            {"exit", false, false, plain("exit 37"), {{"37", false}}, 37},
            {"Assert-Administrator", true, false, plain("Assert-Administrator"), {}, 0},
        };
    }
};

// Runs each script once unchanged and then once for every change. The first run shows that the
// refusals that follow come from the change and not from the script.
TEST_F(EngineScripts, AreAcceptedAsBuiltAndRefusedWithAnyCharacterOfTheirTextChanged) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        m.set_elevated(c.elevated);
        const auto built = run(c, c.text);
        EXPECT_EQ(built.exit_code, c.exit_code) << built.err;
        EXPECT_EQ(built.err.find(kNotRecognised), std::string::npos) << built.err;

        // Read after the unchanged run, because a script that asks for consent has shown its
        // prompt by then.
        const int prompts = m.prompt_count();
        const auto mutations = template_mutations(c.text, c.values);
        ASSERT_FALSE(mutations.empty());
        // Gathered and reported once per script, so a loose template gives one message with a
        // count instead of one failure per change.
        std::vector<std::string> accepted;
        for (const auto& mutation : mutations) {
            const auto r = run(c, apply(c.text, mutation));
            // A refusal needs both signs. A changed script that merely fails for another reason
            // counts as accepted.
            if (r.exit_code != 1u || r.err.find(kNotRecognised) == std::string::npos) {
                accepted.push_back(describe(mutation, c.text));
            }
        }
        // The message is evaluated only when the expectation fails, and the list then has a first
        // element.
        EXPECT_TRUE(accepted.empty()) << accepted.size() << " of " << mutations.size()
                                      << " changes were not refused, the first: " << accepted[0];
        EXPECT_EQ(m.prompt_count(), prompts);  // a refused script shows no consent prompt
    }
}

// The message names the script the text came closest to, even inside a wrapper, and the byte
// The capture's elevated PowerShell runs its encoded script only as built: any change of it
// outside its values (the two paths and the target) is refused before a prompt.
TEST_F(EngineScripts, TheCapturesElevatedScriptIsRefusedWithAnyCharacterChanged) {
    const fs::path pm = m.drive() / "Users" / "Ana Mar\u00eda" / "runtime" / "PresentMon.exe";
    fs::create_directories(pm.parent_path());
    fs::copy_file(fs::path(VANTREL_BINARY_DIR) / "resources" / "presentmon" / "PresentMon.exe", pm,
                  fs::copy_options::overwrite_existing);
    const fs::path csv = pm.parent_path() / "presentmon-live.csv";
    const std::string inner = elevated_capture_script(pm, csv, "juego ausente.exe");
    const std::vector<Value> values = {{platform::path_utf8(pm), true},
                                       {platform::path_utf8(csv), true},
                                       {"juego ausente.exe", true}};
    const std::string head =
        "$p=Start-Process -FilePath powershell -ArgumentList "
        "'-NoProfile','-NonInteractive','-ExecutionPolicy','Bypass','-EncodedCommand','";
    const std::string tail =
        "' -Verb RunAs -WindowStyle Hidden -PassThru; if($null -eq $p){exit 1}; $p.Id";
    const auto launch = [&](const std::string& script) {
        return head + text::base64_encode(text::utf8_to_utf16le(script)) + tail;
    };
    ASSERT_EQ(launch(inner), elevated_launch_script(pm, csv, "juego ausente.exe"));
    Case c{"capture", false, false, "", {}, 0};
    const int prompts = m.prompt_count();
    std::vector<std::string> accepted;
    for (const auto& mutation : template_mutations(inner, values)) {
        const auto r = run(c, launch(apply(inner, mutation)));
        if (r.exit_code != 1u || r.err.find(kNotRecognised) == std::string::npos) {
            accepted.push_back(describe(mutation, inner));
        }
    }
    EXPECT_TRUE(accepted.empty()) << accepted.size()
                                  << " changes were not refused, the first: " << accepted[0];
    EXPECT_EQ(m.prompt_count(), prompts);
}

// where it differs.
TEST_F(EngineScripts, TheRefusalNamesTheClosestScriptAndWhereItDiffers) {
    const std::string priority = priority_script("Juego", "High");
    const std::string disable = companion_disable_script(m);
    const std::string in_place = elevated_in_place_script(disable);
    struct Probe {
        std::string script;
        // Counted from the start of the script itself. The message must give the same number
        // although the engine's own text stands before the script when it is sent.
        std::size_t at;  // replaced by 'x'
        std::string names;
    };
    // The last two wrap the same removal script once and twice, and both must name the removal and
    // not a wrapper.
    const Probe probes[] = {
        {priority, 10, "la prioridad de procesos"},
        {inventory_command(), 300, "el inventario de hardware"},
        {in_place, 40, "la retirada del ayudante de sensores"},
        {elevated_inner_script(in_place, error_file), 80, "la retirada del ayudante de sensores"},
    };
    for (const auto& p : probes) {
        // Carries only the form of the call; its text stays empty because run gets the text
        // separately.
        Case c{p.names, true, false, "", {}, 0};
        m.set_elevated(true);
        const auto r = run(c, powershell_arguments(apply(p.script, {Edit::Replace, p.at})).back());
        EXPECT_EQ(r.exit_code, 1u);
        // The quoted excerpt must begin with the x just put in. An offset that already held an x
        // would get a y instead, so the probes have to avoid those.
        EXPECT_NE(r.err.find("simwin: guion de PowerShell no reconocido (el mas parecido, " +
                             p.names + ", difiere en el byte " + std::to_string(p.at) + ": \"x"),
                  std::string::npos)
            << r.err;
    }
    // A value of the right form that the script cannot take.
    Case c{"priority", false, false, "", {}, 0};
    // Every character here fits the template, so there is no differing byte to name; the message
    // gives the script and the unknown priority class.
    m.set_elevated(false);
    const auto r = run(c, powershell_arguments(priority_script("Juego", "Turbo")).back());
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_NE(r.err.find("(la prioridad de procesos: clase de prioridad desconocida: Turbo)"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace vantrel
