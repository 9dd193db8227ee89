#include "msgbase/mbf.h"

#include <bit>

#include "errors/error_numbers.h"
#include "errors/run_error.h"

namespace badmark {
namespace {

constexpr std::uint32_t FRACTION_BITS = 23;
constexpr std::uint32_t HIDDEN_BIT = std::uint32_t{1} << FRACTION_BITS;
constexpr std::uint32_t FRACTION_MASK = HIDDEN_BIT - 1;
// Byte 2 holds the sign above fraction bits 22..16.
constexpr std::uint8_t SIGN_BIT = 0x80;
constexpr std::uint8_t HIGH_FRACTION_MASK = 0x7F;
// The stored exponent at which the 24-bit significand is the value itself.
constexpr int WHOLE_EXPONENT = 152;
// Shifted further right than this, any significand rounds to 0.
constexpr int MAX_USEFUL_SHIFT = 25;
constexpr std::uint64_t TWO_TO_31 = std::uint64_t{1} << 31;

struct SignExponentFraction {
  bool negative;
  std::uint32_t exponent;
  std::uint32_t fraction;
};

SignExponentFraction unpack(MbfSingle bytes) {
  return {(bytes[2] & SIGN_BIT) != 0, bytes[3],
          static_cast<std::uint32_t>(bytes[2] & HIGH_FRACTION_MASK) << 16 |
              static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[0]};
}

MbfSingle bytesOf(bool negative, std::uint32_t exponent,
                  std::uint32_t fraction) {
  return {static_cast<std::uint8_t>(fraction & 0xFF),
          static_cast<std::uint8_t>((fraction >> 8) & 0xFF),
          static_cast<std::uint8_t>((negative ? SIGN_BIT : 0) |
                                    ((fraction >> 16) & HIGH_FRACTION_MASK)),
          static_cast<std::uint8_t>(exponent)};
}

// `value` shifted right by `shift` (1 to 63) places, rounded to nearest
// with halfway cases to the even result.
std::uint64_t shiftRightRounded(std::uint64_t value, int shift) {
  const std::uint64_t kept = value >> shift;
  const std::uint64_t rest = value & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const bool up = rest > half || (rest == half && (kept & 1) != 0);
  return kept + (up ? 1 : 0);
}

}  // namespace

// In whole-number arithmetic, so that no caller's floating-point
// environment can change a result.
std::optional<std::int32_t> mbfToWholeIfInRange(MbfSingle bytes) {
  if (const std::optional<std::int32_t> small = mbfSmallWhole(bytes)) {
    return small;
  }
  const SignExponentFraction stored = unpack(bytes);
  if (stored.exponent == 0) return 0;
  const std::uint64_t significand = HIDDEN_BIT | stored.fraction;
  const int scale = static_cast<int>(stored.exponent) - WHOLE_EXPONENT;

  std::uint64_t magnitude = 0;
  if (scale >= 0) {
    // 2^23 << 9 is 2^32 already: beyond the range whatever the sign.
    if (scale > 8) return std::nullopt;
    magnitude = significand << scale;
  } else if (-scale <= MAX_USEFUL_SHIFT) {
    magnitude = shiftRightRounded(significand, -scale);
  }
  if (magnitude > (stored.negative ? TWO_TO_31 : TWO_TO_31 - 1)) {
    return std::nullopt;
  }
  const auto low = static_cast<std::uint32_t>(magnitude);
  return static_cast<std::int32_t>(stored.negative ? 0u - low : low);
}

std::int32_t mbfToWhole(MbfSingle bytes, SourceLocation where) {
  const std::optional<std::int32_t> whole = mbfToWholeIfInRange(bytes);
  if (!whole) raiseRunError(ERR_OVERFLOW, where);
  return *whole;
}

MbfSingle wholeToMbf(std::int32_t n) {
  if (n == 0) return {};
  const bool negative = n < 0;
  const auto bits = static_cast<std::uint32_t>(n);
  const std::uint32_t magnitude = negative ? 0u - bits : bits;

  // The significand keeps the top 24 bits; the rest are rounded away.
  int top = static_cast<int>(std::bit_width(magnitude)) - 1;
  std::uint64_t significand = magnitude;
  if (top <= static_cast<int>(FRACTION_BITS)) {
    significand <<= static_cast<int>(FRACTION_BITS) - top;
  } else {
    significand =
        shiftRightRounded(magnitude, top - static_cast<int>(FRACTION_BITS));
    if (significand == 2 * std::uint64_t{HIDDEN_BIT}) {  // rounded up a place
      significand >>= 1;
      ++top;
    }
  }
  const int exponent = WHOLE_EXPONENT - static_cast<int>(FRACTION_BITS) + top;
  return bytesOf(negative, static_cast<std::uint32_t>(exponent),
                 static_cast<std::uint32_t>(significand) & FRACTION_MASK);
}

}  // namespace badmark
