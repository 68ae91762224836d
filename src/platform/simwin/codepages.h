// Single-byte code pages of a Western European Windows: the console's OEM page 850 and the
// "ANSI" page 1252.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::simwin {

// Encodes text as the console's OEM code page (850) writes it; characters it lacks become "?".
std::string to_cp850(std::string_view utf8);
std::string from_cp850(std::string_view bytes);
// Windows-1252, the "ANSI" code page of a Western European Windows.
std::string to_cp1252(std::string_view utf8);

}  // namespace vantrel::simwin
