#include "analysis/numbers.h"

#include <charconv>

namespace vantrel::analysis {

std::string fixed_text(float x, int decimals) {
    char buf[64];
    // to_chars with a precision rounds the exact value, an exact half to the even digit.
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(x),
                                 std::chars_format::fixed, decimals);
    std::string out(buf, r.ptr);
    // A value that rounds to zero reads "0", never "-0".
    if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

}  // namespace vantrel::analysis
