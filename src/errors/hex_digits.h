#pragma once

namespace badmark {

// The digit of each nibble: upper case in run error reports and escaped
// bytes, lower case in the journal, as JSON readers expect.
inline constexpr char UPPER_HEX_DIGITS[] = "0123456789ABCDEF";
inline constexpr char LOWER_HEX_DIGITS[] = "0123456789abcdef";

}  // namespace badmark
