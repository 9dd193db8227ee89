#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace badmark {

// `bytes` safe on any terminal: control bytes, DEL, the bytes above 0x7F
// and the double quote appear as \xHH.
std::string escapedBytes(std::string_view bytes);

// `bytes` escaped and in double quotes. A long text is cut after
// QUOTED_LENGTH bytes and "..." follows the closing quote.
inline constexpr std::size_t QUOTED_LENGTH = 60;
std::string displayQuoted(std::string_view bytes);

}  // namespace badmark
