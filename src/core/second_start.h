// The message a later start of the program hands to the running instance through the
// single-instance guard: a first line naming it, then its arguments and working folder as one
// JSON record, read by the strict reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vantrel {

std::string encode_second_start(const platform::SecondStart& start);
// None for anything that is not exactly a second-start message.
std::optional<platform::SecondStart> decode_second_start(std::string_view message);

}  // namespace vantrel
