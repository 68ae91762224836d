#include "fps/presentmon.h"

#include <sodium.h>

#include <charconv>
#include <limits>
#include <system_error>

#include "core/programs.h"
#include "core/text.h"
#include "fps/presentmon_digest.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

bool is_file(const std::optional<fs::path>& p) {
    std::error_code ec;
    return p && !p->empty() && fs::is_regular_file(*p, ec);
}

std::string hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

// The digest of what is read through the hold, from its start.
std::optional<std::string> held_sha256_hex(platform::HeldFile& file) {
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    for (;;) {
        const auto chunk = file.read_some(1 << 16);
        if (!chunk) return std::nullopt;
        if (chunk->empty()) break;
        crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(chunk->data()),
                                  chunk->size());
    }
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, out);
    return hex(out, sizeof out);
}

// The file held and its digest matching: the hold; otherwise none.
std::unique_ptr<platform::HeldFile> hold_if_matching(platform::Platform& os, const fs::path& p,
                                                     std::string_view expected) {
    auto hold = os.hold_file(p);
    if (!hold) return nullptr;
    const auto digest = held_sha256_hex(*hold);
    if (!digest || digest->size() != 64 || *digest != expected) return nullptr;
    return hold;
}

}  // namespace

std::optional<std::string> file_sha256_hex(const fs::path& path) {
    platform::StreamHeldFile f(path);
    if (!f.is_open()) return std::nullopt;
    return held_sha256_hex(f);
}

Result<VerifiedPresentmon> verify_presentmon_against(platform::Platform& os,
                                                     std::string_view expected,
                                                     const std::optional<fs::path>& working,
                                                     const std::optional<fs::path>& shipped) {
    if (!is_file(working)) return fail(std::string(kPresentmonMissing));
    if (auto hold = hold_if_matching(os, *working, expected)) {
        return VerifiedPresentmon{*working, std::move(hold)};
    }
    if (!is_file(shipped)) return fail(std::string(kPresentmonAltered));
    auto shipped_hold = hold_if_matching(os, *shipped, expected);
    if (!shipped_hold) return fail(std::string(kPresentmonAltered));
    if (!os.copy_file(*shipped, *working, /*fail_if_exists=*/false)) {
        if (auto hold = hold_if_matching(os, *working, expected)) {
            return VerifiedPresentmon{*working, std::move(hold)};
        }
    }
    return VerifiedPresentmon{*shipped, std::move(shipped_hold)};
}

Result<VerifiedPresentmon> verify_presentmon(platform::Platform& os, CaptureShared& capture,
                                             const std::optional<fs::path>& shipped) {
    std::optional<fs::path> working;
    {
        std::lock_guard lock(capture.presentmon_path_mutex);
        working = capture.presentmon_path;
    }
    return verify_presentmon_against(os, presentmon_sha256, working, shipped);
}

std::vector<std::string> presentmon_common_args(std::string_view target) {
    return {"--process_name",          std::string(target),
            "--session_name",          std::string(kSessionName),
            "--stop_existing_session", "--terminate_on_proc_exit",
            "--no_console_stats",      "--v2_metrics"};
}

std::string windows_quote_arg(std::string_view arg) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');  // before the closing quote
    out.push_back('"');
    return out;
}

std::string windows_command_line(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out.push_back(' ');
        out += windows_quote_arg(a);
    }
    return out;
}

std::string elevated_launch_script(const fs::path& presentmon, const fs::path& csv,
                                   std::string_view target) {
    std::vector<std::string> args = presentmon_common_args(target);
    args.emplace_back("--output_file");
    args.push_back(platform::path_utf8(fs::absolute(csv)));
    return "$p=Start-Process -FilePath " + ps_quote(platform::path_utf8(fs::absolute(presentmon))) +
           " -ArgumentList " + ps_quote(windows_command_line(args)) +
           " -Verb RunAs -WindowStyle Hidden -PassThru; if($null -eq $p){exit 1}; $p.Id";
}

std::string elevated_stop_script(const fs::path& presentmon) {
    return "& " + ps_quote(platform::path_utf8(fs::absolute(presentmon))) +
           " --terminate_existing_session --session_name " + std::string(kSessionName) +
           " | Out-Null";
}

std::uint32_t parse_process_id(std::string_view output) {
    std::string_view s = text::trim(output);
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return 0;
    }
    std::uint32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return 0;
    return v;
}

}  // namespace vantrel
