// What the single-instance guards of every backend carry between a later start and the running
// instance: one message each way. The message's text (the later start's arguments and working
// folder) is the engine's own (core/second_start.h); a guard passes it on as it came.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel::platform {

// The largest message a guard reads.
inline constexpr std::size_t kSecondStartMaxMessage = 64 * 1024;
// What the running instance answers once it has taken the message.
inline constexpr std::string_view kSecondStartReply = "OK\n";

}  // namespace vantrel::platform
