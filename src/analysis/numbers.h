// Rounding and number texts of the frame analysis.
//
// Stored values with one decimal are x * 10 rounded to the nearest whole number, halves away
// from zero, divided by 10, all in single precision. Numbers inside Spanish texts are rounded
// to the nearest, an exact half going to the even neighbour.
#pragma once

#include <cmath>
#include <string>

namespace vantrel::analysis {

inline float round_half_away(float x) {
    return std::round(x);
}
inline float round1(float x) {
    return std::round(x * 10.0f) / 10.0f;
}

// `x` with `decimals` decimals (0 or 1), the exact binary value rounded half to even.
std::string fixed_text(float x, int decimals);
inline std::string whole_text(float x) {
    return fixed_text(x, 0);
}
inline std::string one_decimal_text(float x) {
    return fixed_text(x, 1);
}

}  // namespace vantrel::analysis
