/*
 * Pins down byte by byte what a ConsoleModel writes and where it then takes the cursor to be, on
 * the screen route and the redirected one. Each call appends to a string the test passes in, so a
 * test empties that string to see the next step alone. On the screen route the rows used stop one
 * short of the height, 24 of 25, and column 81 stands for a full row whose wrap is still owed. On
 * the redirected route the column is a running count kept in eight bits.
 */
#include "run/console_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

namespace badmark {
namespace {

const std::string CLEAR = "\x1b[H\x1b[2J";

std::string at(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// A screen-route model with the string that collects its output. The constructor clears the screen
// into that string, so output starts with CLEAR until a test empties it.
struct Screen {
  explicit Screen(int width = 80, int height = 25)
      : model(Route::SCREEN, width, height) {
    model.clearScreen(out);
  }
  void print(const std::string& text, Separator separator = Separator::NONE) {
    model.printItem(text, separator, out);
  }
  ConsoleModel model;
  std::string out;
};

TEST(ConsoleModelTest, ScreenWrapIsDeferredAndNeverLeavesAnEmptyRow) {
  const std::string a80(80, 'A'), a20(20, 'A');
  Screen wrapped;
  wrapped.print(a80 + a20);
  wrapped.print(" file missing!", Separator::END_LINE);
  EXPECT_EQ(wrapped.out,
            CLEAR + a80 + at(2, 1) + a20 + " file missing!" + at(3, 1));

  Screen full;
  full.print(a80);
  // The row is full but not left yet: the model says 81 while the terminal's cursor is put at 80,
  // and the move to row 2 comes only with the next text.
  EXPECT_EQ(full.model.column(), 81);
  full.print(" file missing!", Separator::END_LINE);
  EXPECT_EQ(full.out,
            CLEAR + a80 + at(1, 80) + at(2, 1) + " file missing!" + at(3, 1));

  Screen ended;
  // Ending a full row moves down once, not once for the owed wrap and again for the line end, so B
  // lands on row 2.
  ended.print(a80, Separator::END_LINE);
  ended.print("B", Separator::END_LINE);
  EXPECT_EQ(ended.out, CLEAR + a80 + at(2, 1) + "B" + at(3, 1));
}

TEST(ConsoleModelTest, ScreenScrollsOnlyTheWindowAndNeverTouchesTheLastRow) {
  Screen screen(80, 25);
  for (int i = 1; i <= 23; ++i) screen.print("x", Separator::END_LINE);
  EXPECT_EQ(screen.model.row(), 24);
  screen.out.clear();
  screen.print("last", Separator::END_LINE);
  // Ending a line on row 24 goes to its column 1 and sends an index, ESC D, which scrolls the
  // region up. The D is a literal of its own because it is a hex digit and would otherwise be read
  // as part of the \x1b escape.
  EXPECT_EQ(screen.out, "last" + at(24, 1) +
                            "\x1b"
                            "D");
  EXPECT_EQ(screen.model.row(), 24);
  EXPECT_EQ(screen.model.column(), 1);

  // However the cursor is driven, nothing is ever placed on row 25.
  screen.print(std::string(200, 'W') + "\t\x1f\x1f\x1c\x1c\x1d\x1e\x0b\x1d" +
               std::string(30, '\t'));
  for (int i = 0; i < 40; ++i) screen.print("line", Separator::ZONE);
  const std::regex position("\x1b\\[(\\d+);(\\d+)H");
  for (auto it =
           std::sregex_iterator(screen.out.begin(), screen.out.end(), position);
       it != std::sregex_iterator(); ++it) {
    EXPECT_LE(std::stoi((*it)[1]), 24);
    EXPECT_LE(std::stoi((*it)[2]), 80);
  }
}

TEST(ConsoleModelTest, AOneRowWindowBlanksItsRowInsteadOfScrolling) {
  // Terminals refuse a scroll region of one row, so none is set and an
  // index would move onto the bottom row.
  EXPECT_EQ(ConsoleModel(Route::SCREEN, 80, 2).setUpBytes(), "\x1b[0m\x1b[?7l");
  Screen screen(80, 2);
  screen.print("one", Separator::END_LINE);
  screen.print("two", Separator::END_LINE);
  EXPECT_EQ(screen.out, CLEAR + "one" + at(1, 1) + "\x1b[2K" + "two" +
                            at(1, 1) + "\x1b[2K");
  EXPECT_EQ(screen.model.row(), 1);
}

TEST(ConsoleModelTest, ScreenActingBytes) {
  struct Case {
    const char* name;
    std::string before;  // puts the cursor in place
    char byte;
    int row, column;
    std::string drawn;  // what the byte itself writes, cursor moves aside
  };
  const std::string down2 = "\x1f\x1f";  // to row 3
  // Tab stops lie at columns 1, 9, 17 and so on. From column 80 the next one would be 81, so a
  // single blank is drawn and the wrap stays owed; from 81 the wrap happens first and the tab then
  // runs from 1 to 9 on row 2.
  const Case cases[] = {
      {"bel beeps in place", "ab", '\x07', 1, 3, "\x07"},
      {"tab from column 1", "", '\t', 1, 9, std::string(8, ' ')},
      {"tab on a tab stop moves a whole stop", std::string(8, 'x'), '\t', 1, 17,
       std::string(8, ' ')},
      {"tab from column 80 stops past the edge", std::string(79, 'x'), '\t', 1,
       81, " "},
      {"tab past the edge wraps first", std::string(80, 'x'), '\t', 2, 9,
       at(2, 1) + std::string(8, ' ')},
      {"lf ends the line", "ab", '\n', 2, 1, ""},
      {"cr ends the line", "ab", '\r', 2, 1, ""},
      {"vt homes", down2 + "ab", '\x0b', 1, 1, ""},
      {"ff blanks and homes", down2 + "ab", '\x0c', 1, 1, "\x1b[2J"},
      {"right", "ab", '\x1c', 1, 4, ""},
      {"right from the last column", down2 + std::string(79, 'x'), '\x1c', 4, 1,
       ""},
      {"right on the window's bottom row stays",
       std::string(23, '\x1f') + std::string(79, 'x'), '\x1c', 24, 80, ""},
      {"left", "ab", '\x1d', 1, 2, ""},
      {"left from column 1 goes up", down2, '\x1d', 2, 80, ""},
      {"left on row 1, column 1 stays", "", '\x1d', 1, 1, ""},
      {"up", down2 + "ab", '\x1e', 2, 3, ""},
      {"up on row 1 stays", "ab", '\x1e', 1, 3, ""},
      {"down", "ab", '\x1f', 2, 3, ""},
      {"down on the window's bottom row stays", std::string(23, '\x1f') + "ab",
       '\x1f', 24, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.print(c.before);
    screen.out.clear();
    screen.print(std::string(1, c.byte));
    EXPECT_EQ(screen.model.row(), c.row);
    EXPECT_EQ(screen.model.column(), c.column);
    // The byte's own output, then the cursor placed where the model says.
    const int shownColumn = c.column > 80 ? 80 : c.column;
    const std::string settle = at(c.row, shownColumn);
    // The closing cursor move is dropped if there is one, so a case holds whether or not the byte
    // writes it. A move in the middle, such as the wrap before a tab, stays and has to be in
    // drawn.
    if (screen.out.size() >= settle.size() && screen.out.ends_with(settle)) {
      screen.out.resize(screen.out.size() - settle.size());
    }
    EXPECT_EQ(screen.out, c.drawn);
  }
}

TEST(ConsoleModelTest, ScreenDrawsEveryOtherByteAsAGlyphNeverAControl) {
  // The ten bytes that act instead of drawing, the same ones ScreenActingBytes covers.
  const std::string acting("\x07\x09\x0a\x0b\x0c\x0d\x1c\x1d\x1e\x1f", 10);
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<std::uint8_t>(value);
    if (acting.find(static_cast<char>(byte)) != std::string::npos) continue;
    SCOPED_TRACE(value);
    Screen screen;
    screen.out.clear();
    screen.print(std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(screen.model.column(), 2);
    std::string glyph = screen.out;
    if (glyph.ends_with(at(1, 2))) glyph.resize(glyph.size() - at(1, 2).size());
    if (byte >= 0x20 && byte <= 0x7E) {
      EXPECT_EQ(glyph, std::string(1, static_cast<char>(byte)));
      continue;
    }
    // One UTF-8 character, and not one of the C0, DEL or C1 controls.
    ASSERT_FALSE(glyph.empty());
    const auto lead = static_cast<std::uint8_t>(glyph[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    ASSERT_EQ(glyph.size(), length);
    // Drops the length bits of the lead byte; the loop then adds six bits per following byte. For
    // 0x01 the glyph is E2 98 BA: 2, then 0x98, then 0x263A.
    std::uint32_t code = length == 1   ? lead
                         : length == 2 ? lead & 0x1Fu
                                       : lead & 0x0Fu;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<std::uint8_t>(glyph[i]);
      ASSERT_EQ(next & 0xC0, 0x80);
      code = (code << 6) | (next & 0x3Fu);
    }
    EXPECT_FALSE(code < 0x20 || (code >= 0x7F && code < 0xA0)) << code;
  }
}

TEST(ConsoleModelTest, Cp437Glyphs) {
  struct Case {
    std::uint8_t byte;
    const char* glyph;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"},      {0x08, "◘"}, {0x0E, "♫"}, {0x1B, "←"},
      {0x7F, "⌂"}, {0x80, "Ç"},      {0x9B, "¢"}, {0x9F, "ƒ"}, {0xA9, "⌐"},
      {0xB0, "░"}, {0xC5, "┼"},      {0xDB, "█"}, {0xE1, "ß"}, {0xEC, "∞"},
      {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    Screen screen;
    screen.out.clear();
    screen.print(std::string(1, static_cast<char>(c.byte)));
    EXPECT_TRUE(screen.out.starts_with(c.glyph)) << screen.out;
  }
}

TEST(ConsoleModelTest, RedirectedColumnCountForEveryByte) {
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    const auto byte = static_cast<char>(value);
    ConsoleModel model(Route::REDIRECTED, 40, 10);
    std::string out;
    model.printItem("abcd", Separator::NONE, out);  // count 5
    out.clear();
    model.printItem(std::string(1, byte), Separator::NONE, out);
    int want = 6;
    // TAB from count 5: (5 + 8) AND 0xF8 is 8, and 1 more gives 9.
    if (value == 0x09) want = 9;
    // LF, VT, FF and CR restart the count, yet only LF and CR turn into a line end; VT and FF go
    // out as they are.
    if (value >= 0x0A && value <= 0x0D) want = 1;
    EXPECT_EQ(model.column(), want);
    EXPECT_EQ(out, value == 0x0A || value == 0x0D ? std::string("\r\n")
                                                  : std::string(1, byte));
  }
}

TEST(ConsoleModelTest, RedirectedCountWrapsInEightBits) {
  ConsoleModel model(Route::REDIRECTED, 80, 25);
  std::string out;
  // The TAB comes at count 250, in the same item so no line end intervenes.
  model.printItem(std::string(249, 'x') + "\t", Separator::NONE, out);
  EXPECT_EQ(model.column(), 1);  // (250 + 8) mod 256 = 2, AND 0xF8, + 1
  // From count 1, 255 more bytes make 256, which is 0 in eight bits; x is the count less 1 and so
  // wraps to 255.
  model.printItem(std::string(255, 'x'), Separator::NONE, out);
  EXPECT_EQ(model.column(), 0);
  EXPECT_EQ(model.x(), 255);
}

TEST(ConsoleModelTest, TerminalModeBytes) {
  EXPECT_EQ(ConsoleModel(Route::SCREEN, 80, 25).setUpBytes(),
            "\x1b[0m\x1b[?7l\x1b[1;24r");
  // ESC 7 and ESC 8 keep the cursor where it is, as lifting the margins alone would send it home.
  EXPECT_EQ(ConsoleModel::restoreBytes(),
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[?7h");
}

}  // namespace
}  // namespace badmark
