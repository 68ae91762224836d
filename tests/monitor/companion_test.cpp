#include "monitor/companion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "core/changelog.h"
#include "platform/simwin/processes.h"
#include "platform/simwin/programs.h"
#include "platform/simwin/schtasks.h"
#include "platform/simwin/store.h"
#include "support/engine.h"
#include "support/tls_site.h"
#include "support/wait.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using simwin::SimMachine;

constexpr const char* kPawnioUrl =
    "https://github.com/namazso/PawnIO.Setup/releases/latest/download/PawnIO_setup.exe";
constexpr const char* kSid = "S-1-5-21-2739467122-1183524451-4052377831-1001";

// The machine, counting the elevated scripts that run at the same time; with `hold`, each one
// takes a moment longer, so that scripts started together would overlap.
struct Machine : SimMachine {
    using SimMachine::SimMachine;
    std::atomic<bool> hold{false};
    std::atomic<int> running{0}, most{0}, elevated_runs{0};
    platform::RunOutcome run(const std::string& program, const std::vector<std::string>& args,
                             const platform::RunOptions& options) override {
        const bool elevated_start =
            program == "powershell" && !args.empty() && args.back().find("-Verb RunAs") != npos;
        if (!elevated_start) return SimMachine::run(program, args, options);
        ++elevated_runs;
        const int now = ++running;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        if (hold) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto r = SimMachine::run(program, args, options);
        --running;
        return r;
    }
    static constexpr auto npos = std::string::npos;
};

// An engine on its own machine; rebuilt when a test changes who the user is.
struct Rig {
    Machine machine;
    testing::RecordingApp app;
    AppState state;
    Engine engine;
    SetOnce companion_dir;
    explicit Rig(const fs::path& dir)
        : machine(dir),
          state(std::make_shared<LiveState>(), open_database(data_dir(machine)).value(),
                "competitive", false),
          engine{machine, app, state, {}, {}, {}} {}
};

class Companion : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    std::unique_ptr<Rig> rig = std::make_unique<Rig>(tmp.path() / "sim");
    // The shipped folder sits somewhere with brackets in its path.
    fs::path shipped = tmp.path() / "Juegos [SSD]" / "Vantrel" / "resources" / "sensors";

    Machine& m() { return rig->machine; }
    Engine& e() { return rig->engine; }

    // PawnIO's release page, on the machine's network.
    testing::TestCa ca;
    testing::TlsSite github{ca, {"github.com"}};
    std::mutex offered_mutex;
    std::string offered;
    // What the release page serves: an installer with that exit code, signed so.
    void offer_pawnio(const std::string& status, const std::string& subject, int code) {
        const std::string bytes = simwin::simulated_installer(code, status + subject);
        simwin::sign_file(m(), bytes, {status, subject, "CN=Test Issuer", "AB12"});
        std::lock_guard lock(offered_mutex);
        offered = bytes;
    }

    void SetUp() override {
        github.server().Get("/namazso/PawnIO.Setup/releases/latest/download/PawnIO_setup.exe",
                            [this](const httplib::Request&, httplib::Response& r) {
                                std::lock_guard lock(offered_mutex);
                                r.set_content(offered, "application/octet-stream");
                            });
        github.start();
        github.attach(m(), ca);
        offer_pawnio("Valid", "CN=namazso", 0);
        fs::create_directories(shipped);
        fs::copy_file(testing::build_resources() / "resources" / "sensors" / "VantrelSensors.exe",
                      shipped / "VantrelSensors.exe");
        testing::write_file(shipped / "LibreHardwareMonitorLib.dll", "library");
    }
    void TearDown() override { simwin::stop_host_children(m(), "VantrelSensors"); }

    void ship() { rig->companion_dir.set(shipped); }
    int open_notes() {
        auto db = e().state.db.lock();
        auto s = db->prepare(
            "SELECT count(*) FROM changes WHERE tweak_id='note:pawnio' AND restored_at IS NULL");
        (void)s->step();
        return static_cast<int>(s->column_i64(0));
    }
    nlohmann::json task() {
        return simwin::scheduled_tasks(m()).value("VantrelSensors", nlohmann::json());
    }
    nlohmann::json status() {
        return nlohmann::json::parse(sensors_status(m(), rig->companion_dir));
    }
    fs::path install_dir() { return m().drive() / "Program Files" / "Vantrel" / "Sensors"; }
    fs::path json_path() { return m().drive() / "ProgramData" / "Vantrel" / "sensors.json"; }
    bool receiving_within(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (status()["receiving_data"] == true) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

TEST_F(Companion, StatusBeforeAnything) {
    EXPECT_EQ(sensors_status(m(), rig->companion_dir),
              "{\"enabled\":false,\"pawnio_installed\":false,\"helper_bundled\":false,\"receiving_"
              "data\":false,"
              "\"elevated\":false,\"sensor_count\":0}");
    ship();
    EXPECT_EQ(status()["helper_bundled"], true);
}

TEST_F(Companion, RefusedWithoutTheShippedProgram) {
    auto r = sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Recursos de sensores no disponibles");
    rig->companion_dir.set(fs::path());
    EXPECT_EQ(sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir).error(),
              "No se encontro el ayudante de sensores en los recursos de la aplicacion");
    EXPECT_EQ(m().count_runs("whoami"), 0);
}

