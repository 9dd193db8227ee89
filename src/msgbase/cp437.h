#pragma once

#include <cstdint>
#include <string>

namespace badmark {

// Appends the UTF-8 form of the code page 437 character for `byte`: the
// glyph a text-mode screen shows for that code, control codes included.
// 0x00 shows as a blank. No byte ever comes out as a control code.
void appendCp437(std::string& out, std::uint8_t byte);
// Appends the UTF-8 form of `code`, a character of the Basic Multilingual
// Plane.
void appendUtf8(std::string& out, char16_t code);

}  // namespace badmark
