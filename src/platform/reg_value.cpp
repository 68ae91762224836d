/*
 * Packs text and 32-bit numbers into the raw little-endian bytes of a registry value.
 */
#include "core/text.h"
#include "platform/platform.h"

namespace vantrel::platform {

RegValue reg_sz(std::string_view text, RegType type) {
    return RegValue{type, text::utf8_to_utf16le(text) + std::string(2, '\0')};
}

RegValue reg_dword(std::uint32_t value) {
    std::string b(4, '\0');
    // Lowest byte first: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return RegValue{RegType::Dword, b};
}

}  // namespace vantrel::platform
