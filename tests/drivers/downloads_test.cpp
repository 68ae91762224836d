#include "drivers/downloads.h"

#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "core/programs.h"
#include "core/record_json.h"
#include "core/store.h"
#include "core/text.h"
#include "drivers/history.h"
#include "platform/simwin/drivers.h"
#include "platform/simwin/powershell/program.h"
#include "platform/simwin/programs.h"
#include "support/engine.h"
#include "support/tls_site.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kNvidiaSubject =
    "CN=NVIDIA Corporation, O=NVIDIA Corporation, L=Santa Clara, S=California, C=US";
constexpr const char* kNotADownloadedInstaller =
    "Solo se verifican instaladores descargados por la aplicacion";

TEST(DownloadFileName, KeepsSafeCharactersOfTheLastSegment) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://www.nvidia.com/drivers/Setup_64.EXE?lang=es#top", "Setup_64.EXE"},
        {"https://www.nvidia.com/download.aspx?id=5", "installer.exe"},
        {"https://www.nvidia.com/drivers/", "installer.exe"},
        {"https://www.nvidia.com/my%20driver (1).exe", "my20driver1.exe"},
        {"https://www.nvidia.com/.exe", ".exe"},
        {"https://www.nvidia.com/a/pack.MSI", "pack.MSI"},
        {"https://www.nvidia.com/a/..%2F..%2Fevil.exe", "..2F..2Fevil.exe"},
        {"https://www.nvidia.com/a/inst\xc3\xa1ller.exe", "instller.exe"},
        {"https://www.nvidia.com/a/setup.exe.txt", "installer.exe"},
        {"https://www.nvidia.com#x/y.exe", "installer.exe"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(download_file_name(url), name) << url;
}

