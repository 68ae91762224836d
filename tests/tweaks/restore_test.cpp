// Undoing hand-written change rows through the simulated machine: what each kind puts back, and
// the backups that are refused before anything is written.
#include "tweaks/restore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/changelog.h"
#include "core/settings.h"
#include "fps/perf_group.h"
#include "game/game.h"
#include "platform/simwin/powercfg.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/services.h"
#include "platform/simwin/store.h"
#include "platform/simwin/users.h"
#include "support/engine.h"
#include "support/temp_dir.h"
#include "tweaks/change_log.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;
using testing::read_file;

constexpr std::string_view kNothingOpen =
    "No hay un cambio pendiente de restaurar para este elemento";
constexpr const char* kApproved =
    R"(Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run)";
constexpr const char* kApprovedRaw =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";

class RestoreChange : public testing::SimEngine {
  protected:
    void add_row(const std::string& id, const std::string& backup) {
        auto conn = state.db.lock();
        ASSERT_TRUE(insert_change(*conn, machine, id, "titulo", backup).ok());
    }
    Result<std::string> restore(const std::string& id) {
        auto conn = state.db.lock();
        return restore_change(machine, engine.elevation, conn, id);
    }
    bool open(const std::string& id) {
        auto conn = state.db.lock();
        return find_open_change(*conn, id).has_value();
    }
    // A value's type and raw bytes.
    std::optional<std::pair<RegType, std::string>> get(RegRoot root, const std::string& key,
                                                       const std::string& name) {
        auto v = machine.registry().get(root, key, name);
        if (!v) return std::nullopt;
        return std::make_pair(v->type, v->data);
    }
    std::string start_mode(const std::string& name) {
        for (const auto& s : simwin::sim_services(machine))
            if (s.name == name) return s.start_mode;
        return "";
    }
};

// Backups that do not fit their id or name something the engine never changes: refused before
// any value, service, file or group is touched, and the row stays open.
TEST_F(RestoreChange, BackupsOutsideTheAllowListsAreRefusedBeforeAnyWrite) {
    const std::string approved = kApproved;
    struct Case {
        std::string id, backup, error;
    };
    const Case cases[] = {
        {"game_mode", R"({"kind":"Reg","ops":[]})",
         "Respaldo de registro con identificador invalido"},
        {"reg:nope", R"({"kind":"Reg","ops":[]})", "Optimizacion desconocida"},
        {"reg:game_mode",
         R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"Software\\Microsoft\\GameBar","name":"AutoGameModeEnabled","prev":null},)"
         R"({"hive":"Hkcu","path":"Software\\Microsoft\\Windows\\CurrentVersion\\Run","name":"Malware","prev":{"t":"Str","v":"x.exe"}}]})",
         R"(Respaldo no valido para reg:game_mode: clave inesperada Software\Microsoft\Windows\CurrentVersion\Run\Malware)"},
        // The right path under the other hive is another value.
        {"reg:hags_on",
         R"({"kind":"Reg","ops":[{"hive":"Hkcu","path":"SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers","name":"HwSchMode","prev":null}]})",
         R"(Respaldo no valido para reg:hags_on: clave inesperada SYSTEM\CurrentControlSet\Control\GraphicsDrivers\HwSchMode)"},
        {"startup:Spotify",
         R"({"kind":"Startup","name":"Spotify","prev":null,"hive":"Hkcu","path":")" + approved +
             R"(32"})",
         "Respaldo de inicio no valido"},
        {"startup:Spotify",
         R"({"kind":"Startup","name":"Spotify","prev":null,"hive":"Hkcu","path":"Software\\Microsoft\\Windows\\CurrentVersion\\Run"})",
         "Respaldo de inicio no valido"},
        {"startup:Discord", R"({"kind":"Startup","name":"Spotify"})",
         "Respaldo de inicio no valido"},
        {"svc:Spooler", R"({"kind":"Service","name":"Spooler","prev_start":"Auto"})",
         "Servicio fuera del catalogo permitido"},
        {"svc:fax", R"({"kind":"Service","name":"fax","prev_start":"Auto"})",
         "Servicio fuera del catalogo permitido"},
        {"energy-manual", R"({"kind":"Power","prev_guid":"381b4222-f694-41f0-9685-ff5bb260df2"})",
         "GUID de plan invalido"},
        {"fps:other", R"({"kind":"PerfGroup","user":"Jugador"})", "Respaldo no valido"},
        {"fps:perf_group", R"({"kind":"PerfGroup","user":"x'; Remove-Item C:\\ -Recurse; '"})",
         "Respaldo no valido"},
        {"fps:perf_group", R"({"kind":"PerfGroup","user":"a;b"})", "Respaldo no valido"},
        {"game:other", R"({"kind":"GameConfig","files":[]})",
         "Respaldo de configuracion no valido"},
        {"note:pawnio", R"({"kind":"Note","text":"Desinstala PawnIO desde Aplicaciones."})",
         "Desinstala PawnIO desde Aplicaciones."},
    };
    machine.set_elevated(true);
    const auto registry_before = read_file(machine.dir() / "registry.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backup);
        add_row(c.id, c.backup);
        auto r = restore(c.id);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_TRUE(open(c.id));
    }
    EXPECT_EQ(read_file(machine.dir() / "registry.json"), registry_before);
    EXPECT_EQ(start_mode("Fax"), "Auto");
    EXPECT_EQ(machine.count_runs("powershell"), 0);
    EXPECT_EQ(machine.count_runs("powercfg"), 0);
}

