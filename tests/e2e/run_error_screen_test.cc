// The end of a failed run on a real terminal: the report and the closing
// prompt on the screen, the key that ends the wait, and the terminal as it
// was before the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/test_platform.h"
#include "support/tmux_pane.h"

namespace badmark {
namespace {

using testing::Pane;
using testing::quoted;
using testing::screenOf;
using testing::TempDir;

std::vector<std::string> masked(std::vector<std::string> rows) {
  for (std::string& row : rows) row = testing::withLinesMasked(row);
  return rows;
}

TEST(RunErrorScreenTest, TheReportThePromptAndOneKey) {
  if (testing::tmuxMissing())
    GTEST_SKIP() << "tmux is not installed: the closing prompt is tested only "
                    "in a real terminal under tmux";
  const std::string badmark = quoted(BADMARK_BINARY);
  const std::string header[] = {"High Msg  : 2", "Lo Msg    : 1",
                                "Active Msg: 2", "Ttl Callrs: 42",
                                "badmark:      BAD            1"};
  const std::string report =
      "Bad record number in module FELDOR15 at address 0201:LLLL";
  const std::string prompt = "Hit any key to return to system";
  enum class End { KEY, SIGNAL, NO_WAIT };
  struct Case {
    const char* name;
    int height;
    std::string command;
    End end;
    std::string key;  // tmux's name
    int status;
    std::vector<std::string> want;
    std::string cursor;  // x,y from 0, as tmux counts
  };
  const std::vector<std::string> layout = {header[0], header[1], header[2],
                                           header[3], header[4], "",
                                           report,    "",        prompt};
  // The shell writes its pid and becomes badmark, so the test signals the
  // run by its own id.
  const std::string withPid =
      "sh -c " + quoted("echo $$ > .pid; exec " + badmark);
  const Case cases[] = {
      {"Ctrl-C is a key like any other", 25, badmark, End::KEY, "C-c", 63,
       screenOf(layout, 25), "0,9"},
      // Rows 1 to 6 are the console's window; the report takes the bottom
      // row and the whole screen scrolls under it.
      {"the report and the prompt scroll all rows",
       7,
       badmark,
       End::KEY,
       "x",
       63,
       {header[3], header[4], "", report, "", prompt, ""},
       "0,6"},
      {"a fatal signal while waiting", 25, withPid, End::SIGNAL, "",
       128 + SIGTERM, screenOf(layout, 25), "31,8"},
      {"only standard input redirected: no prompt", 25, badmark + " </dev/null",
       End::NO_WAIT, "", 63,
       screenOf(
           {header[0], header[1], header[2], header[3], header[4], "", report},
           25),
       "0,7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeFailingBoard(dir);
    Pane pane(80, c.height, dir, c.command);
    if (c.end != End::NO_WAIT) {
      const std::string tty = pane.query("#{pane_tty}");
      ASSERT_TRUE(pane.waitUntil([&] { return testing::inRawMode(tty); }))
          << "the prompt never waited for a key";
      const std::vector<std::string> waiting = pane.rows();
      ASSERT_FALSE(waiting.empty());
      if (c.end == End::KEY) {
        pane.sendKeys(c.key);
      } else {
        const int pid = std::stoi(testing::readFile(dir / ".pid"));
        ASSERT_GT(pid, 1);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
      }
    }
    ASSERT_EQ(pane.waitForExit(), c.status);
    EXPECT_EQ(masked(pane.rows()), c.want);
    // The whole screen scrolls again, autowrap is on, and the cursor stays
    // below what was shown; echo and line editing are as they were.
    EXPECT_EQ(pane.query("#{scroll_region_upper},#{scroll_region_lower},"
                         "#{wrap_flag},#{cursor_x},#{cursor_y}"),
              "0," + std::to_string(c.height - 1) + ",1," + c.cursor);
    EXPECT_FALSE(pane.modesBefore().empty());
    EXPECT_EQ(pane.modesAfter(), pane.modesBefore());
  }
}

}  // namespace
}  // namespace badmark
