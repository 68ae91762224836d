#include "drivers/inventory.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/programs.h"
#include "core/record_json.h"
#include "core/text.h"

namespace vantrel {

namespace {

// A driver's date is kept as UTC midnight and Get-CimInstance gives it in local time: its day
// is the UTC one. NVMe controllers are of the SCSIAdapter class.
constexpr std::string_view kInventoryScript =
    "Get-CimInstance Win32_PnPSignedDriver | Where-Object { $_.DeviceName -and $_.DeviceClass "
    "-in 'DISPLAY','SYSTEM','HDC','MEDIA','NET','BLUETOOTH','USB','PROCESSOR','SCSIADAPTER' } | "
    "ForEach-Object { @{ device=[string]$_.DeviceName; manufacturer=[string]$_.Manufacturer; "
    "version=[string]$_.DriverVersion; "
    "date=$(if($_.DriverDate){$_.DriverDate.ToUniversalTime().ToString('yyyy-MM-dd')}else{''}); "
    "class=[string]$_.DeviceClass; signed=[bool]$_.IsSigned; signer=[string]$_.Signer } }";

// What the script prints for one driver: its seven keys are required, the four computed ones
// may come (they are computed afresh either way).
// A row of the script's output: its fields, and the computed ones, which the list works out
// again whether the row brings them or not.
struct DriverRow : DriverFields {
    std::optional<std::string> category;
    std::optional<std::int64_t> age_days;
    std::optional<std::string> status, vendor_version;
    static constexpr std::string_view json_name = "DriverEntry";
};

template <class R, class V>
requires std::same_as<std::remove_const_t<R>, DriverRow>
void for_each_field(R& r, V&& visit) {
    for_each_script_field(
        static_cast<std::conditional_t<std::is_const_v<R>, const DriverFields, DriverFields>&>(r),
        visit);
    visit("category", r.category);
    visit("age_days", r.age_days);
    visit("status", r.status);
    visit("vendor_version", r.vendor_version);
}

// "%Y-%m-%d" as a whole: a four-digit year, a month and a day of one or two digits, a real date.
std::optional<std::chrono::sys_days> read_date(std::string_view s) {
    auto number = [&](std::size_t& pos, std::size_t min, std::size_t max) -> std::optional<int> {
        std::size_t end = pos;
        while (end < s.size() && end - pos < max && s[end] >= '0' && s[end] <= '9') ++end;
        if (end - pos < min) return std::nullopt;
        int v = 0;
        std::from_chars(s.data() + pos, s.data() + end, v);
        pos = end;
        return v;
    };
    std::size_t pos = 0;
    const auto y = number(pos, 4, 4);
    if (!y || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    const auto m = number(pos, 1, 2);
    if (!m || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    const auto d = number(pos, 1, 2);
    if (!d || pos != s.size()) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(*y),
                                          std::chrono::month(static_cast<unsigned>(*m)),
                                          std::chrono::day(static_cast<unsigned>(*d))};
    if (!ymd.ok()) return std::nullopt;
    return std::chrono::sys_days(ymd);
}

}  // namespace

std::string driver_inventory_command() {
    return "ConvertTo-Json -Compress -Depth 5 -InputObject @(" + std::string(kInventoryScript) +
           ")";
}

std::string driver_category(std::string_view device_class) {
    const std::string c = text::ascii_upper(device_class);
    if (c == "DISPLAY") return "GPU";
    if (c == "SYSTEM" || c == "HDC" || c == "PROCESSOR") return "Chipset";
    if (c == "MEDIA") return "Audio";
    if (c == "NET") return "Red";
    if (c == "BLUETOOTH") return "Bluetooth";
    return "Otros";
}

std::string nvidia_vendor_version(std::string_view version) {
    // Counted in characters: a version is digits and dots, but nothing else is assumed.
    std::u32string digits;
    for (const char32_t cp : text::code_points(text::utf8_lossy(version)).value_or(U"")) {
        if (cp != U'.') digits.push_back(cp);
    }
    if (digits.size() < 5) return "";
    const std::u32string last = digits.substr(digits.size() - 5);
    std::u32string major = last.substr(0, 3);
    major.erase(0, major.find_first_not_of(U'0') == std::u32string::npos
                       ? major.size()
                       : major.find_first_not_of(U'0'));
    std::string out;
    for (const char32_t cp : major) text::append_utf8(out, cp);
    out += '.';
    for (const char32_t cp : last.substr(3)) text::append_utf8(out, cp);
    return out;
}

void classify_driver(DriverEntry& e, std::chrono::sys_days today) {
    e.category = driver_category(e.device_class);
    e.vendor_version.clear();
    if (const auto date = read_date(e.date); !date) {
        e.age_days = -1;
        e.status = "Fecha desconocida";
    } else {
        e.age_days = (today - *date).count();
        if (e.age_days < 0) {
            e.status = "Fecha desconocida";
        } else if (!e.is_signed) {
            e.status = "Sin firma";
        } else if (e.category == "GPU" && e.age_days >= kGpuReviewAgeDays) {
            e.status = "Revisar (GPU > 6 meses)";
        } else if (e.age_days > kOldAgeDays) {
            e.status = "Antiguo (> 2.5 anos)";
        } else if (e.age_days > kReviewAgeDays) {
            e.status = "Revisar";
        } else {
            e.status = "Al dia (por antiguedad)";
        }
    }
    // ASCII lower-casing finds "nvidia" exactly when full lower-casing does: the one other
    // character whose lower case holds one of its letters, U+0130, lower-cases to "i" and a
    // combining dot, which breaks the word.
    if (e.category == "GPU" &&
        text::ascii_lower(e.manufacturer).find("nvidia") != std::string::npos)
        e.vendor_version = nvidia_vendor_version(e.version);
}

Result<std::vector<DriverEntry>> read_driver_list(std::string_view output,
                                                  std::chrono::sys_days today) {
    const std::string_view trimmed = text::trim(output);
    if (trimmed.empty()) return std::vector<DriverEntry>{};
    auto rows = record_json::from_json<std::vector<DriverRow>>(trimmed);
    if (!rows) {
        return fail("json: " + rows.error() + ": " +
                    text::first_chars(text::utf8_lossy(output), 200));
    }
    std::vector<DriverEntry> list;
    list.reserve(rows->size());
    for (auto& r : *rows) {
        DriverEntry e;
        static_cast<DriverFields&>(e) = std::move(static_cast<DriverFields&>(r));
        classify_driver(e, today);
        list.push_back(std::move(e));
    }
    // Sorted stably; std::string compares bytes: ordinal and case-sensitive.
    std::stable_sort(list.begin(), list.end(), [](const DriverEntry& x, const DriverEntry& y) {
        if (x.category != y.category) return x.category < y.category;
        return x.device < y.device;
    });
    // An entry equal in device and version to the one kept just before it is dropped.
    list.erase(std::unique(list.begin(), list.end(),
                           [](const DriverEntry& kept, const DriverEntry& e) {
                               return kept.device == e.device && kept.version == e.version;
                           }),
               list.end());
    return list;
}

std::string write_driver_list(const std::vector<DriverEntry>& list) {
    std::string out;
    out.reserve(list.size() * 320);
    record_json::append_json(out, list);
    return out;
}

Result<JsonText> driver_list_reply(Result<std::vector<DriverEntry>> list) {
    if (!list) return std::move(list).take_error();
    return JsonText{write_driver_list(*list)};
}

Result<std::vector<DriverEntry>> drivers_list(platform::Platform& os) {
    auto out = run_powershell(os, driver_inventory_command());
    if (!out) return std::move(out).take_error();
    const auto now = os.now();
    const auto today = std::chrono::floor<std::chrono::days>(now + os.utc_offset(now));
    return read_driver_list(*out, today);
}

}  // namespace vantrel
