// The programs of the simulated machine: the program table (every Windows program the machine
// answers, by name), and the programs that belong to no other area: nvidia-smi, curl and
// installers with their signatures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vantrel::simwin {

class SimMachine;

// Installs the machine's built-in programs, one line each.
void add_builtin_programs(SimMachine& machine);

// A program's end: its exit code and what it wrote to its two streams.
platform::ProgramExit exit_with(std::uint32_t code, std::string out, std::string err = {});

// nvidia-smi --query-gpu=<fields> --format=csv,noheader,nounits, for the profile's driver. A
// profile without an NVIDIA driver has no nvidia-smi: its start fails as Windows' does.
platform::RunOutcome nvidia_smi_program(SimMachine& m, const std::vector<std::string>& args);

// curl.exe on the machine's network (network.h, curl.cpp): the options Vantrel's downloads use
// (--disable, -L, --max-redirs, --fail, --silent, --show-error, --proto, --proto-redir,
// --max-time, --globoff, -o, -w with %{url_effective}); any other option is refused as curl
// refuses an unknown one. Without --disable first, %APPDATA%\_curlrc is read first. The url is
// globbed unless --globoff.
platform::ProgramExit curl_program(SimMachine& m, const std::vector<std::string>& args);

// A simulated installer's bytes: what it does when started (its exit code), and a tag that
// makes two installers differ.
std::string simulated_installer(int exit_code, const std::string& tag = {});

// A file's Authenticode signature (Get-AuthenticodeSignature), from the machine's table keyed by
// the file's SHA-256 (state file "authenticode.json"): a file the table lacks is not signed.
struct Signature {
    std::string status;   // "Valid", "NotSigned", "HashMismatch", "NotTrusted"
    std::string subject;  // the signer certificate's subject, .NET's form ("CN=x, O=\"y, z\"")
    std::string issuer;
    std::string thumbprint;
    // The certificate's simple name (GetNameInfo SimpleName): the subject's CN.
    std::string simple_name() const;
};
void sign_file(SimMachine& m, const std::string& bytes, const Signature& signature);
Signature authenticode(SimMachine& m, const std::filesystem::path& file);

// Runs PawnIO's simulated installer (-install -silent): on exit code 0 the driver is installed
// (its uninstall entry and driver file). Answers the exit code.
int run_pawnio_installer(SimMachine& m, const std::filesystem::path& file);

}  // namespace vantrel::simwin
