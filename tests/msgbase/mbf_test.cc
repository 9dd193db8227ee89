/*
 * Checks the conversions between 32-bit whole numbers and four-byte floating values stored low
 * byte first, with the sign in the top bit of the third byte and the exponent, biased by 129, in
 * the fourth. Two tables pin exact bytes and results in both directions; two sweeps then compare
 * the conversions with separate calculations made through long double and the host's float.
 * Decodes go through one helper that turns an ended run into an empty optional, and each test
 * builds a TestPlatform and a ScopedRun before its first decode.
 */
#include "msgbase/mbf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::outcomeOf;
using testing::ScopedRun;
using testing::TestPlatform;

// The significand has 24 bits, so whole numbers up to this magnitude are stored exactly; 2^24 + 1
// is the first that has to be rounded.
constexpr std::int64_t TWO_TO_24 = std::int64_t{1} << 24;
// One past the largest 32-bit whole number, hence the 64-bit type; its negative is still in range.
constexpr std::int64_t TWO_TO_31 = std::int64_t{1} << 31;

// Four two-digit bytes, three blanks and the terminator take 12 of the 16 characters.
std::string hex(MbfSingle b) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", b[0], b[1], b[2],
                b[3]);
  return text;
}

// The whole number, or nothing when the decode ends the run with 6.
std::optional<std::int64_t> decoded(MbfSingle b) {
  // Stays 0 when the run ends inside the lambda, so the status has to be looked at before this
  // value counts as a result.
  std::int32_t got = 0;
  const int status = outcomeOf([&] { got = mbfToWhole(b); });
  if (status != 0) {
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void. Another
    // status fails the test here but still comes back as nothing.
    EXPECT_EQ(status, ERR_OVERFLOW) << hex(b);
    return std::nullopt;
  }
  return got;
}

// The rounding modes a caller might leave in force; the conversions must
// give the same results under each.
constexpr int ROUNDING_MODES[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD,
                                  FE_TOWARDZERO};

// Reads the mode in force before setting the new one and puts it back on destruction, so a mode
// lasts for one pass of a loop and does not reach later tests.
class ScopedRounding {
 public:
  explicit ScopedRounding(int mode) : previous_(std::fegetround()) {
    std::fesetround(mode);
  }
  ~ScopedRounding() { std::fesetround(previous_); }

 private:
  int previous_;
};

