// The screen route on a real terminal: each test runs a program in its own
// tmux server, waits for it to end, and compares the pane with the screen
// it must show.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/tmux_pane.h"

namespace badmark {
namespace {

using testing::Pane;
using testing::quoted;
using testing::screenOf;
using testing::TempDir;
using testing::tmuxMissing;
using testing::upperText;

// A directory where badmark finds no names and one missing base at `path`.
void missingBase(const TempDir& dir, const std::string& path) {
  testing::writeFile(dir / "NITS", "");
  testing::writeFile(dir / "MSGBASES", path + "\r\n");
}

// A path of `length` bytes, lower case so that its upper-casing shows.
std::string pathOf(std::size_t length) {
  std::string path = "gone/";
  for (std::size_t i = path.size(); i < length; ++i) {
    path.push_back(static_cast<char>('a' + i % 26));
  }
  return path;
}

const std::string BADMARK = quoted(BADMARK_BINARY);
const std::string DRIVER = quoted(CONSOLE_SCREEN_BINARY);

TEST(ConsoleScreenTest, ShowsThePrintedScreen) {
  if (tmuxMissing())
    GTEST_SKIP() << "tmux is not installed: the screen route is tested only in "
                    "a real terminal under tmux";
  const std::string p100 = upperText(pathOf(100)), p80 = upperText(pathOf(80));
  std::vector<std::string> scrolled80, scrolled40;
  for (int i = 8; i <= 30; ++i)
    scrolled80.push_back("line " + std::to_string(i));
  for (int i = 5; i <= 12; ++i)
    scrolled40.push_back("line " + std::to_string(i));
  struct Case {
    const char* name;
    int width, height;
    std::string missingPath;  // empty: run the console driver instead
    std::string driverArgs;
    int status;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"100-byte path wraps; the words follow at x 20", 80, 25, pathOf(100), "",
       1,
       screenOf({p100.substr(0, 80), p100.substr(80) + " file missing!"}, 25)},
      {"80-byte path fills its row and leaves no empty row", 80, 25, pathOf(80),
       "", 1, screenOf({p80, " file missing!"}, 25)},
      {"100-byte path in 40 columns", 40, 10, pathOf(100), "", 1,
       screenOf({p100.substr(0, 40), p100.substr(40, 40),
                 p100.substr(80) + " file missing!"},
                10)},
      {"scrolling keeps rows 24 and 25 blank", 80, 25, "", "scroll 30", 0,
       screenOf(scrolled80, 25)},
      {"scrolling in 10 rows", 40, 10, "", "scroll 12", 0,
       screenOf(scrolled40, 10)},
      {"high and control bytes show as code page 437", 80, 25, "", "bytes", 0,
       screenOf({"badmark:Çü░█☺←[2J¢7m⌂ Z     SYSOP          17"}, 25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string command = BADMARK;
    if (c.missingPath.empty()) {
      command = DRIVER + " " + c.driverArgs;
    } else {
      missingBase(dir, c.missingPath);
    }
    Pane pane(c.width, c.height, dir, command);
    ASSERT_EQ(pane.waitForExit(), c.status);
    EXPECT_EQ(pane.rows(), c.want);
  }
}

TEST(ConsoleScreenTest, RedirectedOrPlainTerminalKeepsThePane) {
  if (tmuxMissing())
    GTEST_SKIP() << "tmux is not installed: the screen route is tested only in "
                    "a real terminal under tmux";
  const std::string p70 = pathOf(70);
  struct Case {
    const char* name;
    std::string command;
    std::vector<std::string> want;
    std::string log;  // what out.log must hold
  };
  const Case cases[] = {
      {"redirected to a file: nothing reaches the pane", BADMARK + " > out.log",
       screenOf({"KEEP ME"}, 25), upperText(p70) + "\r\n file missing!\r\n"},
      {"TERM=dumb: plain lines of 80 columns below the old text",
       "TERM=dumb " + BADMARK,
       screenOf({"KEEP ME", upperText(p70), " file missing!"}, 25), ""},
      {"TERM unset: the same", "env -u TERM " + BADMARK,
       screenOf({"KEEP ME", upperText(p70), " file missing!"}, 25), ""},
      {"--check: its report is plain lines below the old text",
       BADMARK + " --check",
       screenOf({"KEEP ME", upperText(p70), " file missing!"}, 25), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    missingBase(dir, p70);
    testing::writeFile(dir / "out.log", "");
    // 100 columns, so that a run laid out for the window would keep the
    // words on the path's row.
    Pane pane(100, 25, dir, "echo KEEP ME; " + c.command);
    ASSERT_EQ(pane.waitForExit(), 1);
    EXPECT_EQ(pane.rows(), c.want);
    EXPECT_EQ(testing::readFile(dir / "out.log"), c.log);
    EXPECT_EQ(pane.query("#{scroll_region_upper},#{scroll_region_lower},"
                         "#{wrap_flag}"),
              "0,24,1");
  }
}

TEST(ConsoleScreenTest, TerminalModesAreBackAfterEveryEnd) {
  if (tmuxMissing())
    GTEST_SKIP() << "tmux is not installed: the screen route is tested only in "
                    "a real terminal under tmux";
  struct Case {
    const char* name;
    std::string command;
    int status;
    std::string cursorRow;  // from 0, as tmux counts
  };
  const Case cases[] = {
      {"missing-file end", BADMARK, 1, "2"},
      {"normal end", DRIVER + " scroll 3", 0, "3"},
      {"end by SIGTERM", DRIVER + " signal", 128 + SIGTERM, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    missingBase(dir, pathOf(100));
    Pane pane(80, 25, dir, c.command);
    ASSERT_EQ(pane.waitForExit(), c.status);
    // The whole screen scrolls again, autowrap is on, and the cursor stays
    // below the last line shown.
    EXPECT_EQ(pane.query("#{scroll_region_upper},#{scroll_region_lower},"
                         "#{wrap_flag},#{cursor_flag},#{cursor_x},#{cursor_y}"),
              "0,24,1,1,0," + c.cursorRow);
  }
}

}  // namespace
}  // namespace badmark
