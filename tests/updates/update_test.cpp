// update_check and update_install against a release server on 127.0.0.1, on a simulated
// machine whose update settings name that server and a key of the test's own.
#include "updates/update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "core/record_json.h"
#include "core/store.h"
#include "platform/simwin/updates.h"
#include "support/engine.h"
#include "support/tls_site.h"
#include "support/updates.h"
#include "support/wait.h"

namespace vantrel {
namespace {

using testing::MinisignKey;

constexpr std::string_view kCheckFailed = "No se pudo buscar actualizaciones: ";
constexpr std::string_view kInstallFailed = "La actualizacion fallo (no se instalo nada): ";

class Updates : public testing::SimEngine {
  protected:
    testing::ReleaseServer server;
    MinisignKey key{tmp / "key"};
    std::filesystem::path release_dir = tmp / "release";
    std::atomic<bool> running{false};

    void SetUp() override {
        simwin::set_update_source(machine, server.url("/latest.json"), key.config_value());
    }

    // Publishes `version` with `bytes` as its package, signed by `signer` (the test's key when
    // none) with the other fields as given.
    void publish(const std::string& version, const std::string& bytes,
                 const MinisignKey* signer = nullptr, bool legacy = false) {
        const auto file = release_dir / ("vantrel-" + version + ".exe");
        testing::write_file(file, bytes);
        const std::string sig = (signer ? *signer : key).sign(file, legacy, "vantrel " + version);
        std::lock_guard lock(server.mutex);
        server.package = bytes;
        server.manifest = testing::manifest_json(version, server.url("/package.exe"), sig);
    }

    std::vector<int> progress() {
        std::vector<int> out;
        for (const auto& [name, payload] : app.events_so_far()) {
            if (name == "update-progress") out.push_back(std::stoi(payload));
        }
        return out;
    }

