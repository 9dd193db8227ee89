#pragma once

#include <cstdint>
#include <string_view>

namespace badmark {

class Platform;

enum class Separator { NONE, ZONE, END_LINE };

inline constexpr int ZONE_WIDTH = 14;

// The line printer through which every line of the run is shown.
class Console {
 public:
  explicit Console(Platform& platform) : platform_(platform) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void clearScreen();
  void printText(std::string_view text, Separator separator);
  void printNumber(std::int32_t value, Separator separator);

 private:
  void writeByte(std::uint8_t byte);
  void endLine();

  Platform& platform_;
  std::uint8_t column_ = 1;
};

}  // namespace badmark
