// Names that are terminal escape sequences, printed by a "badmark:" line on
// the screen route, show as code page 437 glyphs and change nothing about
// the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_base.h"
#include "support/files.h"
#include "support/tmux_pane.h"

namespace badmark {
namespace {

using testing::Pane;
using testing::TempDir;

// Clear the screen, set the window title, switch to the alternate screen,
// and an 8-bit CSI: 25 bytes, a whole name field.
const std::string HOSTILE =
    "\x1b[2J"
    "\x1b]0;title\x07"
    "\x1b[?1049h"
    "\x9b"
    "2J";

TEST(HostileNamesTest, EscapeSequencesInANameLeaveTheTerminalAsItWas) {
  if (testing::tmuxMissing())
    GTEST_SKIP() << "tmux is not installed: the screen route is tested only in "
                    "a real terminal under tmux";
  ASSERT_EQ(HOSTILE.size(), 25u);
  TempDir dir;
  sample::Base base;
  base.highMsg = 1;
  base.loMsg = 1;
  base.activeMsg = 1;
  base.ttlCallrs = 4;
  base.messages = {{1, "X", HOSTILE, 0}};
  sample::writeBase(dir / "msgs", base);
  // The list holds the name as the field compares: upper-cased.
  std::string listed = HOSTILE;
  for (char& c : listed) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  testing::writeFile(dir / "NITS", listed + "\r\n");
  testing::writeFile(dir / "MSGBASES", "msgs\r\n");

  Pane pane(80, 25, dir, testing::quoted(BADMARK_BINARY));
  ASSERT_EQ(pane.waitForExit(), 0);
  std::vector<std::string> want = {
      "High Msg  : 1",
      "Lo Msg    : 1",
      "Active Msg: 1",
      "Ttl Callrs: 4",
      // BEL is the console's beep and takes no cell; every other byte
      // shows as its glyph.
      "badmark:←[2J←]0;TITLE←[?1049H¢2J          X              1",
  };
  want.resize(25);
  EXPECT_EQ(pane.rows(), want);
  // Main screen, its title untouched, whole-screen scrolling, autowrap
  // and cursor on.
  EXPECT_EQ(pane.query("#{alternate_on},#{scroll_region_upper},"
                       "#{scroll_region_lower},#{wrap_flag},#{cursor_flag}"),
            "0,0,24,1,1");
  EXPECT_EQ(pane.query("#{pane_title}"), pane.query("#{host}"));
  EXPECT_EQ(testing::readFile(dir / "msgs").at(128 + 120), '\xE2');
}

}  // namespace
}  // namespace badmark
