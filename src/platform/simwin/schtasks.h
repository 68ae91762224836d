// Scheduled tasks of the simulated machine, kept in "tasks.json" of its folder by name: {exe,
// args, user, run_level, sd (the task's security descriptor)}. `schtasks` queries and starts
// them (a task's program runs for real when it is a stand-in on the machine's drive); the
// sensors companion's PowerShell scripts register and remove its task.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/simwin/powershell/program.h"

namespace vantrel::simwin {

class SimMachine;

nlohmann::json scheduled_tasks(SimMachine& m);
// Adds or replaces a task; a null task removes it.
void set_scheduled_task(SimMachine& m, const std::string& name, const nlohmann::json& task);

// schtasks /query|/run /tn <name>
platform::ProgramExit schtasks_program(SimMachine& m, const std::vector<std::string>& args);

// The errors the companion's installation script throws.
inline constexpr std::string_view kBadSignature = "La firma del instalador de PawnIO no es valida";
inline constexpr std::string_view kInstallerFailed = "El instalador de PawnIO devolvio el codigo ";
inline constexpr std::string_view kCopyFailed =
    "No se pudo copiar el ayudante de sensores a la carpeta de instalacion";
inline constexpr std::string_view kUnsafeDataFolder =
    "La carpeta de datos de los sensores no es segura";
inline constexpr std::string_view kCompanionStillRunning =
    "El ayudante de sensores sigue en marcha y no se puede reemplazar";

// What the companion's installation script carries.
struct CompanionInstall {
    std::string dst;  // the installation folder
    struct Pawnio {
        std::string download;  // the downloaded installer
        std::string signer;    // the simple name its signature must carry
    };
    std::optional<Pawnio> pawnio;  // none: PawnIO is installed already
    std::string src;               // the shipped folder
    std::string data_dir;          // the folder of the companion's output, given its access list
    std::string json_path;         // the output file, the program's --out argument
    std::string user;              // the task's account (-UserId)
    std::string sid;               // the account allowed to start the task
};

// Installs the companion and registers its task "VantrelSensors": the steps of the script in
// order, the first failure ending it.
PsRun install_companion_task(PsEnv& env, const CompanionInstall& c);
// Removes the task, stops the companion and deletes its folder and output file.
PsRun remove_companion_task(PsEnv& env, const std::string& install_dir,
                            const std::string& json_path);

}  // namespace vantrel::simwin
