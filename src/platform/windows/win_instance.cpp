// One running instance per user and key on Windows: a named mutex marks the first instance, and
// a named pipe that only the same user may open takes the later starts' arguments. The first
// instance accepts only the second-start message, and only from a process of its own user; a
// later start hands its arguments only to a pipe served by its own user.
#include <windows.h>
// clang-format off
#include <sddl.h>
// clang-format on

#include <thread>

#include "core/text.h"
#include "platform/second_start.h"
#include "platform/windows/win_platform.h"
#include "platform/windows/win_util.h"

namespace vantrel::platform {

using win::Handle;

namespace {

constexpr DWORD kMaxMessage = kSecondStartMaxMessage;
constexpr DWORD kIoTimeoutMs = 2000;

std::string last_error(const char* what) {
    const DWORD code = GetLastError();
    return std::string(what) + ": " + win::system_message(code) + " (" + std::to_string(code) + ")";
}

// Waits for an overlapped operation, up to `ms` or until `stop` is set; false when it did not
// complete (it is then cancelled).
bool finish_io(HANDLE h, OVERLAPPED& ov, DWORD ms, HANDLE stop, DWORD& got) {
    HANDLE waits[2] = {ov.hEvent, stop};
    const DWORD w = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, ms);
    if (w != WAIT_OBJECT_0) {
        CancelIoEx(h, &ov);
        GetOverlappedResult(h, &ov, &got, TRUE);
        return false;
    }
    return GetOverlappedResult(h, &ov, &got, FALSE) != 0;
}

// Reads one whole message of a message-mode pipe opened for overlapped use.
std::optional<std::string> read_message(HANDLE pipe, HANDLE event, HANDLE stop) {
    std::string msg;
    char buf[4096];
    for (;;) {
        OVERLAPPED ov{};
        ov.hEvent = event;
        DWORD got = 0;
        BOOL ok = ReadFile(pipe, buf, sizeof buf, nullptr, &ov);
        DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && err == ERROR_IO_PENDING) {
            ok = finish_io(pipe, ov, kIoTimeoutMs, stop, got);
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

bool write_message(HANDLE pipe, HANDLE event, std::string_view msg) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    DWORD got = 0;
    if (!WriteFile(pipe, msg.data(), static_cast<DWORD>(msg.size()), nullptr, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return false;
        return finish_io(pipe, ov, kIoTimeoutMs, nullptr, got) && got == msg.size();
    }
    return GetOverlappedResult(pipe, &ov, &got, FALSE) && got == msg.size();
}

class PipeGuard final : public InstanceGuard {
  public:
    PipeGuard(Handle mutex, Handle pipe, std::wstring sid, std::function<void(SecondStart)> cb)
        : mutex_(std::move(mutex)),
          pipe_(std::move(pipe)),
          sid_(std::move(sid)),
          cb_(std::move(cb)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~PipeGuard() override {
        SetEvent(stop_.get());
        if (thread_.joinable()) thread_.join();
    }

  private:
    void serve() {
        for (;;) {
            OVERLAPPED ov{};
            ov.hEvent = event_.get();
            DWORD got = 0;
            bool connected = ConnectNamedPipe(pipe_.get(), &ov) != 0;
            if (!connected) {
                const DWORD err = GetLastError();
                if (err == ERROR_PIPE_CONNECTED) {
                    connected = true;
                } else if (err == ERROR_IO_PENDING) {
                    connected = finish_io(pipe_.get(), ov, INFINITE, stop_.get(), got);
                } else if (err != ERROR_NO_DATA) {
                    Sleep(50);  // a failing pipe must not spin this thread
                }
            }
            if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
            if (connected) handle();
            DisconnectNamedPipe(pipe_.get());
        }
    }
    void handle() {
        ULONG client = 0;
        if (!GetNamedPipeClientProcessId(pipe_.get(), &client)) return;
        const auto user = win::process_user_sid(client);
        if (!user || *user != sid_) return;  // another user's process: nothing is read
        const auto msg = read_message(pipe_.get(), event_.get(), stop_.get());
        if (!msg) return;
        auto start = decode_second_start(*msg);
        if (!start) return;
        write_message(pipe_.get(), event_.get(), kSecondStartReply);
        FlushFileBuffers(pipe_.get());
        if (cb_) cb_(std::move(*start));
    }

    Handle mutex_;
    Handle pipe_;
    std::wstring sid_;
    std::function<void(SecondStart)> cb_;
    Handle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Handle event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread thread_;
};

// Hands our arguments to the running instance; true when it took them.
bool forward(const std::wstring& pipe_name, const std::wstring& sid, const SecondStart& self) {
    Handle pipe;
    for (int attempt = 0; attempt < 20 && !pipe; ++attempt) {
        pipe.reset(CreateFileW(
            pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe) break;
        if (GetLastError() == ERROR_PIPE_BUSY) {
            WaitNamedPipeW(pipe_name.c_str(), 250);
        } else {
            Sleep(50);  // the first instance has its mutex but not yet its pipe
        }
    }
    if (!pipe) return false;
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe.get(), &server)) return false;
    const auto user = win::process_user_sid(server);
    if (!user || *user != sid) return false;  // a pipe of another user: tell it nothing
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return false;

    const std::string msg = encode_second_start(self);
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!write_message(pipe.get(), event.get(), msg)) return false;
    const auto reply = read_message(pipe.get(), event.get(), nullptr);
    return reply && *reply == kSecondStartReply;
}

}  // namespace

InstanceClaim WindowsPlatform::claim_single_instance(const std::string& key,
                                                     const SecondStart& self,
                                                     std::function<void(SecondStart)> on_second) {
    InstanceClaim claim;
    const auto sid = win::current_user_sid();
    if (!sid) {
        claim.error = last_error("OpenProcessToken");
        return claim;
    }
    // Names from the key's digest (any text may be a key) and the user's identity.
    const std::wstring base =
        L"vantrel-" + *win::widen(text::sha256_hex(key).substr(0, 32)) + L"-" + *sid;
    const std::wstring mutex_name = L"Local\\" + base;
    const std::wstring pipe_name = L"\\\\.\\pipe\\" + base;

    // Only the user may open the pipe, or make another instance of it.
    PSECURITY_DESCRIPTOR sd = nullptr;
    const std::wstring sddl = L"D:P(A;;GA;;;" + *sid + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr)) {
        claim.error = last_error("ConvertStringSecurityDescriptorToSecurityDescriptorW");
        return claim;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};

    // A start that finds the mutex but cannot reach its owner tries again: the owner may have
    // just ended.
    for (int round = 0; round < 3; ++round) {
        Handle mutex(CreateMutexW(&sa, FALSE, mutex_name.c_str()));
        if (!mutex) {
            claim.error = last_error("CreateMutexW");
            break;
        }
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            if (forward(pipe_name, *sid, self)) {
                claim.forwarded = true;
                break;
            }
            mutex.reset();
            Sleep(100);
            continue;
        }
        Handle pipe(CreateNamedPipeW(
            pipe_name.c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            4096, kMaxMessage, 0, &sa));
        if (!pipe) {
            claim.error = last_error("CreateNamedPipeW");
            break;
        }
        claim.guard = std::make_unique<PipeGuard>(std::move(mutex), std::move(pipe), *sid,
                                                  std::move(on_second));
        break;
    }
    if (!claim.guard && !claim.forwarded && claim.error.empty()) {
        claim.error = "no se pudo contactar con la instancia de Vantrel en marcha";
    }
    LocalFree(sd);
    return claim;
}

}  // namespace vantrel::platform
