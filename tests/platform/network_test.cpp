// The simulated machine's network and its curl.exe: loopback only through the hosts table, TLS
// against the machine's roots, and curl's options, exit codes and messages.
#include "platform/simwin/network.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/simwin/machine.h"
#include "platform/simwin/programs.h"
#include "support/temp_dir.h"
#include "support/tls_site.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
namespace net = simwin::net;
using Args = std::vector<std::string>;

// Exercises the simulated machine's HTTPS client at two levels: curl_program, which takes curl's
// arguments and returns an exit code with both streams, and net::get and net::download, which take
// a Request and name their failure. A local TLS server supplies small files and awkward answers;
// the fixture starts it and then attaches it to the machine, so that its public-looking names lead
// there and its certificate is trusted. Tests then alter the hosts table, the roots or the served
// files of their own fixture. This helper fills in just the address and leaves the other request
// fields at their defaults.
net::Request request(std::string url) {
    net::Request r;
    r.url = std::move(url);
    return r;
}

// Declaration order matters: the site takes its certificate from ca, and members are destroyed in
// reverse, so the server goes before the authority, the machine and the folder.
class Network : public ::testing::Test {
  protected:
    testing::TempDir tmp;
    simwin::SimMachine m{tmp.path() / "sim"};
    testing::TestCa ca;
    testing::TlsSite site{ca, {"www.nvidia.com", "download.nvidia.com", "evil.example"}};

    void SetUp() override {
        site.file("/a.exe", "AAAA");
        site.file("/b.exe", "BBBB");
        site.redirect("/to-b", "/b.exe");
        site.redirect("/to-sub", "https://download.nvidia.com/a.exe");
        site.redirect("/to-http", "http://www.nvidia.com/a.exe");
        // Leads back to itself, so only a redirect limit ends it.
        site.redirect("/loop", "/loop");
        // The body comes after 1.5 seconds, past the one-second limit of the timeout case, yet
        // soon enough not to hold up the tests.
        site.server().Get("/stall", [](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(4, "application/octet-stream",
                                   [](size_t, size_t, httplib::DataSink& sink) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                                       sink.write("late", 4);
                                       return true;
                                   });
        });
        // Announces 100 bytes and sends 50.
        site.server().Get("/short", [](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(100, "application/octet-stream",
                                   [](size_t offset, size_t, httplib::DataSink& sink) {
                                       // The server asks again at offset 50 because 100 bytes were
                                       // promised; refusing there breaks the transfer off halfway.
                                       if (offset > 0) return false;
                                       sink.write(std::string(50, 'x').data(), 50);
                                       return true;
                                   });
        });
        site.server().Get("/big", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(100'000, 'z'), "application/octet-stream");
        });
        site.server().Get("/chunked", [](const httplib::Request&, httplib::Response& r) {
            // Sent without a total length. The provider runs at offsets 0, 10,000 and 20,000 and
            // finishes at 30,000, so the body is three pieces long.
            r.set_chunked_content_provider("application/octet-stream",
                                           [](size_t offset, httplib::DataSink& sink) {
                                               if (offset >= 30'000) {
                                                   sink.done();
                                                   return true;
                                               }
                                               sink.write(std::string(10'000, 'c').data(), 10'000);
                                               return true;
                                           });
        });
        // The handlers are in place before the server runs, and attaching comes last because the
        // machine's hosts entries need the port of a started server.
        site.start();
        site.attach(m, ca);
    }

    std::string url(const std::string& path) { return "https://www.nvidia.com" + path; }

    // Runs the simulated program directly, so no real curl is needed and the result holds its
    // output and error text.
    platform::ProgramExit curl(Args args) { return simwin::curl_program(m, args); }
};