TEST_F(Companion, EnableInstallsRegistersForTheSidAndTheCompanionReports) {
    ship();
    auto r = sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Sensores avanzados activados.");
    EXPECT_EQ(m().prompt_count(), 1);  // one consent prompt for everything

    // The whole shipped folder, copied literally despite the brackets.
    EXPECT_EQ(testing::read_file(install_dir() / "VantrelSensors.exe"),
              testing::read_file(shipped / "VantrelSensors.exe"));
    EXPECT_TRUE(fs::exists(install_dir() / "LibreHardwareMonitorLib.dll"));
    EXPECT_FALSE(fs::exists(install_dir() / "PawnIO_setup.exe"));

    const auto t = task();
    EXPECT_EQ(t["user"], kSid);
    EXPECT_EQ(t["exe"], (install_dir() / "VantrelSensors.exe").string());
    EXPECT_EQ(t["args"], "--out \"" + json_path().string() + "\"");
    EXPECT_NE(t["sd"].get<std::string>().find(std::string("(A;;GRGX;;;") + kSid + ")"),
              std::string::npos);

    // The folder the elevated program writes to: administrators and the system write, users read.
    const auto acl = simwin::load_json(m().dir() / "acl.json")[json_path().parent_path().string()];
    EXPECT_EQ(acl["owner"], "S-1-5-32-544");
    EXPECT_EQ(acl["protected"], true);
    EXPECT_EQ(
        acl["rules"],
        nlohmann::json::parse(
            R"([{"sid":"S-1-5-18","rights":"FullControl"},{"sid":"S-1-5-32-544","rights":"FullControl"},
                                    {"sid":"S-1-5-32-545","rights":"ReadAndExecute"}])"));

    // PawnIO was downloaded over https only, checked and installed; the note is there once.
    const auto runs = m().runs();
    const auto curl = std::find_if(runs.begin(), runs.end(),
                                   [](const auto& x) { return x.program == "curl.exe"; });
    ASSERT_NE(curl, runs.end());
    EXPECT_EQ(curl->args.back(), kPawnioUrl);
    EXPECT_EQ(curl->args[4], "--proto");
    EXPECT_TRUE(pawnio_installed(m()));
    EXPECT_EQ(open_notes(), 1);

    // The companion runs and writes fresh data.
    ASSERT_TRUE(receiving_within(testing::kWaitCeiling));
    const auto s = status();
    EXPECT_EQ(s["enabled"], true);
    EXPECT_EQ(s["pawnio_installed"], true);
    EXPECT_EQ(s["elevated"], true);
    EXPECT_EQ(s["sensor_count"], 6);  // the board sensor reads 0 and does not count

    // Again: no download now, the running companion replaced by a new one, and still one note.
    const auto before = simwin::host_children_named(m(), "VantrelSensors");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_TRUE(sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir).ok());
    EXPECT_EQ(m().count_runs("curl"), 1);
    EXPECT_EQ(open_notes(), 1);
    const auto after = simwin::host_children_named(m(), "VantrelSensors");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
}

// A companion that does not end within the wait (held in a driver call) is not copied over:
// the error says so, and nothing is registered.
TEST_F(Companion, ACompanionThatDoesNotEndIsNotReplaced) {
    ship();
    simwin::SimProcess stuck;
    stuck.name = "VantrelSensors.exe";
    stuck.lingers = true;
    simwin::start_sim_process(m(), stuck);
    auto r = sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "El ayudante de sensores sigue en marcha y no se puede reemplazar");
    EXPECT_FALSE(fs::exists(install_dir() / "VantrelSensors.exe"));
    EXPECT_TRUE(task().is_null());
    EXPECT_EQ(open_notes(), 0);
}

// Installs and removals asked for at once run one after the other, never with their elevated
// scripts interleaved.
TEST_F(Companion, InstallsAndRemovalsRunOneAtATime) {
    ship();
    m().hold = true;
    std::optional<Result<std::string>> results[3];
    {
        std::jthread a([&] {
            results[0] = sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir);
        });
        std::jthread b([&] { results[1] = sensors_disable(m(), e().elevation); });
        std::jthread c([&] {
            results[2] = sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir);
        });
    }
    for (const auto& r : results) {
        ASSERT_TRUE(r && r->ok()) << (r ? r->error() : "");
    }
    EXPECT_EQ(m().elevated_runs, 3);
    EXPECT_EQ(m().most, 1);
    EXPECT_EQ(open_notes(), 1);
}

