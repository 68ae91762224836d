// The hardware inventory: gathered by one PowerShell/CIM script and kept for the life of the
// process after the first success.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/platform.h"
#include "state/hardware_info.h"

namespace vantrel {

struct Engine;

// The maker tag of an adapter name: "NVIDIA", "AMD", "Intel" or "Otro".
std::string_view gpu_vendor_tag(std::string_view name);

// The command text that runs the inventory script and prints its JSON.
std::string inventory_command();

// Reads the inventory script's output; the error is the reader's description.
Result<HardwareInfo> parse_hardware_json(std::string_view text);

// The inventory: the cached one, else a fresh run of the script (which fills the cache).
Result<HardwareInfo> gather_hardware(platform::Platform& os, HardwareCache& cache);
// The same through the engine's cache.
Result<HardwareInfo> gather_hardware(Engine& e);

// Appends the inventory's JSON text (no field is ever null).
void write_hardware_json(const HardwareInfo& info, std::string& out);

}  // namespace vantrel