TEST_F(Network, CurlsFailuresHaveItsExitCodesAndTexts) {
    const fs::path out = tmp.path() / "out.bin";
    // --silent hides the progress output and --show-error brings the error text back, which the
    // cases compare. The two protocol options limit the first address and redirects separately.
    const Args base = {"--disable",       "-L",           "--max-redirs", "5",       "--fail",
                       "--silent",        "--show-error", "--globoff",    "--proto", "=https",
                       "--proto-redir",   "=https",       "--max-time",   "1800",    "-w",
                       "%{url_effective}"};
    struct Case {
        std::string name;
        // Coming later, a repeated option overrides the base one: --max-time 1 beats 1800.
        Args extra;  // after the base options, before the url
        std::string url;
        std::uint32_t code;
        // Left empty for the timeout, whose message contains a measured time; that case checks
        // only the start of the text.
        std::string err;
    };
    // Exit code 1 covers two situations told apart by the text: http is known but disabled by
    // --proto, while ftp is not supported at all. The loop case ends once the five redirects
    // allowed by the base options are used up.
    const Case cases[] = {
        {"not in the hosts table",
         {},
         "https://nvidia.example/a.exe",
         6,
         "curl: (6) Could not resolve host: nvidia.example\r\n"},
        {"404", {}, url("/none.exe"), 22, "curl: (22) The requested URL returned error: 404\r\n"},
        {"redirect loop", {}, url("/loop"), 47, "curl: (47) Maximum (5) redirects followed\r\n"},
        {"redirect to http", {}, url("/to-http"), 1, "curl: (1) Protocol \"http\" disabled\r\n"},
        {"plain http asked",
         {},
         "http://www.nvidia.com/a.exe",
         1,
         "curl: (1) Protocol \"http\" disabled\r\n"},
        {"unknown scheme",
         {},
         "ftp://www.nvidia.com/a.exe",
         1,
         "curl: (1) Protocol \"ftp\" not supported\r\n"},
        {"time limit", {"--max-time", "1"}, url("/stall"), 28, ""},
        {"output not writable",
         {"-o", (tmp.path() / "missing" / "x.exe").string()},
         url("/a.exe"),
         23,
         "curl: (23) Failure writing output to destination\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Args args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // A case that brings its own -o must keep it as the only one. Testing for an empty list
        // first keeps extra[0] from being read when there is none.
        if (c.extra.empty() || c.extra[0] != "-o") {
            args.push_back("-o");
            args.push_back(out.string());
        }
        args.push_back(c.url);
        const auto r = curl(args);
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_TRUE(r.err.starts_with("curl: (28) Operation timed out after ")) << r.err;
        }
    }
}

TEST_F(Network, TlsIsCheckedAgainstTheMachinesRoots) {
    // Another CA's certificate.
    testing::TestCa other;
    // The name on this certificate is right and only its issuer is unknown to the machine, so the
    // failure can come from nothing but the missing trust.
    testing::TlsSite impostor{other, {"www.amd.com"}};
    impostor.file("/a.exe", "x");
    impostor.start();
    net::set_host(m, "www.amd.com", "127.0.0.1:" + std::to_string(impostor.port()));
    // A name the certificate does not list.
    net::set_host(m, "www.intel.com", "127.0.0.1:" + std::to_string(site.port()));
    const std::string untrusted =
        "curl: (60) schannel: SEC_E_UNTRUSTED_ROOT (0x80090325) - The certificate chain was "
        "issued by an authority that is not trusted.\r\n";
    for (const char* u : {"https://www.amd.com/a.exe", "https://www.intel.com/a.exe"}) {
        const auto r = curl({"--disable", "--fail", "--silent", "--show-error", u});
        EXPECT_EQ(r.exit_code, 60u) << u;
        EXPECT_EQ(r.err, untrusted) << u;
    }
    // Without roots nothing is trusted.
    fs::remove(m.dir() / "ca.pem");
    EXPECT_EQ(curl({"--disable", "--silent", url("/a.exe")}).exit_code, 60u);
}

TEST_F(Network, OnlyLoopbackIsReached) {
    for (const char* address : {"10.0.0.1", "127.0.0.2:443", "example.org"}) {
        net::set_host(m, "www.nvidia.com", address);
        EXPECT_EQ(net::get(m, request(url("/a.exe"))).failure, net::Failure::Resolve) << address;
    }
    // An address written as numbers gets no shortcut past the hosts table; it fails as unresolved
    // instead of being connected to.
    EXPECT_EQ(net::get(m, request("https://93.184.216.34/a.exe")).failure, net::Failure::Resolve);
}

