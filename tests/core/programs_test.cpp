#include "core/programs.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/text.h"
#include "platform/host/host.h"
#include "platform/simwin/machine.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;

TEST(PsQuote, DoublesEveryKindOfSingleQuoteAndNothingElse) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Inside a single-quoted PowerShell literal, two quotes stand for one. PowerShell takes the
    // typographic forms U+2018, U+2019, U+201A and U+201B for single quotes too, so each of them
    // is doubled with itself. Dollar signs, backticks and line breaks have no meaning there and
    // stay single.
    const Case cases[] = {
        {"", "''"},
        {"a'b", "'a''b'"},
        {"a\u2019b", "'a\u2019\u2019b'"},
        {"\u2018x\u201a\u201b", "'\u2018\u2018x\u201a\u201a\u201b\u201b'"},
        {"say \"$HOME\" `n\r\n", "'say \"$HOME\" `n\r\n'"},
        {"C:\\Users\\Jos\u00e9", "'C:\\Users\\Jos\u00e9'"},
        {"\u201c\u201d", "'\u201c\u201d'"},  // double typographic quotes stay as they are
    };
    for (const auto& c : cases) EXPECT_EQ(ps_quote(c.in), c.out) << c.in;
}

// The simulated PowerShell reads literals back as PowerShell does: a quoted value never ends
// the literal early, so it cannot add commands to a script.
TEST(PsQuote, QuotedValuesComeBackWholeThroughAScript) {
    TempDir tmp;
    simwin::SimMachine m(tmp.path());
    // Several values hold what would run as a command if the literal ended early, such as
    // `Start-Process calc` between two typographic quotes.
    for (const char* v : {"plain", "it's", "a\u2019;Start-Process calc;\u2019",
                          "\u2018\u2019\u201a\u201b'", "$(Remove-Item C:\\)", ""}) {
        auto r = run_powershell(m, "Write-Output " + ps_quote(v));
        ASSERT_TRUE(r.ok()) << r.error();
        // The output comes back trimmed, so the value is trimmed for the comparison as well.
        EXPECT_EQ(*r, text::trim(v)) << v;
    }
}

class RunHidden : public ::testing::Test {
  protected:
    platform::HostPlatform host;
};