TEST_F(Companion, ARefusedConsentPromptIsTheErrorAndNothingIsRecorded) {
    ship();
    m().set_consent(simwin::Consent::Refuse);
    auto r = sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(
        r.error().starts_with("Operacion con permisos de administrador cancelada o fallida. "))
        << r.error();
    EXPECT_TRUE(task().is_null());
    EXPECT_FALSE(fs::exists(install_dir()));
    EXPECT_EQ(m().count_runs("schtasks"), 0);
    EXPECT_EQ(open_notes(), 0);

    m().set_consent(simwin::Consent::Accept);
    ASSERT_TRUE(sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir).ok());
    m().set_consent(simwin::Consent::Refuse);
    auto off = sensors_disable(m(), e().elevation);
    ASSERT_FALSE(off.ok());
    EXPECT_FALSE(task().is_null());
}

TEST_F(Companion, TheInstallerIsRunOnlyWithTheExactSigner) {
    ship();
    struct Case {
        std::string status, subject;
        int code;
        std::string error;
    };
    const std::string refused = "La firma del instalador de PawnIO no es valida";
    const Case cases[] = {
        {"Valid", "CN=namazso-tools", 0, refused},
        {"Valid", "CN=Evil Corp, O=namazso", 0, refused},
        {"Valid", "CN=NAMAZSO", 0, refused},
        {"NotSigned", "", 0, refused},
        {"HashMismatch", "CN=namazso", 0, refused},
        {"Valid", "CN=namazso", 1603, "El instalador de PawnIO devolvio el codigo 1603"},
    };
    for (const auto& c : cases) {
        offer_pawnio(c.status, c.subject, c.code);
        auto r = sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir);
        ASSERT_FALSE(r.ok()) << c.subject;
        EXPECT_EQ(r.error(), c.error) << c.subject;
        EXPECT_FALSE(pawnio_installed(m()));
        EXPECT_FALSE(fs::exists(install_dir() / "PawnIO_setup.exe"));
        EXPECT_TRUE(task().is_null());
    }
    EXPECT_EQ(open_notes(), 0);
}

TEST_F(Companion, DownloadAndIdentityFailuresStopEarly) {
    ship();
    m().add_program("curl", [](SimMachine&, const std::vector<std::string>&) {
        platform::ProgramExit r;
        r.exit_code = 22;
        r.err = "curl: (22) The requested URL returned error: 404\r\n";
        return r;
    });
    EXPECT_EQ(sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir).error(),
              "curl.exe (codigo Some(22)): curl: (22) The requested URL returned error: 404");
    EXPECT_EQ(m().prompt_count(), 0);

    for (const char* out : {"\"desktop\\jose\",\"S-1-5-21-1X-1001\"", "\"a\",\"b\",\"S-1-5-21\"",
                            "\"a\",\"S-1-5\"", "\"a\",\"S-1-2-3-4\"", ""}) {
        const std::string text = out;
        m().add_program("whoami", [text](SimMachine&, const std::vector<std::string>&) {
            platform::ProgramExit r;
            r.exit_code = 0;
            r.out = text;
            return r;
        });
        EXPECT_EQ(sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir).error(),
                  "No se pudo identificar el usuario actual")
            << out;
    }
}

TEST_F(Companion, WhoamiOutputIsReadAsCsv) {
    auto r =
        parse_whoami("\"desktop-abc\\jose\",\"S-1-5-21-1111111111-2222222222-3333333333-1001\"");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->first, "desktop-abc\\jose");
    EXPECT_EQ(r->second, "S-1-5-21-1111111111-2222222222-3333333333-1001");
    EXPECT_EQ(parse_whoami("  \"x\" , \"S-1-5-18\"\r\n")->second, "S-1-5-18");
    EXPECT_FALSE(parse_whoami("\"x\",\" S-1-5-18\"").ok());  // spaces inside the quotes stay
}

// An account name with letters outside ASCII: the task is registered for the SID, which is
// the same whatever the name looks like once decoded.
TEST_F(Companion, AnAccentedAccountGetsItsTask) {
    rig.reset();
    simwin::update_json(tmp.path() / "sim" / "machine.json",
                        [](nlohmann::json& d) { d["user"] = "Jos\u00e9 Mu\u00f1oz"; });
    rig = std::make_unique<Rig>(tmp.path() / "sim");
    ship();
    auto r = sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(task()["user"], kSid);
    EXPECT_TRUE(receiving_within(testing::kWaitCeiling));
}

