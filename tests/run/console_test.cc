/*
 * Pins the exact bytes a Console gives a TestPlatform, on the plain redirected stream and on a
 * terminal screen. Each test builds a fake platform, sets its terminal, size or environment before
 * constructing the Console, since the route and size are checked on the fresh object, then prints
 * items and compares what the platform collected. On the redirected route text waits for flush and
 * is laid out on 80 columns in zones of 14. On the screen route the tests follow cursor moves, the
 * scrolling window, and the bytes the platform holds for a signal or a continue. The last tests go
 * through a ScopedRun, so that notices and run ends act on the terminal as well.
 */
#include "run/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "errors/error_numbers.h"
#include "errors/run_context.h"
#include "errors/run_error.h"
#include "msgbase/mark.h"
#include "run/scan_lines.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::exitStatusOf;
using testing::ScopedRun;
using testing::TestPlatform;

// Saves the cursor, resets the scrolling region, puts the cursor back and turns autowrap on. The
// save and restore are needed because resetting the region homes the cursor. The literal is split
// after each ESC that a digit follows: a hex escape takes every hex digit it meets, so 7 or 8
// would become part of the escape.
const std::string SCREEN_RESTORE =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b[?7h";

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// A mark's line as the scan has it drawn.
void mark(Console& console, const std::string& nameB, const std::string& nameA,
          std::int32_t number) {
  // The printed order is nameB, nameA, number, each after a zone move. With JOHN DOE, the 8-byte
  // prefix and 8-byte name end at x 16, 12 blanks lead to x 28, SYSOP ends at x 33, and 9 blanks
  // lead to x 42.
  ScanLines lines(console);
  Mark marked;
  // The position and record number are fillers: the expected lines show the message number alone.
  marked.indexPosition = 1;
  marked.recordNumber = 2;
  marked.messageNumber = number;
  lines.mark({marked, nameA, nameB, nameB, false, false});
}

// Prints two items, so the 14 bytes of the second are measured against what the path left of the
// line. A path of 66 gives 66 + 14 = 80 and fits; 67 gives 81, and the second item moves to a new
// line whole.
void missing(Console& console, const std::string& path) {
  console.printText(path, Separator::NONE);
  console.printText(" file missing!", Separator::END_LINE);
}

// The long-path cases fix a column count that starts at 1 and wraps at 256. After 255 bytes it is
// 0, taken as x 255, so the next item breaks. After 256 it is 1, which is x 0, and after 300 it is
// 45, which is x 44; there 44 + 14 = 58 fits, although the real line is far past 80.
TEST(ConsoleTest, RedirectedLayouts) {
  struct Case {
    const char* name;
    std::function<void(Console&)> calls;
    std::string want;
  };
  // With the prefix, 25 bytes end at x 33, so the next zone puts nameA at x 42. From there 13
  // bytes end at x 55, one blank short of the last zone, and 14 end at x 56, where a zone move
  // ends the line.
  const std::string b25(25, 'B');
  const Case cases[] = {
      {"label and 1234",
       [](Console& c) {
         c.printText("High Msg  :", Separator::NONE);
         // A number brings its own blanks, one on each side, so the label needs none.
         c.printNumber(1234, Separator::END_LINE);
       },
       "High Msg  : 1234 \r\n"},
      {"zero",
       [](Console& c) {
         c.printText("Lo Msg    :", Separator::NONE);
         c.printNumber(0, Separator::END_LINE);
       },
       "Lo Msg    : 0 \r\n"},
      {"negative has no blank before the sign",
       [](Console& c) {
         c.printText("Active Msg:", Separator::NONE);
         // The sign takes the place of the leading blank; the trailing one stays.
         c.printNumber(-7, Separator::END_LINE);
       },
       "Active Msg:-7 \r\n"},
      {"most negative, ten digits",
       [](Console& c) { c.printNumber(INT32_MIN, Separator::END_LINE); },
       "-2147483648 \r\n"},
      {"mark, short names",
       [](Console& c) { mark(c, "JOHN DOE", "SYSOP", 17); },
       "badmark:JOHN DOE" + blanks(12) + "SYSOP" + blanks(9) + " 17 \r\n"},
      {"mark, empty nameB", [](Console& c) { mark(c, "", "SYSOP", 17); },
       "badmark:" + blanks(6) + "SYSOP" + blanks(9) + " 17 \r\n"},
      {"mark, nameB ends on a zone start",
       [](Console& c) { mark(c, "ABCDEF", "SYSOP", 17); },
       "badmark:ABCDEF" + blanks(14) + "SYSOP" + blanks(9) + " 17 \r\n"},
      {"mark, 13-byte nameA reaches the last zone",
       [&](Console& c) { mark(c, b25, std::string(13, 'A'), 17); },
       "badmark:" + b25 + blanks(9) + std::string(13, 'A') + " " + " 17 \r\n"},
      {"mark, 14-byte nameA ends the line",
       [&](Console& c) { mark(c, b25, std::string(14, 'A'), 17); },
       "badmark:" + b25 + blanks(9) + std::string(14, 'A') + "\r\n" +
           " 17 \r\n"},
      {"mark, nameA too long for the rest of the line",
       [&](Console& c) { mark(c, b25, std::string(70, 'A'), 17); },
       "badmark:" + b25 + blanks(9) + "\r\n" + std::string(70, 'A') + "\r\n" +
           " 17 \r\n"},
      {"path of 66 fills the line",
       [](Console& c) { missing(c, std::string(66, 'P')); },
       std::string(66, 'P') + " file missing!\r\n"},
      {"path of 67", [](Console& c) { missing(c, std::string(67, 'P')); },
       std::string(67, 'P') + "\r\n file missing!\r\n"},
      {"path of 100 stays on one line",
       [](Console& c) { missing(c, std::string(100, 'P')); },
       std::string(100, 'P') + "\r\n file missing!\r\n"},
      {"path of 255: count 0 is x 255",
       [](Console& c) { missing(c, std::string(255, 'P')); },
       std::string(255, 'P') + "\r\n file missing!\r\n"},
      {"path of 256: count back to 1",
       [](Console& c) { missing(c, std::string(256, 'P')); },
       std::string(256, 'P') + " file missing!\r\n"},
      {"path of 300: count 45",
       [](Console& c) { missing(c, std::string(300, 'P')); },
       std::string(300, 'P') + " file missing!\r\n"},
      {"item of 256 at x 1 moves, however short the line",
       [](Console& c) {
         c.printText("Q", Separator::NONE);
         // The full length has to decide here. Cut to one byte, 256 would be 0 and would seem to
         // fit after the Q.
         c.printText(std::string(256, 'P'), Separator::END_LINE);
       },
       "Q\r\n" + std::string(256, 'P') + "\r\n"},
      {"tab goes to the next multiple of 8",
       [](Console& c) {
         c.printText("AB\t", Separator::ZONE);
         c.printText("1234567\t", Separator::ZONE);
         c.printText("Z", Separator::END_LINE);
       },
       // x 8 after the first TAB, then 6 blanks; the second item reaches
       // x 21, its TAB x 24, and 4 blanks make x 28.
       "AB\t" + blanks(6) + "1234567\t" + blanks(4) + "Z\r\n"},
      {"cr and lf each come out as cr lf and restart the count",
       [](Console& c) {
         // The CR LF pair is not joined: it gives two line ends, hence the empty line before D. D
         // then ends at x 1, and 13 blanks reach x 14.
         c.printText("A\rB\nC\r\nD", Separator::ZONE);
         c.printText("E", Separator::END_LINE);
       },
       "A\r\nB\r\nC\r\n\r\nD" + blanks(13) + "E\r\n"},
      {"vt and ff pass through and restart the count",
       [](Console& c) {
         // The VT sets x back to 0, so the zone move is a full 14 blanks and not the 11 that would
         // follow ABC.
         c.printText("ABC\x0b", Separator::ZONE);
         c.printText("DEF\x0c", Separator::ZONE);
         c.printText("G", Separator::END_LINE);
       },
       "ABC\x0b" + blanks(14) + "DEF\x0c" + blanks(14) + "G\r\n"},
      {"zone from x 56 ends the line",
       [](Console& c) {
         // Zones start at 0, 14, 28, 42 and 56. From x 56 on there is no further zone on the line,
         // so the move becomes a line end.
         c.printText(std::string(56, 'X'), Separator::ZONE);
         c.printText("Y", Separator::END_LINE);
       },
       std::string(56, 'X') + "\r\nY\r\n"},
      {"zone at x 0 moves a whole zone",
       [](Console& c) {
         // An empty item still carries out its separator.
         c.printText("", Separator::ZONE);
         c.printText("Y", Separator::END_LINE);
       },
       blanks(14) + "Y\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    Console console(platform);
    c.calls(console);
    EXPECT_EQ(platform.output(), "") << "collected, not yet written";
    console.flush();
    EXPECT_EQ(platform.output(), c.want);
    // However many items a case prints, they reach standard output in a single write.
    EXPECT_EQ(platform.stdoutWrites(), 1);
  }
}

TEST(ConsoleTest, RedirectedClearWritesNothing) {
  TestPlatform platform;
  Console console(platform);
  console.prepareTerminal();
  console.printText("abc", Separator::NONE);
  // Had the clear reset the count, d would end at x 1 and 13 blanks would follow instead of 10.
  console.clearScreen();
  // The column count survives the clear: "d" ends at x 4.
  console.printText("d", Separator::ZONE);
  console.restoreTerminal();
  console.flush();
  EXPECT_EQ(platform.output(), "abcd" + blanks(10));
  // Nothing is armed for a signal, since there is no screen state to put back.
  EXPECT_FALSE(platform.signalBytes().has_value());
}

TEST(ConsoleTest, TerminalWithoutAWorkingTypeGetsThePlainStream) {
  struct Case {
    const char* name;
    std::optional<std::string> term;
    Route route;
  };
  const Case cases[] = {
      {"unset", std::nullopt, Route::REDIRECTED},
      {"empty", "", Route::REDIRECTED},
      {"dumb", "dumb", Route::REDIRECTED},
      {"a real type", "vt100", Route::SCREEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    platform.terminalOut = true;
    platform.size = TerminalSize{132, 43};
    // Erased first, so that the unset case holds whatever the platform starts with.
    platform.environmentVariables.erase("TERM");
    if (c.term) platform.environmentVariables["TERM"] = *c.term;
    Console console(platform);
    ASSERT_EQ(console.model().route(), c.route);
    // For a working type the route alone is at issue; the rest checks the plain stream.
    if (c.route == Route::SCREEN) continue;
    console.prepareTerminal();
    console.clearScreen();
    // 70 + 14 = 84 is too wide for 80 columns but would fit the 132 of the window, so the break
    // shows which width is used.
    console.printText(std::string(70, 'x'), Separator::NONE);
    console.printText(" file missing!", Separator::END_LINE);
    console.restoreTerminal();
    console.flush();
    // 80 columns whatever the window, and no control sequence at all.
    EXPECT_EQ(platform.output(),
              std::string(70, 'x') + "\r\n file missing!\r\n");
    EXPECT_FALSE(platform.signalBytes().has_value());
  }
}

TEST(ConsoleTest, ScreenSizeComesFromTheTerminalOrFallsBack) {
  TestPlatform sized;
  sized.terminalOut = true;
  sized.size = TerminalSize{132, 43};
  EXPECT_EQ(Console(sized).model().width(), 132);
  EXPECT_EQ(Console(sized).model().height(), 43);

  TestPlatform unsized;
  unsized.terminalOut = true;
  // Passes only while a TestPlatform starts with a working TERM; the tests that set just
  // terminalOut rely on that too.
  EXPECT_EQ(Console(unsized).model().route(), Route::SCREEN);
  EXPECT_EQ(Console(unsized).model().width(), 80);
  EXPECT_EQ(Console(unsized).model().height(), 25);

  TestPlatform redirected;
  // A size is on offer here and must be ignored, as standard output is no terminal.
  redirected.size = TerminalSize{132, 43};
  EXPECT_EQ(Console(redirected).model().route(), Route::REDIRECTED);
  EXPECT_EQ(Console(redirected).model().width(), 80);
}

TEST(ConsoleTest, ScreenSetUpIsArmedForSignalsAndRestoredOnce) {
  TestPlatform platform;
  platform.terminalOut = true;
  platform.size = TerminalSize{40, 10};
  Console console(platform);
  console.prepareTerminal();
  // These are the bytes restoreTerminal writes further down, so an end by signal and a normal end
  // leave the terminal alike.
  EXPECT_EQ(platform.signalBytes(), SCREEN_RESTORE);
  // Resets attributes, turns autowrap off and limits scrolling to rows 1 to 9, which keeps the
  // last of the 10 rows out of the window.
  EXPECT_EQ(platform.output(), "\x1b[0m\x1b[?7l\x1b[1;9r");
  console.restoreTerminal();
  // The second call must add nothing, because more than one path may end a run.
  console.restoreTerminal();
  EXPECT_EQ(platform.output(), "\x1b[0m\x1b[?7l\x1b[1;9r" + SCREEN_RESTORE);
}

// After a stop the shell has printed where the window was: the drawing
// goes on at its bottom row, scrolled up once, in the column it had.
TEST(ConsoleTest, AContinuedRunSetsUpAgainAndDrawsBelowTheShell) {
  TestPlatform platform;
  platform.terminalOut = true;
  platform.size = TerminalSize{40, 10};
  Console console(platform);
  console.prepareTerminal();
  // The same set-up between a cursor save and restore: setting the scrolling region homes the
  // cursor, which would lose the place the shell left it.
  EXPECT_EQ(platform.continueBytes(),
            "\x1b"
            "7\x1b[0m\x1b[?7l\x1b[1;9r\x1b"
            "8");
  console.clearScreen();
  console.printText("line 1", Separator::END_LINE);
  // Left unfinished on purpose: 8 bytes put the next item at column 9, which the drawing after the
  // continue has to keep while its row changes from 2 to 9.
  console.printText("badmark:", Separator::NONE);
  console.flush();
  const std::size_t before = platform.output().size();
  platform.continued = true;
  console.printText("SYSOP", Separator::NONE);
  console.flush();
  // Goes to the bottom row of the window, scrolls once with ESC D, then returns to column 9 before
  // drawing.
  EXPECT_EQ(platform.output().substr(before),
            "\x1b[9;1H\x1b"
            "D\x1b[9;9HSYSOP");
  // Once only.
  console.printText("!", Separator::NONE);
  console.flush();
  EXPECT_EQ(platform.output().substr(before),
            "\x1b[9;1H\x1b"
            "D\x1b[9;9HSYSOP!");
  // Put back, the run no longer sets the screen route up on continuing.
  console.restoreTerminal();
  EXPECT_EQ(platform.continueBytes(), "");
}

// A notice on standard error, when that is a terminal too, moves the
// cursor as the shell does: the next line goes below it. Anywhere else it
// leaves the drawing alone; with --quiet there is none.
TEST(ConsoleTest, ANoticeOnTheTerminalIsDrawnBelow) {
  struct Case {
    const char* name;
    bool terminalErr;
    bool quiet;
    std::string drawn;
    std::string errors;
  };
  const std::string notice = "badmark: msgs is locked by another process\n";
  const Case cases[] = {
      {"on the terminal", true, false,
       "\x1b[9;1H\x1b"
       "D\x1b[9;1HSYSOP\x1b[9;1H\x1b"
       "D!",
       notice},
      {"standard error elsewhere", false, false, "SYSOP\x1b[3;1H!", notice},
      {"quiet", true, true, "SYSOP\x1b[3;1H!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    platform.terminalOut = true;
    platform.terminalErr = c.terminalErr;
    platform.size = TerminalSize{40, 10};
    ScopedRun run(platform);
    Console console(platform);
    console.prepareTerminal();
    console.clearScreen();
    console.printText("line 1", Separator::END_LINE);
    const std::size_t before = platform.output().size();
    // The console is not passed in, yet its next item must allow for the moved cursor. In the
    // first case SYSOP is drawn on row 9 after a scroll, and its line end scrolls again; in the
    // others it stays on row 2 and the next line is row 3.
    noticeNow("msgs is locked by another process", c.quiet);
    console.printText("SYSOP", Separator::END_LINE);
    console.printText("!", Separator::NONE);
    console.flush();
    EXPECT_EQ(platform.output().substr(before), c.drawn);
    EXPECT_EQ(platform.errors(), c.errors);
    console.restoreTerminal();
  }
}

TEST(ConsoleTest, EveryEndOfTheRunRestoresTheTerminal) {
  for (bool failure : {false, true}) {
    SCOPED_TRACE(failure ? "run error" : "normal end");
    TestPlatform platform;
    platform.terminalOut = true;
    ScopedRun run(platform);
    // The run's own console is used, as the test itself does not call restoreTerminal: the end of
    // the run has to find the console and do it.
    Console& console = run.console();
    console.prepareTerminal();
    console.clearScreen();
    exitStatusOf([&] {
      // Must not return; if it did, endRun would follow and no report would stand after the
      // restore bytes.
      if (failure) raiseRunError(ERR_DISK_FULL, SourceLocation::current());
      endRun();
    });
    const std::string& out = platform.output();
    const std::size_t restore = out.find(SCREEN_RESTORE);
    ASSERT_NE(restore, std::string::npos);
    // A second search from just past the first match shows the terminal is restored once, not
    // again by a later step of the ending.
    EXPECT_EQ(out.find(SCREEN_RESTORE, restore + 1), std::string::npos);
    if (failure) {
      // Restored before the report, which needs autowrap and the whole
      // screen.
      EXPECT_EQ(out.substr(restore + SCREEN_RESTORE.size(), 11),
                "\r\nDisk full");
    } else {
      // On a normal end the restore bytes are the last output.
      EXPECT_EQ(restore + SCREEN_RESTORE.size(), out.size());
    }
  }
}

}  // namespace
}  // namespace badmark