TEST_F(RunHidden, AnswersTrimmedOutputOrTheProgramsErrorForm) {
    // White space goes from both ends of the output only.
    auto r = run_hidden(host, "sh", {"-c", "printf '\\n  word \\n\\n'"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "word");

    auto silent = run_hidden(host, "sh", {"-c", "exit 1"});
    ASSERT_FALSE(silent.ok());
    // With nothing on standard error, the text still ends in the colon and the space.
    EXPECT_EQ(silent.error(), "sh (codigo Some(1)): ");

    auto with_err = run_hidden(host, "sh", {"-c", "echo '  fallo grave  ' >&2; exit 3"});
    ASSERT_FALSE(with_err.ok());
    EXPECT_EQ(with_err.error(), "sh (codigo Some(3)): fallo grave");

    // Ended by a signal, the program has no exit code.
    auto signalled = run_hidden(host, "sh", {"-c", "kill -9 $$"});
    ASSERT_FALSE(signalled.ok());
    EXPECT_EQ(signalled.error(), "sh (codigo None): ");

    auto missing = run_hidden(host, "vantrel-no-such-program", {});
    ASSERT_FALSE(missing.ok());
    // A program that could not be started has no exit code to show, so the error takes another
    // form: the name, then the system's message. System error 2 is the one for a file that does
    // not exist.
    EXPECT_TRUE(missing.error().starts_with("vantrel-no-such-program: ")) << missing.error();
    EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();

    // Arguments arrive as given, one each.
    auto args = run_hidden(host, "sh", {"-c", "printf '%s|' \"$@\"", "x", "a b", "\"q\"", "", "é"});
    ASSERT_TRUE(args.ok());
    // `sh -c` takes the `x` as `$0`, so `$@` starts at `a b`. Each of the four arguments is
    // followed by a bar, and the empty one shows as two bars in a row.
    EXPECT_EQ(*args, "a b|\"q\"||é|");
}

// Windows exit codes are 32 bits without a sign; the error shows them as signed numbers, so a
// code with its top bit set (an NTSTATUS such as an access violation) prints as negative.
TEST(RunHiddenExitCodes, PrintAsSigned32BitNumbers) {
    // Supplies the exit code directly, since a child process on a POSIX host can only report eight
    // bits of it.
    struct ExitsWith : platform::HostPlatform {
        std::uint32_t code = 0;
        platform::RunOutcome run(const std::string&, const std::vector<std::string>&,
                                 const platform::RunOptions&) override {
            platform::ProgramExit e;
            e.exit_code = code;
            e.err = " fallo\r\n";
            return e;
        }
    } os;
    struct Case {
        std::uint32_t code;
        const char* error;
    };
    // From 0x80000000 upwards, 2^32 is subtracted: 0xC0000005 is 3221225477, and less 4294967296
    // that gives -1073741819. 0x7FFFFFFF is the last code printed as positive.
    const Case cases[] = {
        {1, "juego.exe (codigo Some(1)): fallo"},
        {0x7FFFFFFF, "juego.exe (codigo Some(2147483647)): fallo"},
        {0x80000000, "juego.exe (codigo Some(-2147483648)): fallo"},
        {0xC0000005, "juego.exe (codigo Some(-1073741819)): fallo"},
        {0xFFFFFFFF, "juego.exe (codigo Some(-1)): fallo"},
    };
    for (const Case& c : cases) {
        os.code = c.code;
        auto r = run_hidden(os, "juego.exe", {});
        ASSERT_FALSE(r.ok()) << c.code;
        EXPECT_EQ(r.error(), c.error);
    }
}

// PowerShell gets the fixed switches, then -Command with the output-encoding line directly
// before the script, one argument each; the run's time limit goes with them.
TEST(RunPowershell, StartsPowerShellWithTheFixedSwitchesAndTheEncodingLine) {
    // Starts nothing: it keeps what `run` was given and answers with a fixed success.
    struct Recording : platform::HostPlatform {
        std::string program;
        std::vector<std::string> args;
        std::optional<std::chrono::milliseconds> timeout;
        platform::RunOutcome run(const std::string& p, const std::vector<std::string>& a,
                                 const platform::RunOptions& o) override {
            program = p;
            args = a;
            timeout = o.timeout;
            platform::ProgramExit e;
            e.exit_code = 0;
            e.out = "listo\r\n";
            return e;
        }
    } os;
    auto r = run_powershell(os, "Get-Date; 'a b'", platform::RunOptions{std::chrono::seconds(3)});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "listo");
    EXPECT_EQ(os.program, "powershell");
    // The encoding has to be set before the script writes anything, or accented output could
    // arrive in the console's code page. The line and the script form one argument, joined by a
    // semicolon.
    EXPECT_EQ(os.args,
              (std::vector<std::string>{
                  "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command",
                  "[Console]::OutputEncoding=[Text.Encoding]::UTF8;$ProgressPreference="
                  "'SilentlyContinue';Get-Date; 'a b'"}));
    EXPECT_EQ(os.timeout, std::chrono::milliseconds(3000));
}

TEST_F(RunHidden, InvalidUtf8BecomesReplacementCharacters) {
    // The shell's `printf` turns the octal 377 into the byte FF, which is not UTF-8. That one byte
    // becomes one U+FFFD and its neighbours are kept.
    auto r = run_hidden(host, "sh", {"-c", "printf 'a\\377b'"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, "a\uFFFDb");
}

TEST_F(RunHidden, AnArgumentHoldingNulFailsToStart) {
    // The length 8 is given because a plain C string would end at the NUL. Program arguments are
    // NUL-terminated, so this one cannot be passed on whole; the start fails instead of running a
    // shortened `echo a`.
    auto r = run_hidden(host, "sh", {"-c", std::string("echo a\0b", 8)});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("sh: ")) << r.error();
    EXPECT_NE(r.error().find("(os error "), std::string::npos);
}

// A child that fills its standard error while we read standard output must not hang.
TEST_F(RunHidden, BothStreamsAreReadConcurrently) {
    // A pipe holds a limited amount. If standard output were read to its end first, the child
    // would block while writing its 3000000 bytes of errors and would not get as far as its
    // output.
    auto r = run_hidden(host, "sh",
                        {"-c",
                         "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2000000 "
                         "/dev/zero | tr '\\0' o; exit 0"});
    ASSERT_TRUE(r.ok());
    // On success, only standard output is answered; the error text is dropped.
    EXPECT_EQ(r->size(), 2000000u);
    auto err = run_hidden(host, "sh", {"-c", "head -c 1000000 /dev/zero | tr '\\0' e >&2; exit 2"});
    ASSERT_FALSE(err.ok());
    // The fixed beginning plus the full 1000000 bytes: a long error is not shortened.
    EXPECT_EQ(err.error().size(), std::string("sh (codigo Some(2)): ").size() + 1000000);
}

