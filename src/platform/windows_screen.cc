/*
 * Turns a byte stream into console calls with a three-state parser whose state, parameters and
 * unfinished text outlive each write, so a sequence or glyph may be split between writes. Plain
 * bytes gather until an escape byte or the end of the write sends them out as UTF-16. Completed
 * sequences move the cursor, blank or scroll rows, or switch wrapping. Window, cursor and
 * attributes are asked of the console afresh each time, and rows in sequences count from 1 within
 * the window.
 */
#include "platform/windows_screen.h"

#include <algorithm>

#include "platform/errno_codes.h"
#include "platform/windows_errors.h"

namespace badmark {

int ScreenWriter::write(const std::uint8_t* bytes, std::size_t size) {
  // A failure does not stop the loop: the remaining bytes are still parsed, so the state stays in
  // step with the stream.
  error_ = 0;
  for (std::size_t i = 0; i < size; ++i) take(bytes[i]);
  flushText();
  return error_;
}

void ScreenWriter::take(std::uint8_t byte) {
  switch (state_) {
    case State::TEXT:
      if (byte == 0x1B) {
        // Pending text must reach the console before the sequence moves the cursor, or it would
        // land in the wrong place.
        flushText();
        state_ = State::ESCAPE;
      } else {
        text_.push_back(static_cast<char>(byte));
      }
      return;
    case State::ESCAPE:
      // Set first, so an unrecognized byte after the escape is dropped and text resumes; only '['
      // overrides it.
      state_ = State::TEXT;
      if (byte == '[') {
        parameters_.clear();
        state_ = State::CONTROL;
      } else if (byte == '7') {
        saved_ = cursor();
      } else if (byte == '8') {
        moveTo(saved_);
      } else if (byte == 'D') {
        index();
      }
      return;
    case State::CONTROL:
      if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::TEXT;
        control(static_cast<char>(byte));
      } else {
        parameters_.push_back(static_cast<char>(byte));
      }
      return;
  }
}

std::vector<int> ScreenWriter::numbers() const {
  // Starting with one zero means n[0] exists even for an empty sequence; "5;12" gives {5, 12} and
  // ";7" gives {0, 7}.
  std::vector<int> out(1, 0);
  for (char c : parameters_) {
    if (c == ';') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9') {
      // The cap keeps the next multiplication far from int overflow.
      out.back() = std::min(out.back() * 10 + (c - '0'), 9999);
    }
  }
  return out;
}

void ScreenWriter::control(char final) {
  const std::vector<int> n = numbers();
  const SMALL_RECT w = window();
  const int rows = w.Bottom - w.Top + 1;
  switch (final) {
    case 'H': {
      const int row = std::max(n[0], 1);
      const int column = n.size() > 1 ? std::max(n[1], 1) : 1;
      // With the window at Left 0, Top 100 and 25 rows, "5;10" goes to X 9, Y 104; row 40 is held
      // to 25, giving Y 124.
      moveTo({static_cast<SHORT>(w.Left + std::min(column, width()) - 1),
              static_cast<SHORT>(w.Top + std::min(row, rows) - 1)});
      return;
    }
    case 'J':
      if (n[0] == 2) blank(w.Top, w.Bottom);
      return;
    case 'K':
      if (n[0] == 2) blank(cursor().Y, cursor().Y);
      return;
    case 'r':
      top_ = n[0] > 0 ? n[0] : 1;
      bottom_ = n.size() > 1 && n[1] > 0 ? std::min(n[1], rows) : rows;
      // An empty, reversed or one-row region falls back to the whole window.
      if (top_ >= bottom_) {
        top_ = 1;
        bottom_ = rows;
      }
      moveTo({w.Left, w.Top});  // as a terminal homes the cursor
      return;
    case 'h':
    case 'l':
      // Compared as raw text because numbers() drops the '?'.
      if (parameters_ == "?7") setAutowrap(final == 'h');
      return;
    default:
      return;  // 'm': the model only ever resets attributes
  }
}

