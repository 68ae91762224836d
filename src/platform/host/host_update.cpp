// What the self-updater needs of the real Linux machine. Linux is no target of updates: the
// network and installers are the simulated machine's, and nothing downloaded runs here. The
// restart is real: the same executable, started again.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/host.h"

extern char** environ;

namespace vantrel::platform {

Result<HttpAnswer> HostPlatform::http_get(const HttpGet&) {
    return fail("network access is not available on this system");
}

Status HostPlatform::start_installer(const fs::path&, const std::vector<std::string>&) {
    return fail("installers do not run on this system");
}

Status HostPlatform::start_again(const std::vector<std::string>& args) {
    return start_executable_again(args, std::nullopt);
}

Status start_executable_again(const std::vector<std::string>& args,
                              std::optional<std::uint32_t> after) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("cannot find the running executable: " + ec.message());
    std::vector<std::string> argv_text;
    if (after) {
        // A shell that waits for that process to end, then becomes the executable.
        argv_text = {"/bin/sh", "-c",
                     "while kill -0 \"$0\" 2>/dev/null; do sleep 0.05; done; exec \"$@\"",
                     std::to_string(*after)};
    }
    argv_text.push_back(exe.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) {
        if (a.find('\0') != std::string::npos) return fail("an argument holds a NUL character");
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input, output and error are shared; no other descriptor (the data folder's lock,
    // the listening socket, the database) reaches the new process.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // It stays in this process's group, so whoever ends that group ends it too.
    pid_t pid = 0;
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        return fail(std::string("cannot start the executable again: ") + std::strerror(err));
    return {};
}

}  // namespace vantrel::platform
