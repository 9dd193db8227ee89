#include "run/console_model.h"

#include <algorithm>

#include "msgbase/cp437.h"

namespace badmark {
namespace {

constexpr std::uint8_t BEL = 0x07;
constexpr std::uint8_t TAB = 0x09;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t VT = 0x0B;
constexpr std::uint8_t FF = 0x0C;
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t CURSOR_RIGHT = 0x1C;
constexpr std::uint8_t CURSOR_LEFT = 0x1D;
constexpr std::uint8_t CURSOR_UP = 0x1E;
constexpr std::uint8_t CURSOR_DOWN = 0x1F;
// Items this long never fit after the start of a line, whatever the width.
constexpr std::size_t LONGEST_FITTING_ITEM = 255;

bool printable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

void appendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace

std::string numberItem(std::int32_t value) {
  std::string item = value < 0 ? "-" : " ";
  // The magnitude of -2^31 does not fit an int32_t; in uint32_t it does.
  const std::uint32_t magnitude = value < 0
                                      ? 0u - static_cast<std::uint32_t>(value)
                                      : static_cast<std::uint32_t>(value);
  item += std::to_string(magnitude);
  item += ' ';
  return item;
}

ConsoleModel::ConsoleModel(Route route, int width, int height)
    : route_(route),
      width_(route == Route::REDIRECTED ? REDIRECTED_WIDTH
                                        : std::max(width, 1)),
      height_(std::max(height, 2)) {}

int ConsoleModel::x() const {
  if (route_ == Route::REDIRECTED) return (column_ + 0xFF) & 0xFF;
  return column_ - 1;
}

void ConsoleModel::printItem(std::string_view text, Separator separator,
                             std::string& out) {
  const int start = x();
  if (start > 0 && (text.size() > LONGEST_FITTING_ITEM || start > width_ ||
                    static_cast<int>(text.size()) > width_ - start)) {
    endLine(out);
  }
  for (char c : text) putByte(static_cast<std::uint8_t>(c), out);

  if (separator == Separator::END_LINE) {
    endLine(out);
  } else if (separator == Separator::ZONE) {
    const int at = x();
    const int blanks = ZONE_WIDTH - at % ZONE_WIDTH;
    // A zone is taken only when a whole zone still fits after the blanks.
    if (at <= width_ && blanks + ZONE_WIDTH <= width_ - at) {
      for (int i = 0; i < blanks; ++i) putByte(' ', out);
    } else if (at > 0) {
      endLine(out);
    }
  }
  sync(out);
}

void ConsoleModel::clearScreen(std::string& out) {
  if (route_ == Route::REDIRECTED) return;
  out += "\x1b[H\x1b[2J";
  row_ = 1;
  column_ = 1;
  synced_ = true;
}

std::string ConsoleModel::setUpBytes() const {
  // With autowrap on, a terminal that wraps at once would scroll when the
  // window's last cell is drawn; the deferred wrap is the model's instead.
  std::string bytes = "\x1b[0m\x1b[?7l";
  if (height_ - 1 >= 2) bytes += "\x1b[1;" + std::to_string(height_ - 1) + "r";
  return bytes;
}

std::string ConsoleModel::restoreBytes() {
  // Resetting the scroll region homes the cursor; save and restore keep it
  // below the last line shown, where the shell's prompt belongs.
  return "\x1b"
         "7\x1b[r\x1b"
         "8\x1b[?7h";
}

std::string ConsoleModel::continueBytes() const {
  // Setting the scroll region homes the cursor.
  return "\x1b"
         "7" +
         setUpBytes() +
         "\x1b"
         "8";
}

void ConsoleModel::resumeBelow(std::string& out) {
  if (route_ == Route::REDIRECTED) return;
  const int column = column_;
  row_ = height_ - 1;
  column_ = 1;
  synced_ = false;
  endLine(out);
  moveTo(row_, column);
}

void ConsoleModel::putByte(std::uint8_t byte, std::string& out) {
  if (route_ == Route::REDIRECTED) {
    putStreamByte(byte, out);
  } else {
    putScreenByte(byte, out);
  }
}

void ConsoleModel::putStreamByte(std::uint8_t byte, std::string& out) {
  switch (byte) {
    case CR:
    case LF:
      out += "\r\n";
      column_ = 1;
      return;
    case VT:
    case FF:
      out.push_back(static_cast<char>(byte));
      column_ = 1;
      return;
    case TAB:
      out.push_back(static_cast<char>(byte));
      column_ = ((((column_ + 8) & 0xFF) & 0xF8) + 1) & 0xFF;
      return;
    default:
      out.push_back(static_cast<char>(byte));
      column_ = (column_ + 1) & 0xFF;
      return;
  }
}

void ConsoleModel::putScreenByte(std::uint8_t byte, std::string& out) {
  const int bottom = height_ - 1;
  switch (byte) {
    case BEL:
      out.push_back(static_cast<char>(BEL));
      return;
    case TAB:
      do {
        draw(' ', out);
      } while ((column_ - 1) % 8 != 0);
      return;
    case LF:
    case CR:
      endLine(out);
      return;
    case VT:
      moveTo(1, 1);
      return;
    case FF:
      out += "\x1b[2J";
      moveTo(1, 1);
      return;
    case CURSOR_RIGHT:
      if (column_ < width_) {
        moveTo(row_, column_ + 1);
      } else if (row_ < bottom) {
        moveTo(row_ + 1, 1);
      } else {
        moveTo(row_, width_);
      }
      return;
    case CURSOR_LEFT:
      if (column_ > 1) {
        moveTo(row_, column_ - 1);
      } else if (row_ > 1) {
        moveTo(row_ - 1, width_);
      }
      return;
    case CURSOR_UP:
      if (row_ > 1) moveTo(row_ - 1, column_);
      return;
    case CURSOR_DOWN:
      if (row_ < bottom) moveTo(row_ + 1, column_);
      return;
    default:
      draw(byte, out);
      return;
  }
}

void ConsoleModel::draw(std::uint8_t byte, std::string& out) {
  if (column_ == width_ + 1) endLine(out);
  sync(out);
  if (printable(byte)) {
    out.push_back(static_cast<char>(byte));
  } else {
    appendCp437(out, byte);
  }
  ++column_;
  // At the last column the terminal's cursor stays put (autowrap is off),
  // and a terminal may take a glyph for two columns: either way the next
  // draw places the cursor itself.
  synced_ = column_ <= width_ && printable(byte);
}

void ConsoleModel::endLine(std::string& out) {
  if (route_ == Route::REDIRECTED) {
    out += "\r\n";
    column_ = 1;
    return;
  }
  const int bottom = height_ - 1;
  if (row_ < bottom) {
    moveTo(row_ + 1, 1);
    return;
  }
  // The scroll region ends at the window's bottom row, so an index there
  // moves the window up and leaves the last row alone.
  moveTo(bottom, 1);
  sync(out);
  if (bottom == 1) {
    // A window of one row has no scroll region (terminals refuse a region
    // of one row); moving it up a row blanks that row.
    out += "\x1b[2K";
    return;
  }
  out +=
      "\x1b"
      "D";
}

void ConsoleModel::moveTo(int row, int column) {
  row_ = row;
  column_ = column;
  synced_ = false;
}

void ConsoleModel::sync(std::string& out) {
  if (route_ == Route::REDIRECTED || synced_) return;
  appendCursorPosition(out, row_, std::min(column_, width_));
  synced_ = true;
}

}  // namespace badmark
