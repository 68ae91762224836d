// The real executable on a new simulated machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/host/host.h"
#include "support/served.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kExe = testing::vantrel_exe();
using testing::read_line;

struct Running {
    std::unique_ptr<platform::Child> child;
    std::optional<testing::LaunchUrl> launch;  // none: it printed no launch line
};

fs::path data_folder(const fs::path& sim) {
    return sim / "C/Users/Jugador/AppData/Local/Vantrel";
}

// Starts the executable on the machine, without waiting for anything.
Running launch(platform::HostPlatform& host, const fs::path& sim, std::vector<std::string> args) {
    ::setenv("VANTREL_SIM_DIR", sim.c_str(), 1);
    auto spawned = host.spawn(kExe, args);
    Running r;
    if (auto* c = std::get_if<std::unique_ptr<platform::Child>>(&spawned)) r.child = std::move(*c);
    return r;
}

// Starts the executable and reads its launch line, if it prints one.
Running start(platform::HostPlatform& host, const fs::path& sim, std::vector<std::string> args) {
    Running r = launch(host, sim, std::move(args));
    if (r.child) r.launch = testing::find_launch_url(read_line(*r.child));
    return r;
}

// A page's session on a running instance.
struct Session {
    explicit Session(const Running& r) : client("127.0.0.1", r.launch->port) {
        headers = testing::open_session(*r.launch).value_or(httplib::Headers{});
    }
    int app_version_status() {
        auto v = client.Post("/invoke/app_version", headers, "{}", "application/json");
        return v ? v->status : -1;
    }
    httplib::Client client;
    httplib::Headers headers;
};

// The line the running instance prints when a later start hands `args` over.
std::string handover_line(const std::string& args) {
    return "Vantrel ya esta en marcha: otro inicio entrego sus argumentos [" + args +
           "] desde la carpeta \"" + fs::current_path().string() + "\"\n";
}

// Sets (or, with none, removes) one environment variable for the life of the object.
class EnvVar {
  public:
    EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvVar() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A connection to the guard's socket that says nothing.
int silent_connection(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.size() < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    } else {  // too long for an address: through a descriptor of its folder
        const int dir = ::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const std::string via = "/proc/self/fd/" + std::to_string(dir) + "/instance.sock";
        std::memcpy(addr.sun_path, via.c_str(), via.size() + 1);
    }
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << socket;
    return fd;
}

// The connections waiting in the guard's queue that the instance has not taken yet (the
// kernel lists each under the socket's path, in state 02, "connecting").
int queued_connections(const fs::path& socket) {
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    int n = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, path;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
        if (state == "02" && path == socket.string()) ++n;
    }
    return n;
}

TEST(ServeProcess, ANewMachineGetsItsDataFolderAndASecondStartHandsOver) {
    platform::HostPlatform host;
    TempDir tmp;
    const fs::path sim = tmp.path() / "sim";
    auto first = start(host, sim, {"--serve"});
    ASSERT_TRUE(first.child);
    ASSERT_TRUE(first.launch) << "no launch line";
    EXPECT_TRUE(fs::is_regular_file(data_folder(sim) / "vantrel.db"));

    httplib::Client c("127.0.0.1", first.launch->port);
    const auto session = testing::open_session(*first.launch);
    ASSERT_TRUE(session) << "the launch address answered no 303 with a cookie";
    const httplib::Headers& h = *session;
    auto v = c.Post("/invoke/app_version", h, "{}", "application/json");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->body, "\"" VANTREL_VERSION "\"");
    auto admin = c.Post("/invoke/is_admin", h, "{}", "application/json");
    EXPECT_EQ(admin->body, "false");

    // A second start on the same machine hands its arguments and its folder over and ends
    // with code 0; the first, with no window to bring forward, says what it received.
    auto second = start(host, sim, {"--serve", "--port", "65000"});
    ASSERT_TRUE(second.child);
    EXPECT_FALSE(second.launch);
    EXPECT_EQ(second.child->wait(), 0u);
    EXPECT_EQ(read_line(*first.child), handover_line(R"("--serve","--port","65000")"));

    // The first goes on, and ends cleanly when asked to, removing the guard's files.
    EXPECT_EQ(c.Post("/invoke/app_version", h, "{}", "application/json")->status, 200);
    EXPECT_TRUE(fs::exists(data_folder(sim) / "instance.lock"));
    EXPECT_TRUE(fs::exists(data_folder(sim) / "instance.sock"));
    ::kill(static_cast<pid_t>(first.child->pid()), SIGTERM);
    EXPECT_EQ(first.child->wait(), 0u);
    EXPECT_FALSE(fs::exists(data_folder(sim) / "instance.lock"));
    EXPECT_FALSE(fs::exists(data_folder(sim) / "instance.sock"));
}

