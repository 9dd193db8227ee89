/*
 * Runs displayQuoted on each of the 256 byte values: 0x20 to 0x7E except the double quote must
 * come back unchanged, the others as two capital hex digits, so a line feed gives \x0A.
 */
#include "fileio/quoted_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace badmark {
namespace {

TEST(QuotedTextTest, QuotedShowsOnlyPrintableBytes) {
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    const bool plain = value >= 0x20 && value < 0x7F && value != '"';
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", value);
    EXPECT_EQ(displayQuoted(byte),
              "\"" + (plain ? byte : std::string(hex)) + "\"")
        << value;
  }
}

}  // namespace
}  // namespace badmark