    bool capture_active() {
        auto& capture = *live().capture;
        std::lock_guard lock(capture.status_mutex);
        return capture.status.active;
    }
    void start_capture() {
        auto& capture = *live().capture;
        std::lock_guard lock(capture.status_mutex);
        capture.status.active = true;
    }
};

std::string status_json(Engine& e) {
    auto s = update_check(e);
    return s ? record_json::to_json(*s) : "error: " + s.error();
}

TEST_F(Updates, CheckDescribesOnlyANewerRelease) {
    struct Case {
        const char* version;
        const char* fields;  // notes and date, as the manifest gives them
        const char* expected;
    };
    const Case cases[] = {
        {"0.2.8", R"("notes":"Arreglos","date":"2026-12-20T10:00:00+01:00",)",
         R"({"current":"0.2.7","available":true,"version":"0.2.8","notes":"Arreglos",)"
         R"("date":"2026-12-20T10:00:00+01:00"})"},
        {"0.3.0-beta.1", "",
         R"({"current":"0.2.7","available":true,"version":"0.3.0-beta.1","notes":null,)"
         R"("date":null})"},
        {"0.2.8", R"("notes":null,"date":null,)",
         R"({"current":"0.2.7","available":true,"version":"0.2.8","notes":null,"date":null})"},
        {"0.2.7", "",
         R"({"current":"0.2.7","available":false,"version":null,"notes":null,"date":null})"},
        {"0.2.7+rebuild", "",
         R"({"current":"0.2.7","available":false,"version":null,"notes":null,"date":null})"},
        {"0.2.8-rc.1", "",
         R"({"current":"0.2.7","available":true,"version":"0.2.8-rc.1","notes":null,)"
         R"("date":null})"},
        {"0.2.6", R"("notes":"Antigua",)",
         R"({"current":"0.2.7","available":false,"version":null,"notes":null,"date":null})"},
        {"0.2.8", R"("date":"2028-02-29T23:59:60Z",)",
         R"({"current":"0.2.7","available":true,"version":"0.2.8","notes":null,)"
         R"("date":"2028-02-29T23:59:60Z"})"},
    };
    testing::write_file(release_dir / "p.exe", "x");
    for (const auto& c : cases) {
        const std::string sig =
            key.sign(release_dir / "p.exe", false, std::string("vantrel ") + c.version);
        {
            std::lock_guard lock(server.mutex);
            server.manifest =
                testing::manifest_json(c.version, server.url("/package.exe"), sig, c.fields);
        }
        EXPECT_EQ(status_json(engine), c.expected) << c.version;
    }
}

TEST_F(Updates, CheckFailuresNameTheirCause) {
    testing::write_file(release_dir / "p.exe", "x");
    const std::string sig =
        testing::base64(key.sign(release_dir / "p.exe", false, "vantrel 0.2.8"));
    // A validly signed package of another release, offered under a newer version.
    const auto signed_as = [&](const char* trusted) {
        return testing::base64(key.sign(release_dir / "p.exe", false, trusted));
    };
    const std::string url = server.url("/package.exe");
    struct Case {
        const char* name;
        std::string endpoint;  // empty: the server's manifest
        std::string manifest;
        const char* error;
    };
    const Case cases[] = {
        {"unreachable", "http://127.0.0.1:9/latest.json", "", ""},
        {"404", server.url("/missing.exe"), "", "404"},
        {"not JSON", "", "<html>", "the release manifest is not valid: "},
        {"no url", "", R"({"version":"0.2.8","signature":")" + sig + R"("})", "`url`"},
        {"repeated key", "",
         R"({"version":"0.2.8","version":"0.2.9","url":")" + url + R"(","signature":")" + sig +
             R"("})",
         "the release manifest is not valid: "},
        {"not semver", "",
         R"({"version":"0.2.8.1","url":")" + url + R"(","signature":")" + sig + R"("})",
         "not a semantic version"},
        {"bad date", "",
         R"({"version":"0.2.8","date":"2026-12-20","url":")" + url + R"(","signature":")" + sig +
             R"("})",
         "not an RFC 3339"},
        {"no such day", "",
         R"({"version":"0.2.8","date":"2026-02-31T10:00:00Z","url":")" + url +
             R"(","signature":")" + sig + R"("})",
         "not an RFC 3339"},
        {"no leap day", "",
         R"({"version":"0.2.8","date":"2100-02-29T10:00:00Z","url":")" + url +
             R"(","signature":")" + sig + R"("})",
         "not an RFC 3339"},
        {"an older release signed", "",
         R"({"version":"0.2.9","url":")" + url + R"(","signature":")" + signed_as("vantrel 0.2.6") +
             R"("})",
         "trusted comment does not name version 0.2.9: vantrel 0.2.6"},
        {"a release that begins alike", "",
         R"({"version":"0.2.9","url":")" + url + R"(","signature":")" +
             signed_as("vantrel 0.2.90") + R"("})",
         "does not name version 0.2.9"},
        {"no release named", "",
         R"({"version":"0.2.8","url":")" + url + R"(","signature":")" +
             signed_as("timestamp:1767225600") + R"("})",
         "does not name version 0.2.8"},
        {"plain http elsewhere", "",
         R"({"version":"0.2.8","url":"http://releases.vantrel.app/p.exe","signature":")" + sig +
             R"("})",
         "only https"},
        {"signature not base64", "",
         R"({"version":"0.2.8","url":")" + url + R"(","signature":"%%%"})", "not base64"},
        {"signature not minisign", "",
         R"({"version":"0.2.8","url":")" + url + R"(","signature":")" + testing::base64("hello") +
             R"("})",
         "the package signature is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simwin::set_update_source(machine,
                                  c.endpoint.empty() ? server.url("/latest.json") : c.endpoint,
                                  key.config_value());
        {
            std::lock_guard lock(server.mutex);
            server.manifest = c.manifest;
        }
        auto s = update_check(engine);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().rfind(kCheckFailed, 0), 0u) << s.error();
        EXPECT_GT(s.error().size(), kCheckFailed.size());
        EXPECT_NE(s.error().find(c.error), std::string::npos) << s.error();
        // update_install fails the same way before anything is downloaded (but for the time a
        // refused connection took, which curl names).
        auto i = update_install(engine, running);
        ASSERT_FALSE(i.ok());
        const auto untimed = [](const std::string& e) {
            return std::regex_replace(e, std::regex(" after [0-9]+ ms"), " after N ms");
        };
        EXPECT_EQ(untimed(i.error()), untimed(s.error()));
    }
    EXPECT_EQ(server.package_requests, 0);
}