TEST_F(RunHidden, ATimeLimitEndsAHangingChild) {
    platform::RunOptions o;
    // Far below the 30 seconds that the child sleeps, so only the limit can end the wait with this
    // error.
    o.timeout = std::chrono::milliseconds(200);
    auto r = run_hidden(host, "sleep", {"30"}, o);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("no respondio a tiempo"), std::string::npos);
}

// The elevated road on the simulated machine.
class Elevated : public ::testing::Test {
  protected:
    TempDir tmp;
    simwin::SimMachine m{tmp.path()};
    // New for each test, because it keeps its first answer.
    Elevation elevation;

    // Lists the error files in the machine's temporary folder, by their prefix. Tests expect it to
    // be empty after success, refusal and script errors alike, since each run has to remove its
    // own file.
    std::vector<std::filesystem::path> error_files() {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(m.temp_dir())) {
            if (e.path().filename().string().starts_with("qv_err_")) out.push_back(e.path());
        }
        return out;
    }
};

TEST_F(Elevated, ConsentGivenRunsTheScriptWithRights) {
    m.set_consent(simwin::Consent::Accept);
    EXPECT_TRUE(run_powershell_elevated(m, elevation, "Assert-Administrator").ok());
    EXPECT_EQ(m.prompt_count(), 1);
    EXPECT_TRUE(error_files().empty());
}

TEST_F(Elevated, ConsentRefusedIsAnErrorWithTheOuterText) {
    m.set_consent(simwin::Consent::Refuse);
    auto r = run_powershell_elevated(m, elevation, "Assert-Administrator");
    ASSERT_FALSE(r.ok());
    // The refusal is wrapped around the ordinary `run_hidden` error of the outer PowerShell, so
    // its exit code and its error output both stay readable.
    EXPECT_TRUE(
        r.error().starts_with("Operacion con permisos de administrador cancelada o fallida. "
                              "powershell (codigo Some(1)): "))
        << r.error();
    EXPECT_NE(r.error().find("The operation was canceled by the user."), std::string::npos);
    EXPECT_EQ(m.prompt_count(), 1);
    EXPECT_TRUE(error_files().empty());
}

// Windows' own behaviour, which the simulation keeps: without a check, the outer script of a
// refused prompt ends with exit code 0 (Start-Process raises an error and `$p` stays null).
TEST_F(Elevated, TheUncheckedOuterScriptWouldReportARefusalAsSuccess) {
    m.set_consent(simwin::Consent::Refuse);
    const std::string inner =
        "$ErrorActionPreference='Stop'; try { Assert-Administrator } catch { exit 1 }";
    // `-EncodedCommand` takes base64 of UTF-16LE text, which spares the inner script a second
    // round of quoting. `-PassThru` is what puts the elevated process in `$p`.
    const std::string outer =
        "$p=Start-Process -FilePath powershell -ArgumentList "
        "'-NoProfile','-NonInteractive','-ExecutionPolicy','Bypass','-EncodedCommand','" +
        text::base64_encode(text::utf8_to_utf16le(inner)) +
        "' -Verb RunAs -Wait -PassThru -WindowStyle Hidden; exit $p.ExitCode";
    // A refusal looks like success here, so `run_powershell_elevated` cannot rest on an outer
    // script of this shape alone.
    EXPECT_TRUE(run_powershell(m, outer).ok());
}

TEST_F(Elevated, TheScriptsFirstErrorComesBackTrimmedWithItsAccents) {
    m.set_consent(simwin::Consent::Accept);
    auto r = run_powershell_elevated(m, elevation,
                                     "throw '  El usuario José ya es miembro del grupo  '");
    ASSERT_FALSE(r.ok());
    // Only the thrown message comes back, without the outer text or an exit code, and without the
    // two spaces at each end.
    EXPECT_EQ(r.error(), "El usuario José ya es miembro del grupo");
    EXPECT_TRUE(error_files().empty());
}

