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
// The bytes of the value nearest to `n` that the format holds, halfway
// cases to the even significand. Exact from -2^24 to 2^24; never fails.
MbfSingle wholeToMbf(std::int32_t n);

}  // namespace badmark