TEST(SignerMatch, TheFirstOrganisationAttributeQuotesRespected) {
    struct Case {
        std::string subject, vendor;
        std::string organisation;
        bool match;
    };
    const Case cases[] = {
        {kNvidiaSubject, "NVIDIA", "nvidia corporation", true},
        {"CN=Dell Inc., O=\"Dell Inc.\", L=Round Rock, C=US", "Dell", "dell inc.", true},
        {"CN=HP, O=Hewlett-Packard Company, C=US", "HP", "hewlett-packard company", true},
        {"O=NVIDIA Corporation Ltd", "NVIDIA", "nvidia corporation ltd", true},
        {"O=NVIDIAX Corporation", "NVIDIA", "nvidiax corporation", false},
        {"CN=x,O=Intel Corporation", "Intel", "intel corporation", true},
        {"O=GIGABYTE TECHNOLOGY CO., LTD.", "Gigabyte", "gigabyte technology co.", true},
        {"CN=Acer, O=Acer Incorporated", "Acer", "acer incorporated", true},
        {"CN=NVIDIA Corporation", "NVIDIA", "", false},
        {"CN=FOO=NVIDIA Corporation", "NVIDIA", "", false},
        {"CN=ACMEO=NVIDIA Corporation", "NVIDIA", "", false},
        {"", "NVIDIA", "", false},
        {kNvidiaSubject, "AMD", "nvidia corporation", false},
        {kNvidiaSubject, "Nowhere", "nvidia corporation", false},
        // A comma inside quotes does not end the attribute, and what it hides is not an
        // attribute of its own.
        {"OU=\"x, O=NVIDIA Corporation ,y\", O=Other Ltd", "NVIDIA", "other ltd", false},
        {"CN=a, OU=\"O=NVIDIA Corporation\", O=Evil", "NVIDIA", "evil", false},
        // A doubled quote is one quote of the value.
        {"O=\"Realtek Semiconductor \"\"Corp\"\", x\"", "Realtek",
         "realtek semiconductor \"corp\", x", true},
        // The type must be exactly O.
        {"o=NVIDIA Corporation", "NVIDIA", "", false},
        {"OO=NVIDIA Corporation", "NVIDIA", "", false},
        {" O = NVIDIA Corporation ", "NVIDIA", "nvidia corporation", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(subject_organisation(c.subject), c.organisation) << c.subject;
        EXPECT_EQ(signer_matches_vendor(c.subject, c.vendor), c.match)
            << c.subject << " / " << c.vendor;
    }
}

TEST(DownloadArguments, CurlRunsWithoutConfigurationAndWithoutGlobbing) {
    const std::vector<std::string> expected = {"--disable",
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
                                               "/d/x.exe",
                                               "-w",
                                               "%{url_effective}",
                                               "https://www.nvidia.com/{a,b}.exe"};
    EXPECT_EQ(download_arguments("/d/x.exe", "https://www.nvidia.com/{a,b}.exe"), expected);
}

// An engine on a simulated machine whose network has vendor sites over TLS.
class DriverDownloads : public testing::SimEngine {
  protected:
    testing::TestCa ca;
    testing::TlsSite site{ca,
                          {"www.nvidia.com", "download.nvidia.com", "www.amd.com", "evil.example"}};
    std::string signed_installer = simwin::simulated_installer(0, "nvidia");
    std::string other_installer = simwin::simulated_installer(0, "nvidia-2");

    void SetUp() override {
        simwin::sign_file(machine, signed_installer,
                          {"Valid", kNvidiaSubject, "CN=Test Code Signing CA", "A1B2"});
        simwin::sign_file(machine, other_installer,
                          {"Valid", kNvidiaSubject, "CN=Test Code Signing CA", "C3D4"});
        const std::string mismatched = simwin::simulated_installer(0, "mismatch");
        simwin::sign_file(machine, mismatched,
                          {"Valid", "CN=Someone, O=Someone Else Ltd", "CN=Test CA", "E5"});
        const std::string broken = simwin::simulated_installer(0, "broken");
        simwin::sign_file(machine, broken, {"HashMismatch", kNvidiaSubject, "CN=Test CA", "F6"});
        site.file("/drivers/Setup_64.EXE", signed_installer);
        site.file("/drivers/unsigned.exe", simwin::simulated_installer(0, "unsigned"));
        site.file("/drivers/mismatch.exe", mismatched);
        site.file("/drivers/broken.exe", broken);
        site.file("/drivers/sub.exe", signed_installer);
        site.redirect("/drivers/to-amd.exe", "https://www.amd.com/drivers/x.exe");
        site.file("/drivers/x.exe", signed_installer);
        site.redirect("/drivers/to-sub.exe", "https://download.nvidia.com/drivers/sub.exe");
        site.start();
        site.attach(machine, ca);
    }

    fs::path downloads() { return downloads_dir(machine); }
    json history() { return json::parse(record_json::to_json(driver_history(state.db).value())); }
    VerifiedDownloads verified;
};

TEST_F(DriverDownloads, ASignedInstallerOfTheVendorIsTrustedKeptAndLogged) {
    const std::string url = "https://www.nvidia.com/drivers/Setup_64.EXE?lang=es#top";
    auto r = driver_download(machine, state.db, verified, url);
    ASSERT_TRUE(r.ok()) << r.error();
    const fs::path file = fs::canonical(downloads() / "Setup_64.EXE");
    EXPECT_EQ(r->path, file.string());
    EXPECT_EQ(r->sha256, text::sha256_hex(signed_installer));
    EXPECT_EQ(r->status, "Valid");
    EXPECT_EQ(r->signer_subject, kNvidiaSubject);
    EXPECT_EQ(r->issuer, "CN=Test Code Signing CA");
    EXPECT_EQ(r->thumbprint, "A1B2");
    EXPECT_TRUE(r->vendor_match);
    EXPECT_TRUE(r->trusted);
    EXPECT_EQ(r->message, "Firma valida y firmante coherente con el fabricante.");
    EXPECT_EQ(testing::read_file(file), signed_installer);
    EXPECT_EQ(verified.size(), 1u);

    const json h = history();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["device"], url);
    EXPECT_EQ(h[0]["action"], "descargado y verificado");
    EXPECT_EQ(h[0]["detail"], std::string(kNvidiaSubject) + " | sha256 " + r->sha256 +
                                  " | Firma valida y firmante coherente con el fabricante.");

    // curl ran with the engine's arguments, nothing else.
    const auto runs = machine.runs();
    const auto curl = std::find_if(runs.begin(), runs.end(),
                                   [](const auto& x) { return x.program == "curl.exe"; });
    ASSERT_NE(curl, runs.end());
    // It fetched into a name of its own in the downloads folder, then gave the file its name.
    const auto out = std::find(curl->args.begin(), curl->args.end(), "-o");
    ASSERT_NE(out, curl->args.end());
    const fs::path partial = *(out + 1);
    EXPECT_EQ(partial.parent_path(), downloads());
    EXPECT_TRUE(partial.filename().string().ends_with("-Setup_64.EXE")) << partial;
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(curl->args, download_arguments(partial, url));

    // Again: still one entry, with the newer file's hash.
    site.file("/drivers/Setup_64.EXE", other_installer);
    auto again = driver_download(machine, state.db, verified, url);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->sha256, text::sha256_hex(other_installer));
    EXPECT_EQ(verified.size(), 1u);
    EXPECT_EQ(verified.find(file)->sha256, again->sha256);
}