// The error file's folder may hold characters that are wildcards to PowerShell's -Path.
TEST_F(Elevated, TheErrorComesBackFromATemporaryFolderWithBrackets) {
    // Read as a pattern, `[1]` matches the single character 1, so the path would name `Temp 1` and
    // the error file would not be found.
    const auto temp = tmp.path() / "Temp [1]";
    std::filesystem::create_directories(temp);
    m.set_env("TMP", temp.string());
    // Makes sure that the machine follows TMP; otherwise the run below would use an ordinary
    // folder and test nothing.
    ASSERT_EQ(m.temp_dir(), temp);
    auto r = run_powershell_elevated(m, elevation, "throw 'fallo en [1]'");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "fallo en [1]");
    EXPECT_TRUE(error_files().empty());
}

// Two elevated runs at once, each one's error written before either reads it: each gets its
// own text.
TEST(ElevatedOverlap, EachRunGetsItsOwnError) {
    struct BothWritten : simwin::SimMachine {
        using SimMachine::SimMachine;
        // Opens when both runs have arrived, so neither can go on to read its error before the
        // other has written one. With a shared file name, one text would overwrite the other.
        std::latch written{2};
        platform::RunOutcome run(const std::string& program, const std::vector<std::string>& args,
                                 const platform::RunOptions& options) override {
            // The real run comes first and the wait after it; the other way round, the errors
            // would not yet be written when the latch opens.
            auto r = SimMachine::run(program, args, options);
            // The consent prompt's start: its elevated script has written its error by now.
            if (!args.empty() && args.back().find("-Verb RunAs") != std::string::npos) {
                // Only starts that raise the prompt count towards the two. Other PowerShell runs,
                // such as the check for rights, pass straight through.
                written.arrive_and_wait();
            }
            return r;
        }
    };
    TempDir tmp;
    BothWritten m(tmp.path());
    Elevation elevation;
    Status first, second;
    {
        // The threads join at the end of this scope, so both results are complete before they are
        // read.
        std::jthread a([&] { first = run_powershell_elevated(m, elevation, "throw 'fallo A'"); });
        std::jthread b([&] { second = run_powershell_elevated(m, elevation, "throw 'fallo B'"); });
    }
    ASSERT_FALSE(first.ok());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(first.error(), "fallo A");
    EXPECT_EQ(second.error(), "fallo B");
    EXPECT_EQ(m.prompt_count(), 2);
}

// The consent prompt's command line stays under 2,000 characters whatever the script's length
// (ShellExecuteEx takes about 2,048); the elevated process runs the script from a file only
// while its bytes are the ones whose digest that command line names.
TEST(ElevatedCommandLine, StaysShortAndRunsOnlyTheScriptItNames) {
    struct Watched : simwin::SimMachine {
        using SimMachine::SimMachine;
        std::vector<std::string> prompts;  // the parameters of each consent prompt's start
        std::string replace_with;          // the script file's new text, before the prompt
        platform::RunOutcome run(const std::string& program, const std::vector<std::string>& args,
                                 const platform::RunOptions& options) override {
            if (!args.empty() && args.back().find("-Verb RunAs") != std::string::npos) {
                const std::string& line = args.back();
                const auto from = line.find("'-EncodedCommand','");
                const auto to = line.find("' -Verb RunAs");
                prompts.push_back(
                    "-NoProfile -NonInteractive -ExecutionPolicy Bypass "
                    "-EncodedCommand " +
                    line.substr(from + 19, to - from - 19));
                if (!replace_with.empty()) {
                    for (const auto& e : std::filesystem::directory_iterator(temp_dir())) {
                        if (e.path().filename().string().starts_with("qv_elev_")) {
                            testing::write_file(e.path(), replace_with);
                        }
                    }
                }
            }
            return SimMachine::run(program, args, options);
        }
    };
    TempDir tmp;
    Watched m(tmp.path() / "sim");
    m.set_consent(simwin::Consent::Accept);
    Elevation elevation;
    const auto leftovers = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(m.temp_dir())) {
            n += e.path().filename().string().starts_with("qv_") ? 1 : 0;
        }
        return n;
    };

    const std::string long_text(6000, 'a');
    const auto done = run_powershell_elevated(m, elevation, "throw '" + long_text + "'");
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), long_text) << "the script ran whole";
    ASSERT_EQ(m.prompts.size(), 1u);
    EXPECT_LT(m.prompts[0].size(), 2000u);
    EXPECT_EQ(leftovers(), 0);

    m.replace_with = "throw 'otro guion'";
    const auto changed = run_powershell_elevated(m, elevation, "throw 'el guion'");
    ASSERT_FALSE(changed.ok());
    EXPECT_TRUE(changed.error().starts_with(
        "Operacion con permisos de administrador cancelada o fallida. "))
        << changed.error();
    EXPECT_EQ(changed.error().find("guion"), std::string::npos) << "neither script ran";
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(Elevated, AlreadyElevatedRunsWithoutPromptOrErrorFile) {
    m.set_elevated(true);
    EXPECT_TRUE(run_powershell_elevated(m, elevation, "Assert-Administrator").ok());
    auto r = run_powershell_elevated(m, elevation, "throw 'fallo'");
    ASSERT_FALSE(r.ok());
    // Without the detour through a file, the error has the form of a plain PowerShell run, exit
    // code included. Only its beginning is compared.
    EXPECT_TRUE(r.error().starts_with("powershell (codigo Some(1)): fallo")) << r.error();
    EXPECT_EQ(m.prompt_count(), 0);
    EXPECT_TRUE(error_files().empty());
}