TEST_F(RestoreChange, NothingOpenUnreadableBackupsAndRestoringTwice) {
    EXPECT_EQ(restore("reg:game_mode").error(), kNothingOpen);
    add_row("restore_point", R"({"kind":"Note"})");
    EXPECT_EQ(restore("restore_point").error(), "Respaldo ilegible: missing field `text`");
    add_row("energy-manual",
            R"({"kind":"Power","prev_guid":"8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"})");
    EXPECT_EQ(restore("energy-manual").value(), "Restaurado.");
    EXPECT_EQ(restore("energy-manual").error(), kNothingOpen);
    EXPECT_EQ(verify_log(state.db).value(), std::nullopt);
}

// The newest open row of an id goes first; an older one is next.
TEST_F(RestoreChange, PowerBackupsUnderAnyIdActivateTheirPlanNewestFirst) {
    const std::string high = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
    const std::string saver = "a1841308-3541-4fab-bc81-f71556f20b4a";
    add_row("warzone-profile", R"({"kind":"Power","prev_guid":")" + saver + R"("})");
    add_row("warzone-profile", R"({"kind":"Power","prev_guid":")" + high + R"("})");
    const auto active = [&] {
        for (const auto& p : simwin::power_plans(machine))
            if (p.active) return p.guid;
        return std::string();
    };
    ASSERT_EQ(restore("warzone-profile").value(), "Restaurado.");
    EXPECT_EQ(active(), high);
    ASSERT_EQ(restore("warzone-profile").value(), "Restaurado.");
    EXPECT_EQ(active(), saver);
}

TEST_F(RestoreChange, ServiceStartModesMapToSetServiceStartTypes) {
    const std::pair<std::string, std::string> cases[] = {
        {"Auto", "Automatic"}, {"AUTO", "Automatic"}, {"Disabled", "Disabled"},
        {"Manual", "Manual"},  {"", "Manual"},        {"Boot", "Manual"},
    };
    for (const auto& [mode, type] : cases) EXPECT_EQ(start_type_for(mode), type) << mode;

    // Through the machine: with the user's consent, one prompt each.
    const std::pair<std::string, std::string> round[] = {
        {"Disabled", "Disabled"}, {"Auto", "Auto"}, {"Boot", "Manual"}};
    int prompts = 0;
    for (const auto& [prev, after] : round) {
        add_row("svc:MapsBroker",
                R"({"kind":"Service","name":"MapsBroker","prev_start":")" + prev + R"("})");
        ASSERT_EQ(restore("svc:MapsBroker").value(), "Restaurado.");
        EXPECT_EQ(start_mode("MapsBroker"), after);
        EXPECT_EQ(machine.prompt_count(), ++prompts);
    }
}

