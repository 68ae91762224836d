// JSON text as ConvertTo-Json of Windows PowerShell 5.1 writes it, for what the machine's
// PowerShell prints.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::simwin {

// A string as ConvertTo-Json of Windows PowerShell 5.1 writes it: quotes, backslashes and
// control characters escaped, and the characters HTML gives meaning to (<, >, &, ') as \u
// escapes ("\u0027"); other characters as they are.
void append_ps_json_string(std::string& out, std::string_view s);
std::string ps_json_string(std::string_view s);

}  // namespace vantrel::simwin
