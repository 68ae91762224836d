#include "drivers/downloads.h"

#include <sodium.h>

#include <mutex>

#include "core/links.h"
#include "core/programs.h"
#include "core/record_json.h"
#include "core/sha256.h"
#include "core/store.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "drivers/history.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotADownloadedInstaller =
    "Solo se verifican instaladores descargados por la aplicacion";

// What the signature script prints of a file's Authenticode signature. (Its record name stays
// the one the reader's error texts have always named.)
struct SignatureAnswer {
    std::string status, subject, issuer, thumbprint;
    static constexpr std::string_view json_name = "SigOut";
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, SignatureAnswer>
void for_each_field(R& r, V&& visit) {
    visit("status", r.status);
    visit("subject", r.subject);
    visit("issuer", r.issuer);
    visit("thumb", r.thumbprint);
}

struct SignerNames {
    std::string_view vendor;
    std::vector<std::string_view> names;
};

const std::vector<SignerNames>& signer_table() {
    static const std::vector<SignerNames> table = {
        {"NVIDIA", {"NVIDIA Corporation"}},
        {"AMD", {"Advanced Micro Devices"}},
        {"Intel", {"Intel Corporation"}},
        {"Microsoft", {"Microsoft Corporation"}},
        {"Realtek", {"Realtek Semiconductor"}},
        {"ASUS", {"ASUSTeK Computer"}},
        {"MSI", {"Micro-Star International"}},
        {"Gigabyte", {"GIGA-BYTE Technology", "Gigabyte Technology"}},
        {"ASRock", {"ASRock"}},
        {"Dell", {"Dell Inc", "Dell Technologies"}},
        {"HP", {"HP Inc", "Hewlett-Packard", "Hewlett Packard"}},
        {"Lenovo", {"Lenovo"}},
        {"Acer", {"Acer Incorporated", "Acer Inc"}},
    };
    return table;
}

std::string trimmed(std::string_view s) {
    return std::string(text::trim(s));
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// The name a download is fetched and checked under before it is given its own: unique to this
// download, with the installer's extension kept ("~<16 hex>-Setup.exe").
std::string partial_name(std::string_view name) {
    std::string bytes(8, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    return "~" + text::hex_lower(bytes) + "-" + std::string(name);
}

// "Setup.exe", then "Setup (2).exe", "Setup (3).exe", ...
std::string numbered_name(std::string_view name, int n) {
    if (n == 1) return std::string(name);
    const auto dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
}

// Gives a verified download its name in the folder and remembers it. The name is the
// address's unless a trusted file of another download holds it; a file of an earlier
// download of the same address, or one this process never verified, is replaced.
Result<fs::path> place_download(VerifiedDownloads& verified, const fs::path& partial,
                                std::string_view name, VerifiedDownload entry) {
    static std::mutex naming;
    std::lock_guard lock(naming);
    const fs::path folder = partial.parent_path();
    for (int n = 1; n <= 99; ++n) {
        const fs::path candidate = folder / numbered_name(name, n);
        std::error_code ec;
        if (fs::exists(candidate, ec)) {
            const auto held = verified.find(candidate);
            if (held && held->url != entry.url) continue;
        }
        fs::rename(partial, candidate, ec);
        if (ec) continue;  // for example an installer of that name still running
        entry.path = candidate;
        verified.remember(entry);
        return candidate;
    }
    return fail("No se pudo guardar la descarga en la carpeta de descargas.");
}

}  // namespace

fs::path downloads_dir(platform::Platform& os) {
    const fs::path dir = data_dir(os) / "downloads";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

std::string download_file_name(std::string_view url) {
    std::string_view u = url.substr(0, url.find_first_of("?#"));
    if (const auto slash = u.rfind('/'); slash != std::string_view::npos) u = u.substr(slash + 1);
    std::string name;
    for (const char c : u) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_') {
            name.push_back(c);
        }
    }
    const std::string lower = text::ascii_lower(name);
    if (!name.empty() && (lower.ends_with(".exe") || lower.ends_with(".msi"))) return name;
    return "installer.exe";
}

Result<fs::path> check_installer_path(platform::Platform& os, std::string_view path) {
    std::string error;
    const auto file = os.final_path(platform::utf8_path(path), error);
    if (!file) return fail("Archivo no encontrado");
    const auto folder = os.final_path(downloads_dir(os), error);
    if (!folder) return fail(error);
    const std::string name = platform::path_utf8(file->filename());
    const auto dot = name.rfind('.');
    const std::string ext =
        dot == std::string::npos || dot == 0 ? "" : text::ascii_lower(name.substr(dot + 1));
    std::error_code ec;
    if (file->parent_path() != *folder || (ext != "exe" && ext != "msi") ||
        fs::is_directory(*file, ec)) {
        return fail(std::string(kNotADownloadedInstaller));
    }
    return *file;
}

std::string subject_organisation(std::string_view subject) {
    // Attributes separated by commas outside double quotes.
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= subject.size(); ++i) {
        if (i < subject.size() && subject[i] == '"') {
            quoted = !quoted;  // a doubled quote toggles twice: it stays one character of text
            continue;
        }
        if (i < subject.size() && (subject[i] != ',' || quoted)) continue;
        const std::string_view attr = subject.substr(start, i - start);
        start = i + 1;
        const auto eq = attr.find('=');
        if (eq == std::string_view::npos || text::trim(attr.substr(0, eq)) != "O") continue;
        std::string_view raw = text::trim(attr.substr(eq + 1));
        std::string value;
        if (raw.starts_with('"')) {
            raw.remove_prefix(1);
            for (std::size_t k = 0; k < raw.size(); ++k) {
                if (raw[k] == '"') {
                    if (k + 1 < raw.size() && raw[k + 1] == '"') {
                        value.push_back('"');
                        ++k;
                        continue;
                    }
                    break;
                }
                value.push_back(raw[k]);
            }
        } else {
            value = std::string(raw);
        }
        return text::to_lower(trimmed(value));
    }
    return "";
}