TEST_F(RestoreChange, StartupBackupsWriteTheirApprovalKey) {
    const std::string bytes = "[2,0,0,0,0,0,0,0,0,0,0,0]";
    // Without hive and path: the user's Run key, no prompt.
    add_row("startup:Discord", R"({"kind":"Startup","name":"Discord","prev":)" + bytes + "}");
    ASSERT_EQ(restore("startup:Discord").value(), "Restaurado.");
    EXPECT_EQ(get(RegRoot::CurrentUser, kApprovedRaw, "Discord"),
              std::make_pair(RegType::Binary, std::string("\x02\0\0\0\0\0\0\0\0\0\0\0", 12)));
    EXPECT_EQ(machine.prompt_count(), 0);

    // Machine-wide, 32 bits, prev none: the value is deleted with one prompt.
    const std::string run32 = std::string(kApprovedRaw) + "32";
    ASSERT_TRUE(machine.registry()
                    .set(RegRoot::LocalMachine, run32, "AdobeAAMUpdater-1.0",
                         {RegType::Binary, std::string(12, '\x03')})
                    .ok());
    add_row("startup:AdobeAAMUpdater-1.0",
            R"({"kind":"Startup","name":"AdobeAAMUpdater-1.0","prev":null,"hive":"Hklm","path":")" +
                std::string(kApproved) + R"(32"})");
    ASSERT_EQ(restore("startup:AdobeAAMUpdater-1.0").value(), "Restaurado.");
    EXPECT_EQ(get(RegRoot::LocalMachine, run32, "AdobeAAMUpdater-1.0"), std::nullopt);
    EXPECT_EQ(machine.prompt_count(), 1);
}

// A machine-wide name that PowerShell would read as a pattern is deleted literally: "*" takes
// only the value named "*", "[x] y" its own value.
TEST_F(RestoreChange, MachineWideDeletesTakeTheNameLiterally) {
    machine.set_elevated(true);
    const RegValue disabled{RegType::Binary, std::string(12, '\x03')};
    for (const char* name : {"*", "[x] y", "x y", "Otro"}) {
        ASSERT_TRUE(
            machine.registry().set(RegRoot::LocalMachine, kApprovedRaw, name, disabled).ok());
    }
    for (const std::string name : {"*", "[x] y"}) {
        add_row("startup:" + name, R"({"kind":"Startup","name":")" + name +
                                       R"(","prev":null,"hive":"Hklm","path":")" +
                                       std::string(kApproved) + R"("})");
        ASSERT_EQ(restore("startup:" + name).value(), "Restaurado.");
    }
    EXPECT_EQ(get(RegRoot::LocalMachine, kApprovedRaw, "*"), std::nullopt);
    EXPECT_EQ(get(RegRoot::LocalMachine, kApprovedRaw, "[x] y"), std::nullopt);
    EXPECT_EQ(get(RegRoot::LocalMachine, kApprovedRaw, "x y"),
              std::make_pair(disabled.type, disabled.data));
    EXPECT_EQ(get(RegRoot::LocalMachine, kApprovedRaw, "Otro"),
              std::make_pair(disabled.type, disabled.data));
    EXPECT_EQ(get(RegRoot::LocalMachine, kApprovedRaw, "SecurityHealth").has_value(), true);
}

TEST_F(RestoreChange, PerfGroupTakesTheAccountOutOfTheGroup) {
    EXPECT_TRUE(is_group_member_name("desktop-vantrel\\Jugador 2"));
    EXPECT_TRUE(is_group_member_name("PC.local\\Ñandú_x-1"));
    EXPECT_TRUE(is_group_member_name(""));
    EXPECT_FALSE(is_group_member_name("a'b"));
    EXPECT_FALSE(is_group_member_name("a;b"));
    EXPECT_FALSE(is_group_member_name("a$b"));

    // The machine's user is in the group; the backup names it in another letter case.
    simwin::update_json(machine.dir() / "groups.json",
                        [](nlohmann::json& g) { g["members"] = {"S-1-5-32-559"}; });
    add_row("fps:perf_group", R"({"kind":"PerfGroup","user":"desktop-vantrel\\Jugador"})");
    machine.set_consent(simwin::Consent::Refuse);
    EXPECT_FALSE(restore("fps:perf_group").ok());
    EXPECT_TRUE(open("fps:perf_group"));
    EXPECT_TRUE(simwin::is_group_member(machine, "S-1-5-32-559"));
    machine.set_consent(simwin::Consent::Accept);
    ASSERT_EQ(restore("fps:perf_group").value(), "Restaurado.");
    EXPECT_FALSE(simwin::is_group_member(machine, "S-1-5-32-559"));
    EXPECT_FALSE(open("fps:perf_group"));

    // An account that has left the group already: nothing to take out, and the row closes.
    add_row("fps:perf_group", R"({"kind":"PerfGroup","user":"desktop-vantrel\\Jugador"})");
    const auto left = restore("fps:perf_group");
    ASSERT_TRUE(left.ok()) << left.error();
    EXPECT_EQ(*left, "Restaurado.");
    EXPECT_FALSE(open("fps:perf_group"));
}

