// One running instance per data folder on Windows. The first instance holds "instance.lock" in
// the data folder open with no sharing for as long as it runs (the system closes it, and
// deletes it, when the process ends; while it is open no other process can delete or rename
// it), and who is first is decided by that handle alone: not by the session, the environment
// or a peer's answer. Beside it, a named pipe named after the folder's identity and the user
// takes the later starts' arguments. The first instance accepts only the second-start message,
// and only from a process of its own user; a later start hands its arguments only to a pipe
// served by its own user. Each end tells the other's user without opening the other process,
// which an elevated one does not allow a standard one: the first instance from the client's
// token as the pipe shows it (identification only), the later start from the pipe's owner,
// which the first instance sets to its user.
#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/second_start.h"
#include "platform/windows/win_platform.h"
#include "platform/windows/win_util.h"

namespace vantrel::platform {

using win::Handle;

namespace {

constexpr DWORD kMaxMessage = kSecondStartMaxMessage;
// Pipe instances served at once: connections that say nothing cannot keep a real start out.
constexpr std::size_t kSlots = 8;
// How long the first instance waits for one later start's whole message, and for it to go
// once answered.
constexpr ULONGLONG kMessageDeadlineMs = 2000;
// Between two tries of a later start while the first instance is not reachable yet.
constexpr DWORD kRetryPauseMs = 50;

std::string last_error(const char* what, DWORD code = GetLastError()) {
    return std::string(what) + ": " + win::system_message(code) + " (" + std::to_string(code) + ")";
}

DWORD millis_until(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0
                           : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7fffffff));
}

// Waits for an overlapped operation until `deadline`; false when it did not complete (it is
// then cancelled).
bool finish_io(HANDLE h, OVERLAPPED& ov, ULONGLONG deadline, DWORD& got) {
    if (WaitForSingleObject(ov.hEvent, millis_until(deadline)) != WAIT_OBJECT_0) {
        CancelIoEx(h, &ov);
        GetOverlappedResult(h, &ov, &got, TRUE);
        return false;
    }
    return GetOverlappedResult(h, &ov, &got, FALSE) != 0;
}

// Reads one whole message of a message-mode pipe opened for overlapped use.
std::optional<std::string> read_message(HANDLE pipe, HANDLE event, ULONGLONG deadline) {
    std::string msg;
    char buf[4096];
    for (;;) {
        OVERLAPPED ov{};
        ov.hEvent = event;
        DWORD got = 0;
        BOOL ok = ReadFile(pipe, buf, sizeof buf, nullptr, &ov);
        DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && err == ERROR_IO_PENDING) {
            ok = finish_io(pipe, ov, deadline, got);
            err = ok ? ERROR_SUCCESS : GetLastError();
        } else {
            GetOverlappedResult(pipe, &ov, &got, FALSE);
        }
        if (!ok && err != ERROR_MORE_DATA) return std::nullopt;
        msg.append(buf, got);
        if (msg.size() > kMaxMessage) return std::nullopt;
        if (ok) return msg;
    }
}

bool write_message(HANDLE pipe, HANDLE event, std::string_view msg, ULONGLONG deadline) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    DWORD got = 0;
    if (!WriteFile(pipe, msg.data(), static_cast<DWORD>(msg.size()), nullptr, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return false;
        return finish_io(pipe, ov, deadline, got) && got == msg.size();
    }
    return GetOverlappedResult(pipe, &ov, &got, FALSE) && got == msg.size();
}

// One instance of the pipe and where its current client stands.
struct Slot {
    enum class State { Idle, Connecting, Reading, Draining };

    Handle pipe;
    Handle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED ov{};
    bool in_flight = false;  // an overlapped operation uses `ov`
    State state = State::Idle;
    ULONGLONG deadline = 0;  // of Reading and Draining, and of an Idle slot's next try
    std::string message;
    char buf[4096];
};

