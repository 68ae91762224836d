// Verified driver downloads: an installer fetched with Windows' curl.exe from a vendor's
// official site, kept only when its Authenticode signature is valid and its signer is that
// vendor; started only when the file on disk is still the one that was verified. The file is
// pinned (no writer, no deleter) from its hash until the verdict, and when started, until
// Start-Process returns.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.h"
#include "core/result.h"
#include "drivers/verified_downloads.h"
#include "platform/platform.h"

namespace vantrel {

struct DownloadResult {
    std::string path;
    std::string sha256;
    std::string status;
    std::string signer_subject;
    std::string issuer;
    std::string thumbprint;
    bool vendor_match = false;
    bool trusted = false;
    std::string message;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, DownloadResult>
void for_each_field(R& r, V&& visit) {
    visit("path", r.path);
    visit("sha256", r.sha256);
    visit("status", r.status);
    visit("signer_subject", r.signer_subject);
    visit("issuer", r.issuer);
    visit("thumbprint", r.thumbprint);
    visit("vendor_match", r.vendor_match);
    visit("trusted", r.trusted);
    visit("message", r.message);
}

// The data folder's "downloads", created when missing.
std::filesystem::path downloads_dir(platform::Platform& os);
// The name a download is saved under.
std::string download_file_name(std::string_view url);
// The resolved path of an .exe or .msi directly inside the downloads folder.
Result<std::filesystem::path> check_installer_path(platform::Platform& os, std::string_view path);

// The organisation (O) of a certificate subject in .NET's form, lower case and trimmed: the
// first attribute whose type is exactly "O", with commas inside double quotes not separating
// and a doubled quote standing for one. Empty when there is none.
std::string subject_organisation(std::string_view subject);
bool signer_matches_vendor(std::string_view subject, std::string_view vendor);

// The signature script for a path, as PowerShell receives it.
std::string signature_command(std::string_view path);
std::string installer_start_command(std::string_view path);
// The curl.exe arguments of a download.
std::vector<std::string> download_arguments(const std::filesystem::path& target,
                                            std::string_view url);

// A finished check, with the file still pinned (released by destroying `pin`).
struct SignatureCheck {
    DownloadResult result;
    std::unique_ptr<platform::PinnedFile> pin;
};
Result<SignatureCheck> check_signature(platform::Platform& os, std::string_view path,
                                       std::string_view vendor);

// The commands: a download remembers the installers it trusted in `verified`, the one list an
// installer start takes its files from; each writes a line of the history.
Result<DownloadResult> driver_download(platform::Platform& os, Database& database,
                                       VerifiedDownloads& verified, std::string_view url);
Status driver_launch(platform::Platform& os, Database& database, const VerifiedDownloads& verified,
                     std::string_view path, std::string_view url);

}  // namespace vantrel