class RestoreGameConfig : public RestoreChange {
  protected:
    fs::path players;
    fs::path copies;
    void SetUp() override {
        players = game_config_dirs(machine).at(0);
        copies = game_backup_dir(machine);
        testing::write_file(players / "s.1.0.cod24.txt0", "nuevo");
        testing::write_file(copies / "s.1.0.cod24.txt0.bak", "original");
        auto conn = state.db.lock();
        ASSERT_TRUE(settings_set(*conn, "game_cfg_expected", "x").ok());
    }
    std::string backup_json(const fs::path& file, const fs::path& copy) {
        return R"({"kind":"GameConfig","files":[{"path":)" +
               json_string(platform::path_utf8(file)) + R"(,"backup":)" +
               json_string(platform::path_utf8(copy)) + "}]}";
    }
};

TEST_F(RestoreGameConfig, CopiesTheSavedFilesBackAndForgetsTheExpectedSettings) {
    add_row("game:config",
            backup_json(players / "s.1.0.cod24.txt0", copies / "s.1.0.cod24.txt0.bak"));
    ASSERT_EQ(restore("game:config").value(), "Restaurado.");
    EXPECT_EQ(read_file(players / "s.1.0.cod24.txt0"), "original");
    EXPECT_TRUE(fs::exists(copies / "s.1.0.cod24.txt0.bak"));
    auto conn = state.db.lock();
    EXPECT_EQ(settings_get(*conn, "game_cfg_expected"), std::nullopt);
}

TEST_F(RestoreGameConfig, FilesOutsideTheSettingsFoldersOrCopiesElsewhereAreRefused) {
    const fs::path copy = copies / "s.1.0.cod24.txt0.bak";
    const std::pair<fs::path, fs::path> refused[] = {
        {players / "sub" / "s.1.0.cod24.txt0", copy},             // a sub-folder
        {players / "options.ini", copy},                          // not a settings file
        {players / "s.1.0.cod24.txt0", tmp.path() / "s.bak"},     // the copy elsewhere
        {players / ".." / "players" / "s.1.0.cod24.txt0", copy},  // not the folder itself
    };
    for (const auto& [file, from] : refused) {
        SCOPED_TRACE(platform::path_utf8(file));
        add_row("game:config", backup_json(file, from));
        EXPECT_EQ(restore("game:config").error(),
                  "Respaldo no valido: " + platform::path_utf8(file));
        auto conn = state.db.lock();
        ASSERT_TRUE(conn->exec("DELETE FROM changes").ok());
    }
    EXPECT_EQ(read_file(players / "s.1.0.cod24.txt0"), "nuevo");
    EXPECT_FALSE(fs::exists(players / "sub"));
}

TEST_F(RestoreGameConfig, WhileTheGameRunsOrWithTheCopyGoneNothingIsCopied) {
    add_row("game:config",
            backup_json(players / "s.1.0.cod24.txt0", copies / "s.1.0.cod24.txt0.bak"));
    simwin::set_game_running(machine, true);
    EXPECT_EQ(restore("game:config").error(),
              "Cierra Call of Duty antes de restaurar su configuracion.");
    simwin::set_game_running(machine, false);
    fs::remove(copies / "s.1.0.cod24.txt0.bak");
    EXPECT_EQ(restore("game:config").error(),
              "No se encontro la copia de respaldo " +
                  platform::path_utf8(copies / "s.1.0.cod24.txt0.bak"));
    EXPECT_EQ(read_file(players / "s.1.0.cod24.txt0"), "nuevo");
    EXPECT_TRUE(open("game:config"));
    auto conn = state.db.lock();
    EXPECT_EQ(settings_get(*conn, "game_cfg_expected"), "x");
}

}  // namespace
}  // namespace vantrel
