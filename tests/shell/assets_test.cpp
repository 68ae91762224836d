// The embedded interface files against the interface build they were made from, and the answer
// every transport gives for a page request.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "shell/assets.h"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;

// The build's output on disk, which must exist when the test runs, not just when it is compiled.
const fs::path kDist = fs::path(VANTREL_BINARY_DIR) / "ui-dist";

// Binary mode and stream buffer iterators keep line endings and white space as they are. A file
// that cannot be opened reads as an empty string, without an error.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checked both ways: the walk finds a built file that is not embedded or differs, and the
// comparison of the lists finds an embedded path that is no longer built.
TEST(Assets, EveryBuiltFileIsServedWithItsExactBytesAndType) {
    // Stops here when the interface has not been built; the directory walk below would throw on a
    // missing directory.
    ASSERT_TRUE(fs::is_regular_file(kDist / "index.html"));
    std::vector<std::string> built;
    for (const auto& e : fs::recursive_directory_iterator(kDist)) {
        if (!e.is_regular_file()) continue;
        // A file at ui-dist/assets/a.js becomes "/assets/a.js". generic_string gives forward
        // slashes on every platform, as in a request path.
        const std::string key = "/" + fs::relative(e.path(), kDist).generic_string();
        built.push_back(key);
        const Asset* a = find_asset(key);
        ASSERT_NE(a, nullptr) << key;
        EXPECT_EQ(a->path, key);
        EXPECT_EQ(a->body, read(e.path())) << key;
        EXPECT_EQ(a->content_type, content_type_for(key));
        // Compares addresses, not contents: a second lookup must return the same object.
        EXPECT_EQ(find_asset(key), a) << "decompressed once, then the same bytes";
    }
    // A directory walk has no defined order, so the list is sorted. The comparison below then also
    // requires asset_paths to be in ascending order, without duplicates.
    std::sort(built.begin(), built.end());
    const auto paths = asset_paths();
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()), built);
    // The root is an alias for the same object, not an entry of its own: the list above has no
    // "/".
    EXPECT_EQ(find_asset("/"), find_asset("/index.html"));
}

TEST(Assets, ThePageHoldsNoInlineScriptAndNamesOnlyEmbeddedFiles) {
    const std::string page = find_asset("/index.html")->body;
    EXPECT_NE(page.find("<html lang=\"es\">"), std::string::npos);
    EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
    // Group 1 takes the attributes and group 2 the text between the tags, so <script
    // src="/a.js"></script> gives an empty second group.
    const std::regex script(R"(<script([^>]*)>([^<]*)</script>)");
    int scripts = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), script);
         it != std::sregex_iterator(); ++it) {
        ++scripts;
        EXPECT_NE((*it)[1].str().find("src=\""), std::string::npos) << it->str();
        EXPECT_EQ((*it)[2].str(), "") << it->str();
    }
    // Without the count, a page where the pattern matched nothing would pass the loop.
    EXPECT_EQ(scripts, 2);  // the bridge and the page script
    // The page script, the stylesheet and the icon are all served.
    const std::regex named(R"re((?:src|href)="(/assets/[^"]+)")re");
    int names = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), named);
         it != std::sregex_iterator(); ++it) {
        ++names;
        EXPECT_NE(find_asset((*it)[1].str()), nullptr) << (*it)[1];
    }
    // The pattern takes paths under /assets/, so a script at /vantrel-bridge.js adds nothing here.
    EXPECT_EQ(names, 3);
}

TEST(Assets, OnlyExactPathsAreFound) {
    // The lookup does not fold case, resolve dots, decode percent signs or drop a query: the text
    // must equal the key. The bridge path is absent too, since page_response answers it from its
    // own argument.
    for (const char* p :
         {"", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "//index.html",
          "/./index.html", "/assets/../index.html", "/assets", "/assets/", "/index.html?x=1",
          "/index.html%00", "/vantrel-bridge.js", "/favicon.ico"}) {
        EXPECT_EQ(find_asset(p), nullptr) << p;
    }
}

// Page answers carry nosniff, under which browsers refuse scripts and stylesheets of the wrong
// type, so a wrong entry here can break the page.
TEST(Assets, ContentTypesFollowTheExtension) {
    // The last extension decides: "/x.png.bak" counts as .bak, not .png. An unknown extension, or
    // none, falls back to plain bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/a/b.js", "text/javascript; charset=utf-8"},
        {"/x.mjs", "text/javascript; charset=utf-8"},
        {"/s.css", "text/css; charset=utf-8"},
        {"/i.png", "image/png"},
        {"/i.svg", "image/svg+xml"},
        {"/f.woff2", "font/woff2"},
        {"/d.json", "application/json"},
        {"/noext", "application/octet-stream"},
        {"/x.png.bak", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(PageResponse, EveryAnswerCarriesThePolicyWithTheTransportsOrigin) {
    const AppConfig config = generate_context();
    const std::string sources =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src "
        "'self' ipc:";
    struct Case {
        std::string_view origin;
        std::string policy;
    };
    // The transport's origin joins connect-src; no page may frame the interface.
    for (const Case& c : {Case{"", sources + "; frame-ancestors 'none'"},
                          Case{"http://127.0.0.1:4321",
                               sources + " http://127.0.0.1:4321; frame-ancestors 'none'"}}) {
        // The alias, the page, the bridge and a missing file: a 404 carries the same headers as a
        // 200.
        for (const char* path : {"/", "/index.html", "/vantrel-bridge.js", "/missing.js"}) {
            const PageResponse r = page_response(config, path, c.origin, "// bridge");
            using Header = std::pair<std::string, std::string>;
            // Comparing whole vectors fixes the order of the headers as well and lets no extra one
            // in. The content type is a field of its own.
            EXPECT_EQ(r.headers, (std::vector<Header>{{"Content-Security-Policy", c.policy},
                                                      {"X-Frame-Options", "DENY"},
                                                      {"X-Content-Type-Options", "nosniff"},
                                                      {"Cache-Control", "no-store"}}))
                << path;
        }
    }
    const PageResponse page = page_response(config, "/", "", "");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(page.body, find_asset("/index.html")->body);

    // Each transport serves its own bridge script; the window's is empty (it injects its own).
    const PageResponse bridge = page_response(config, "/vantrel-bridge.js", "", "");
    // An empty script is still found: the answer is 200 with a script type, not 404.
    EXPECT_EQ(bridge.status, 200);
    EXPECT_EQ(bridge.content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(bridge.body, "");
    EXPECT_EQ(page_response(config, "/vantrel-bridge.js", "", loopback_bridge_script()).body,
              loopback_bridge_script());

    // An unknown path gets a plain 404; it does not fall back to the index page.
    const PageResponse missing = page_response(config, "/nope", "", "");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "No encontrado.");
}

}  // namespace
}  // namespace vantrel::shell