// Whatever a later start meets, there is one instance: it hands its arguments over, ends with
// code 0 and never serves.
TEST(ServeProcess, OneInstanceWhateverTheLaterStartMeets) {
    platform::HostPlatform host;
    TempDir tmp;
    const fs::path sim = tmp.path() / "sim";
    fs::create_directories(tmp / "run-a");
    fs::create_directories(tmp / "run-b");
    Running first;
    {
        EnvVar xdg("XDG_RUNTIME_DIR", (tmp / "run-a").string());
        first = start(host, sim, {"--serve"});
    }
    ASSERT_TRUE(first.child);
    ASSERT_TRUE(first.launch) << "no launch line";
    Session page(first);
    const pid_t first_pid = static_cast<pid_t>(first.child->pid());
    const fs::path socket = data_folder(sim) / "instance.sock";

    struct Case {
        const char* what;
        std::optional<std::string> xdg_runtime_dir;
        int silent_connections;  // opened to the guard before the later start
        bool paused;             // the first stopped while the later start waits for it
    };
    std::vector<int> silent;
    const Case cases[] = {
        {"the first paused for 5 s", (tmp / "run-a").string(), 0, true},
        {"silent connections to the guard", (tmp / "run-a").string(), 8, false},
        {"another XDG_RUNTIME_DIR", (tmp / "run-b").string(), 0, false},
        {"no XDG_RUNTIME_DIR", std::nullopt, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.silent_connections; ++i) silent.push_back(silent_connection(socket));
        const std::string port = std::to_string(64000 + n++);
        if (c.paused) ::kill(first_pid, SIGSTOP);
        Running later;
        {
            EnvVar xdg("XDG_RUNTIME_DIR", c.xdg_runtime_dir);
            later = launch(host, sim, {"--serve", "--port", port});
        }
        ASSERT_TRUE(later.child);
        if (c.paused) {
            // From the moment the later start waits in the guard's queue, the first stays
            // stopped for longer than a later start once waited before taking its place.
            const bool queued = testing::eventually([&] { return queued_connections(socket) > 0; });
            EXPECT_TRUE(queued) << "the later start never reached the guard";
            if (queued) std::this_thread::sleep_for(std::chrono::seconds(5));
            ::kill(first_pid, SIGCONT);
        }
        const std::string said = read_line(*later.child);
        EXPECT_EQ(said, "");  // no launch line: it never served
        if (!said.empty()) {  // a second instance: the first heard nothing
            later.child->kill();
            continue;
        }
        EXPECT_EQ(later.child->wait(), 0u);
        EXPECT_EQ(read_line(*first.child), handover_line(R"("--serve","--port",")" + port + "\""));
        EXPECT_EQ(page.app_version_status(), 200);
    }
    for (int fd : silent) ::close(fd);
    ::kill(first_pid, SIGTERM);
    EXPECT_EQ(first.child->wait(), 0u);
}

// A later start that cannot hand over (the first paused for longer than it waits) ends with an
// error instead of serving beside the first, which goes on and is not handed that start later.
// An instance killed outright leaves its files behind; the next start is the first regardless.
TEST(ServeProcess, ALaterStartThatCannotHandOverEndsWithoutServing) {
    platform::HostPlatform host;
    TempDir tmp;
    const fs::path sim = tmp.path() / "sim";
    auto first = start(host, sim, {"--serve"});
    ASSERT_TRUE(first.child);
    ASSERT_TRUE(first.launch) << "no launch line";
    const pid_t first_pid = static_cast<pid_t>(first.child->pid());

    ::kill(first_pid, SIGSTOP);
    ::setenv("VANTREL_SIM_DIR", sim.c_str(), 1);
    auto r = host.run(kExe, {"--serve", "--port", "64100"}, {.timeout = std::chrono::seconds(30)});
    ::kill(first_pid, SIGCONT);
    ASSERT_TRUE(std::holds_alternative<platform::ProgramExit>(r));
    const auto& e = std::get<platform::ProgramExit>(r);
    EXPECT_FALSE(e.timed_out) << "it went on as a second instance: " << e.out;
    EXPECT_EQ(e.exit_code, 1u);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err,
              "error al iniciar Vantrel: Vantrel ya esta en marcha con la carpeta de datos " +
                  data_folder(sim).string() + " y no tomo los argumentos de este inicio\n");

    Session page(first);
    EXPECT_EQ(page.app_version_status(), 200);
    auto second = start(host, sim, {"--serve", "--port", "64101"});
    ASSERT_TRUE(second.child);
    EXPECT_FALSE(second.launch);
    if (second.launch) second.child->kill();
    if (second.child->wait() == 0u) {
        EXPECT_EQ(read_line(*first.child), handover_line(R"("--serve","--port","64101")"));
    } else {
        ADD_FAILURE() << "the second start did not hand over";
    }

    ::kill(first_pid, SIGKILL);
    EXPECT_EQ(first.child->wait(), std::nullopt);
    EXPECT_TRUE(fs::exists(data_folder(sim) / "instance.lock"));
    auto next = start(host, sim, {"--serve"});
    ASSERT_TRUE(next.child);
    EXPECT_TRUE(next.launch) << "no launch line";
    ::kill(static_cast<pid_t>(next.child->pid()), SIGTERM);
    EXPECT_EQ(next.child->wait(), 0u);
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
