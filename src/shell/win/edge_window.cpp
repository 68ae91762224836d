// The window on Windows: the page in the system's Microsoft Edge in app mode, over the loopback
// bridge. Edge gets a profile of its own under the data folder, and the bridge a port chosen
// once and kept, so the page's origin (and what the page stores, such as its theme) survives
// restarts. When Edge is missing the page opens in the default browser, and Vantrel serves it
// until it is asked to end.
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on

#include <fstream>
#include <thread>

#include "core/text.h"
#include "platform/windows/win_util.h"
#include "shell/window.h"

namespace vantrel::shell {

namespace fs = std::filesystem;

namespace {

// Where Edge is: its registered application path, else its usual folders.
std::optional<std::string> find_edge(platform::Platform& os) {
    for (const auto root : {platform::RegRoot::LocalMachine, platform::RegRoot::CurrentUser}) {
        const auto v = os.reg_get(
            root, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", "");
        if (!v || (v->type != platform::RegType::Sz && v->type != platform::RegType::ExpandSz)) {
            continue;
        }
        std::string path = text::utf16le_to_utf8(v->data);
        while (!path.empty() && (path.back() == '\0' || path.back() == '"')) path.pop_back();
        if (!path.empty() && path.front() == '"') path.erase(0, 1);
        if (!path.empty() && fs::is_regular_file(platform::utf8_path(path))) return path;
    }
    std::vector<fs::path> bases;
    for (const char* var : {"ProgramFiles(x86)", "ProgramFiles"}) {
        if (auto dir = os.env(var); dir && !dir->empty())
            bases.push_back(platform::utf8_path(*dir));
    }
    if (auto local = os.known_folder(platform::KnownFolder::LocalAppData)) bases.push_back(*local);
    for (const auto& base : bases) {
        const fs::path exe = base / "Microsoft" / "Edge" / "Application" / "msedge.exe";
        if (fs::is_regular_file(exe)) return platform::path_utf8(exe);
    }
    return std::nullopt;
}

std::uint16_t read_port(const fs::path& file) {
    std::ifstream in(file);
    unsigned long port = 0;
    if (!(in >> port) || port < 1024 || port > 65535) return 0;
    return static_cast<std::uint16_t>(port);
}

std::uint16_t port_of(const std::string& url) {
    // http://127.0.0.1:PORT/?t=...
    const auto colon = url.find(':', url.find("//"));
    return colon == std::string::npos
               ? 0
               : static_cast<std::uint16_t>(std::strtoul(url.c_str() + colon + 1, nullptr, 10));
}

// Edge's window as the application's window "main": found by Edge's process id.
class EdgeWindow final : public Window {
  public:
    void attach(DWORD pid) { pid_ = pid; }
    bool set_title(const std::string& title) override {
        const auto wide = platform::win::widen(title);
        HWND w = find();
        return w && wide && SetWindowTextW(w, wide->c_str());
    }
    bool unminimize() override {
        HWND w = find();
        return w && (!IsIconic(w) || ShowWindow(w, SW_RESTORE));
    }
    bool show() override {
        HWND w = find();
        return w && (ShowWindow(w, SW_SHOW), true);
    }
    bool set_focus() override {
        HWND w = find();
        return w && SetForegroundWindow(w);
    }

  private:
    HWND find() const {
        struct Search {
            DWORD pid;
            HWND found;
        } s{pid_, nullptr};
        if (s.pid == 0) return nullptr;
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD owner = 0;
                GetWindowThreadProcessId(w, &owner);
                if (owner != s->pid || !IsWindowVisible(w) || GetWindow(w, GW_OWNER)) return TRUE;
                s->found = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&s));
        return s.found;
    }
    DWORD pid_ = 0;
};

}  // namespace

int run_window(Shell& shell, platform::Platform& os, const fs::path& data_dir) {
    const fs::path dir = data_dir / "window";
    const fs::path profile = dir / "edge";
    const fs::path port_file = dir / "port";
    std::error_code ec;
    fs::create_directories(profile, ec);

    const WindowConfig& size = shell.config().window;
    EdgeWindow window;
    shell.add_window("main", &window);
    std::unique_ptr<platform::Child> edge;
    std::thread watcher;
    bool announced = false;
    const auto open_page = [&](const std::string& url) {
        announced = true;
        if (const auto port = port_of(url); port != read_port(port_file)) {
            std::ofstream(port_file, std::ios::trunc) << port << "\n";
        }
        if (const auto exe = find_edge(os)) {
            auto started = os.spawn(
                *exe,
                {"--app=" + url, "--user-data-dir=" + platform::path_utf8(profile),
                 "--window-size=" + std::to_string(size.width) + "," + std::to_string(size.height),
                 "--no-first-run", "--no-default-browser-check"});
            if (auto* child = std::get_if<std::unique_ptr<platform::Child>>(&started)) {
                edge = std::move(*child);
                window.attach(edge->pid());
                // The application ends with Edge's window.
                watcher = std::thread([&shell, &edge] {
                    while (!edge->read_some(4096).empty()) {
                    }
                    edge->wait();
                    shell.request_stop();
                });
                return;
            }
        }
        const auto wide = platform::win::widen(url);
        if (!wide || reinterpret_cast<INT_PTR>(ShellExecuteW(
                         nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL)) <= 32) {
            std::fprintf(stderr, "error al iniciar Vantrel: no se pudo abrir la ventana\n");
            shell.request_stop();
        }
    };

    int code = shell.run_serve(read_port(port_file), open_page);
    // The kept port is taken by another program: choose a new one (the page starts afresh).
    if (!announced) code = shell.run_serve(0, open_page);
    if (edge) edge->kill();
    if (watcher.joinable()) watcher.join();
    shell.remove_window("main");
    return code;
}

}  // namespace vantrel::shell
