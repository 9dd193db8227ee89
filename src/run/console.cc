#include "run/console.h"

#include <string>

#include "platform/platform.h"

namespace badmark {

void Console::clearScreen() {}

void Console::writeByte(std::uint8_t byte) {
  platform_.writeStdout(std::span<const std::uint8_t>(&byte, 1));
}

void Console::endLine() {
  writeByte('\r');
  writeByte('\n');
  column_ = 1;
}

void Console::printText(std::string_view text, Separator separator) {
  for (char c : text) writeByte(static_cast<std::uint8_t>(c));
  if (separator == Separator::END_LINE) endLine();
  if (separator == Separator::ZONE) writeByte(' ');
}

void Console::printNumber(std::int32_t value, Separator separator) {
  std::string item = value < 0 ? "-" : " ";
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value)
                : static_cast<std::uint32_t>(value);
  item += std::to_string(magnitude);
  item += ' ';
  printText(item, separator);
}

}  // namespace badmark
