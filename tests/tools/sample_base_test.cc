/*
 * Checks encodeWhole() byte for byte on zero, both signs, and numbers too wide for a 24-bit
 * significand.
 */
#include "sample_base.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace badmark::sample {
namespace {

TEST(SampleBaseTest, EncodesWholeNumbersAsStored) {
  struct Case {
    std::int32_t n;
    std::array<std::uint8_t, 4> bytes;
  };
  // 2^24 + 1 is a tie and falls to the even 2^24, 2^24 + 3 rises to 2^24 + 4, and INT32_MAX rounds
  // up to 2^31.
  const Case cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}},
      {1, {0x00, 0x00, 0x00, 0x81}},
      {-1, {0x00, 0x00, 0x80, 0x81}},
      {-5, {0x00, 0x00, 0xA0, 0x83}},
      {300, {0x00, 0x00, 0x16, 0x89}},
      {-300, {0x00, 0x00, 0x96, 0x89}},
      {(1 << 24) + 1, {0x00, 0x00, 0x00, 0x99}},
      {(1 << 24) + 3, {0x02, 0x00, 0x00, 0x99}},
      {INT32_MAX, {0x00, 0x00, 0x00, 0xA0}},
      {INT32_MIN, {0x00, 0x00, 0x80, 0xA0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(encodeWhole(c.n), c.bytes);
  }
}

}  // namespace
}  // namespace badmark::sample
