#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "errors/source_location.h"

namespace badmark {

// The 4-byte number of a base's files, in file order: fraction bits 7..0,
// fraction bits 15..8, sign and fraction bits 22..16, exponent E. E = 0 is
// zero; otherwise the value is +-(1 + F / 2^23) * 2^(E - 129). Every
// pattern has a value: there are no infinities and no NaNs.
using MbfSingle = std::array<std::uint8_t, 4>;

// The stored value brought to the nearest whole number, halfway cases to
// the even one. 6 (Overflow) when that lies outside the 32-bit range.
std::int32_t mbfToWhole(MbfSingle bytes,
                        SourceLocation where = SourceLocation::current());

// The same without ending the run: none when it lies outside the range.
std::optional<std::int32_t> mbfToWholeIfInRange(MbfSingle bytes);

// The stored whole number from 1 to 2^24 that every index entry and
// message number of a sound base holds, or none for any other value: the
// walk decodes two numbers per entry, inline, before the general rule.
inline std::optional<std::int32_t> mbfSmallWhole(MbfSingle bytes) {
  const int shift = 152 - bytes[3];
  if (shift < 0 || shift > 23) return std::nullopt;
  const std::uint32_t significand = std::uint32_t{1} << 23 |
                                    std::uint32_t{bytes[2] & 0x7Fu} << 16 |
                                    std::uint32_t{bytes[1]} << 8 | bytes[0];
  if ((significand & ((std::uint32_t{1} << shift) - 1)) != 0) {
    return std::nullopt;
  }
  const auto magnitude = static_cast<std::int32_t>(significand >> shift);
  return (bytes[2] & 0x80) != 0 ? -magnitude : magnitude;
}
// The bytes of the value nearest to `n` that the format holds, halfway
// cases to the even significand. Exact from -2^24 to 2^24; never fails.
MbfSingle wholeToMbf(std::int32_t n);

}  // namespace badmark
