// One running instance per user and key on Linux: a Unix socket in a folder only the user can
// enter. A later start connects and hands over its arguments; the first instance accepts only
// that one message, and only from a peer of the same user.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/host/host.h"
#include "platform/second_start.h"

namespace vantrel::platform {

namespace {

constexpr std::size_t kMaxMessage = kSecondStartMaxMessage;

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The user's private folder for the guard's files.
std::optional<std::string> guard_dir(std::string& error) {
    std::string dir;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
        dir = std::string(x) + "/vantrel";
    } else {
        dir = "/tmp/vantrel-" + std::to_string(::getuid());
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno_text("mkdir");
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        error = "la carpeta " + dir + " no es privada del usuario";
        return std::nullopt;
    }
    return dir;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string recv_all(int fd, std::size_t max) {
    std::string out;
    char buf[4096];
    while (out.size() <= max) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

void set_timeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

class UnixGuard final : public InstanceGuard {
  public:
    UnixGuard(int listen_fd, std::string path, std::function<void(SecondStart)> cb)
        : fd_(listen_fd), path_(std::move(path)), cb_(std::move(cb)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~UnixGuard() override {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
        ::unlink(path_.c_str());
    }

  private:
    void serve() {
        while (!stopping_) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (errno == EINTR) continue;
                return;
            }
            handle(c);
            ::close(c);
        }
    }
    void handle(int c) {
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
            return;  // another user's process: nothing is read
        }
        set_timeouts(c, 2);
        const std::string msg = recv_all(c, kMaxMessage);
        auto start = decode_second_start(msg);
        if (!start) return;
        send_all(c, kSecondStartReply);
        if (cb_) cb_(std::move(*start));
    }

    int fd_;
    std::string path_;
    std::function<void(SecondStart)> cb_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Hands the arguments to a running instance; true when it took them.
bool forward(const sockaddr_un& addr, const SecondStart& self) {
    const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c < 0) return false;
    set_timeouts(c, 3);
    bool ok = false;
    if (::connect(c, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        if (send_all(c, encode_second_start(self))) {
            ::shutdown(c, SHUT_WR);
            ok = recv_all(c, 16).starts_with("OK");
        }
    }
    ::close(c);
    return ok;
}

}  // namespace

InstanceClaim HostPlatform::claim_single_instance(const std::string& key, const SecondStart& self,
                                                  std::function<void(SecondStart)> on_second) {
    InstanceClaim claim;
    auto dir = guard_dir(claim.error);
    if (!dir) return claim;
    const std::string base = *dir + "/" + key;
    // Claims run one at a time, so two starts at once cannot both become the first.
    const int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        claim.error = errno_text("open");
        return claim;
    }
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = base + ".sock";
    if (path.size() >= sizeof addr.sun_path) {
        claim.error = "ruta del socket demasiado larga";
        ::close(lock);
        return claim;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    if (forward(addr, self)) {
        claim.forwarded = true;
        ::close(lock);
        return claim;
    }
    ::unlink(path.c_str());  // a socket left by an instance that ended
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 8) != 0) {
        claim.error = errno_text("bind");
        if (fd >= 0) ::close(fd);
        ::close(lock);
        return claim;
    }
    claim.guard = std::make_unique<UnixGuard>(fd, path, std::move(on_second));
    ::close(lock);
    return claim;
}

}  // namespace vantrel::platform
