// The number conversions on arbitrary stored bytes and arbitrary 32-bit
// wholes, against long double arithmetic and the platform's own
// int-to-float rounding, with the round trip that must hold.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "mbf_reference.h"
#include "msgbase/mbf.h"
#include "support/test_platform.h"

namespace {

using badmark::MbfSingle;

[[noreturn]] void fail(const char* what, const MbfSingle& bytes) {
  std::fprintf(stderr, "%s: %02X %02X %02X %02X\n", what, bytes[0], bytes[1],
               bytes[2], bytes[3]);
  std::abort();
}

// mbfToWhole's result, or nothing when it ended the run with Overflow.
std::optional<std::int32_t> decoded(const MbfSingle& bytes) {
  badmark::testing::TestPlatform platform;
  badmark::testing::ScopedRun run(platform);
  std::int32_t whole = 0;
  const int status =
      badmark::testing::outcomeOf([&] { whole = badmark::mbfToWhole(bytes); });
  if (status == 0) return whole;
  if (status != 6) fail("decoding ended the run with another error", bytes);
  return std::nullopt;
}

// The stored bytes of a normal float, built from frexp rather than by
// moving bits: |x| = 2m * 2^(e-1) with 1 <= 2m < 2, and E - 129 = e - 1.
MbfSingle referenceBytes(float x) {
  if (x == 0.0f) return {0, 0, 0, 0};
  int e = 0;
  const long double m = std::frexp(static_cast<long double>(std::fabs(x)), &e);
  const auto fraction = static_cast<std::uint32_t>((2 * m - 1) * 8388608.0L);
  return {
      static_cast<std::uint8_t>(fraction & 0xFF),
      static_cast<std::uint8_t>((fraction >> 8) & 0xFF),
      static_cast<std::uint8_t>(((fraction >> 16) & 0x7F) | (x < 0 ? 0x80 : 0)),
      static_cast<std::uint8_t>(e + 128)};
}

void checkStored(const MbfSingle& bytes) {
  const std::optional<std::int32_t> want =
      badmark::fuzzing::referenceWhole(bytes.data());
  if (decoded(bytes) != want)
    fail("mbfToWhole differs from the reference", bytes);
}

void checkWhole(std::int32_t n) {
  const MbfSingle bytes = badmark::wholeToMbf(n);
  // int to float rounds to nearest, halfway cases to even.
  const float nearest = static_cast<float>(n);
  if (bytes != referenceBytes(nearest))
    fail("wholeToMbf differs from the reference", bytes);
  const std::optional<std::int32_t> back = decoded(bytes);
  if (nearest == 2147483648.0f) {
    if (back) fail("2^31 decoded without Overflow", bytes);
    return;
  }
  if (back != static_cast<std::int32_t>(nearest))
    fail("the round trip changed the value", bytes);
  if (n >= -(1 << 24) && n <= (1 << 24) && *back != n) {
    fail("a whole within 2^24 is not exact", bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 4) return 0;
  const MbfSingle bytes = {data[0], data[1], data[2], data[3]};
  checkStored(bytes);
  const std::uint32_t word = static_cast<std::uint32_t>(data[0]) |
                             static_cast<std::uint32_t>(data[1]) << 8 |
                             static_cast<std::uint32_t>(data[2]) << 16 |
                             static_cast<std::uint32_t>(data[3]) << 24;
  checkWhole(static_cast<std::int32_t>(word));
  return 0;
}