class PipeGuard final : public InstanceGuard {
  public:
    PipeGuard(Handle lock, std::array<Handle, kSlots> pipes, std::wstring sid,
              std::function<bool(std::string)> cb)
        : lock_(std::move(lock)), sid_(std::move(sid)), cb_(std::move(cb)) {
        for (std::size_t i = 0; i < kSlots; ++i) slots_[i].pipe = std::move(pipes[i]);
        if (slots_[0].pipe) thread_ = std::thread([this] { serve(); });
    }
    // The channel first, then the lock's handle, which removes its file as it closes.
    ~PipeGuard() override {
        SetEvent(stop_.get());
        if (thread_.joinable()) thread_.join();
        for (auto& s : slots_) s.pipe.reset();
        lock_.reset();
    }

  private:
    // One thread for every later start at once: each slot goes through its steps as its
    // operations complete, none waits for another.
    void serve() {
        for (auto& s : slots_) {
            if (s.pipe) listen(s);
        }
        for (;;) {
            HANDLE waits[kSlots + 1];
            DWORD n = 0;
            waits[n++] = stop_.get();
            ULONGLONG next = ~0ULL;
            for (auto& s : slots_) {
                if (!s.pipe) continue;
                waits[n++] = s.event.get();
                if (s.state != Slot::State::Connecting) next = std::min(next, s.deadline);
            }
            const DWORD timeout = next == ~0ULL ? INFINITE : millis_until(next);
            const DWORD w = WaitForMultipleObjects(n, waits, FALSE, timeout);
            if (w == WAIT_OBJECT_0 || w == WAIT_FAILED) break;
            for (auto& s : slots_) {
                if (s.pipe && WaitForSingleObject(s.event.get(), 0) == WAIT_OBJECT_0) step(s);
            }
            const ULONGLONG now = GetTickCount64();
            for (auto& s : slots_) {
                if (!s.pipe || s.state == Slot::State::Connecting || now < s.deadline) continue;
                if (s.state == Slot::State::Idle) {
                    listen(s);
                } else {
                    reset(s);
                }
            }
        }
        for (auto& s : slots_) {
            if (s.pipe) cancel(s);
        }
    }

    // Waits for the next client on this slot.
    void listen(Slot& s) {
        start_io(s);
        s.state = Slot::State::Connecting;
        if (ConnectNamedPipe(s.pipe.get(), &s.ov)) {
            SetEvent(s.event.get());  // completed at once
            return;
        }
        const DWORD err = GetLastError();
        if (err == ERROR_IO_PENDING) return;
        s.in_flight = false;
        if (err == ERROR_PIPE_CONNECTED) {
            SetEvent(s.event.get());  // a client came between two waits
            return;
        }
        // A client that came and went already, or a failing pipe: tried again shortly, so
        // that a failing pipe does not spin this thread.
        DisconnectNamedPipe(s.pipe.get());
        s.state = Slot::State::Idle;
        s.deadline = GetTickCount64() + (err == ERROR_NO_DATA ? 0 : 100);
    }

    void step(Slot& s) {
        DWORD got = 0;
        bool ok = true;
        DWORD err = ERROR_SUCCESS;
        if (s.in_flight) {
            ok = GetOverlappedResult(s.pipe.get(), &s.ov, &got, FALSE) != 0;
            err = ok ? ERROR_SUCCESS : GetLastError();
            s.in_flight = false;
        }
        ResetEvent(s.event.get());
        switch (s.state) {
            case Slot::State::Idle:
                return;
            case Slot::State::Connecting: {
                if (!ok && err != ERROR_PIPE_CONNECTED) return reset(s);
                s.state = Slot::State::Reading;
                s.deadline = GetTickCount64() + kMessageDeadlineMs;
                s.message.clear();
                return read(s);
            }
            case Slot::State::Reading:
                if (!ok && err != ERROR_MORE_DATA) return reset(s);
                s.message.append(s.buf, got);
                if (s.message.size() > kMaxMessage) return reset(s);
                if (!ok) return read(s);
                return answer(s);
            case Slot::State::Draining:
                return reset(s);  // the client went (or said more than it should)
        }
    }