TEST_F(DriverDownloads, RefusedSignaturesAreAnswersTheFileGoesAndTheRowSaysRefused) {
    struct Case {
        std::string path, status, message;
        bool vendor_match;
    };
    const Case cases[] = {
        {"/drivers/unsigned.exe", "NotSigned",
         "Firma digital NO valida (NotSigned). No se permite instalar.", false},
        {"/drivers/broken.exe", "HashMismatch",
         "Firma digital NO valida (HashMismatch). No se permite instalar.", true},
        {"/drivers/mismatch.exe", "Valid",
         "La firma es valida pero el firmante no coincide con el fabricante de la descarga. No "
         "se permite instalar.",
         false},
    };
    for (const auto& c : cases) {
        auto r = driver_download(machine, state.db, verified, "https://www.nvidia.com" + c.path);
        ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
        EXPECT_FALSE(r->trusted) << c.path;
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->vendor_match, c.vendor_match) << c.path;
        EXPECT_EQ(r->message, c.message);
        EXPECT_FALSE(fs::exists(downloads() / fs::path(c.path).filename())) << c.path;
        EXPECT_EQ(history()[0]["action"], "rechazado");
    }
    const auto unsigned_row = history()[2];
    EXPECT_TRUE(unsigned_row["detail"].get<std::string>().starts_with(" | sha256 "));
    EXPECT_EQ(verified.size(), 0u);
}

TEST_F(DriverDownloads, RedirectsStayWithTheVendorOrTheFileIsDeleted) {
    auto sub =
        driver_download(machine, state.db, verified, "https://www.nvidia.com/drivers/to-sub.exe");
    ASSERT_TRUE(sub.ok()) << sub.error();
    EXPECT_TRUE(sub->trusted);

    auto away =
        driver_download(machine, state.db, verified, "https://www.nvidia.com/drivers/to-amd.exe");
    ASSERT_FALSE(away.ok());
    EXPECT_EQ(away.error(),
              "La descarga redirigio a un sitio no oficial (https://www.amd.com/drivers/x.exe); "
              "se elimino el archivo.");
    EXPECT_FALSE(fs::exists(downloads() / "to-amd.exe"));
    EXPECT_EQ(history().size(), 1u);  // the accepted one only
}

TEST_F(DriverDownloads, CurlFailuresAreTheErrorAndLeaveNoRow) {
    struct Case {
        std::string url, error;
    };
    const Case cases[] = {
        {"https://www.nvidia.com/drivers/missing.exe",
         "curl.exe (codigo Some(22)): curl: (22) The requested URL returned error: 404"},
        {"https://nowhere.nvidia.com/a.exe",
         "curl.exe (codigo Some(6)): curl: (6) Could not resolve host: nowhere.nvidia.com"},
        {"https://evil.example/a.exe",
         "'evil.example' no esta en la lista de dominios oficiales de fabricantes"},
        {"https://{www.nvidia.com/drivers/Setup_64.EXE,evil.example/b.exe}", "URL no valida"},
        // Without globbing the braces are the path's own: no such file.
        {"https://www.nvidia.com/drivers/{Setup_64.EXE,b.exe}",
         "curl.exe (codigo Some(22)): curl: (22) The requested URL returned error: 404"},
    };
    for (const auto& c : cases) {
        auto r = driver_download(machine, state.db, verified, c.url);
        ASSERT_FALSE(r.ok()) << c.url;
        EXPECT_EQ(r.error(), c.error) << c.url;
    }
    EXPECT_EQ(history().size(), 0u);
}

