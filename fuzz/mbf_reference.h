#pragma once

// The 4-byte number format worked out in long double arithmetic, apart
// from the program's whole-number code: the stored value is exact in a
// long double, and nearbyintl rounds halfway cases to even.

#include <cmath>
#include <cstdint>
#include <optional>

namespace badmark::fuzzing {

inline long double referenceValue(const std::uint8_t bytes[4]) {
  const int exponent = bytes[3];
  if (exponent == 0) return 0.0L;
  const long double significand =
      8388608.0L + (bytes[2] & 0x7F) * 65536.0L + bytes[1] * 256.0L + bytes[0];
  const long double magnitude = std::ldexp(significand, exponent - 152);
  return (bytes[2] & 0x80) ? -magnitude : magnitude;
}

// The nearest whole number, or nothing when it leaves the 32-bit range.
inline std::optional<std::int32_t> referenceWhole(const std::uint8_t bytes[4]) {
  const long double whole = std::nearbyint(referenceValue(bytes));
  if (whole < -2147483648.0L || whole > 2147483647.0L) return std::nullopt;
  return static_cast<std::int32_t>(whole);
}

}  // namespace badmark::fuzzing