bool signer_matches_vendor(std::string_view subject, std::string_view vendor) {
    const std::string org = subject_organisation(subject);
    if (org.empty()) return false;
    for (const auto& v : signer_table()) {
        if (v.vendor != vendor) continue;
        for (std::string_view n : v.names) {
            const std::string name = text::to_lower(n);
            if (org == name) return true;
            if (org.size() > name.size() && org.starts_with(name)) {
                const char next = org[name.size()];
                if (next == ' ' || next == ',' || next == '.') return true;
            }
        }
    }
    return false;
}

std::string signature_command(std::string_view path) {
    return "ConvertTo-Json -Compress -Depth 6 -InputObject (& { "
           "$s=Get-AuthenticodeSignature -LiteralPath " +
           ps_quote(path) +
           "; @{ status=[string]$s.Status; subject=[string]$s.SignerCertificate.Subject; "
           "issuer=[string]$s.SignerCertificate.Issuer; "
           "thumb=[string]$s.SignerCertificate.Thumbprint } })";
}

std::string installer_start_command(std::string_view path) {
    return "Start-Process -FilePath " + ps_quote(path);
}

std::vector<std::string> download_arguments(const fs::path& target, std::string_view url) {
    // --disable first: no configuration file of the user's changes what follows. --globoff:
    // braces and brackets in the address are its own characters, never a list of addresses.
    return {"--disable",
            "-L",
            "--max-redirs",
            "5",
            "--fail",
            "--silent",
            "--show-error",
            "--globoff",
            "--proto",
            "=https",
            "--proto-redir",
            "=https",
            "--max-time",
            "1800",
            "-o",
            platform::path_utf8(target),
            "-w",
            "%{url_effective}",
            std::string(url)};
}