TEST_F(DriverDownloads, TheCheckedPathIsAnInstallerDirectlyInTheDownloadsFolder) {
    const fs::path dir = downloads();
    testing::write_file(dir / "a.exe", "x");
    testing::write_file(dir / "B.MSI", "x");
    testing::write_file(dir / ".exe", "x");
    testing::write_file(dir / "notes.txt", "x");
    testing::write_file(dir / "sub" / "c.exe", "x");
    fs::create_directories(dir / "folder.exe");
    testing::write_file(tmp.path() / "outside.exe", "x");
    struct Case {
        fs::path path;
        std::string error;  // empty: accepted as `resolved`
        fs::path resolved;
    };
    const Case cases[] = {
        {dir / "a.exe", "", dir / "a.exe"},
        {dir / "B.MSI", "", dir / "B.MSI"},
        {dir / "sub" / ".." / "a.exe", "", dir / "a.exe"},
        {dir / ".." / "downloads" / "a.exe", "", dir / "a.exe"},
        {dir / ".exe", kNotADownloadedInstaller, {}},
        {dir / "notes.txt", kNotADownloadedInstaller, {}},
        {dir / "sub" / "c.exe", kNotADownloadedInstaller, {}},
        {dir / "folder.exe", kNotADownloadedInstaller, {}},
        {tmp.path() / "outside.exe", kNotADownloadedInstaller, {}},
        {dir / ".." / ".." / ".." / ".." / "outside.exe", "Archivo no encontrado", {}},
        {dir / "missing.exe", "Archivo no encontrado", {}},
    };
    for (const auto& c : cases) {
        auto r = check_installer_path(machine, c.path.string());
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
            EXPECT_EQ(*r, fs::canonical(c.resolved)) << c.path;
        } else {
            ASSERT_FALSE(r.ok()) << c.path;
            EXPECT_EQ(r.error(), c.error) << c.path;
        }
    }
}

TEST_F(DriverDownloads, LaunchStartsOnlyTheVerifiedFileAndLogsTheCallersValues) {
    const std::string url = "https://www.nvidia.com/drivers/Setup_64.EXE";
    const fs::path file = downloads() / "Setup_64.EXE";
    EXPECT_EQ(driver_launch(machine, state.db, verified, file.string(), url).error(),
              "Archivo no encontrado");
    ASSERT_TRUE(driver_download(machine, state.db, verified, url).ok());

    // Refusals before anything starts.
    testing::write_file(downloads() / "other.exe", signed_installer);
    EXPECT_EQ(driver_launch(machine, state.db, verified, (downloads() / "other.exe").string(), url)
                  .error(),
              "Este instalador no se descargo en esta sesion de Vantrel: descargalo de nuevo.");
    testing::write_file(tmp.path() / "elsewhere.exe", signed_installer);
    EXPECT_EQ(
        driver_launch(machine, state.db, verified, (tmp.path() / "elsewhere.exe").string(), url)
            .error(),
        kNotADownloadedInstaller);
    EXPECT_EQ(simwin::started(machine).size(), 0u);

    // The caller's path, written with a detour, finds the entry; the start names the resolved
    // path and the bytes that started; the row keeps the caller's texts.
    const std::string given = (downloads() / "sub" / ".." / "Setup_64.EXE").string();
    fs::create_directories(downloads() / "sub");
    ASSERT_TRUE(driver_launch(machine, state.db, verified, given, "texto del campo").ok());
    const json started = simwin::started(machine);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["kind"], "installer");
    EXPECT_EQ(started[0]["path"], fs::canonical(file).string());
    EXPECT_EQ(started[0]["sha256"], text::sha256_hex(signed_installer));
    const json row = history()[0];
    EXPECT_EQ(row["device"], given);
    EXPECT_EQ(row["action"], "instalador iniciado por el usuario");
    EXPECT_EQ(row["detail"], "texto del campo");

    // Replaced by another validly signed installer of the vendor: refused.
    ASSERT_FALSE(machine.tamper_write(file, other_installer));
    EXPECT_EQ(driver_launch(machine, state.db, verified, file.string(), url).error(),
              "El archivo cambio desde la descarga. No se permite instalar.");
    EXPECT_EQ(simwin::started(machine).size(), 1u);
    EXPECT_EQ(history().size(), 2u);
}