TEST_F(Updates, ABadKeyOrEndpointFailsTheSetUpWithTheUpdatersOwnText) {
    for (const auto& [endpoint, pubkey] : std::vector<std::pair<std::string, std::string>>{
             {server.url("/latest.json"), "bm90IGEga2V5"},
             {"http://releases.vantrel.app/latest.json", key.config_value()}}) {
        simwin::set_update_source(machine, endpoint, pubkey);
        auto s = update_check(engine);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().rfind("the update", 0), 0u) << s.error();
        auto i = update_install(engine, running);
        ASSERT_FALSE(i.ok());
        EXPECT_EQ(i.error(), s.error());
    }
}

TEST_F(Updates, WithoutTheMachinesSettingsTheBuildsOwnAreUsed) {
    std::filesystem::remove(machine.dir() / "update-source.json");
    const auto& shipped = app.config().updater;
    EXPECT_EQ(shipped.pubkey.size(), 152u);
    // The shipped key is sound (the set-up passes); the shipped endpoint is not on this machine.
    auto s = update_check(engine);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().rfind(kCheckFailed, 0), 0u) << s.error();
    EXPECT_NE(s.error().find(shipped.endpoint.substr(8, shipped.endpoint.find('/', 8) - 8)),
              std::string::npos)
        << s.error();
}

TEST_F(Updates, InstallsAVerifiedPackageWithProgressAndRestarts) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        app.events.clear();
        app.restarts = 0;
        const std::string bytes = simwin::simulated_update_package("0.2.8", 300'000);
        publish("0.2.8", bytes, nullptr, legacy);
        start_capture();

        const Status s = update_install(engine, running);
        ASSERT_TRUE(s.ok()) << s.error();
        EXPECT_EQ(app.restarts, 1);
        EXPECT_FALSE(capture_active());

        const auto p = progress();
        ASSERT_FALSE(p.empty());
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
        EXPECT_EQ(p.back(), 100);
        // Sent as the package arrives, not once at its end.
        EXPECT_GT(p.size(), 1u);
        EXPECT_LT(p.front(), 100);

        const auto runs = simwin::installer_runs(machine);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back().sha256, simwin::file_sha256(release_dir / "vantrel-0.2.8.exe"));
        EXPECT_EQ(runs.back().args, std::vector<std::string>{"/passive"});
        EXPECT_EQ(runs.back().version, "0.2.8");
        // Not waited for: it replaces the engine's files once the engine has ended.
        EXPECT_EQ(runs.back().exit_code, std::nullopt);
        simwin::finish_started_installers(machine);
        EXPECT_EQ(simwin::installer_runs(machine).back().exit_code, 0u);
        EXPECT_EQ(simwin::installed_version(machine), "0.2.8");
        // The package stays for its installer, alone: an earlier one went when this download
        // began.
        std::vector<std::string> kept;
        for (const auto& f : std::filesystem::directory_iterator(data_dir(machine) / "updates")) {
            kept.push_back(f.path().filename().string());
        }
        EXPECT_EQ(kept, std::vector<std::string>{"vantrel-0.2.8-setup.exe"});
        // Once installed, no other install begins in this process (it restarts).
        const Status again = update_install(engine, running);
        ASSERT_FALSE(again.ok());
        EXPECT_NE(again.error().find("already being installed"), std::string::npos);
        running = false;
    }
}

