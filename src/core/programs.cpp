#include "core/programs.h"

#include <fstream>
#include <sstream>

#include "core/record_json.h"
#include "core/text.h"

namespace vantrel {

namespace {

constexpr std::string_view kPsPrefix =
    "[Console]::OutputEncoding=[Text.Encoding]::UTF8;$ProgressPreference='SilentlyContinue';";

bool is_powershell(const std::string& program) {
    const std::string p = text::ascii_lower(program);
    return p == "powershell" || p == "powershell.exe";
}

// PowerShell writes UTF-8 (the script's first line says so); other console programs write
// their code page when piped, so their bytes are read as UTF-8 only when they are UTF-8.
std::string decode_output(platform::Platform& os, const std::string& program,
                          const std::string& bytes) {
    if (is_powershell(program) || text::is_valid_utf8(bytes)) return text::utf8_lossy(bytes);
    return os.decode_console_output(bytes);
}

std::atomic<unsigned> g_error_file_counter{0};

}  // namespace

Result<std::string> run_hidden(platform::Platform& os, const std::string& program,
                               const std::vector<std::string>& args,
                               const platform::RunOptions& options) {
    auto outcome = os.run(program, args, options);
    if (auto* f = std::get_if<platform::StartFailure>(&outcome)) {
        return fail(program + ": " + f->message + " (os error " + std::to_string(f->code) + ")");
    }
    auto& done = std::get<platform::ProgramExit>(outcome);
    if (done.timed_out) {
        return fail(program + ": el programa no respondio a tiempo y se detuvo");
    }
    if (done.exit_code && *done.exit_code == 0) {
        return std::string(text::trim(decode_output(os, program, done.out)));
    }
    const std::string code =
        done.exit_code ? "Some(" + std::to_string(static_cast<std::int32_t>(*done.exit_code)) + ")"
                       : std::string("None");
    return fail(program + " (codigo " + code +
                "): " + std::string(text::trim(decode_output(os, program, done.err))));
}

std::vector<std::string> powershell_arguments(std::string_view script) {
    std::string command(kPsPrefix);
    command += script;
    return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
            "Bypass",     "-Command",        std::move(command)};
}

Result<std::string> run_powershell(platform::Platform& os, std::string_view script,
                                   const platform::RunOptions& options) {
    return run_hidden(os, "powershell", powershell_arguments(script), options);
}

Result<std::vector<record_json::Node>> ps_json_list(platform::Platform& os,
                                                    std::string_view pipeline) {
    std::string script = "ConvertTo-Json -Compress -Depth 5 -InputObject @(";
    script += pipeline;
    script += ")";
    auto out = run_powershell(os, script);
    if (!out) return fail(out.error());
    const std::string_view text = text::trim(*out);
    if (text.empty()) return std::vector<record_json::Node>{};
    auto node = record_json::parse(text);
    std::string reason;
    if (!node) {
        reason = node.error();
    } else if (node->kind != record_json::Node::Kind::Array) {
        reason = record_json::invalid_type(*node, "a sequence", record_json::Path()).error();
    } else {
        return std::move(node->items);
    }
    return fail("json: " + reason + ": " + text::first_chars(*out, 200));
}

std::string ps_quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('\'');
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\'') {
            out += "''";
            continue;
        }
        // U+2018..U+201B: E2 80 98..9B in UTF-8; PowerShell takes them as single quotes too.
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
            const auto b = static_cast<unsigned char>(s[i + 2]);
            if (b >= 0x98 && b <= 0x9B) {
                const std::string_view q = s.substr(i, 3);
                out.append(q).append(q);
                i += 2;
                continue;
            }
        }
        out.push_back(static_cast<char>(c));
    }
    out.push_back('\'');
    return out;
}

std::string elevation_check_script() {
    return "([Security.Principal.WindowsPrincipal][Security.Principal.WindowsIdentity]::"
           "GetCurrent()).IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)";
}

std::string elevated_in_place_script(std::string_view script) {
    std::string s = "$ErrorActionPreference='Stop';";
    s += script;
    return s;
}

std::string elevated_inner_script(std::string_view script,
                                  const std::filesystem::path& error_file) {
    // The elevated script stops at its first error and writes its message as UTF-8.
    std::string wrapped = "$ErrorActionPreference='Stop'; try { ";
    wrapped += script;
    wrapped += " } catch { Set-Content -LiteralPath " + ps_quote(platform::path_utf8(error_file)) +
               " -Value $_.Exception.Message -Encoding UTF8; exit 1 }";
    return wrapped;
}

