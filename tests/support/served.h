// The real executable, `vantrel --serve`, on a simulated machine in a temporary folder, reached
// the way the page reaches it: the launch address once for the session cookie, then commands
// over the loopback bridge.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <utility>

#include "platform/host/host.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

// The executable this build made.
inline std::string vantrel_exe() {
    return std::string(VANTREL_BINARY_DIR) + "/vantrel";
}

// One line of a child's standard output with its newline, read a byte at a time so that nothing
// after it is taken; what there was when the output ended first.
inline std::string read_line(platform::Child& child) {
    std::string out;
    while (out.find('\n') == std::string::npos) {
        const std::string chunk = child.read_some(1);
        if (chunk.empty()) break;
        out += chunk;
    }
    return out;
}

// The address of a launch line, "VANTREL_URL=http://127.0.0.1:PORT/?t=SECRET".
struct LaunchUrl {
    int port = 0;
    std::string path;  // "/?t=SECRET"
};

// The launch line's address in `out`; none when it has none.
inline std::optional<LaunchUrl> find_launch_url(const std::string& out) {
    std::smatch m;
    if (!std::regex_search(
            out, m, std::regex(R"(VANTREL_URL=http://127\.0\.0\.1:(\d+)(/\?t=[0-9a-f]{64}))")))
        return std::nullopt;
    return LaunchUrl{std::stoi(m[1]), m[2]};
}

// Opens the launch address as a page does: it answers 303 with the session cookie. The headers
// every later request of that page carries (the cookie and the page's origin); none when the
// address did not answer so.
inline std::optional<httplib::Headers> open_session(const LaunchUrl& launch) {
    httplib::Client c("127.0.0.1", launch.port);
    auto login = c.Get(launch.path.c_str());
    if (!login || login->status != 303) return std::nullopt;
    const std::string cookie = login->get_header_value("Set-Cookie");
    return httplib::Headers{{"Cookie", cookie.substr(0, cookie.find(';'))},
                            {"Origin", "http://127.0.0.1:" + std::to_string(launch.port)}};
}

// A test with the engine served on a new simulated machine (`sim`, in the test's own folder),
// ended at the test's end. A fixture that prepares the machine first overrides SetUp and calls
// ServedEngine::SetUp() last.
class ServedEngine : public ::testing::Test {
  protected:
    platform::HostPlatform host;
    TempDir tmp;
    std::filesystem::path sim = tmp.path() / "sim";
    std::unique_ptr<platform::Child> child;
    int port = 0;
    httplib::Headers headers;  // the page's session

    void SetUp() override {
        ::setenv("VANTREL_SIM_DIR", sim.c_str(), 1);
        auto spawned = host.spawn(vantrel_exe(), {"--serve"});
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::Child>>(spawned));
        child = std::move(std::get<std::unique_ptr<platform::Child>>(spawned));
        const auto launch = find_launch_url(read_line(*child));
        ASSERT_TRUE(launch) << "no launch line";
        port = launch->port;
        auto session = open_session(*launch);
        ASSERT_TRUE(session) << "the launch address gave no session";
        headers = std::move(*session);
    }
    void TearDown() override { stop(); }

    // Asks the engine to end (SIGTERM) and waits until it has.
    void stop() {
        if (!child) return;
        ::kill(static_cast<pid_t>(child->pid()), SIGTERM);
        child->wait();
        child.reset();
    }

    // A command over the bridge: the status and the answer ({0, null} when none came).
    template <class Json = nlohmann::json>
    std::pair<int, Json> call(const std::string& name, const Json& args = Json::object()) {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60);
        auto r = c.Post(("/invoke/" + name).c_str(), headers, args.dump(), "application/json");
        if (!r) return {0, nullptr};
        return {r->status, Json::parse(r->body)};
    }
    // A command that must succeed: its answer.
    template <class Json = nlohmann::json>
    Json ok(const std::string& name, const Json& args = Json::object()) {
        auto [status, answer] = call(name, args);
        EXPECT_EQ(status, 200) << name << " " << args.dump() << ": " << answer.dump();
        return answer;
    }
};

}  // namespace vantrel::testing