// Two downloads whose addresses end in the same name, the first slower than the second: each
// is checked in a file of its own and keeps its own bytes, verdict, history row and start.
TEST_F(DriverDownloads, DownloadsOfOneNameAtOnceKeepTheirOwnFiles) {
    const std::string amd_installer = simwin::simulated_installer(0, "amd");
    simwin::sign_file(machine, amd_installer,
                      {"Valid", "CN=Advanced Micro Devices, O=Advanced Micro Devices, Inc.",
                       "CN=Test Code Signing CA", "AD01"});
    std::promise<void> asked, go;
    auto go_now = go.get_future().share();
    site.server().Get("/slow/Setup.exe", [&](const httplib::Request&, httplib::Response& r) {
        asked.set_value();
        go_now.wait();
        r.set_content(signed_installer, "application/octet-stream");
    });
    site.file("/fast/Setup.exe", amd_installer);
    const std::string nvidia_url = "https://www.nvidia.com/slow/Setup.exe";
    const std::string amd_url = "https://www.amd.com/fast/Setup.exe";

    auto slow = std::async(std::launch::async, [&] {
        return driver_download(machine, state.db, verified, nvidia_url);
    });
    asked.get_future().wait();
    auto amd = driver_download(machine, state.db, verified, amd_url);
    go.set_value();
    auto nvidia = slow.get();
    ASSERT_TRUE(amd.ok()) << amd.error();
    ASSERT_TRUE(nvidia.ok()) << nvidia.error();
    EXPECT_TRUE(amd->trusted);
    EXPECT_TRUE(nvidia->trusted);
    EXPECT_NE(amd->path, nvidia->path);
    EXPECT_EQ(amd->path, fs::canonical(downloads() / "Setup.exe").string());
    EXPECT_EQ(testing::read_file(amd->path), amd_installer);
    EXPECT_EQ(testing::read_file(nvidia->path), signed_installer);
    EXPECT_EQ(nvidia->sha256, text::sha256_hex(signed_installer));

    // Each row names its own address and its own verdict.
    const json h = history();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0]["device"], nvidia_url);
    EXPECT_EQ(h[1]["device"], amd_url);
    for (const auto& row : h) EXPECT_EQ(row["action"], "descargado y verificado") << row;

    // Both start, each with its own bytes; no partial file is left in the folder.
    ASSERT_TRUE(driver_launch(machine, state.db, verified, amd->path, amd_url).ok());
    ASSERT_TRUE(driver_launch(machine, state.db, verified, nvidia->path, nvidia_url).ok());
    const json started = simwin::started(machine);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0]["sha256"], text::sha256_hex(amd_installer));
    EXPECT_EQ(started[1]["sha256"], text::sha256_hex(signed_installer));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(downloads())) ++files;
    EXPECT_EQ(files, 2u);
}

// A refused download never touches a trusted file of the same name.
TEST_F(DriverDownloads, ARefusedDownloadLeavesATrustedFileOfTheSameName) {
    site.file("/a/unsigned.exe", signed_installer);
    const std::string good = "https://www.nvidia.com/a/unsigned.exe";
    auto first = driver_download(machine, state.db, verified, good);
    ASSERT_TRUE(first.ok() && first->trusted);
    auto refused =
        driver_download(machine, state.db, verified, "https://www.nvidia.com/drivers/unsigned.exe");
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_FALSE(refused->trusted);
    EXPECT_EQ(testing::read_file(first->path), signed_installer);
    EXPECT_TRUE(driver_launch(machine, state.db, verified, first->path, good).ok());
}