TEST_F(Updates, NoLengthNoProgress) {
    publish("0.2.8", simwin::simulated_update_package("0.2.8", 100'000));
    server.chunked = true;
    const Status s = update_install(engine, running);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_TRUE(progress().empty());
    simwin::finish_started_installers(machine);
    EXPECT_EQ(simwin::installed_version(machine), "0.2.8");
}

TEST_F(Updates, NothingUnverifiedIsStarted) {
    const MinisignKey other{tmp / "other"};
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* error;
        bool installer_ran;
    };
    const std::string bytes = simwin::simulated_update_package("0.2.8", 50'000);
    const Case cases[] = {
        {"tampered",
         [&] {
             publish("0.2.8", bytes);
             std::lock_guard lock(server.mutex);
             server.package[40'000] ^= 1;
         },
         "does not match the package", false},
        {"other key", [&] { publish("0.2.8", bytes, &other); }, "signed with another key", false},
        {"shorter than announced",
         [&] {
             publish("0.2.8", bytes);
             server.announce_extra = 1000;
         },
         "1000", false},
        {"404",
         [&] {
             publish("0.2.8", bytes);
             std::lock_guard lock(server.mutex);
             const auto at = server.manifest.find("/package.exe");
             server.manifest.replace(at, 12, "/missing.exe");
         },
         "404", false},
        {"not an installer", [&] { publish("0.2.8", std::string(50'000, 'x')); },
         "the installer could not start: The file is not a valid Win32 application.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.announce_extra = 0;
        simwin::set_update_installer_exit(machine, 0);
        const auto runs_before = simwin::installer_runs(machine).size();
        start_capture();
        c.prepare();

        const Status s = update_install(engine, running);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().rfind(kInstallFailed, 0), 0u) << s.error();
        EXPECT_GT(s.error().size(), kInstallFailed.size());
        EXPECT_NE(s.error().find(c.error), std::string::npos) << s.error();
        EXPECT_EQ(app.restarts, 0);
        EXPECT_FALSE(capture_active());  // stopped before the download, and it stays so
        EXPECT_EQ(simwin::installer_runs(machine).size(), runs_before + (c.installer_ran ? 1 : 0));
        simwin::finish_started_installers(machine);
        EXPECT_FALSE(simwin::installed_version(machine));
        // The download began in the folder and left nothing there.
        const auto updates = data_dir(machine) / "updates";
        ASSERT_TRUE(std::filesystem::is_directory(updates));
        EXPECT_TRUE(std::filesystem::is_empty(updates));
    }
}

// The installer's end comes after the engine's: one that fails installs nothing, and the
// restart starts the version there was.
TEST_F(Updates, AFailingInstallerInstallsNothing) {
    publish("0.2.8", simwin::simulated_update_package("0.2.8", 20'000));
    simwin::set_update_installer_exit(machine, 1603);
    const Status s = update_install(engine, running);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(app.restarts, 1);
    simwin::finish_started_installers(machine);
    EXPECT_EQ(simwin::installer_runs(machine).back().exit_code, 1603u);
    EXPECT_FALSE(simwin::installed_version(machine));
}

TEST_F(Updates, NoNewerReleaseLeavesTheCaptureRunning) {
    publish("0.2.7", simwin::simulated_update_package("0.2.7"));
    start_capture();
    const Status s = update_install(engine, running);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Ya tienes la ultima version");
    EXPECT_TRUE(capture_active());
    EXPECT_EQ(server.package_requests, 0);
}

TEST_F(Updates, ASecondInstallWhileOneRunsFails) {
    publish("0.2.8", simwin::simulated_update_package("0.2.8", 20'000));
    server.hold();
    Status first = fail("not run");
    std::thread t([&] { first = update_install(engine, running); });
    ASSERT_TRUE(testing::eventually([&] { return server.package_requests == 1; }));

    const Status second = update_install(engine, running);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), std::string(kInstallFailed) + "an update is already being installed");

    server.release();
    t.join();
    EXPECT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(server.package_requests, 1);
    EXPECT_EQ(simwin::installer_runs(machine).size(), 1u);
}

TEST_F(Updates, RedirectsKeepToTheAddressRules) {
    publish("0.2.8", simwin::simulated_update_package("0.2.8", 10'000));
    server.server().Get("/moved.json", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(server.url("/latest.json"), 302);
    });
    server.server().Get("/away.exe", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://releases.vantrel.app/package.exe", 302);
    });
    simwin::set_update_source(machine, server.url("/moved.json"), key.config_value());
    EXPECT_NE(status_json(engine).find(R"("available":true)"), std::string::npos);

    {
        std::lock_guard lock(server.mutex);
        const auto at = server.manifest.find("/package.exe");
        server.manifest.replace(at, 12, "/away.exe");
    }
    const Status s = update_install(engine, running);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("refused address http://releases.vantrel.app/package.exe"),
              std::string::npos)
        << s.error();
    EXPECT_TRUE(simwin::installer_runs(machine).empty());
}

TEST_F(Updates, OverHttpsTheSiteMustBeTrusted) {
    const std::string bytes = simwin::simulated_update_package("0.2.8", 40'000);
    testing::write_file(release_dir / "p.exe", bytes);
    const std::string sig = key.sign(release_dir / "p.exe", false, "vantrel 0.2.8");
    testing::TestCa ca;
    testing::TlsSite site(ca, {"releases.vantrel.app"});
    site.file("/latest.json",
              testing::manifest_json("0.2.8", "https://releases.vantrel.app/p.exe", sig));
    site.file("/p.exe", bytes);
    site.start();
    simwin::set_update_source(machine, "https://releases.vantrel.app/latest.json",
                              key.config_value());

    // Named in the hosts table, but its certificate is signed by no root the machine trusts.
    simwin::net::set_host(machine, "releases.vantrel.app",
                          "127.0.0.1:" + std::to_string(site.port()));
    auto untrusted = update_check(engine);
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.error().rfind(kCheckFailed, 0), 0u) << untrusted.error();

    site.attach(machine, ca);
    EXPECT_NE(status_json(engine).find(R"("version":"0.2.8")"), std::string::npos);
    const Status s = update_install(engine, running);
    ASSERT_TRUE(s.ok()) << s.error();
    simwin::finish_started_installers(machine);
    EXPECT_EQ(simwin::installed_version(machine), "0.2.8");
    EXPECT_EQ(progress().back(), 100);
}

// A machine on which, the moment the installer is started, something tries to put other bytes
// in the package's place.
class SwappingMachine : public simwin::SimMachine {
  public:
    using SimMachine::SimMachine;
    std::optional<std::string> swap_error;
    Status start_installer(const std::filesystem::path& file,
                           const std::vector<std::string>& args) override {
        swap_error = tamper_write(file, simwin::simulated_update_package("6.6.6"));
        return SimMachine::start_installer(file, args);
    }
};

TEST(UpdatesPinned, ThePackageCannotBeSwappedBetweenItsCheckAndItsStart) {
    testing::TempDir tmp;
    SwappingMachine machine(tmp / "sim");
    testing::RecordingApp app;
    AppState state{std::make_shared<LiveState>(), open_database(data_dir(machine)).value(),
                   "competitive", false};
    Engine engine{machine, app, state, {}, {}, {}};
    std::atomic<bool> running{false};
    testing::ReleaseServer server;
    MinisignKey key{tmp / "key"};
    const std::string bytes = simwin::simulated_update_package("0.2.8", 30'000);
    testing::write_file(tmp / "p.exe", bytes);
    server.package = bytes;
    server.manifest = testing::manifest_json("0.2.8", server.url("/package.exe"),
                                             key.sign(tmp / "p.exe", false, "vantrel 0.2.8"));
    simwin::set_update_source(machine, server.url("/latest.json"), key.config_value());

    const Status s = update_install(engine, running);
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_TRUE(machine.swap_error);
    EXPECT_NE(machine.swap_error->find("being used by another process"), std::string::npos)
        << *machine.swap_error;
    const auto runs = simwin::installer_runs(machine);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].sha256, simwin::file_sha256(tmp / "p.exe"));
    simwin::finish_started_installers(machine);
    EXPECT_EQ(simwin::installed_version(machine), "0.2.8");
}

}  // namespace
}  // namespace vantrel
