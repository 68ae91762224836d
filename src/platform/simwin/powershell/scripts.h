// The script table: every PowerShell script the simulated machine knows, as its whole text with
// slots for the values a caller splices in, and what it does with those values. The texts are
// the machine's own copies of what the engine sends; nothing here is built by the engine's code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/simwin/powershell/program.h"
#include "platform/simwin/powershell/template.h"

namespace vantrel::simwin {

struct PsScript {
    std::string_view name;  // named in the message of a script that is not recognised
    Template text;
    PsRun (*run)(PsEnv&, const Slots&);
    // Refuses slot values its kind allows but the script does not (a priority class that is
    // none of Windows' six): the reason, or none.
    std::optional<std::string> (*refuse)(const Slots&) = nullptr;
};

const std::vector<PsScript>& ps_scripts();

struct RecognisedScript {
    const PsScript* script;
    Slots slots;
};

// Where a script that matched no text came closest.
struct Mismatch {
    const PsScript* closest = nullptr;
    std::size_t at = 0;  // the first byte that differs
    std::string within;  // the closest script inside a wrapper, when the difference is there
    std::string reason;  // a refused value, when that was all
};

// The table's script that `script` is, or none with the closest miss in `miss`.
std::optional<RecognisedScript> recognise_ps_script(std::string_view script, Mismatch& miss);

}  // namespace vantrel::simwin
