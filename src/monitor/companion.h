// The sensors companion program: its scheduled task, its output file and the commands that
// show, install and remove it.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/db.h"
#include "core/programs.h"
#include "core/result.h"
#include "monitor/sensors.h"
#include "platform/platform.h"
#include "state/set_once.h"

namespace vantrel {

// Build-time settings of the PawnIO driver that the companion program needs: where its
// released installer is downloaded from, the signer its code-signing certificate must name,
// and the project's web domain the interface shows.
inline constexpr std::string_view kPawnioDownloadUrl =
    "https://github.com/namazso/PawnIO.Setup/releases/latest/download/PawnIO_setup.exe";
inline constexpr std::string_view kPawnioSigner = "namazso";

inline constexpr std::string_view kSensorsTask = "VantrelSensors";
inline constexpr std::string_view kCompanionExe = "VantrelSensors.exe";

// The companion program's sensors.json as it writes it; every member required.
struct SensorsFile {
    static constexpr std::string_view json_name = "SensorsFile";
    bool pawnio = false;
    bool admin = false;
    std::int64_t ts = 0;  // when it was written, ms since the epoch
    std::vector<SensorEntry> sensors;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, SensorsFile>
void for_each_field(R& r, V&& v) {
    v("pawnio", r.pawnio);
    v("admin", r.admin);
    v("ts", r.ts);
    v("sensors", r.sensors);
}

// The companion program's output as the engine reads it.
struct HelperOut {
    bool pawnio = false;
    bool admin = false;
    std::int64_t ts = 0;
    std::vector<SensorRow> sensors;  // only those with a value above 0
};

// The companion's output file and installation folder, under the system's known folders.
std::filesystem::path sensors_json_path(platform::Platform& os);
std::filesystem::path sensors_install_dir(platform::Platform& os);

// Decodes sensors.json's text; none when it does not decode or is not fresh at `now_ms`.
std::optional<HelperOut> parse_sensors_json(std::string_view text, std::int64_t now_ms);
std::optional<HelperOut> read_sensors_json(platform::Platform& os);

// The elevated scripts that install the companion (copy it, give its output folder an access
// list, register its task for the account's SID; with `pawnio_download`, first check and run
// that installer) and remove it.
std::string companion_enable_script(const std::filesystem::path& install_dir,
                                    const std::filesystem::path& companion_dir,
                                    const std::filesystem::path& json_path, const std::string& sid,
                                    const std::optional<std::filesystem::path>& pawnio_download);
std::string companion_disable_script(platform::Platform& os);

bool sensors_task_exists(platform::Platform& os);
Status run_sensors_task(platform::Platform& os);
bool pawnio_installed(platform::Platform& os);

// The reply of `sensors_status`.
struct SensorsStatus {
    bool enabled = false;
    bool pawnio_installed = false;
    bool helper_bundled = false;
    bool receiving_data = false;
    bool elevated = false;
    std::uint64_t sensor_count = 0;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, SensorsStatus>
void for_each_field(R& r, V&& v) {
    v("enabled", r.enabled);
    v("pawnio_installed", r.pawnio_installed);
    v("helper_bundled", r.helper_bundled);
    v("receiving_data", r.receiving_data);
    v("elevated", r.elevated);
    v("sensor_count", r.sensor_count);
}

// The commands.
// `companion_dir` is the folder of the shipped companion, set by the setup step (an empty path
// when it is not shipped).
std::string sensors_status(platform::Platform& os, const SetOnce& companion_dir);
Result<std::string> sensors_enable(platform::Platform& os, Elevation& elevation, Database& database,
                                   const SetOnce& companion_dir);
Result<std::string> sensors_disable(platform::Platform& os, Elevation& elevation);

// The current account from `whoami /user /fo csv /nh`: (account name, SID).
Result<std::pair<std::string, std::string>> parse_whoami(std::string_view output);

}  // namespace vantrel
