#pragma once

#include <string>
#include <string_view>

namespace badmark {

// The system's one case rule: only a to z change, into A to Z; every other
// byte stays, whatever the locale.
inline char upperAscii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 0x20) : c;
}

inline std::string upperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

}  // namespace badmark