void ScreenWriter::index() {
  const SMALL_RECT w = window();
  const int rows = w.Bottom - w.Top + 1;
  const int top = bottom_ > 0 ? top_ : 1;
  // Limited again here, as the window may have shrunk since the region was set.
  const int bottom = bottom_ > 0 ? std::min(bottom_, rows) : rows;
  const COORD at = cursor();
  // Away from the region's bottom row the cursor just steps down, stopping at the window's last
  // row.
  if (at.Y - w.Top + 1 != bottom) {
    if (at.Y < w.Bottom) moveTo({at.X, static_cast<SHORT>(at.Y + 1)});
    return;
  }
  const SHORT first = static_cast<SHORT>(w.Top + top - 1);
  const SHORT last = static_cast<SHORT>(w.Top + bottom - 1);
  // With Top 100 and region 5 to 20, rows 105 to 119 move up to start at 104. A one-row region has
  // nothing to move and is only blanked.
  if (first < last) {
    const SMALL_RECT moved{w.Left, static_cast<SHORT>(first + 1), w.Right,
                           last};
    const SMALL_RECT clip{w.Left, first, w.Right, last};
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = attributes();
    ::ScrollConsoleScreenBufferW(handle_, &moved, &clip, {w.Left, first},
                                 &fill);
  }
  blank(last, last);
}

void ScreenWriter::blank(SHORT firstRow, SHORT lastRow) {
  const SMALL_RECT w = window();
  for (SHORT row = firstRow; row <= lastRow; ++row) {
    DWORD done = 0;
    const COORD from{w.Left, row};
    ::FillConsoleOutputCharacterW(handle_, L' ', static_cast<DWORD>(width()),
                                  from, &done);
    ::FillConsoleOutputAttribute(handle_, attributes(),
                                 static_cast<DWORD>(width()), from, &done);
  }
}

void ScreenWriter::setAutowrap(bool on) {
  DWORD mode = 0;
  if (!::GetConsoleMode(handle_, &mode)) return;
  mode = on ? mode | ENABLE_WRAP_AT_EOL_OUTPUT
            : mode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT);
  ::SetConsoleMode(handle_, mode);
}

void ScreenWriter::flushText() {
  std::size_t whole = text_.size();
  // Looks back for the last lead byte. Text ending in E2 94 finds E2 at back 2 needing 3 bytes, so
  // those two stay in text_.
  for (std::size_t back = 1; back <= 3 && back <= text_.size(); ++back) {
    const auto byte = static_cast<std::uint8_t>(text_[text_.size() - back]);
    if ((byte & 0xC0) != 0x80) {
      const std::size_t length = byte >= 0xF0   ? 4
                                 : byte >= 0xE0 ? 3
                                 : byte >= 0xC0 ? 2
                                                : 1;
      if (length > back) whole = text_.size() - back;
      break;
    }
  }
  if (whole == 0) return;
  const int count = ::MultiByteToWideChar(CP_UTF8, 0, text_.data(),
                                          static_cast<int>(whole), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(count, 0)), L'\0');
  if (count > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text_.data(), static_cast<int>(whole),
                          wide.data(), count);
  }
  // Removed before writing, so text the console refuses is not sent again by the next flush.
  text_.erase(0, whole);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    if (!::WriteConsoleW(handle_, wide.data() + done,
                         static_cast<DWORD>(wide.size() - done), &written,
                         nullptr)) {
      error_ = errnoFromWindowsError(::GetLastError());
      return;
    }
    // Success without progress would otherwise loop forever.
    if (written == 0) {
      error_ = EIO;
      return;
    }
    done += written;
  }
}

CONSOLE_SCREEN_BUFFER_INFO ScreenWriter::info() const {
  // Zeroed, so a failed query reads as a one-cell window at the origin.
  CONSOLE_SCREEN_BUFFER_INFO out{};
  ::GetConsoleScreenBufferInfo(handle_, &out);
  return out;
}

}  // namespace badmark
