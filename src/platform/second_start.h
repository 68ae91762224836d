// The message a later start of the program hands to the running instance: its arguments and
// working folder. The single-instance guards of every backend speak it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vantrel::platform {

// The largest message a guard reads.
inline constexpr std::size_t kSecondStartMaxMessage = 64 * 1024;
// What the running instance answers once it has taken the message.
inline constexpr std::string_view kSecondStartReply = "OK\n";

std::string encode_second_start(const SecondStart& start);
// None for anything that is not exactly a second-start message.
std::optional<SecondStart> decode_second_start(std::string_view message);

}  // namespace vantrel::platform
