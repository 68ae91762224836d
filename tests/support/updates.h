// Releases for the self-updater's tests and benchmarks: minisign keys and signatures made by
// Debian's minisign, and a release server on 127.0.0.1 (plain http, which the updater allows
// there alone) offering a manifest and a package.
#pragma once

#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace vantrel::testing {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

// A key pair made by `minisign -G` (without a password) in `dir`.
class MinisignKey {
  public:
    explicit MinisignKey(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        run("minisign -G -W -f -p '" + pub().string() + "' -s '" + sec().string() + "'");
    }
    std::filesystem::path pub() const { return dir_ / "key.pub"; }
    std::filesystem::path sec() const { return dir_ / "key.sec"; }
    // The updater's setting: the base64 of the public key file (152 characters).
    std::string config_value() const { return base64(slurp(pub())); }

    // The signature file's text for `file`: prehashed ("ED"), or legacy ("Ed") with `-l`.
    std::string sign(const std::filesystem::path& file, bool legacy = false,
                     const std::string& trusted = "vantrel release") const {
        const auto sig = std::filesystem::path(file.string() + ".minisig");
        run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + sec().string() +
            "' -m '" + file.string() + "' -x '" + sig.string() + "' -t '" + trusted + "'");
        return slurp(sig);
    }

  private:
    static void run(const std::string& command) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
            throw std::runtime_error("failed: " + command);
        }
    }
    std::filesystem::path dir_;
};

// The manifest text for a release.
inline std::string manifest_json(const std::string& version, const std::string& url,
                                 const std::string& signature_text,
                                 const std::string& notes_and_date =
                                     R"("notes":"Arreglos","date":"2026-12-20T10:00:00+01:00",)") {
    return R"({"version":")" + version + R"(",)" + notes_and_date + R"("url":")" + url +
           R"(","signature":")" + base64(signature_text) + R"("})";
}

// A release server on 127.0.0.1: "/latest.json" answers `manifest`, "/package.exe" answers
// `package`, in chunks of `chunk` bytes, with a Content-Length (or without one when `chunked`),
// announcing `announce_extra` bytes more than it sends. With `hold` set the package waits until
// `release()` before its first byte.
class ReleaseServer {
  public:
    std::mutex mutex;
    std::string manifest;
    std::string package;
    bool chunked = false;
    std::size_t chunk = 8 * 1024;
    std::size_t announce_extra = 0;
    std::atomic<int> package_requests{0};

    ReleaseServer() {
        server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            res.set_content(manifest, "application/json");
        });
        server_.Get("/package.exe", [this](const httplib::Request&, httplib::Response& res) {
            ++package_requests;
            {
                std::unique_lock lock(gate_mutex_);
                gate_cv_.wait(lock, [this] { return !held_; });
            }
            std::lock_guard lock(mutex);
            auto body = std::make_shared<std::string>(package);
            const std::size_t step = chunk;
            auto provider = [body, step](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                const std::size_t n = std::min(step, body->size() - offset);
                return sink.write(body->data() + offset, n);
            };
            if (chunked) {
                res.set_chunked_content_provider(
                    "application/octet-stream", [body, step, sent = std::size_t(0)](
                                                    std::size_t, httplib::DataSink& sink) mutable {
                        if (sent >= body->size()) {
                            sink.done();
                            return true;
                        }
                        const std::size_t n = std::min(step, body->size() - sent);
                        const bool ok = sink.write(body->data() + sent, n);
                        sent += n;
                        return ok;
                    });
            } else if (announce_extra > 0) {
                // Announces more than it has: the connection ends after the last byte it has.
                res.set_content_provider(
                    body->size() + announce_extra, "application/octet-stream",
                    [body, step](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (offset >= body->size()) return false;
                        const std::size_t n = std::min(step, body->size() - offset);
                        return sink.write(body->data() + offset, n);
                    });
            } else {
                res.set_content_provider(
                    body->size(), "application/octet-stream",
                    [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        return provider(offset, sink);
                    });
            }
        });
        server_.Get("/missing.exe", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ReleaseServer() {
        release();
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    httplib::Server& server() { return server_; }

    void hold() {
        std::lock_guard lock(gate_mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(gate_mutex_);
            held_ = false;
        }
        gate_cv_.notify_all();
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex gate_mutex_;
    std::condition_variable gate_cv_;
    bool held_ = false;
};

}  // namespace vantrel::testing