// Another account's longer SID already in the task's access list does not hide this one's.
TEST_F(Companion, AnotherAccountsLongerSidDoesNotCountAsThisOne) {
    simwin::set_scheduled_task(m(), "VantrelSensors",
                               {{"exe", "x"},
                                {"args", ""},
                                {"sd", std::string("D:(A;;FA;;;BA)(A;;GRGX;;;") + kSid + "2)"}});
    ship();
    ASSERT_TRUE(sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir).ok());
    EXPECT_NE(task()["sd"].get<std::string>().find(std::string(";;;") + kSid + ")"),
              std::string::npos);
    EXPECT_TRUE(run_sensors_task(m()).ok());
}

// A standard user's task runs the companion with a standard token. Its readings file is made
// anew (a link planted in its place is not followed) and its account may write it; the
// folder keeps its protections, and the companion reports that it has no administrator rights.
TEST_F(Companion, AStandardUsersCompanionWritesItsReadingsFile) {
    simwin::update_json(m().dir() / "machine.json",
                        [](nlohmann::json& j) { j["standard_user"] = true; });
    const fs::path elsewhere = tmp.path() / "elsewhere.txt";
    testing::write_file(elsewhere, "ajeno");
    fs::create_directories(json_path().parent_path());
    fs::create_symlink(elsewhere, json_path());
    ship();
    ASSERT_TRUE(sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir).ok());
    EXPECT_FALSE(fs::is_symlink(json_path()));
    EXPECT_EQ(testing::read_file(elsewhere), "ajeno");

    const auto acl = simwin::load_json(m().dir() / "acl.json");
    const auto& file = acl[json_path().string()];
    EXPECT_EQ(file["protected"], false);
    EXPECT_EQ(file["rules"], nlohmann::json::parse(std::string(R"([{"sid":")") + kSid +
                                                   R"(","rights":"Write"}])"));
    const auto& folder = acl[json_path().parent_path().string()];
    EXPECT_EQ(folder["protected"], true);
    EXPECT_EQ(folder["rules"].size(), 3u);

    ASSERT_TRUE(receiving_within(testing::kWaitCeiling));
    EXPECT_EQ(status()["elevated"], false);
}

TEST_F(Companion, FoldersComeFromTheSystemNotFromTheEnvironment) {
    const fs::path planted = tmp.path() / "user-writable";
    m().set_env("ProgramFiles", planted.string());
    m().set_env("ProgramData", planted.string());
    EXPECT_EQ(sensors_install_dir(m()), install_dir());
    EXPECT_EQ(sensors_json_path(m()), json_path());
    ship();
    ASSERT_TRUE(sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir).ok());
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_TRUE(fs::exists(install_dir() / "VantrelSensors.exe"));
}

TEST_F(Companion, ALinkInPlaceOfTheDataFolderIsRefused) {
    const fs::path elsewhere = tmp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(json_path().parent_path().parent_path());
    fs::create_directory_symlink(elsewhere, json_path().parent_path());
    ship();
    auto r = sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "La carpeta de datos de los sensores no es segura");
    EXPECT_TRUE(task().is_null());
}

TEST_F(Companion, DisableRemovesTaskProgramAndOutputButKeepsPawnio) {
    ship();
    ASSERT_TRUE(sensors_enable(m(), e().elevation, e().state.db, rig->companion_dir).ok());
    ASSERT_TRUE(receiving_within(testing::kWaitCeiling));
    auto r = sensors_disable(m(), e().elevation);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r,
              "Sensores avanzados desactivados. PawnIO sigue instalado (puede usarlo otro "
              "software); puedes "
              "desinstalarlo desde Configuracion > Aplicaciones.");
    EXPECT_TRUE(task().is_null());
    EXPECT_FALSE(fs::exists(install_dir()));
    EXPECT_FALSE(fs::exists(json_path()));
    EXPECT_TRUE(simwin::host_children_named(m(), "VantrelSensors").empty());
    EXPECT_TRUE(pawnio_installed(m()));
    EXPECT_EQ(open_notes(), 1);
    const auto s = status();
    EXPECT_EQ(s["enabled"], false);
    EXPECT_EQ(s["receiving_data"], false);

    // Nothing installed: disabling again still answers success.
    EXPECT_TRUE(sensors_disable(m(), e().elevation).ok());
}

TEST_F(Companion, PawnioCountsAsInstalledWhenTheFreshFileSaysSo) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    testing::write_file(
        json_path(),
        "{\"pawnio\":true,\"admin\":false,\"ts\":" + std::to_string(now) +
            ",\"sensors\":[{\"Identifier\":\"a\",\"Name\":\"b\",\"SensorType\":\"Power\","
            "\"Value\":0}]}");
    const auto s = status();
    EXPECT_EQ(s["pawnio_installed"], true);
    EXPECT_EQ(s["receiving_data"], true);
    EXPECT_EQ(s["sensor_count"], 0);
    EXPECT_EQ(s["elevated"], false);
}

}  // namespace
}  // namespace vantrel