// An exponent byte of 0 means zero whatever the other bytes hold. Otherwise 00 00 48 87 reads as
// exponent 135 - 129 = 6 and fraction 0x480000 / 2^23 = 0.5625, so 1.5625 * 64 = 100. Ties go to
// the even number: 1.5 gives 2, 2.5 gives 2 and 3.5 gives 4. At exponent byte A0 the magnitude is
// at least 2^31, which fits only as exactly -2^31.
TEST(MbfTest, DecodeTable) {
  struct Case {
    MbfSingle bytes;
    std::optional<std::int64_t> want;  // nothing: 6 Overflow
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, 0},
      {{0xFF, 0xFF, 0xFF, 0x00}, 0},
      {{0xFF, 0xFF, 0x7F, 0x02}, 0},
      {{0x00, 0x00, 0x00, 0x81}, 1},
      {{0x00, 0x00, 0x80, 0x81}, -1},
      {{0x00, 0x00, 0x40, 0x82}, 3},
      {{0x00, 0x00, 0x48, 0x87}, 100},
      {{0x00, 0x00, 0x16, 0x89}, 300},
      {{0x00, 0x00, 0x00, 0x80}, 0},
      {{0x00, 0x00, 0x40, 0x80}, 1},
      {{0x00, 0x00, 0x40, 0x81}, 2},
      {{0x00, 0x00, 0x20, 0x82}, 2},
      {{0x00, 0x00, 0x60, 0x82}, 4},
      {{0x00, 0x00, 0xA0, 0x82}, -2},
      {{0x00, 0x00, 0x80, 0x80}, 0},  // -0.5
      {{0xFF, 0xFF, 0x7F, 0x7F}, 0},  // just under 0.5
      {{0x01, 0x00, 0x00, 0x80}, 1},  // just over 0.5
      {{0x00, 0x00, 0xA0, 0x83}, -5},
      {{0xFF, 0xFF, 0x7F, 0x9F}, TWO_TO_31 - 128},
      {{0xFF, 0xFF, 0xFF, 0x9F}, -(TWO_TO_31 - 128)},
      {{0x00, 0x00, 0x80, 0xA0}, -TWO_TO_31},
      {{0x01, 0x00, 0x80, 0xA0}, std::nullopt},
      {{0x00, 0x00, 0x00, 0xA0}, std::nullopt},
      {{0x00, 0x00, 0x00, 0xA1}, std::nullopt},
      {{0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
  };
  TestPlatform platform;
  ScopedRun run(platform);
  for (int mode : ROUNDING_MODES) {
    ScopedRounding rounding(mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(hex(c.bytes));
      EXPECT_EQ(decoded(c.bytes), c.want);
    }
  }
}

// Whole numbers beyond 24 bits round to the nearest even significand: 2^24 + 1 falls back to 2^24,
// while 2^24 + 3 rises to 2^24 + 4, whose fraction is 2. The two ends of the range differ: 2^31 -
// 1 is stored as 2^31, which no longer decodes, but -(2^31 - 1) is stored as -2^31, which does.
TEST(MbfTest, EncodeTable) {
  struct Case {
    std::int64_t n;
    MbfSingle bytes;
    std::optional<std::int64_t> back;  // nothing: 6 Overflow
  };
  const Case cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}, 0},
      {1, {0x00, 0x00, 0x00, 0x81}, 1},
      {-1, {0x00, 0x00, 0x80, 0x81}, -1},
      {-2, {0x00, 0x00, 0x80, 0x82}, -2},
      {-5, {0x00, 0x00, 0xA0, 0x83}, -5},
      {-100, {0x00, 0x00, 0xC8, 0x87}, -100},
      {-300, {0x00, 0x00, 0x96, 0x89}, -300},
      {TWO_TO_24, {0x00, 0x00, 0x00, 0x99}, TWO_TO_24},
      {TWO_TO_24 + 1, {0x00, 0x00, 0x00, 0x99}, TWO_TO_24},
      {TWO_TO_24 + 3, {0x02, 0x00, 0x00, 0x99}, TWO_TO_24 + 4},
      {-(TWO_TO_24 + 1), {0x00, 0x00, 0x80, 0x99}, -TWO_TO_24},
      {TWO_TO_31 - 1, {0x00, 0x00, 0x00, 0xA0}, std::nullopt},
      {-(TWO_TO_31 - 1), {0x00, 0x00, 0x80, 0xA0}, -TWO_TO_31},
      {-TWO_TO_31, {0x00, 0x00, 0x80, 0xA0}, -TWO_TO_31},
  };
  TestPlatform platform;
  ScopedRun run(platform);
  for (int mode : ROUNDING_MODES) {
    ScopedRounding rounding(mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.n);
      const MbfSingle bytes = wholeToMbf(static_cast<std::int32_t>(c.n));
      EXPECT_EQ(hex(bytes), hex(c.bytes));
      EXPECT_EQ(decoded(bytes), c.back);
    }
  }
}

