#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace badmark {

enum class Separator { NONE, ZONE, END_LINE };

inline constexpr int ZONE_WIDTH = 14;

// Standard output that is not a terminal is laid out for this width, so a
// log's layout never depends on a window.
inline constexpr int REDIRECTED_WIDTH = 80;
// A terminal whose size cannot be had counts as this size.
inline constexpr int FALLBACK_COLUMNS = 80;
inline constexpr int FALLBACK_ROWS = 25;

enum class Route { SCREEN, REDIRECTED };

// The text of a number item: a blank or "-", the decimal digits of the
// magnitude, and one trailing blank.
std::string numberItem(std::int32_t value);

// The console's arithmetic with no I/O: it maps each call to the bytes that
// show it and moves its own cursor. On the screen route the bytes are
// VT100 sequences for a terminal set up by `setUpBytes`, drawing rows 1 to
// height - 1 only; on the redirected route they are the stream itself.
class ConsoleModel {
 public:
  // `width` and `height` are those of the screen; the redirected route
  // ignores them and uses REDIRECTED_WIDTH.
  ConsoleModel(Route route, int width, int height);

  void printItem(std::string_view text, Separator separator, std::string& out);
  // Screen: blanks every row and homes the cursor. Redirected: nothing; the
  // column count stays.
  void clearScreen(std::string& out);

  // Scroll region rows 1 to height - 1, autowrap off, plain attributes.
  std::string setUpBytes() const;
  // Puts back the whole-screen scroll region and autowrap, keeping the
  // terminal's cursor where it stands.
  static std::string restoreBytes();
  // setUpBytes again after a stop, keeping the cursor where the shell left
  // it, so that an end before the next line puts the prompt there.
  std::string continueBytes() const;
  // After a stop, when the shell has printed on the screen: goes on at the
  // window's bottom row, scrolled up once, so that nothing of the shell's
  // is drawn over; the column stays.
  void resumeBelow(std::string& out);

  Route route() const { return route_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The cursor (screen, both from 1, column up to width + 1) or the 8-bit
  // column count (redirected, row stays 1).
  int row() const { return row_; }
  int column() const { return column_; }
  // The current column from 0, as the layout rules see it.
  int x() const;

 private:
  void putByte(std::uint8_t byte, std::string& out);
  void putStreamByte(std::uint8_t byte, std::string& out);
  void putScreenByte(std::uint8_t byte, std::string& out);
  void draw(std::uint8_t byte, std::string& out);
  void endLine(std::string& out);
  void moveTo(int row, int column);
  // Brings the terminal's cursor to the model's, where it can stand.
  void sync(std::string& out);

  Route route_;
  int width_;
  int height_;
  int row_ = 1;
  int column_ = 1;
  // Whether the terminal's cursor stands where row_ and column_ say.
  bool synced_ = false;
};

}  // namespace badmark
