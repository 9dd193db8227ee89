#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace badmark {

// Draws the screen route's bytes on a Windows console through the console
// API: UTF-8 text (the code page 437 glyphs among it) and the few cursor
// and scrolling sequences the console model sends. The API does the same
// on every console, Wine's and those before virtual-terminal processing
// included, where the sequences themselves would show as text or be
// drawn only in part. Built for Windows only.
class ScreenWriter {
 public:
  explicit ScreenWriter(HANDLE handle) : handle_(handle) {}

  // 0, or the errno of the console's refusal.
  int write(const std::uint8_t* bytes, std::size_t size);

 private:
  enum class State { TEXT, ESCAPE, CONTROL };

  void take(std::uint8_t byte);
  // The numbers of a control sequence; 0 where one is left out.
  std::vector<int> numbers() const;
  void control(char final);
  // The cursor down a row; at the bottom of the scroll region, the region
  // up a row instead, the bottom row blank.
  void index();
  void blank(SHORT firstRow, SHORT lastRow);
  void setAutowrap(bool on);
  // The text so far, as UTF-16; a glyph cut off at the end of a write
  // waits for the rest of its bytes.
  void flushText();

  CONSOLE_SCREEN_BUFFER_INFO info() const;
  SMALL_RECT window() const { return info().srWindow; }
  int width() const {
    const SMALL_RECT w = window();
    return w.Right - w.Left + 1;
  }
  COORD cursor() const { return info().dwCursorPosition; }
  WORD attributes() const { return info().wAttributes; }
  void moveTo(COORD at) { ::SetConsoleCursorPosition(handle_, at); }

  HANDLE handle_;
  State state_ = State::TEXT;
  std::string parameters_;
  std::string text_;
  COORD saved_{0, 0};
  int top_ = 0;     // the scroll region, in window rows from 1; 0 for none
  int bottom_ = 0;  // 0: the whole window
  int error_ = 0;
};

}  // namespace badmark