// Fractions that put a halfway point, odd or even, at every place a decode
// can round, and some arbitrary ones.
std::vector<std::uint32_t> fractionSpread() {
  std::vector<std::uint32_t> fractions = {0,        1,        0x155555,
                                          0x2AAAAA, 0x3FFFFF, 0x400000,
                                          0x400001, 0x7FFFFE, 0x7FFFFF};
  // Stopping at place 21 keeps 3 << place within the 23 fraction bits. With exponent byte 130, for
  // example, bit 21 is worth one half: 1 << 21 gives 2.5, a tie above an even number, 3 << 21
  // gives 3.5, a tie above an odd one, and (1 << 21) - 1 lies just under 2.5.
  for (int place = 0; place < 22; ++place) {
    fractions.push_back(std::uint32_t{1} << place);
    fractions.push_back(std::uint32_t{3} << place);
    fractions.push_back((std::uint32_t{1} << place) - 1);
  }
  // A fixed seed gives the same fractions on each run. The unsigned product wraps modulo 2^32, and
  // the shift by 9 keeps the upper 23 bits.
  std::uint32_t state = 12345;
  for (int i = 0; i < 16; ++i) {
    state = state * 1103515245u + 12345u;
    fractions.push_back(state >> 9);
  }
  // The iterator forms: clang 14 cannot use libstdc++ 12's ranges::unique.
  std::sort(fractions.begin(), fractions.end());
  // Fraction 0 is in the list above and also comes from place 0. It must occur once, because the
  // overflow count in the sweep subtracts a single case for -2^31.
  fractions.erase(std::unique(fractions.begin(), fractions.end()),
                  fractions.end());
  return fractions;
}

// The stored value in long double, which holds it exactly, brought to the
// nearest whole number by comparing the part after the point with one half.
std::optional<std::int64_t> referenceWhole(MbfSingle b) {
  if (b[3] == 0) return 0;
  const long double fraction = (b[2] & 0x7F) * 65536.0L + b[1] * 256.0L + b[0];
  long double value =
      std::ldexp(1.0L + fraction / 8388608.0L, static_cast<int>(b[3]) - 129);
  if (b[2] & 0x80) value = -value;
  // Using floor keeps the result independent of the rounding mode. For -2.5 it gives -3 with a
  // rest of 0.5; fmod(-3, 2) is -1, hence the test against 0 and not 1, and the result moves up to
  // -2.
  long double whole = std::floor(value);
  const long double rest = value - whole;
  if (rest > 0.5L || (rest == 0.5L && std::fmod(whole, 2.0L) != 0)) whole += 1;
  // Tested before the cast, since converting a value outside the target type is undefined and
  // exponent byte 255 reaches about 2^127.
  if (whole < -2147483648.0L || whole > 2147483647.0L) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

TEST(MbfTest, EveryExponentAgreesWithReference) {
  TestPlatform platform;
  ScopedRun run(platform);
  const std::vector<std::uint32_t> fractions = fractionSpread();
  int overflows = 0;
  for (int exponent = 0; exponent < 256; ++exponent) {
    for (std::uint32_t fraction : fractions) {
      for (int sign : {0x00, 0x80}) {
        const MbfSingle b = {
            static_cast<std::uint8_t>(fraction & 0xFF),
            static_cast<std::uint8_t>((fraction >> 8) & 0xFF),
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(sign) |
                                      ((fraction >> 16) & 0x7F)),
            static_cast<std::uint8_t>(exponent)};
        const std::optional<std::int64_t> want = referenceWhole(b);
        ASSERT_EQ(decoded(b), want) << hex(b);
        // From E = 160 on only -2^31 itself fits.
        if (exponent >= 160 && !(exponent == 160 && sign && fraction == 0)) {
          // Tests the reference itself, so that a mistake shared with the decoder about where
          // overflow starts would still show.
          ASSERT_FALSE(want.has_value()) << hex(b);
        }
        if (!want) ++overflows;
      }
    }
  }
  // Bytes 160 to 255 are 96 exponents, each tried with every fraction and both signs; the one
  // taken off is -2^31, which fits.
  EXPECT_EQ(overflows,
            96 * static_cast<int>(fractions.size()) * 2 - 1);  // E 160..255
}