    void read(Slot& s) {
        start_io(s);
        const BOOL done = ReadFile(s.pipe.get(), s.buf, sizeof s.buf, nullptr, &s.ov);
        const DWORD err = done ? ERROR_SUCCESS : GetLastError();
        if (err == ERROR_IO_PENDING) return;
        if (done || err == ERROR_MORE_DATA) {
            SetEvent(s.event.get());  // completed at once: taken at the next turn
            return;
        }
        s.in_flight = false;
        reset(s);
    }

    // The user of the client whose message was read: from its token as the pipe gives it (the
    // client allows identification), else from its process.
    std::optional<std::wstring> client_user(HANDLE pipe) {
        if (ImpersonateNamedPipeClient(pipe)) {
            HANDLE token = nullptr;
            const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
            // Back to this process's own identity before anything else runs on this thread.
            if (!RevertToSelf()) std::abort();
            if (opened) {
                Handle owned(token);
                if (auto user = win::token_user_sid(token)) return user;
            }
        }
        ULONG client = 0;
        if (!GetNamedPipeClientProcessId(pipe, &client)) return std::nullopt;
        return win::process_user_sid(client);
    }

    void answer(Slot& s) {
        const auto user = client_user(s.pipe.get());
        if (!user || *user != sid_) return reset(s);  // another user: not acted on
        // A start that gave up waiting has closed its end: it is not acted on behind its back.
        DWORD available = 0;
        if (!PeekNamedPipe(s.pipe.get(), nullptr, 0, nullptr, &available, nullptr)) {
            return reset(s);
        }
        if (!cb_ || !cb_(std::move(s.message))) return reset(s);
        if (!write_message(s.pipe.get(), s.event.get(), kSecondStartReply,
                           GetTickCount64() + 200)) {
            return reset(s);
        }
        // The answer is read once the client reads it; the slot waits for the client to go,
        // since letting go of it now would throw the answer away.
        s.state = Slot::State::Draining;
        s.deadline = GetTickCount64() + kMessageDeadlineMs;
        read(s);
    }

    void start_io(Slot& s) {
        ResetEvent(s.event.get());
        s.ov = OVERLAPPED{};
        s.ov.hEvent = s.event.get();
        s.in_flight = true;
    }

    void cancel(Slot& s) {
        if (s.in_flight) {
            DWORD got = 0;
            CancelIoEx(s.pipe.get(), &s.ov);
            GetOverlappedResult(s.pipe.get(), &s.ov, &got, TRUE);
            s.in_flight = false;
        }
        DisconnectNamedPipe(s.pipe.get());
    }

    // Drops the slot's client and waits for the next.
    void reset(Slot& s) {
        cancel(s);
        listen(s);
    }

    Handle lock_;
    std::wstring sid_;
    std::function<bool(std::string)> cb_;
    Handle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::array<Slot, kSlots> slots_;
    std::thread thread_;
};

// Whether the pipe is served by `sid`'s user: its owner (which only that user, or an
// administrator, can make it), or else the user of its server's process.
bool served_by(HANDLE pipe, const std::wstring& sid) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &sd) == ERROR_SUCCESS) {
        const auto text = win::sid_text(owner);
        LocalFree(sd);
        if (text && *text == sid) return true;
    }
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server)) return false;
    const auto user = win::process_user_sid(server);
    return user && *user == sid;
}

// Hands our message to the first instance, waiting for its answer until `deadline`; true when
// it took the arguments.
bool forward(const std::wstring& pipe_name, const std::wstring& sid, const std::string& msg,
             ULONGLONG deadline) {
    Handle pipe(CreateFileW(
        pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe) {
        // Every instance busy: wait for one, within what is left.
        if (GetLastError() == ERROR_PIPE_BUSY) {
            WaitNamedPipeW(pipe_name.c_str(),
                           std::max<DWORD>(1, std::min<DWORD>(250, millis_until(deadline))));
        }
        return false;
    }
    if (!served_by(pipe.get(), sid)) return false;  // a pipe of another user: tell it nothing
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return false;

    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!write_message(pipe.get(), event.get(), msg, deadline)) return false;
    const auto reply = read_message(pipe.get(), event.get(), deadline);
    return reply && *reply == kSecondStartReply;
}

