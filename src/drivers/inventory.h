// The installed Plug and Play drivers of the nine device classes, read fresh from Windows on
// every call, with a category, an age, a status for the user and NVIDIA's own version number.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/platform.h"

namespace vantrel {

// What the inventory script gives of one driver.
struct DriverFields {
    std::string device;
    std::string manufacturer;
    std::string version;
    std::string date;  // "yyyy-MM-dd" or empty
    std::string device_class;
    bool is_signed = false;
    std::string signer;
};

// The script's fields in their JSON order; the entry's computed fields follow them.
template <class R, class V>
requires std::same_as<std::remove_const_t<R>, DriverFields>
void for_each_script_field(R& r, V&& visit) {
    visit("device", r.device);
    visit("manufacturer", r.manufacturer);
    visit("version", r.version);
    visit("date", r.date);
    visit("class", r.device_class);
    visit("signed", r.is_signed);
    visit("signer", r.signer);
}

// One driver of the list: the script's fields and what is worked out from them.
struct DriverEntry : DriverFields {
    std::string category;
    std::int64_t age_days = 0;
    std::string status;
    std::string vendor_version;
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, DriverEntry>
void for_each_field(R& r, V&& visit) {
    for_each_script_field(
        static_cast<std::conditional_t<std::is_const_v<R>, const DriverFields, DriverFields>&>(r),
        visit);
    visit("category", r.category);
    visit("age_days", r.age_days);
    visit("status", r.status);
    visit("vendor_version", r.vendor_version);
}

// Drivers older than these many days are worth a look: a GPU's after six months, any other
// after a year and a half, and past two and a half years it counts as old.
inline constexpr std::int64_t kGpuReviewAgeDays = 181;
inline constexpr std::int64_t kReviewAgeDays = 540;
inline constexpr std::int64_t kOldAgeDays = 900;

// The inventory script as PowerShell receives it.
std::string driver_inventory_command();

// The computed fields, from the device class, the date and the version.
std::string driver_category(std::string_view device_class);
std::string nvidia_vendor_version(std::string_view version);
// Fills category, age_days, status and vendor_version against `today` (a local calendar date).
void classify_driver(DriverEntry& e, std::chrono::sys_days today);
// Reads the script's output, classifies, sorts and drops repeats; the error names the reader's
// problem and the output's first 200 characters.
Result<std::vector<DriverEntry>> read_driver_list(std::string_view output,
                                                  std::chrono::sys_days today);

// The list's JSON, written into a buffer reserved for the list's size at once (a list of
// thousands of drivers is written without growing the buffer again and again).
std::string write_driver_list(const std::vector<DriverEntry>& list);

// The command: the list, read fresh, and its reply.
Result<std::vector<DriverEntry>> drivers_list(platform::Platform& os);
Result<JsonText> driver_list_reply(Result<std::vector<DriverEntry>> list);

}  // namespace vantrel