// The stored bytes of a float, from frexp rather than from its bits:
// |x| = 2m * 2^(e - 1) with 1 <= 2m < 2, and E - 129 = e - 1.
MbfSingle storedBytesOf(float x) {
  // Zero has no leading 1 bit: frexp would give m = 0, and 2m - 1 would be negative.
  if (x == 0.0f) return {0, 0, 0, 0};
  int e = 0;
  const long double m = std::frexp(static_cast<long double>(std::fabs(x)), &e);
  // Exact, since a float has no more than 23 bits after the leading one. For -5, m = 0.625 and e =
  // 3, so the fraction is 0.25 * 2^23 = 0x200000 and the bytes are 00 00 A0 83.
  const auto fraction = static_cast<std::uint32_t>((2 * m - 1) * 8388608.0L);
  return {
      static_cast<std::uint8_t>(fraction & 0xFF),
      static_cast<std::uint8_t>((fraction >> 8) & 0xFF),
      static_cast<std::uint8_t>(((fraction >> 16) & 0x7F) | (x < 0 ? 0x80 : 0)),
      static_cast<std::uint8_t>(e + 128)};
}

TEST(MbfTest, WholeNumbersStoreTheNearestValue) {
  std::vector<std::int64_t> numbers;
  for (std::int64_t n = -70000; n <= 70000; ++n) numbers.push_back(n);
  for (std::int64_t n = -TWO_TO_31; n < TWO_TO_31; n += 999983) {
    numbers.push_back(n);
  }
  for (int power = 0; power <= 31; ++power) {
    for (std::int64_t offset = -3; offset <= 3; ++offset) {
      // At power 31 some of these fall outside 32 bits; the loop below skips them before its cast.
      numbers.push_back((std::int64_t{1} << power) + offset);
      numbers.push_back(-(std::int64_t{1} << power) + offset);
    }
  }
  // Halfway cases above 2^24 go to the even significand.
  const struct {
    std::int64_t n;
    std::optional<std::int64_t> stored;  // nothing: 2^31, which overflows
  } halfway[] = {{TWO_TO_24 + 1, TWO_TO_24},
                 {TWO_TO_24 + 3, TWO_TO_24 + 4},
                 {-(TWO_TO_24 + 3), -(TWO_TO_24 + 4)},
                 {(std::int64_t{1} << 25) + 2, std::int64_t{1} << 25},
                 {(std::int64_t{1} << 25) + 6, (std::int64_t{1} << 25) + 8},
                 {TWO_TO_31 - 64, std::nullopt},
                 {TWO_TO_31 - 192, TWO_TO_31 - 256},
                 {-TWO_TO_31 + 64, -TWO_TO_31}};

  TestPlatform platform;
  ScopedRun run(platform);
  // Just under 2^31 stored values lie 128 apart, so 2^31 - 64 is a tie that goes up to 2^31 and
  // overflows, while 2^31 - 192 goes down to 2^31 - 256.
  for (const auto& h : halfway) {
    SCOPED_TRACE(h.n);
    EXPECT_EQ(decoded(wholeToMbf(static_cast<std::int32_t>(h.n))), h.stored);
  }
  for (std::int64_t n : numbers) {
    if (n < -TWO_TO_31 || n >= TWO_TO_31) continue;
    const auto whole = static_cast<std::int32_t>(n);
    // The host converts with ties to even under the default rounding mode.
    const float nearest = static_cast<float>(whole);
    // Needs 64 bits, because the nearest float to a number close to the top of the range can be
    // 2^31.
    const auto stored = static_cast<std::int64_t>(nearest);
    const MbfSingle bytes = wholeToMbf(whole);
    ASSERT_EQ(hex(bytes), hex(storedBytesOf(nearest))) << n;
    if (stored == TWO_TO_31) {
      ASSERT_EQ(decoded(bytes), std::nullopt) << n;
    } else {
      ASSERT_EQ(decoded(bytes), stored) << n;
    }
    if (n >= -TWO_TO_24 && n <= TWO_TO_24) {
      ASSERT_EQ(stored, n);
    }
  }
}

}  // namespace
}  // namespace badmark