TEST_F(Elevated, ElevationIsWorkedOutOncePerProcess) {
    EXPECT_FALSE(elevation.check(m));
    m.set_elevated(true);
    EXPECT_FALSE(elevation.check(m));  // the first answer is kept
    // Two checks cost one PowerShell run. The machine gained rights in between, and the second
    // answer did not notice.
    EXPECT_EQ(m.count_runs("powershell"), 1);
    Elevation fresh;
    EXPECT_TRUE(fresh.check(m));
}

TEST_F(Elevated, AnUnknownScriptFailsLoudly) {
    // The simulation refuses a script it does not know, so a test cannot pass because a script was
    // silently skipped.
    auto r = run_powershell(m, "Get-Something-Unknown");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("no reconocido"), std::string::npos) << r.error();
}

// Also on the elevated road, where the elevated window is hidden: the caller learns that the
// machine did not know the script, and nothing of it ran.
TEST_F(Elevated, AnUnknownElevatedScriptFailsLoudlyWithOrWithoutThePrompt) {
    for (bool admin : {false, true}) {
        m.set_elevated(admin);
        // A kept answer from the first pass would send the second one through the prompt as well.
        Elevation fresh;
        auto r = run_powershell_elevated(m, fresh, "Assert-Administrator; Get-Something-Unknown");
        ASSERT_FALSE(r.ok()) << admin;
        EXPECT_NE(r.error().find("no reconocido"), std::string::npos) << r.error();
    }
    // The single prompt belongs to the pass without rights; with rights, none is shown.
    EXPECT_EQ(m.prompt_count(), 1);
    EXPECT_TRUE(error_files().empty());
}