// A swap while the signature is queried finds the file pinned: the machine's write fails with
// a sharing violation and what starts is what was hashed.
TEST_F(DriverDownloads, ASwapDuringTheCheckFailsAgainstThePin) {
    const std::string url = "https://www.nvidia.com/drivers/Setup_64.EXE";
    ASSERT_TRUE(driver_download(machine, state.db, verified, url).ok());
    const fs::path file = downloads() / "Setup_64.EXE";
    std::vector<std::string> tamper_errors;
    // The file being checked: a download's own file while it is fetched and checked.
    const auto checked_now = [&] {
        for (const auto& e : fs::directory_iterator(downloads())) {
            if (e.path().filename().string().starts_with("~")) return e.path();
        }
        return file;
    };
    machine.add_program(
        "powershell", [&](simwin::SimMachine& m, const std::vector<std::string>& args) {
            if (args.back().find("Get-AuthenticodeSignature") != std::string::npos ||
                args.back().find("Start-Process -FilePath") != std::string::npos) {
                tamper_errors.push_back(
                    m.tamper_write(checked_now(), other_installer).value_or("written"));
            }
            return platform::RunOutcome(simwin::run_powershell_program(m, args, m.elevated()));
        });
    ASSERT_TRUE(driver_launch(machine, state.db, verified, file.string(), url).ok());
    const std::vector<std::string> sharing(
        2, "The process cannot access the file because it is being used by another process.");
    EXPECT_EQ(tamper_errors, sharing);
    EXPECT_EQ(simwin::started(machine).back()["sha256"], text::sha256_hex(signed_installer));
    EXPECT_EQ(testing::read_file(file), signed_installer);

    // The same during a download's check: the verdict is about the bytes that stay.
    tamper_errors.clear();
    auto r = driver_download(machine, state.db, verified, url);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(tamper_errors, std::vector<std::string>(1, sharing[0]));
    EXPECT_EQ(r->sha256, text::sha256_hex(testing::read_file(file)));
    // Once released, the machine may write it again.
    EXPECT_FALSE(machine.tamper_write(file, other_installer));
}

TEST_F(DriverDownloads, TheSignatureQueryIsOneScriptBlockAndItsOutputIsReadStrictly) {
    testing::write_file(downloads() / "a.exe", signed_installer);
    const std::string path = fs::canonical(downloads() / "a.exe").string();
    // Two statements in plain parentheses do not parse.
    auto literal = run_powershell(
        machine,
        "ConvertTo-Json -Compress -Depth 6 -InputObject ($s=Get-AuthenticodeSignature "
        "-LiteralPath " +
            ps_quote(path) +
            "; @{ status=[string]$s.Status; subject=[string]$s.SignerCertificate.Subject; "
            "issuer=[string]$s.SignerCertificate.Issuer; "
            "thumb=[string]$s.SignerCertificate.Thumbprint })");
    ASSERT_FALSE(literal.ok());
    EXPECT_NE(literal.error().find("Missing closing ')' in expression."), std::string::npos)
        << literal.error();

    struct Case {
        std::string output, error;
    };
    const Case cases[] = {
        {"", "json: "},
        {R"({"status":"Valid","subject":"","issuer":""})", "json: missing field `thumb`"},
        {R"({"status":"Valid","status":"Valid","subject":"","issuer":"","thumb":""})", "json: "},
        {R"(["Valid","","",""])", "json: "},
    };
    for (const auto& c : cases) {
        const std::string out = c.output;
        machine.add_program("powershell",
                            [out](simwin::SimMachine&, const std::vector<std::string>&) {
                                platform::ProgramExit r;
                                r.exit_code = 0;
                                r.out = out;
                                return platform::RunOutcome(r);
                            });
        auto r = check_signature(machine, path, "NVIDIA");
        ASSERT_FALSE(r.ok()) << out;
        EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
        EXPECT_TRUE(r.error().ends_with(": " + out)) << r.error();
    }
}

TEST_F(DriverDownloads, HistoryIsTheNewest200NewestFirst) {
    {
        auto db = state.db.lock();
        for (int i = 0; i < 205; ++i) {
            ASSERT_TRUE(log_driver_action(*db, machine, "d" + std::to_string(i), "a", "x").ok());
        }
    }
    const json h = history();
    ASSERT_EQ(h.size(), 200u);
    EXPECT_EQ(h[0]["device"], "d204");
    EXPECT_EQ(h[0]["id"], 205);
    EXPECT_EQ(h[199]["device"], "d5");
    const std::string at = h[0]["at"];
    EXPECT_EQ(at.size(), 25u) << at;  // 2025-03-01T14:05:09+01:00
    EXPECT_EQ(at[10], 'T');
}

}  // namespace
}  // namespace vantrel