// The folder's identity on its volume: the same for every name it is reached by.
std::optional<std::wstring> folder_identity(const fs::path& dir, std::string& error) {
    Handle h(CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h || !GetFileInformationByHandle(h.get(), &info)) {
        error = last_error(h ? "GetFileInformationByHandle" : "CreateFileW");
        return std::nullopt;
    }
    wchar_t text[32];
    std::swprintf(text, 32, L"%08lx-%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                  info.nFileIndexLow);
    return std::wstring(text);
}

}  // namespace

std::optional<std::wstring> instance_pipe_name(const fs::path& data_dir) {
    std::string error;
    const auto id = folder_identity(data_dir, error);
    const auto sid = win::current_user_sid();
    if (!id || !sid) return std::nullopt;
    return L"\\\\.\\pipe\\vantrel-" + *id + L"-" + *sid;
}

InstanceClaim WindowsPlatform::claim_single_instance(const fs::path& data_dir, std::string message,
                                                     std::function<bool(std::string)> on_second,
                                                     std::chrono::milliseconds patience) {
    InstanceClaim claim;
    const std::string where = "la carpeta de datos " + path_utf8(data_dir);
    const auto sid = win::current_user_sid();
    if (!sid) {
        claim.error = last_error("OpenProcessToken");
        return claim;
    }
    std::string error;
    const auto id = folder_identity(data_dir, error);
    if (!id) {
        claim.error = "no se pudo abrir " + where + ": " + error;
        return claim;
    }
    const std::wstring pipe_name = L"\\\\.\\pipe\\vantrel-" + *id + L"-" + *sid;
    const fs::path lock_path = data_dir / L"instance.lock";

    // Only the user may open the pipe, or make another instance of it; the user owns it, also
    // when this process is elevated (whose objects an administrators' group owns by default).
    PSECURITY_DESCRIPTOR sd = nullptr;
    const std::wstring sddl = L"O:" + *sid + L"D:P(A;;GA;;;" + *sid + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr)) {
        claim.error = last_error("ConvertStringSecurityDescriptorToSecurityDescriptorW");
        return claim;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};

    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(patience.count());
    for (;;) {
        Handle lock(CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                                nullptr));
        const DWORD err = lock ? ERROR_SUCCESS : GetLastError();
        if (lock) {
            // Ours while we run: the channel beside it. A pipe of that name made before ours
            // is not ours to serve beside.
            std::array<Handle, kSlots> pipes;
            for (std::size_t i = 0; i < kSlots; ++i) {
                pipes[i].reset(CreateNamedPipeW(pipe_name.c_str(),
                                                PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                                    (i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE |
                                                    PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                                kSlots, 4096, kMaxMessage, 0, &sa));
                if (!pipes[i]) {
                    if (i == 0) {
                        claim.error =
                            "los inicios posteriores no podran entregar sus argumentos: " +
                            last_error("CreateNamedPipeW");
                    }
                    break;
                }
            }
            claim.guard = std::make_unique<PipeGuard>(std::move(lock), std::move(pipes), *sid,
                                                      std::move(on_second));
            break;
        }
        // Held by the first instance (or, denied, by one that is just ending).
        if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED) {
            claim.error = "no se pudo reservar " + where + ": " + last_error("CreateFileW", err);
            break;
        }
        if (forward(pipe_name, *sid, message, deadline)) {
            claim.forwarded = true;
            break;
        }
        if (GetTickCount64() >= deadline) {
            claim.error =
                err == ERROR_SHARING_VIOLATION
                    ? "Vantrel ya esta en marcha con " + where +
                          " y no tomo los argumentos de este inicio"
                    : "no se pudo reservar " + where + ": " + last_error("CreateFileW", err);
            break;
        }
        Sleep(std::min(kRetryPauseMs, millis_until(deadline)));
    }
    LocalFree(sd);
    return claim;
}

}  // namespace vantrel::platform
