// The programs of the simulated machine: the program table (every Windows program the machine
// answers, by name), and the programs that belong to no other area: nvidia-smi, curl with the
// files it serves, and installers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vantrel::simwin {

class SimMachine;

// Installs the machine's built-in programs, one line each.
void add_builtin_programs(SimMachine& machine);

// nvidia-smi --query-gpu=<fields> --format=csv,noheader,nounits, for the profile's driver. A
// profile without an NVIDIA driver has no nvidia-smi: its start fails as Windows' does.
platform::RunOutcome nvidia_smi_program(SimMachine& m, const std::vector<std::string>& args);

// curl.exe ... -o <file> <url>: files by address from the machine's table (no network), PawnIO's
// released installer by default.
platform::ProgramExit curl_program(SimMachine& m, const std::vector<std::string>& args);
// Files the machine's curl serves by address: the file's bytes.
void set_download(SimMachine& m, const std::string& url, const std::string& bytes);

// A simulated installer: its Authenticode verdict and signer, and its exit code.
std::string simulated_installer(const std::string& status, const std::string& subject,
                                int exit_code);

// A file's Authenticode signature (Get-AuthenticodeSignature): a file that is no simulated
// installer is not signed.
struct Signature {
    std::string status;   // "Valid", "NotSigned", "HashMismatch", ...
    std::string subject;  // the signer certificate's subject ("CN=namazso")
    // The certificate's simple name (GetNameInfo SimpleName): the subject's CN.
    std::string simple_name() const;
};
Signature authenticode(const std::filesystem::path& file);

// Runs PawnIO's simulated installer (-install -silent): on exit code 0 the driver is installed
// (its uninstall entry and driver file). Answers the exit code.
int run_pawnio_installer(SimMachine& m, const std::filesystem::path& file);

}  // namespace vantrel::simwin
