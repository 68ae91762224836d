// One running instance per data folder on Linux. The first instance holds an exclusive lock
// (flock) on the data folder itself and on "instance.lock" in it for as long as it runs, and who
// is first is decided by those locks alone: no environment variable and no peer's answer (or
// silence) enters into it. The folder's lock is the one a deleted or replaced file cannot undo;
// the file's is kept beside it. Beside the lock, the Unix socket "instance.sock" takes the later
// starts' arguments, made again by the first instance when its file goes; each end speaks only
// to a process of its own user.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>

#include "platform/host/host.h"
#include "platform/second_start.h"

namespace vantrel::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
// Later starts read at once by the first instance; the oldest is dropped to admit another, so
// connections that say nothing cannot keep a real start out.
constexpr std::size_t kMaxPending = 16;
// How long the first instance waits for one later start's whole message.
constexpr milliseconds kMessageDeadline{2000};
// How often the first instance looks whether its socket is still at its name.
constexpr milliseconds kChannelCheck{500};
// Between two tries of a later start while the first instance is not reachable yet.
constexpr milliseconds kRetryPause{50};

std::string errno_text(const std::string& what, int err = errno) {
    return what + ": " + std::strerror(err);
}

// A file descriptor, closed when it goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

bool same_user(int socket) {
    ucred peer{};
    socklen_t len = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 &&
           peer.uid == ::getuid();
}

int millis_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits until `fd` is ready for `events` or `deadline` passes; false on the deadline.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const int left = millis_until(deadline);
        if (left == 0) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

// The socket's address: its path in the data folder or, when that path is too long for an
// address, the same file reached through this process's descriptor of the folder.
std::optional<sockaddr_un> socket_address(const fs::path& dir, int dir_fd) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir / kSocketName).string();
    if (path.size() >= sizeof addr.sun_path) {
        path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kSocketName;
    }
    if (path.size() >= sizeof addr.sun_path) return std::nullopt;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

enum class LockState { Taken, Held, Failed };

LockState try_file_lock(int dir_fd, Fd& taken, std::string& error);

