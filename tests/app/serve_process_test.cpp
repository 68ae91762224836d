// The real executable on a new simulated machine.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <regex>

#include "platform/host/host.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kExe = std::string(VANTREL_BINARY_DIR) + "/vantrel";

struct Running {
    std::unique_ptr<platform::Child> child;
    std::string url;
    int port = 0;
};

Running start(platform::HostPlatform& host, const fs::path& sim, std::vector<std::string> args) {
    ::setenv("VANTREL_SIM_DIR", sim.c_str(), 1);
    auto spawned = host.spawn(kExe, args);
    Running r;
    if (auto* c = std::get_if<std::unique_ptr<platform::Child>>(&spawned)) r.child = std::move(*c);
    if (!r.child) return r;
    std::string out;
    while (out.find('\n') == std::string::npos) {
        const std::string chunk = r.child->read_some(4096);
        if (chunk.empty()) break;
        out += chunk;
    }
    std::smatch m;
    if (std::regex_search(
            out, m, std::regex(R"(VANTREL_URL=(http://127\.0\.0\.1:(\d+)/\?t=[0-9a-f]{64}))"))) {
        r.url = m[1];
        r.port = std::stoi(m[2]);
    }
    return r;
}

TEST(ServeProcess, ANewMachineGetsItsDataFolderAndASecondStartHandsOver) {
    platform::HostPlatform host;
    TempDir tmp;
    const fs::path sim = tmp.path() / "sim";
    auto first = start(host, sim, {"--serve"});
    ASSERT_TRUE(first.child);
    ASSERT_NE(first.port, 0) << "no launch line";
    EXPECT_TRUE(fs::is_regular_file(sim / "C/Users/Jugador/AppData/Local/Vantrel/vantrel.db"));

    httplib::Client c("127.0.0.1", first.port);
    auto login = c.Get(first.url.substr(first.url.find("/?t=")).c_str());
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 303);
    const std::string cookie = login->get_header_value("Set-Cookie");
    const std::string session = cookie.substr(0, cookie.find(';'));
    const httplib::Headers h = {{"Cookie", session},
                                {"Origin", "http://127.0.0.1:" + std::to_string(first.port)}};
    auto v = c.Post("/invoke/app_version", h, "{}", "application/json");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->body, "\"" VANTREL_VERSION "\"");
    auto admin = c.Post("/invoke/is_admin", h, "{}", "application/json");
    EXPECT_EQ(admin->body, "false");

    // A second start on the same machine hands its arguments and its folder over and ends
    // with code 0; the first, with no window to bring forward, says what it received.
    auto second = start(host, sim, {"--serve", "--port", "65000"});
    ASSERT_TRUE(second.child);
    EXPECT_EQ(second.port, 0);
    EXPECT_EQ(second.child->wait(), 0u);
    std::string said;
    while (said.find('\n') == std::string::npos) {
        const std::string chunk = first.child->read_some(4096);
        if (chunk.empty()) break;
        said += chunk;
    }
    EXPECT_EQ(said,
              "Vantrel ya esta en marcha: otro inicio entrego sus argumentos "
              "[\"--serve\",\"--port\",\"65000\"] desde la carpeta \"" +
                  fs::current_path().string() + "\"\n");

    // The first goes on, and ends cleanly when asked to.
    EXPECT_EQ(c.Post("/invoke/app_version", h, "{}", "application/json")->status, 200);
    ::kill(static_cast<pid_t>(first.child->pid()), SIGTERM);
    EXPECT_EQ(first.child->wait(), 0u);
}

TEST(ServeProcess, BadOptionsAreRefused) {
    platform::HostPlatform host;
    TempDir tmp;
    ::setenv("VANTREL_SIM_DIR", (tmp.path() / "sim").c_str(), 1);
    auto r = host.run(kExe, {"--bogus"});
    ASSERT_TRUE(std::holds_alternative<platform::ProgramExit>(r));
    const auto& e = std::get<platform::ProgramExit>(r);
    EXPECT_EQ(e.exit_code, 2u);
    EXPECT_NE(e.err.find("Uso: vantrel"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