TEST_F(Network, RedirectsOutputAndTheEffectiveAddress) {
    const fs::path out = tmp.path() / "b.exe";
    auto r = curl({"--disable", "-L", "--fail", "--silent", "--show-error", "--proto", "=https",
                   "--proto-redir", "=https", "-o", out.string(), "-w", "%{url_effective}",
                   url("/to-b")});
    EXPECT_EQ(r.exit_code, 0u) << r.err;
    // The body went to the file, so standard output holds only the -w text, which names the
    // address after the redirect.
    EXPECT_EQ(r.out, url("/b.exe"));
    EXPECT_EQ(testing::read_file(out), "BBBB");

    r = curl({"--disable", "-L", "--silent", "-w", "%{url_effective}", url("/to-sub")});
    // Without -o the body and the -w text share standard output, body first and with nothing
    // between them.
    EXPECT_EQ(r.out,
              "AAAA"
              "https://download.nvidia.com/a.exe");
    // Not followed without -L: the redirect is the answer.
    r = curl({"--disable", "--silent", "-w", "%{url_effective}", url("/to-sub")});
    EXPECT_EQ(r.exit_code, 0u);
    // No body precedes the address, and it is still the one asked for, since the redirect was not
    // followed.
    EXPECT_EQ(r.out, url("/to-sub"));
    // A 404 without --fail is an answer too, and nothing is written with it.
    r = curl({"--disable", "--silent", "--fail", "-o", (tmp.path() / "none.exe").string(),
              url("/none.exe")});
    // --fail turns the 404 into exit code 22, and the file named by -o is not even created.
    EXPECT_EQ(r.exit_code, 22u);
    EXPECT_EQ(r.err, "");  // --silent without --show-error
    EXPECT_FALSE(fs::exists(tmp.path() / "none.exe"));
}

// Without --globoff one address can name several hosts, and curl fetches each: the second one
// is a host the caller never checked.
TEST_F(Network, GlobbingUnlessGlobOff) {
    // Replaces the fixture's BBBB, so the second host's content is easy to recognise in the
    // output.
    site.file("/b.exe", "EVIL");
    const std::string pattern = "https://{www.nvidia.com/a.exe,evil.example/b.exe}";
    auto r = curl({"--disable", "--silent", "-o", (tmp.path() / "x").string(), "-w",
                   "[%{url_effective}]", pattern});
    EXPECT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_EQ(testing::read_file(tmp.path() / "x"), "AAAA");
    // The single -o serves the first address only. The second body lands on standard output,
    // between the two -w texts.
    EXPECT_EQ(r.out, "[https://www.nvidia.com/a.exe]EVIL[https://evil.example/b.exe]");

    r = curl({"--disable", "--silent", "--show-error", "--globoff", pattern});
    // With globbing off the braces stay in the address and become part of the host name, which is
    // rejected before any request.
    EXPECT_EQ(r.exit_code, 3u);
    EXPECT_EQ(r.err, "curl: (3) URL rejected: Bad hostname\r\n");
    r = curl({"--disable", "--silent", url("/[a-b].exe")});
    // The range expands to /a.exe and /b.exe, fetched in that order.
    EXPECT_EQ(r.out, "AAAAEVIL");
    r = curl({"--disable", "--silent", "--show-error", "--fail", "--globoff", url("/[a-b].exe")});
    // Taken literally, /[a-b].exe is a path the server does not have, so --fail reports its 404.
    EXPECT_EQ(r.exit_code, 22u);
}