Result<SignatureCheck> check_signature(platform::Platform& os, std::string_view path,
                                       std::string_view vendor) {
    auto resolved = check_installer_path(os, path);
    if (!resolved) return std::move(resolved).take_error();
    const std::string p = text::utf8_lossy(platform::path_utf8(*resolved));

    // Pinned from here: what is hashed, queried and (by the caller) started is one file.
    std::string error;
    auto pin = os.pin_file(*resolved, error);
    if (!pin) return fail(error);
    auto digest = sha256_hex(*pin);
    if (!digest) return std::move(digest).take_error();
    DownloadResult r;
    r.path = p;
    r.sha256 = std::move(digest).value();

    auto out = run_powershell(os, signature_command(p));
    if (!out) return std::move(out).take_error();
    auto sig = record_json::from_json<SignatureAnswer>(*out);
    if (!sig) {
        return fail("json: " + sig.error() + ": " + text::first_chars(text::utf8_lossy(*out), 200));
    }
    r.status = sig->status;
    r.signer_subject = sig->subject;
    r.issuer = sig->issuer;
    r.thumbprint = sig->thumbprint;
    r.vendor_match = signer_matches_vendor(r.signer_subject, vendor);
    const bool valid = r.status == "Valid";
    r.trusted = valid && r.vendor_match;
    if (r.trusted) {
        r.message = "Firma valida y firmante coherente con el fabricante.";
    } else if (valid) {
        r.message =
            "La firma es valida pero el firmante no coincide con el fabricante de la descarga. "
            "No se permite instalar.";
    } else {
        r.message = "Firma digital NO valida (" + r.status + "). No se permite instalar.";
    }
    return SignatureCheck{std::move(r), std::move(pin)};
}

Result<DownloadResult> driver_download(platform::Platform& os, Database& database,
                                       VerifiedDownloads& verified, std::string_view url) {
    auto vendor = vendor_for_url(url);
    if (!vendor) return std::move(vendor).take_error();
    const std::string name = download_file_name(url);
    const fs::path partial = downloads_dir(os) / partial_name(name);

    auto got = run_hidden(os, "curl.exe", download_arguments(partial, url));
    if (!got) {
        remove_quietly(partial);
        return std::move(got).take_error();
    }
    const std::string effective = trimmed(*got);
    if (auto landed = vendor_for_url(effective); !landed || *landed != *vendor) {
        remove_quietly(partial);
        return fail("La descarga redirigio a un sitio no oficial (" + effective +
                    "); se elimino el archivo.");
    }

    auto check = check_signature(os, platform::path_utf8(partial), *vendor);
    if (!check) {
        remove_quietly(partial);
        return std::move(check).take_error();
    }
    DownloadResult result = std::move(check->result);
    const fs::path checked = platform::utf8_path(result.path);
    check->pin.reset();  // the verdict is in: let go of the file
    if (result.trusted) {
        auto placed = place_download(verified, checked, name,
                                     {checked, *vendor, result.sha256, std::string(url)});
        if (!placed) {
            remove_quietly(partial);
            return std::move(placed).take_error();
        }
        result.path = text::utf8_lossy(platform::path_utf8(*placed));
    } else {
        remove_quietly(partial);
        result.path = text::utf8_lossy(platform::path_utf8(checked.parent_path() / name));
    }
    {
        auto db = database.lock();
        (void)log_driver_action(
            *db, os, url, result.trusted ? "descargado y verificado" : "rechazado",
            result.signer_subject + " | sha256 " + result.sha256 + " | " + result.message);
    }
    return result;
}

Status driver_launch(platform::Platform& os, Database& database, const VerifiedDownloads& verified,
                     std::string_view path, std::string_view url) {
    auto resolved = check_installer_path(os, path);
    if (!resolved) return std::move(resolved).take_error();
    const auto entry = verified.find(*resolved);
    if (!entry) {
        return fail(
            "Este instalador no se descargo en esta sesion de Vantrel: descargalo de "
            "nuevo.");
    }
    auto check = check_signature(os, platform::path_utf8(*resolved), entry->vendor);
    if (!check) return std::move(check).take_error();
    if (check->result.sha256 != entry->sha256) {
        return fail("El archivo cambio desde la descarga. No se permite instalar.");
    }
    if (!check->result.trusted) return fail(check->result.message);
    auto started = run_powershell(
        os, installer_start_command(text::utf8_lossy(platform::path_utf8(*resolved))));
    check->pin.reset();
    if (!started) return std::move(started).take_error();
    {
        auto db = database.lock();
        (void)log_driver_action(*db, os, path, "instalador iniciado por el usuario", url);
    }
    return {};
}

}  // namespace vantrel
