#include "shell/updater.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/record_json.h"
#include "core/text.h"

namespace vantrel::shell {

namespace fs = std::filesystem;

namespace {

// ---- versions

bool is_digits(std::string_view s) {
    // The empty text is refused here because `all_of` is true for an empty range; the callers
    // count on that to reject missing numbers and ports.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part of a version: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> numeric(std::string_view s) {
    // A single "0" passes, "01" does not.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // `from_chars` reports a value beyond 64 bits as an error instead of wrapping:
    // 18446744073709551615 is accepted, 18446744073709551616 gives none.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The parts are views into `s`, so its text must outlive them. Empty parts are kept: "1..2" gives
// "1", "" and "2", and an empty text gives one empty part. The callers rely on this to see and
// refuse empty identifiers.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// Refuses the empty identifier as well, which is how "1.0.0-" and "1.0.0-a..b" fail in
// `parse_version`. The ranges are spelled out so that the result does not depend on the locale.
bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// ---- minisign

// The lines of a text, each without its line ending (LF or CRLF); a last empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The lines are views into `text`, so the caller keeps the decoded text alive while it uses
    // them. "a\r\nb\n" gives "a" and "b"; "a\n\n" gives "a" and an empty line, which counts
    // towards the exact line totals the parsers demand.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

// The space at the end belongs to each prefix. `parse_signature` cuts off exactly this length to
// get the comment that the global signature covers, so a change here would make that check fail.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// ---- the manifest

struct Manifest {
    // The manifest as read, before its contents are checked. `check` parses the version, the date,
    // the address and the signature before it copies anything into an `UpdateInfo`; the notes are
    // passed on as they are.
    static constexpr std::string_view json_name = "Manifest";
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature;
};

// `R` is deduced with its constness, so one definition serves both a `Manifest` being filled and a
// const one being read. The strings are the JSON keys; a new member needs its line here too.
template <class R, class V>
requires std::same_as<std::remove_const_t<R>, Manifest>
void for_each_field(R& r, V&& v) {
    v("version", r.version);
    v("notes", r.notes);
    v("date", r.date);
    v("url", r.url);
    v("signature", r.signature);
}

// The length test comes first because `substr` throws when `at` lies beyond the end.
bool digits_at(std::string_view s, std::size_t at, std::size_t n) {
    return at + n <= s.size() && is_digits(s.substr(at, n));
}

// RFC 3339's date-time: 2026-12-24T10:00:00[.frac](Z|+hh:mm|-hh:mm), with the ranges of its
// fields (a leap second allowed) and the days of its month in the Gregorian calendar.
bool is_rfc3339(std::string_view s) {
    if (!(digits_at(s, 0, 4) && s.size() > 4 && s[4] == '-' && digits_at(s, 5, 2) && s.size() > 7 &&
          s[7] == '-' && digits_at(s, 8, 2) && s.size() > 10 && (s[10] == 'T' || s[10] == 't') &&
          digits_at(s, 11, 2) && s.size() > 13 && s[13] == ':' && digits_at(s, 14, 2) &&
          s.size() > 16 && s[16] == ':' && digits_at(s, 17, 2))) {
        return false;
    }
    auto num = [&](std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
    const int month = num(5), day = num(8), hour = num(11), minute = num(14), second = num(17);
    const int year = num(0) * 100 + num(2);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60) return false;
    const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day < 1 || day > days) return false;
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        const std::size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start) return false;
    }
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        return i + 6 == s.size() && digits_at(s, i + 1, 2) && s[i + 3] == ':' &&
               digits_at(s, i + 4, 2) && num(i + 1) <= 23 && num(i + 4) <= 59;
    }
    return false;
}

}  // namespace

// ---- versions

