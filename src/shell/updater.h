// The self-updater: the release manifest at the configured endpoint, the package it names,
// checked against the configured minisign key before the installer runs.
//
// The manifest ("latest.json") is one JSON object: "version" (semantic version), "notes"
// (optional text), "date" (optional RFC 3339 date-time), "url" (the package's address) and
// "signature" (the base64 of the package's minisign signature file). Addresses are https, or
// plain http to 127.0.0.1 alone, for the manifest, the package and every redirect. The package
// streams to a file of ours, bounded in size; only a package whose signature verifies is
// started. Error texts are the updater's own, in English.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/platform.h"
#include "shell/config.h"

namespace vantrel::shell {

// ---- versions

// major.minor.patch[-pre][+build] by semantic versioning's grammar (no leading zeros, no empty
// identifiers); none otherwise.
std::optional<Version> parse_version(std::string_view text);
// Semantic versioning's precedence: negative, zero or positive. The build part is not compared.
int compare_versions(const Version& a, const Version& b);

// ---- minisign

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// The configured key: the base64 of the public key file's text (its comment line and its key
// line).
Result<PublicKey> parse_public_key(std::string_view config_value);

struct Signature {
    bool prehashed = false;  // "ED": over the BLAKE2b-512 of the file; "Ed": over the file
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

// A signature file's text (four lines: untrusted comment, signature, trusted comment, global
// signature).
Result<Signature> parse_signature(std::string_view text);

// Reads the next bytes of what is checked into `buffer`: the count (0 at the end), or an error.
using ReadFn = std::function<Result<std::size_t>(char* buffer, std::size_t max)>;

// Checks the bytes `read` gives against `signature` and `key`: the key ids match, the signature
// covers the bytes (or their hash) and the global signature covers the signature and the
// trusted comment.
Status verify(const ReadFn& read, const Signature& signature, const PublicKey& key);
// The key ids match and the global signature covers the signature and the trusted comment.
Status verify_trusted_comment(const Signature& signature, const PublicKey& key);
// A release's signature: verified as above, and its trusted comment names the release,
// "vantrel <version>" alone or followed by a blank and more text.
Status check_release_signature(const Signature& signature, const PublicKey& key,
                               std::string_view version);
// The reader of a pinned file's bytes, from where it stands: what the installer is checked by.
ReadFn pinned_file_reader(platform::PinnedFile& pin);

// ---- addresses

// Accepts https addresses, and plain http only to the host 127.0.0.1.
Status check_address(std::string_view url);
// A redirect's target against the address that answered.
std::string resolve_location(std::string_view base, std::string_view location);

// ---- the updater

struct UpdateInfo {
    Version version;
    std::string version_text;  // as the manifest gives it
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;
    Signature signature;
};

// Called for every chunk of the package received: its length and the announced length.
using ChunkFn = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

class Updater {
  public:
    static constexpr std::uint64_t kManifestLimit = 1 << 20;
    static constexpr std::uint64_t kPackageLimit = std::uint64_t(1) << 30;
    static constexpr int kMaxRedirects = 5;

    // From the configuration, with the machine's replacements (`Platform::update_source`).
    // `download_dir` is where packages are kept while they are checked.
    static Result<Updater> setup(platform::Platform& os, const UpdaterConfig& config,
                                 std::filesystem::path download_dir);

    // The manifest's release when it is newer than `current`; none otherwise.
    Result<std::optional<UpdateInfo>> check(const Version& current);

    // Downloads the package, verifies it and starts its installer in the configured mode,
    // without waiting for it (the process ends next and restarts after it).
    Status download_and_install(const UpdateInfo& update, const ChunkFn& on_chunk);

    // Where the package of `update` is kept.
    std::filesystem::path package_path(const UpdateInfo& update) const;

  private:
    Updater(platform::Platform& os, std::string endpoint, PublicKey key, std::string install_mode,
            std::filesystem::path download_dir)
        : os_(&os),
          endpoint_(std::move(endpoint)),
          key_(key),
          install_mode_(std::move(install_mode)),
          download_dir_(std::move(download_dir)) {}

    // GET with our address rules on the first address and on every redirect.
    Result<platform::HttpAnswer> get(std::string url, platform::HttpGet request);

    platform::Platform* os_;
    std::string endpoint_;
    PublicKey key_;
    std::string install_mode_;
    std::filesystem::path download_dir_;
};

}  // namespace vantrel::shell