TEST(RegRead, TypesAsTheEngineReadsThem) {
    TempDir tmp;
    simwin::SimMachine m(tmp.path());
    m.set_elevated(true);  // for the HKLM values of the fixture
    using platform::RegType;
    // Stores raw bytes under one key name in either root, so the tests decide on terminators and
    // lengths themselves.
    auto put = [&](platform::RegRoot root, const char* name, RegType t, std::string data) {
        ASSERT_TRUE(m.reg_set(root, "Software\\Vantrel\\Test", name, {t, std::move(data)}).ok());
    };
    const auto cu = platform::RegRoot::CurrentUser;
    put(cu, "dword", RegType::Dword, std::string("\x02\x00\x00\x00", 4));
    // One byte short of a 32-bit number. It reads back as if the value were absent, not as 2.
    put(cu, "short", RegType::Dword, std::string("\x02\x00\x00", 3));
    // The length 2 keeps the terminator in the stored data; reading drops it and gives `0`.
    put(cu, "sz", RegType::Sz, text::utf8_to_utf16le(std::string("0\0", 2)));
    // Five bytes: two UTF-16 units and a stray one, which is ignored on reading.
    put(cu, "odd", RegType::Sz, text::utf8_to_utf16le("ab") + "x");
    // The unit D800 in little-endian order, half of a surrogate pair, which reads back as one
    // U+FFFD.
    put(cu, "lone", RegType::Sz, std::string("\x00\xD8", 2));
    put(cu, "expand", RegType::ExpandSz, text::utf8_to_utf16le("%SystemRoot%\\x"));
    put(cu, "bin", RegType::Binary, std::string("\x01\xFF", 2));
    put(cu, "qword", RegType::Qword, std::string(8, '\x01'));
    put(cu, "multi", RegType::MultiSz, text::utf8_to_utf16le(std::string("a\0\0", 3)));
    put(cu, "none", RegType::None, "");
    // Same key and name as the first value but holding 7 where that one holds 2, so mixing up the
    // two roots would show.
    put(platform::RegRoot::LocalMachine, "dword", RegType::Dword,
        std::string("\x07\x00\x00\x00", 4));

    const std::string key = "Software\\Vantrel\\Test";
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "dword"), RegData(RegDword{2}));
    EXPECT_EQ(reg_read(m, Hive::Hklm, key, "dword"), RegData(RegDword{7}));
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "short"), std::nullopt);
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "sz"), RegData(RegStr{"0"}));
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "odd"), RegData(RegStr{"ab"}));
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "lone"), RegData(RegStr{"\uFFFD"}));
    // The variable stays unexpanded, so the caller sees the text as stored.
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "expand"), RegData(RegStr{"%SystemRoot%\\x"}));
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "bin"), RegData(RegBin{{1, 255}}));
    // Types other than the 32-bit number and the two text types come back as their raw bytes. The
    // list of texts is six bytes: the letter a, then five zeros for the rest of its unit and two
    // terminators.
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "qword"), RegData(RegBin{Bytes(8, 1)}));
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "multi"), RegData(RegBin{{'a', 0, 0, 0, 0, 0}}));
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "none"), RegData(RegBin{}));
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "DWORD"), RegData(RegDword{2}));  // names ignore case
    EXPECT_EQ(reg_read(m, Hive::Hkcu, key, "missing"), std::nullopt);
    EXPECT_EQ(reg_read(m, Hive::Hkcu, "Software\\Nope", "dword"), std::nullopt);
}

// A machine whose PowerShell prints a fixed text (or fails) for every script.
class CannedPowerShell : public simwin::SimMachine {
  public:
    using SimMachine::SimMachine;
    std::optional<std::string> out;  // none: the run fails
    platform::RunOutcome run(const std::string& program, const std::vector<std::string>& args,
                             const platform::RunOptions& options) override {
        if (program != "powershell") return SimMachine::run(program, args, options);
        platform::ProgramExit e;
        e.exit_code = out ? 0 : 1;
        e.out = out.value_or("");
        e.err = out ? "" : "boom";
        return e;
    }
};

TEST(PsJsonList, Forms) {
    testing::TempDir tmp;
    CannedPowerShell m(tmp.path() / "sim");
    struct Case {
        std::optional<std::string> out;
        std::optional<std::size_t> items;  // none: an error
        std::string error_start;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"  \r\n", 0, ""},
        {"[]\r\n", 0, ""},
        {"[{\"loc\":\"C:\\\\Games\"}]\r\n", 1, ""},
        {" [1,\"a\",null,{\"x\":[]}] ", 4, ""},
        {"{\"loc\":\"C:\\\\Games\"}", std::nullopt, "json: "},
        {"[1] [2]", std::nullopt, "json: "},
        {"[1,", std::nullopt, "json: "},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out.value_or("<failure>"));
        m.out = c.out;
        auto r = ps_json_list(m, "Get-Thing");
        ASSERT_EQ(static_cast<bool>(r), c.items.has_value()) << (r ? "" : r.error());
        if (c.items) {
            EXPECT_EQ(r->size(), *c.items);
        } else if (!c.error_start.empty()) {
            EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
            EXPECT_NE(r.error().find(*c.out), std::string::npos) << r.error();
        }
    }
    // The error quotes at most the output's first 200 characters.
    m.out = "{" + std::string(300, 'x');
    auto r = ps_json_list(m, "Get-Thing");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(std::string(199, 'x')), std::string::npos);
    EXPECT_EQ(r.error().find(std::string(200, 'x')), std::string::npos);
    // The reader's own words for output that is not a list.
    m.out = "{\"loc\":1}";
    r = ps_json_list(m, "Get-Thing");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "json: invalid type: map, expected a sequence: {\"loc\":1}");
}

}  // namespace
}  // namespace vantrel
