#include "fileio/quoted_text.h"

#include "errors/hex_digits.h"

namespace badmark {

std::string escapedBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '"') {
      out.push_back(c);
      continue;
    }
    out += "\\x";
    out.push_back(UPPER_HEX_DIGITS[byte >> 4]);
    out.push_back(UPPER_HEX_DIGITS[byte & 0xF]);
  }
  return out;
}

std::string displayQuoted(std::string_view bytes) {
  // Appended piece by piece: the one-expression form trips a -Wrestrict
  // false positive of GCC 12 at -O3.
  std::string out = "\"";
  out += escapedBytes(bytes.substr(0, QUOTED_LENGTH));
  out += '"';
  if (bytes.size() > QUOTED_LENGTH) out += "...";
  return out;
}

}  // namespace badmark