std::string elevated_file_script(const std::filesystem::path& script_file,
                                 std::string_view digest) {
    // Read once; the bytes that run are the bytes whose digest was checked.
    return "$ErrorActionPreference='Stop'; $b=[IO.File]::ReadAllBytes(" +
           ps_quote(platform::path_utf8(script_file)) +
           "); if((-join ([Security.Cryptography.SHA256]::Create().ComputeHash($b) | "
           "ForEach-Object { $_.ToString('x2') })) -ne " +
           ps_quote(digest) +
           "){ exit 1 }; & ([ScriptBlock]::Create([Text.Encoding]::UTF8.GetString($b)))";
}

std::string elevated_outer_script(std::string_view inner_script) {
    const std::string encoded = text::base64_encode(text::utf8_to_utf16le(inner_script));
    // A refused prompt makes Start-Process fail and give no process: that, and an elevated
    // process without an exit code, end the outer script with 1.
    return "$p=Start-Process -FilePath powershell -ArgumentList "
           "'-NoProfile','-NonInteractive','-ExecutionPolicy','Bypass','-EncodedCommand','" +
           encoded +
           "' -Verb RunAs -Wait -PassThru -WindowStyle Hidden -ErrorAction Stop; "
           "if($null -eq $p -or $null -eq $p.ExitCode){exit 1}; exit $p.ExitCode";
}

bool Elevation::check(platform::Platform& os) {
    std::call_once(once_, [&] {
        auto r = run_powershell(os, elevation_check_script());
        answer_ = r.ok() && text::iequals_ascii(text::trim(*r), "true");
    });
    return answer_;
}

Status run_powershell_elevated(platform::Platform& os, Elevation& elevation,
                               std::string_view script) {
    if (elevation.check(os)) {
        auto r = run_powershell(os, elevated_in_place_script(script));
        if (!r) return std::move(r).take_error();
        return {};
    }
    // Each run has an error file and a script file of its own, so runs that overlap never read
    // each other's.
    const std::string run_id =
        std::to_string(os.current_pid()) + "_" + std::to_string(g_error_file_counter.fetch_add(1));
    const auto err_file = os.temp_dir() / ("qv_err_" + run_id + ".txt");
    const auto script_file = os.temp_dir() / ("qv_elev_" + run_id + ".ps1");
    std::error_code ec;
    std::filesystem::remove(err_file, ec);

    // The consent prompt's command line stays short (ShellExecuteEx takes about 2,048
    // characters): the elevated process reads the script from a file and runs it only when its
    // bytes have the digest its command line names.
    const std::string inner = elevated_inner_script(script, err_file);
    {
        std::ofstream out(script_file, std::ios::binary | std::ios::trunc);
        out << inner;
        if (!out.flush()) {
            std::filesystem::remove(script_file, ec);
            return fail("No se pudo preparar el guion con permisos de administrador");
        }
    }
    auto r = run_powershell(
        os, elevated_outer_script(elevated_file_script(script_file, text::sha256_hex(inner))));
    std::filesystem::remove(script_file, ec);
    if (r) {
        std::filesystem::remove(err_file, ec);
        return {};
    }
    std::string message;
    {
        std::ifstream in(err_file, std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            message = text::utf8_lossy(ss.str());
        }
    }
    std::filesystem::remove(err_file, ec);
    if (message.starts_with("\xEF\xBB\xBF")) message.erase(0, 3);
    const std::string_view trimmed = text::trim(message);
    if (!trimmed.empty()) return fail(std::string(trimmed));
    return fail("Operacion con permisos de administrador cancelada o fallida. " + r.error());
}

platform::RegRoot to_root(Hive hive) {
    return hive == Hive::Hkcu ? platform::RegRoot::CurrentUser : platform::RegRoot::LocalMachine;
}

std::optional<RegData> reg_read(platform::Platform& os, Hive hive, const std::string& path,
                                const std::string& name) {
    auto v = os.reg_get(to_root(hive), path, name);
    if (!v) return std::nullopt;
    using platform::RegType;
    switch (v->type) {
        case RegType::Sz:
        case RegType::ExpandSz: {
            std::string s = text::utf16le_to_utf8(v->data);
            while (!s.empty() && s.back() == '\0') s.pop_back();
            return RegStr{std::move(s)};
        }
        case RegType::Dword: {
            if (v->data.size() < 4) return std::nullopt;
            const auto b = [&](int i) {
                return static_cast<std::uint32_t>(static_cast<unsigned char>(v->data[i]));
            };
            return RegDword{b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24)};
        }
        default:
            return RegBin{Bytes(v->data.begin(), v->data.end())};
    }
}

}  // namespace vantrel