std::optional<Version> parse_version(std::string_view text) {
    Version v;
    std::string_view core = text;
    // The build part is cut off before the first "-" is looked for, because a build may hold
    // dashes itself: in "1.0.0+a-b" the dash starts no pre-release.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        const std::string_view build = core.substr(plus + 1);
        for (const auto id : split_dots(build)) {
            if (!identifier_chars(id)) return std::nullopt;
        }
        v.build = std::string(build);
        core = core.substr(0, plus);
    }
    // Only the first dash separates; later ones belong to the pre-release, so "1.0.0-rc-1" has the
    // pre-release "rc-1".
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        const std::string_view pre = core.substr(dash + 1);
        for (const auto id : split_dots(pre)) {
            // An all-digit identifier must also pass `numeric`: "1.0.0-01" is refused, while
            // "1.0.0-0a" is alphanumeric and passes. `compare_versions` needs this, since it
            // compares such identifiers by length. Build identifiers are never ranked and may have
            // leading zeros.
            if (!identifier_chars(id) || (is_digits(id) && !numeric(id))) return std::nullopt;
        }
        v.pre = std::string(pre);
        core = core.substr(0, dash);
    }
    const auto parts = split_dots(core);
    if (parts.size() != 3) return std::nullopt;
    const auto major = numeric(parts[0]), minor = numeric(parts[1]), patch = numeric(parts[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// Expects versions that obey `parse_version`'s grammar. The three numbers decide first; the
// pre-release is looked at only when they are equal.
int compare_versions(const Version& a, const Version& b) {
    for (const auto& [x, y] :
         {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // A release ranks above its pre-releases.
    if (a.pre.empty() || b.pre.empty()) {
        // Both are plain releases with equal numbers. Past this block both pre-releases hold text.
        if (a.pre.empty() == b.pre.empty()) return 0;
        return a.pre.empty() ? 1 : -1;
    }
    const auto pa = split_dots(a.pre), pb = split_dots(b.pre);
    // The first identifier that differs decides. For rc.2 against rc.10, "rc" is equal and "2" is
    // shorter than "10", so the result is -1; a plain text comparison would put "10" first.
    for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
        const bool na = is_digits(pa[i]), nb = is_digits(pb[i]);
        if (na && nb) {
            // Equal-length digit strings without leading zeros compare as their values.
            if (pa[i].size() != pb[i].size()) return pa[i].size() < pb[i].size() ? -1 : 1;
            if (const int c = pa[i].compare(pb[i]); c != 0) return c < 0 ? -1 : 1;
        } else if (na != nb) {
            return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
        } else if (const int c = pa[i].compare(pb[i]); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    // All shared identifiers are equal, so the longer list ranks higher: rc is below rc.1.
    if (pa.size() == pb.size()) return 0;
    return pa.size() < pb.size() ? -1 : 1;
}

// ---- minisign

Result<PublicKey> parse_public_key(std::string_view config_value) {
    auto bad = [](std::string_view why) {
        return fail("the updater's public key is not valid: " + std::string(why));
    };
    // There are two layers of base64: the configured value wraps the whole key file, and the key
    // line inside it is base64 again.
    const auto key_file = text::base64_decode(config_value);
    if (!key_file) return bad("not base64");
    const auto lines = lines_of(*key_file);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
        return bad("expected a minisign public key file");
    }
    const std::string_view key_line = lines[1];
    const auto raw = text::base64_decode(key_line);
    if (!raw) return bad("its key line is not base64");
    // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. The fixed offsets of the
    // copies below depend on this test.
    if (raw->size() != 42) return bad("its key has the wrong length");
    if (raw->substr(0, 2) != "Ed") return bad("not an Ed25519 key");
    PublicKey k;
    std::copy_n(raw->begin() + 2, 8, k.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, k.key.begin());
    return k;
}

Result<Signature> parse_signature(std::string_view text) {
    auto bad = [](std::string_view why) {
        return fail("the package signature is not valid: " + std::string(why));
    };
    const auto lines = lines_of(text);
    if (lines.size() != 4) return bad("expected four lines");
    if (!lines[0].starts_with(kUntrusted)) return bad("no untrusted comment");
    if (!lines[2].starts_with(kTrusted)) return bad("no trusted comment");
    const auto sig = text::base64_decode(lines[1]);
    // 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (!sig || sig->size() != 74) return bad("the signature line is malformed");
    Signature s;
    const std::string_view alg = std::string_view(*sig).substr(0, 2);
    if (alg == "ED") {
        s.prehashed = true;
    } else if (alg != "Ed") {
        return bad("unknown signature algorithm");
    }
    std::copy_n(sig->begin() + 2, 8, s.key_id.begin());
    std::copy_n(sig->begin() + 10, 64, s.signature.begin());
    // Kept byte for byte without its prefix, since `verify` appends it to the signature to rebuild
    // the signed message.
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    const auto global = text::base64_decode(lines[3]);
    if (!global || global->size() != 64) return bad("the global signature is malformed");
    std::copy_n(global->begin(), 64, s.global_signature.begin());
    return s;
}

Status verify(const ReadFn& read, const Signature& signature, const PublicKey& key) {
    if (signature.key_id != key.key_id) {
        return fail("the package was signed with another key");
    }
    std::vector<char> buffer(1 << 20);
    int verdict = -1;
    if (signature.prehashed) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        for (;;) {
            auto n = read(buffer.data(), buffer.size());
            if (!n) return fail("cannot read the downloaded package: " + n.error());
            if (*n == 0) break;
            crypto_generichash_update(&state, reinterpret_cast<unsigned char*>(buffer.data()), *n);
        }
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash_final(&state, hash.data(), hash.size());
        verdict = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                              key.key.data());
    } else {
        // The legacy form signs the bytes themselves, which are held in memory (they are
        // bounded by the package limit).
        std::vector<unsigned char> whole;
        for (;;) {
            auto n = read(buffer.data(), buffer.size());
            if (!n) return fail("cannot read the downloaded package: " + n.error());
            if (*n == 0) break;
            whole.insert(whole.end(), buffer.begin(),
                         buffer.begin() + static_cast<std::ptrdiff_t>(*n));
        }
        verdict = crypto_sign_verify_detached(signature.signature.data(), whole.data(),
                                              whole.size(), key.key.data());
    }
    if (verdict != 0) return fail("the package signature does not match the package");
    return verify_trusted_comment(signature, key);
}

Status verify_trusted_comment(const Signature& signature, const PublicKey& key) {
    if (signature.key_id != key.key_id) {
        return fail("the package was signed with another key");
    }
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return fail("the signature's trusted comment was altered");
    }
    return {};
}

static bool names_release(std::string_view trusted_comment, std::string_view version) {
    constexpr std::string_view kProduct = "vantrel ";
    if (!trusted_comment.starts_with(kProduct)) return false;
    const std::string_view rest = trusted_comment.substr(kProduct.size());
    if (!rest.starts_with(version)) return false;
    return rest.size() == version.size() || rest[version.size()] == ' ' ||
           rest[version.size()] == '\t';
}

Status check_release_signature(const Signature& signature, const PublicKey& key,
                               std::string_view version) {
    if (Status s = verify_trusted_comment(signature, key); !s) return s;
    if (!names_release(signature.trusted_comment, version)) {
        return fail("the signature's trusted comment does not name version " +
                    std::string(version) + ": " + signature.trusted_comment.substr(0, 200));
    }
    return {};
}

ReadFn pinned_file_reader(platform::PinnedFile& pin) {
    return [&pin](char* buffer, std::size_t max) -> Result<std::size_t> {
        std::string error;
        const auto n = pin.read(buffer, max, error);
        if (!n) return fail(error);
        return *n;
    };
}

// ---- addresses

Status check_address(std::string_view url) {
    auto refused = [&](std::string_view why) {
        return fail("refused address " + std::string(url.substr(0, 200)) + ": " + std::string(why));
    };
    for (const unsigned char c : url) {
        // The characters are taken as unsigned, so bytes from 0x80 up are refused too and an
        // address is printable ASCII only.
        if (c <= 0x20 || c >= 0x7f) return refused("it holds a blank or a control character");
    }
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return refused("not an absolute address");
    const std::string scheme = text::ascii_lower(url.substr(0, colon));
    const std::string_view rest = url.substr(colon + 3);
    // The authority ends at the first of "/", "?" or "#", or at the end of the address when there
    // is none.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty()) return refused("no host");
    if (authority.find('@') != std::string_view::npos) return refused("it names a user");
    std::string_view host = authority;
    if (const auto port = host.rfind(':'); port != std::string_view::npos) {
        if (!is_digits(host.substr(port + 1))) return refused("its port is not a number");
        host = host.substr(0, port);
    }
    if (host.empty()) return refused("no host");
    if (scheme == "https") return {};
    // The host is compared as exact text: "localhost" and "127.0.0.1.example" do not match.
    if (scheme == "http" && host == "127.0.0.1") return {};
    return refused("only https is allowed");
}

// Only joins the texts and judges nothing; `get` passes the result to `check_address` before it is
// requested.
std::string resolve_location(std::string_view base, std::string_view location) {
    if (location.find("://") != std::string_view::npos) return std::string(location);
    const auto colon = base.find("://");
    if (colon == std::string_view::npos) return std::string(location);
    // A target such as "//b.example/p" keeps the scheme of the base, colon included: "https:" is
    // put before it.
    if (location.starts_with("//"))
        return std::string(base.substr(0, colon + 1)) + std::string(location);
    const auto path_start = base.find('/', colon + 3);
    // With no path in the base, `path_start` is npos and the origin is the whole base.
    const std::string_view origin = base.substr(0, path_start);
    if (location.starts_with("/")) return std::string(origin) + std::string(location);
    // A relative path replaces the base's last segment.
    std::string_view path = path_start == std::string_view::npos ? "/" : base.substr(path_start);
    path = path.substr(0, path.find_first_of("?#"));
    return std::string(origin) + std::string(path.substr(0, path.rfind('/') + 1)) +
           std::string(location);
}

// ---- the updater

Result<Updater> Updater::setup(platform::Platform& os, const UpdaterConfig& config,
                               fs::path download_dir) {
    // `sodium_init` returns 1 when it has already run, so a repeated setup is fine and only a
    // negative value is a failure.
    if (sodium_init() < 0) return fail("the updater's cryptography could not start");
    std::string endpoint = config.endpoint;
    std::string pubkey = config.pubkey;
    // The endpoint and the key are replaced together, so a replaced endpoint is checked against
    // the key that comes with it. Both still pass the same tests below.
    if (const auto source = os.update_source()) {
        endpoint = source->endpoint;
        pubkey = source->pubkey;
    }
    if (Status s = check_address(endpoint); !s) {
        return fail("the update endpoint is not valid: " + s.error());
    }
    auto key = parse_public_key(pubkey);
    if (!key) return std::move(key).take_error();
    // The mode becomes a switch on the installer's command line in `download_and_install`, so only
    // these three exact spellings are let in.
    if (config.install_mode != "passive" && config.install_mode != "quiet" &&
        config.install_mode != "basicUi") {
        return fail("unknown install mode: " + config.install_mode);
    }
    // The updater keeps a pointer to `os`, which must therefore outlive it.
    return Updater(os, std::move(endpoint), *key, config.install_mode, std::move(download_dir));
}

Result<platform::HttpAnswer> Updater::get(std::string url, platform::HttpGet request) {
    // The platform must not follow redirects by itself: their targets would then be requested
    // without passing `check_address`.
    request.follow_redirects = false;
    for (int hop = 0;; ++hop) {
        if (Status s = check_address(url); !s) return std::move(s).take_error();
        request.url = url;
        auto answer = os_->http_get(request);
        if (!answer) return answer;
        if (answer->status < 300 || answer->status >= 400) {
            // Outside the 3xx range only 200 is a success; a 204 or a 206 is an error as well.
            if (answer->status != 200) {
                return fail("the server answered HTTP " + std::to_string(answer->status) + " for " +
                            url);
            }
            return answer;
        }
        if (answer->location.empty()) {
            return fail("a redirect without a target from " + url);
        }
        // `hop` counts the redirects already followed. With a limit of 5, the answers at hops 0 to
        // 4 may redirect, and a sixth redirect is refused, so at most six requests are made.
        if (hop >= kMaxRedirects) return fail("too many redirects from " + url);
        url = resolve_location(url, answer->location);
    }
}

Result<std::optional<UpdateInfo>> Updater::check(const Version& current) {
    platform::HttpGet request;
    request.max_bytes = kManifestLimit;
    request.timeout = std::chrono::seconds(30);
    auto answer = get(endpoint_, request);
    if (!answer) return std::move(answer).take_error();

    auto bad = [](std::string why) {
        return fail("the release manifest is not valid: " + std::move(why));
    };
    auto manifest = record_json::from_json<Manifest>(answer->body);
    if (!manifest) return bad(manifest.error());
    const auto version = parse_version(manifest->version);
    if (!version) return bad("its version is not a semantic version: " + manifest->version);
    if (manifest->date && !is_rfc3339(*manifest->date)) {
        return bad("its date is not an RFC 3339 date-time: " + *manifest->date);
    }
    if (Status s = check_address(manifest->url); !s) return bad(s.error());
    const auto sig_text = text::base64_decode(manifest->signature);
    if (!sig_text) return bad("its signature is not base64");
    auto signature = parse_signature(*sig_text);
    if (!signature) return bad(signature.error());

    if (compare_versions(*version, current) <= 0) return std::optional<UpdateInfo>{};
    // The signature covers the package's bytes; its trusted comment is what binds them to the
    // version offered, so that an older signed package cannot be offered as a newer release.
    // A signature of another key is refused when the package is checked.
    if (signature->key_id == key_.key_id) {
        if (Status s = check_release_signature(*signature, key_, manifest->version); !s) {
            return bad(s.error());
        }
    }
    UpdateInfo info;
    info.version = *version;
    info.version_text = manifest->version;
    info.notes = manifest->notes;
    info.date = manifest->date;
    info.url = manifest->url;
    info.signature = *signature;
    return std::optional<UpdateInfo>(std::move(info));
}

fs::path Updater::package_path(const UpdateInfo& update) const {
    // The version passed the semantic-version grammar: letters, digits, ".", "-", "+" only.
    return download_dir_ / ("vantrel-" + update.version.text() + "-setup.exe");
}

Status Updater::download_and_install(const UpdateInfo& update, const ChunkFn& on_chunk) {
    if (Status s = check_release_signature(update.signature, key_, update.version_text); !s) {
        return s;
    }
    std::error_code ec;
    fs::create_directories(download_dir_, ec);
    // The package of an earlier update stays while its installer runs; it goes now.
    for (const auto& entry : fs::directory_iterator(download_dir_, ec)) {
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
    const fs::path file = package_path(update);

    platform::HttpGet request;
    request.to_file = file;
    request.max_bytes = kPackageLimit;
    request.timeout = std::chrono::minutes(30);
    request.on_chunk = [&on_chunk](std::size_t chunk, std::optional<std::uint64_t> total) {
        if (on_chunk) on_chunk(chunk, total);
        return true;
    };
    auto answer = get(update.url, request);
    auto discard = [&file](Error e) -> Status {
        std::error_code ignored;
        fs::remove(file, ignored);
        return e;
    };
    if (!answer) return discard(std::move(answer).take_error());
    if (answer->content_length && answer->received != *answer->content_length) {
        return discard(fail("the package ended after " + std::to_string(answer->received) + " of " +
                            std::to_string(*answer->content_length) + " bytes"));
    }
    // Pinned from here until the installer has run: what is verified is what is started.
    std::string pin_error;
    auto pin = os_->pin_file(file, pin_error);
    if (!pin) return discard(fail("cannot open the downloaded package: " + pin_error));
    if (Status s = verify(pinned_file_reader(*pin), update.signature, key_); !s) {
        pin.reset();
        return discard(std::move(s).take_error());
    }
    // Started while the package is still pinned, and not waited for: the installer replaces
    // this program's files, which it can once this process has let go of them and ended; the
    // restart waits for the installer's end.
    const Status started = os_->start_installer(file, {"/" + install_mode_});
    pin.reset();
    if (!started) return discard(fail("the installer could not start: " + started.error()));
    return {};
}

}  // namespace vantrel::shell
