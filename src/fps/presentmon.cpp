#include "fps/presentmon.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "core/programs.h"
#include "core/sha256.h"
#include "core/text.h"
#include "fps/presentmon_digest.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

bool is_file(const std::optional<fs::path>& p) {
    std::error_code ec;
    return p && !p->empty() && fs::is_regular_file(*p, ec);
}

// The file pinned and its digest, read through the pin, matching: the pin; otherwise none.
std::unique_ptr<platform::PinnedFile> pin_if_matching(platform::Platform& os, const fs::path& p,
                                                      std::string_view expected) {
    std::string error;
    auto pin = os.pin_file(p, error);
    if (!pin) return nullptr;
    const auto digest = sha256_hex(*pin);
    if (!digest || *digest != expected) return nullptr;
    return pin;
}

}  // namespace

Result<VerifiedPresentmon> verify_presentmon_against(platform::Platform& os,
                                                     std::string_view expected,
                                                     const std::optional<fs::path>& working,
                                                     const std::optional<fs::path>& shipped) {
    if (!is_file(working)) return fail(std::string(kPresentmonMissing));
    if (auto pin = pin_if_matching(os, *working, expected)) {
        return VerifiedPresentmon{*working, std::move(pin)};
    }
    if (!is_file(shipped)) return fail(std::string(kPresentmonAltered));
    auto shipped_pin = pin_if_matching(os, *shipped, expected);
    if (!shipped_pin) return fail(std::string(kPresentmonAltered));
    if (!os.copy_file(*shipped, *working, /*fail_if_exists=*/false)) {
        if (auto pin = pin_if_matching(os, *working, expected)) {
            return VerifiedPresentmon{*working, std::move(pin)};
        }
    }
    return VerifiedPresentmon{*shipped, std::move(shipped_pin)};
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

std::string elevated_capture_script(const fs::path& presentmon, const fs::path& csv,
                                    std::string_view target) {
    std::string call = "& " + ps_quote(platform::path_utf8(fs::absolute(presentmon)));
    for (const auto& a : presentmon_common_args(target)) call += " " + ps_quote(a);
    call += " '--output_stdout'";
    return "$f=[IO.File]::Open(" + ps_quote(platform::path_utf8(fs::absolute(csv))) +
           ",'Create','Write','ReadWrite, Delete'); $w=New-Object IO.StreamWriter($f,(New-Object "
           "Text.UTF8Encoding($false))); " +
           call + " | ForEach-Object { $w.WriteLine($_); $w.Flush() }; $w.Close()";
}

std::string elevated_launch_script(const fs::path& presentmon, const fs::path& csv,
                                   std::string_view target) {
    const std::string inner = elevated_capture_script(presentmon, csv, target);
    return "$p=Start-Process -FilePath powershell -ArgumentList "
           "'-NoProfile','-NonInteractive','-ExecutionPolicy','Bypass','-EncodedCommand'," +
           ps_quote(text::base64_encode(text::utf8_to_utf16le(inner))) +
           " -Verb RunAs -WindowStyle Hidden -PassThru; if($null -eq $p){exit 1}; $p.Id";
}

std::string elevated_stop_script(const fs::path& presentmon) {
    // PresentMon ends with 7 when no session of the name runs (it ended with its game); its
    // code would be the script's, so the script ends with its own.
    return "& " + ps_quote(platform::path_utf8(fs::absolute(presentmon))) +
           " --terminate_existing_session --session_name " + std::string(kSessionName) +
           " | Out-Null; exit 0";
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