// Tries the locks once, without waiting: the data folder's first, then the file's. The folder
// cannot be replaced under its holder as a file in it can (deleted, or renamed away, while the
// first instance runs); the file's lock keeps out an instance that locks the file alone.
LockState try_lock(int dir_fd, Fd& folder, Fd& taken, std::string& error) {
    Fd f(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!f) {
        error = errno_text("open");
        return LockState::Failed;
    }
    while (::flock(f.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return LockState::Held;
        error = errno_text("flock");
        return LockState::Failed;
    }
    const LockState file = try_file_lock(dir_fd, taken, error);
    if (file == LockState::Taken) folder = std::move(f);
    return file;
}

// The file's lock. An instance that ends removes the file while it still holds the lock, so a
// lock won on a file that is no longer under its name is let go and the file now there is
// tried instead.
LockState try_file_lock(int dir_fd, Fd& taken, std::string& error) {
    for (;;) {
        Fd fd(::openat(dir_fd, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            error = errno_text(std::string("open ") + kLockName);
            return LockState::Failed;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return LockState::Held;
            error = errno_text("flock");
            return LockState::Failed;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd.get(), &held) != 0) {
            error = errno_text("fstat");
            return LockState::Failed;
        }
        if (::fstatat(dir_fd, kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            taken = std::move(fd);
            return LockState::Taken;
        }
    }
}

// Hands our message to the first instance, waiting for its answer until `deadline`; true when
// it took the arguments.
bool forward(const sockaddr_un& addr, std::string_view message, Clock::time_point deadline) {
    Fd c(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!c) return false;
    // Fails while nobody listens yet (or any more), or while the listener's queue is full.
    if (::connect(c.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        return false;
    }
    if (!same_user(c.get())) return false;  // a socket of another user: tell it nothing
    while (!message.empty()) {
        const ssize_t n = ::send(c.get(), message.data(), message.size(), MSG_NOSIGNAL);
        if (n > 0) {
            message.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && wait_for(c.get(), POLLOUT, deadline)) {
            continue;
        } else {
            return false;
        }
    }
    ::shutdown(c.get(), SHUT_WR);
    std::string reply;
    for (;;) {
        char buf[16];
        const ssize_t n = ::recv(c.get(), buf, sizeof buf, 0);
        if (n > 0) {
            reply.append(buf, static_cast<std::size_t>(n));
            if (reply.size() > kSecondStartReply.size()) return false;
        } else if (n == 0) {
            return reply == kSecondStartReply;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN && wait_for(c.get(), POLLIN, deadline)) {
            continue;
        } else {
            return false;
        }
    }
}

// The identity of the file at the socket's name; none when there is none.
std::optional<std::pair<dev_t, ino_t>> socket_file(int dir_fd) {
    struct stat st {};
    if (::fstatat(dir_fd, kSocketName, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

// Makes the listening socket at its name, replacing whatever file is there: only the holder of
// the lock makes one, so no live instance owns it. An empty text on success.
std::string open_channel(int dir_fd, const sockaddr_un& addr, Fd& listener) {
    ::unlinkat(dir_fd, kSocketName, 0);
    Fd l(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    std::string error;
    if (!l) {
        error = errno_text("socket");
    } else if (::bind(l.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        error = errno_text("bind");
    } else if (::fchmodat(dir_fd, kSocketName, 0600, 0) != 0) {
        error = errno_text("chmod");
    } else if (::listen(l.get(), 64) != 0) {
        error = errno_text("listen");
    }
    if (!error.empty()) {
        ::unlinkat(dir_fd, kSocketName, 0);
        return error;
    }
    listener = std::move(l);
    return {};
}

class UnixGuard final : public InstanceGuard {
  public:
    UnixGuard(Fd dir, Fd folder_lock, Fd lock, std::optional<sockaddr_un> addr, Fd listener,
              Fd wake, std::function<bool(std::string)> cb)
        : dir_(std::move(dir)),
          folder_lock_(std::move(folder_lock)),
          lock_(std::move(lock)),
          addr_(addr),
          listener_(std::move(listener)),
          wake_(std::move(wake)),
          cb_(std::move(cb)) {
        if (listener_) {
            channel_ = socket_file(dir_.get());
            thread_ = std::thread([this] { serve(); });
        }
    }
    // The channel first, then its file and the lock's file, and the lock itself last: while
    // the files are removed no other start can be the first.
    ~UnixGuard() override {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
            }
            thread_.join();
        }
        listener_.reset();
        ::unlinkat(dir_.get(), kSocketName, 0);
        ::unlinkat(dir_.get(), kLockName, 0);
        lock_.reset();
        folder_lock_.reset();
    }

  private:
    struct Pending {
        Fd fd;
        std::string message;
        Clock::time_point deadline;
        bool done = false;
    };

    // One thread for every later start at once: each is read as its bytes come, none waits
    // for another. Between them it looks whether the socket is still at its name.
    void serve() {
        std::deque<Pending> pending;
        std::vector<pollfd> fds;
        auto next_check = Clock::now() + kChannelCheck;
        for (;;) {
            fds.assign({{wake_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}});
            auto next = next_check;
            for (const auto& p : pending) {
                fds.push_back({p.fd.get(), POLLIN, 0});
                next = std::min(next, p.deadline);
            }
            const int r = ::poll(fds.data(), fds.size(), millis_until(next));
            if (r < 0 && errno != EINTR) return;
            if (r < 0) continue;
            if (fds[0].revents != 0) return;
            const auto now = Clock::now();
            if (now >= next_check) {
                keep_channel();
                next_check = now + kChannelCheck;
            }
            for (std::size_t i = 0; i < pending.size(); ++i) {
                auto& p = pending[i];
                if (fds[i + 2].revents != 0) p.done = receive(p);
                if (now >= p.deadline) p.done = true;
            }
            std::erase_if(pending, [](const Pending& p) { return p.done; });
            if (fds[1].revents & POLLIN) accept_all(pending, now);
        }
    }

    void accept_all(std::deque<Pending>& pending, Clock::time_point now) {
        for (;;) {
            Fd c(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!c) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // No descriptor free: the connection waits in the queue, and this thread
                // must not spin on it meanwhile.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    std::this_thread::sleep_for(milliseconds(100));
                }
                return;
            }
            if (!same_user(c.get())) continue;  // another user's process: nothing is read
            if (pending.size() >= kMaxPending) pending.pop_front();
            pending.push_back({std::move(c), {}, now + kMessageDeadline});
        }
    }

    // Reads what has come; true when this start is finished with (answered or dropped).
    bool receive(Pending& p) {
        for (;;) {
            char buf[4096];
            const ssize_t n = ::recv(p.fd.get(), buf, sizeof buf, 0);
            if (n > 0) {
                p.message.append(buf, static_cast<std::size_t>(n));
                if (p.message.size() > kSecondStartMaxMessage) return true;
            } else if (n == 0) {
                answer(p);
                return true;
            } else if (errno == EINTR) {
                continue;
            } else {
                return errno != EAGAIN;
            }
        }
    }

    void answer(Pending& p) {
        // A start that gave up waiting has closed its end: it is not acted on behind its back.
        pollfd q{p.fd.get(), POLLOUT, 0};
        if (::poll(&q, 1, 0) == 1 && (q.revents & (POLLHUP | POLLERR))) return;
        if (!cb_ || !cb_(std::move(p.message))) return;
        (void)::send(p.fd.get(), kSecondStartReply.data(), kSecondStartReply.size(),
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // A socket file deleted (or replaced) under a running instance would leave every later
    // start waiting in vain: it is made again.
    void keep_channel() {
        const auto now_there = socket_file(dir_.get());
        if (now_there && now_there == channel_) return;
        Fd fresh;
        if (!open_channel(dir_.get(), *addr_, fresh).empty()) {
            channel_.reset();
            return;  // tried again at the next look
        }
        listener_ = std::move(fresh);
        channel_ = socket_file(dir_.get());
    }

    Fd dir_;
    Fd folder_lock_;
    Fd lock_;
    std::optional<sockaddr_un> addr_;
    std::optional<std::pair<dev_t, ino_t>> channel_;  // the file our listener is bound to
    Fd listener_;
    Fd wake_;
    std::function<bool(std::string)> cb_;
    std::thread thread_;
};

// This process holds the lock: it opens the channel.
std::unique_ptr<InstanceGuard> become_first(Fd dir, Fd folder_lock, Fd lock,
                                            const std::optional<sockaddr_un>& addr,
                                            std::function<bool(std::string)> cb,
                                            std::string& warning) {
    Fd listener;
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!addr) {
        ::unlinkat(dir.get(), kSocketName, 0);
        warning = "ruta del socket demasiado larga";
    } else if (!wake) {
        warning = errno_text("eventfd");
    } else {
        warning = open_channel(dir.get(), *addr, listener);
    }
    if (!warning.empty()) {
        warning = "los inicios posteriores no podran entregar sus argumentos: " + warning;
        listener.reset();
    }
    return std::make_unique<UnixGuard>(std::move(dir), std::move(folder_lock), std::move(lock),
                                       addr, std::move(listener), std::move(wake), std::move(cb));
}

}  // namespace

InstanceClaim HostPlatform::claim_single_instance(const fs::path& data_dir, std::string message,
                                                  std::function<bool(std::string)> on_second,
                                                  milliseconds patience) {
    InstanceClaim claim;
    const std::string where = "la carpeta de datos " + data_dir.string();
    Fd dir(::open(data_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        claim.error = errno_text("no se pudo abrir " + where);
        return claim;
    }
    const auto addr = socket_address(data_dir, dir.get());
    const auto deadline = Clock::now() + patience;
    for (;;) {
        Fd folder_lock;
        Fd lock;
        std::string error;
        switch (try_lock(dir.get(), folder_lock, lock, error)) {
            case LockState::Failed:
                claim.error = "no se pudo reservar " + where + ": " + error;
                return claim;
            case LockState::Taken:
                claim.guard = become_first(std::move(dir), std::move(folder_lock), std::move(lock),
                                           addr, std::move(on_second), claim.error);
                return claim;
            case LockState::Held:
                break;
        }
        if (addr && forward(*addr, message, deadline)) {
            claim.forwarded = true;
            return claim;
        }
        if (Clock::now() >= deadline) {
            claim.error = "Vantrel ya esta en marcha con " + where +
                          " y no tomo los argumentos de este inicio";
            return claim;
        }
        std::this_thread::sleep_for(std::min<milliseconds>(
            kRetryPause, std::chrono::ceil<milliseconds>(deadline - Clock::now())));
    }
}

}  // namespace vantrel::platform
