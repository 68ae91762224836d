#include "core/timefmt.h"

#include <cstdio>

#include "platform/platform.h"

namespace vantrel {

std::string format_rfc3339(std::chrono::system_clock::time_point at, std::chrono::seconds offset) {
    using namespace std::chrono;
    const auto local = floor<seconds>(at) + offset;
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss hms{local - day};
    const long off_min = static_cast<long>(offset.count() / 60);
    const char sign = off_min < 0 ? '-' : '+';
    const long abs_min = off_min < 0 ? -off_min : off_min;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld%c%02ld:%02ld",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<long>(hms.hours().count()),
                  static_cast<long>(hms.minutes().count()),
                  static_cast<long>(hms.seconds().count()), sign, abs_min / 60, abs_min % 60);
    return buf;
}

std::string local_now_rfc3339(platform::Platform& os) {
    const auto now = os.now();
    return format_rfc3339(now, os.utc_offset(now));
}

}  // namespace vantrel
