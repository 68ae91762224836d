// Local times as the engine stores them: RFC 3339 with whole seconds and a numeric offset.
#pragma once

#include <chrono>
#include <string>

namespace vantrel::platform {
class Platform;
}

namespace vantrel {

// "2025-03-01T14:05:09+01:00": the instant shown in the zone `offset` from UTC; offset zero
// is written "+00:00", never "Z".
std::string format_rfc3339(std::chrono::system_clock::time_point at, std::chrono::seconds offset);

// The current local time in that form.
std::string local_now_rfc3339(platform::Platform& os);

}  // namespace vantrel
