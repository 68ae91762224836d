// The self-updater's own rules: which version is newer, which addresses it reaches, and which
// packages verify against a minisign key (signed by Debian's minisign).
#include "shell/updater.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/host/host.h"
#include "support/temp_dir.h"
#include "support/updates.h"

namespace vantrel {
namespace {

using shell::compare_versions;
using shell::parse_version;
using testing::MinisignKey;
using testing::TempDir;

TEST(UpdaterVersions, ReadsOnlySemanticVersions) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"0.2.7", true},
        {"10.20.30", true},
        {"1.0.0-alpha.1", true},
        {"1.0.0-0.3.7", true},
        {"1.0.0+build.5", true},
        {"1.0.0-rc.1+b-2", true},
        {"1.0.0-x-y-z.--", true},
        {"01.2.3", false},
        {"1.02.3", false},
        {"1.2", false},
        {"1.2.3.4", false},
        {"v1.2.3", false},
        {"1.2.3-", false},
        {"1.2.3+", false},
        {"1.2.3-01", false},
        {"1.2.3-a..b", false},
        {"1.2.3-a_b", false},
        {" 1.2.3", false},
        {"1.2.3 ", false},
        {"", false},
        {"99999999999999999999.0.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_version(c.text).has_value(), c.valid) << c.text;
    }
    const auto v = parse_version("1.2.3-rc.1+exp.sha");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text(), "1.2.3-rc.1+exp.sha");
}

TEST(UpdaterVersions, OrdersByPrecedence) {
    // Each strictly below the next.
    const char* ascending[] = {
        "0.2.7",      "0.2.8-alpha",  "0.2.8",         "0.2.10",
        "0.10.0",     "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",      "2.0.0",        "10.0.0",
    };
    for (std::size_t i = 0; i < std::size(ascending); ++i) {
        for (std::size_t j = 0; j < std::size(ascending); ++j) {
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(compare_versions(*parse_version(ascending[i]), *parse_version(ascending[j])),
                      expected)
                << ascending[i] << " vs " << ascending[j];
        }
    }
    // The build part does not count.
    EXPECT_EQ(compare_versions(*parse_version("0.2.8+a"), *parse_version("0.2.8+b")), 0);
}

TEST(UpdaterAddresses, HttpsEverywhereHttpOnlyTo127001) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://releases.vantrel.app/latest.json", true},
        {"HTTPS://releases.vantrel.app:8443/p.exe", true},
        {"http://127.0.0.1:8080/latest.json", true},
        {"http://127.0.0.1/latest.json", true},
        {"http://localhost:8080/latest.json", false},
        {"http://127.0.0.1.evil.example/p.exe", false},
        {"http://releases.vantrel.app/latest.json", false},
        {"ftp://127.0.0.1/p.exe", false},
        {"https://user@releases.vantrel.app/p.exe", false},
        {"https://releases.vantrel.app/a b.exe", false},
        {"https://releases.vantrel.app:x/p.exe", false},
        {"//releases.vantrel.app/p.exe", false},
        {"https:///p.exe", false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::check_address(c.url).ok(), c.allowed) << c.url;
}

TEST(UpdaterAddresses, ResolvesRedirectTargets) {
    const std::string base = "https://a.example:8443/dir/latest.json?x=1";
    EXPECT_EQ(shell::resolve_location(base, "https://b.example/p.exe"), "https://b.example/p.exe");
    EXPECT_EQ(shell::resolve_location(base, "//c.example/p.exe"), "https://c.example/p.exe");
    EXPECT_EQ(shell::resolve_location(base, "/p.exe"), "https://a.example:8443/p.exe");
    EXPECT_EQ(shell::resolve_location(base, "p.exe"), "https://a.example:8443/dir/p.exe");
}

