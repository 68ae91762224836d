// The simulated machine's `powercfg`: a Spanish Windows' power schemes, its lines written in the
// console's code page (850), its errors as Windows words them, on standard error with exit code 1.
//
// The scheme store is "power.json" of the machine's folder:
//   {"active": GUID,
//    "plans": [{"guid", "name", "description", "hidden": bool,
//               "ac": {"SUB_PROCESSOR/PROCTHROTTLEMIN": 5, ...}, "dc": {...}}, ...]}
// A fresh machine has Balanced (active), High performance and Power saver, and the hidden
// Ultimate Performance scheme, which only `/duplicatescheme` reaches (its copy is an ordinary,
// listed plan). Plans given without "hidden", "ac" or "dc" have none.
//
// Knobs, in the same file and read on every run:
//   "fail": text                      every verb fails with it
//   "fail_verbs": {"/setactive": text | {"text": text, "after": n}, ...}
//                                     that verb fails (after its next n runs succeed)
//   "ultimate_copy_fails": true       copying Ultimate Performance fails as on builds without it
//   "oem_policy": true                a manufacturer's policy keeps the active plan: /setactive
//                                     succeeds and changes nothing
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vantrel::simwin {

class SimMachine;

inline constexpr std::string_view kBalancedScheme = "381b4222-f694-41f0-9685-ff5bb260df2e";
inline constexpr std::string_view kHighPerformanceScheme = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
inline constexpr std::string_view kPowerSaverScheme = "a1841308-3541-4fab-bc81-f71556f20b4a";
inline constexpr std::string_view kUltimateScheme = "e9a42b02-d5df-448d-aa00-03f14749eb61";

// Windows' error texts (Spanish).
inline constexpr std::string_view kPowercfgNoSuchScheme =
    "El plan de energía, el subgrupo o la configuración especificados no existen.";
inline constexpr std::string_view kPowercfgInvalidParameters =
    "Parámetros no válidos. Escriba \"/?\" para obtener ayuda.";
inline constexpr std::string_view kPowercfgAccessDenied = "Acceso denegado.";

// /list /getactivescheme /setactive /duplicatescheme /changename /setacvalueindex /delete (each
// also with "-" and in any case); any other verb fails naming itself.
platform::ProgramExit powercfg_program(SimMachine& m, const std::vector<std::string>& args);

// One scheme of the store, as a test reads it.
struct SimPowerPlan {
    std::string guid;
    std::string name;
    std::string description;
    bool hidden = false;
    bool active = false;
    // A plugged-in (AC) or battery (DC) index by "SUBGROUP/SETTING" alias; none when unset.
    std::optional<std::uint32_t> ac(std::string_view setting) const;
    std::optional<std::uint32_t> dc(std::string_view setting) const;
    std::vector<std::pair<std::string, std::uint32_t>> ac_values;
    std::vector<std::pair<std::string, std::uint32_t>> dc_values;
};
std::vector<SimPowerPlan> power_plans(SimMachine& m);

}  // namespace vantrel::simwin