TEST_F(Network, OptionsOutsideTheListAreRefusedAndTheUsersFileNeedsDisable) {
    // -k would switch certificate checks off. It is refused with an error, so a caller cannot
    // believe it took effect.
    auto r = curl({"--disable", "-k", url("/a.exe")});
    EXPECT_EQ(r.exit_code, 2u);
    EXPECT_EQ(r.err,
              "curl: option -k: is unknown\r\ncurl: try 'curl --help' or 'curl --manual' for more "
              "information\r\n");
    // Two more usage errors with the same code: an option without its value, and a command without
    // an address.
    EXPECT_EQ(curl({"--disable", "--max-time"}).exit_code, 2u);
    EXPECT_EQ(curl({"--disable", "--silent"}).exit_code, 2u);

    // A configuration file that loosens the protocols: read unless --disable comes first.
    testing::write_file(fs::path(*m.env("APPDATA")) / "_curlrc", "proto-redir = =http,https\n");
    const Args tail = {"-L",     "--silent",     "--show-error", "--proto-redir",
                       "=https", url("/to-http")};
    Args with = {"--disable"};
    with.insert(with.end(), tail.begin(), tail.end());
    // The caller's =https is in force, so the redirect to http is refused with code 1.
    EXPECT_EQ(curl(with).exit_code, 1u);
    // The file's options come first, so the caller's own still win here; an option the file
    // alone sets is in force.
    testing::write_file(fs::path(*m.env("APPDATA")) / "_curlrc", "globoff\n");
    // globoff from the file keeps the brackets literal, so neither file is fetched and the output
    // stays empty.
    EXPECT_EQ(curl({"--silent", url("/[a-b].exe")}).out, "");
    // With --disable in front the file is not read, and the same address expands to both files
    // again.
    EXPECT_EQ(curl({"--disable", "--silent", url("/[a-b].exe")}).out, "AAAABBBB");
}

TEST_F(Network, DownloadsStreamWithALimitAndTheirChunks) {
    const fs::path file = tmp.path() / "big.bin";
    std::vector<std::size_t> chunks;
    std::vector<std::optional<std::uint64_t>> totals;
    net::Request req = request(url("/big"));
    // Receives the size of each piece and the announced total, if there is one; returning true
    // lets the transfer go on.
    req.on_chunk = [&](std::size_t n, std::optional<std::uint64_t> total) {
        chunks.push_back(n);
        totals.push_back(total);
        return true;
    };
    auto r = net::download(m, req, file);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(fs::file_size(file), 100'000u);
    std::size_t sum = 0;
    for (auto n : chunks) sum += n;
    EXPECT_EQ(sum, 100'000u);
    // More than one call shows that the body is passed on as it arrives, not collected and
    // delivered at once.
    EXPECT_GT(chunks.size(), 1u);
    for (const auto& t : totals) EXPECT_EQ(t, 100'000u);

    // Without a length the callback has none.
    chunks.clear();
    // The callback only appends and is used again for the next download, so both lists must start
    // empty.
    totals.clear();
    req.url = url("/chunked");
    r = net::download(m, req, file);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(fs::file_size(file), 30'000u);
    for (const auto& t : totals) EXPECT_FALSE(t.has_value());

    struct Case {
        std::string path;
        std::optional<std::uint64_t> limit;
        net::Failure failure;
    };
    // The limit is inclusive: 100,000 bytes pass a limit of 100,000 and fail one of 99,999.
    // /chunked announces no length, so its excess shows only while reading, when the third piece
    // passes 25,000. /to-b shows that download reports a redirect here instead of following it.
    const Case cases[] = {
        {"/big", 99'999, net::Failure::TooLarge},
        {"/chunked", 25'000, net::Failure::TooLarge},
        {"/big", 100'000, net::Failure::None},
        {"/short", std::nullopt, net::Failure::Truncated},
        {"/to-b", std::nullopt, net::Failure::Redirect},
    };
    for (const auto& c : cases) {
        // A fresh request for each case, so neither a limit nor the callback above carries over.
        net::Request q = request(url(c.path));
        q.max_bytes = c.limit;
        EXPECT_EQ(net::download(m, q, file).failure, c.failure) << c.path;
    }
    // The callback may stop the transfer.
    req.url = url("/big");
    req.on_chunk = [](std::size_t, std::optional<std::uint64_t>) { return false; };
    // A stop asked for by the callback is reported as a write failure; there is no separate value
    // for it here.
    EXPECT_EQ(net::download(m, req, file).failure, net::Failure::Write);
}

}  // namespace
}  // namespace vantrel