class UpdaterSignatures : public ::testing::Test {
  protected:
    TempDir tmp;
    MinisignKey key{tmp / "key"};
    MinisignKey other{tmp / "other"};
    std::filesystem::path package = tmp / "package.exe";
    const std::string bytes = std::string(200'000, 'v') + "the end";
    platform::HostPlatform os;

    void SetUp() override { testing::write_file(package, bytes); }

    Status verify(const std::string& signature_text, const std::string& config_value) {
        auto sig = shell::parse_signature(signature_text);
        if (!sig) return std::move(sig).take_error();
        auto pub = shell::parse_public_key(config_value);
        if (!pub) return std::move(pub).take_error();
        // Read as the installation reads it: through a pin of the file.
        std::string error;
        auto pin = os.pin_file(package, error);
        if (!pin) return fail(error);
        return shell::verify(shell::pinned_file_reader(*pin), *sig, *pub);
    }
};

TEST_F(UpdaterSignatures, AcceptsOnlyTheSignedPackageOfTheKey) {
    struct Case {
        const char* name;
        bool legacy;
        std::function<void(std::string& sig)> change_signature;
        std::function<void()> change_file;
        bool use_other_key;
        const char* error;  // empty: verifies
    };
    const auto same = [](std::string&) {};
    const auto untouched = [] {};
    const Case cases[] = {
        {"prehashed", false, same, untouched, false, ""},
        {"legacy", true, same, untouched, false, ""},
        {"tampered", false, same, [&] { testing::write_file(package, "V" + bytes.substr(1)); },
         false, "does not match the package"},
        {"tampered legacy", true, same,
         [&] { testing::write_file(package, bytes.substr(0, 100) + "!" + bytes.substr(101)); },
         false, "does not match the package"},
        {"truncated", false, same,
         [&] { testing::write_file(package, bytes.substr(0, bytes.size() - 1)); }, false,
         "does not match the package"},
        {"other key", false, same, untouched, true, "signed with another key"},
        {"changed trusted comment", false,
         [](std::string& sig) {
             const auto at = sig.find("trusted comment: vantrel release");
             sig.replace(at, 32, "trusted comment: vantrel rElease");
         },
         untouched, false, "trusted comment was altered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(package, bytes);
        std::string sig = (c.use_other_key ? other : key).sign(package, c.legacy);
        c.change_signature(sig);
        c.change_file();
        const Status s = verify(sig, key.config_value());
        if (*c.error == '\0') {
            EXPECT_TRUE(s.ok()) << s.error();
        } else {
            ASSERT_FALSE(s.ok());
            EXPECT_NE(s.error().find(c.error), std::string::npos) << s.error();
        }
    }
}

TEST_F(UpdaterSignatures, RefusesMalformedKeysAndSignatures) {
    const std::string sig = key.sign(package);
    const std::string pub = testing::slurp(key.pub());
    const std::string key_line = pub.substr(pub.find('\n') + 1, 56);
    EXPECT_TRUE(verify(sig, testing::base64(pub)).ok());

    const std::string bad_keys[] = {
        "",
        key_line,
        "not base64 at all!",
        testing::base64("untrusted comment: x\nRWQ=\n"),
        testing::base64("a line without its comment\n" + key_line + "\n"),
        testing::base64(key_line + "\n"),
        testing::base64(pub + "one line more\n"),
        key_line.substr(0, 40),
    };
    for (const auto& k : bad_keys) {
        auto parsed = shell::parse_public_key(k);
        ASSERT_FALSE(parsed.ok()) << k;
        EXPECT_EQ(parsed.error().rfind("the updater's public key is not valid: ", 0), 0u);
    }

    const std::string three_lines = sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1);
    // The signature line with another algorithm than "ED" or "Ed".
    const auto line_start = sig.find('\n') + 1;
    const auto line_end = sig.find('\n', line_start);
    std::string raw(74, '\0');
    std::size_t len = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(),
                                sig.data() + line_start, line_end - line_start, nullptr, &len,
                                nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    raw[1] = 'X';
    const std::string bad_alg =
        sig.substr(0, line_start) + testing::base64(raw) + sig.substr(line_end);
    for (const auto& s : {three_lines, bad_alg, std::string("")}) {
        EXPECT_FALSE(shell::parse_signature(s).ok()) << s;
    }
}

}  // namespace
}  // namespace vantrel
