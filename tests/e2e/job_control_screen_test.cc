// The screen route under a shell with job control: a stopped run hands the
// shell the terminal as it was and takes it up again when continued, every
// signal that ends the run gives the terminal back, and a run in the
// background never waits at the closing prompt.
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
using testing::TempDir;

const std::string BADMARK = quoted(BADMARK_BINARY);
const std::string DRIVER = quoted(CONSOLE_SCREEN_BINARY);
// An interactive shell with job control and a plain prompt, its notes on
// the terminal.
const std::string SHELL =
    "env PS1='$ ' bash --norc --noprofile --noediting -i 2>&1";

#define SKIP_WITHOUT_TMUX()                                                 \
  if (testing::tmuxMissing())                                               \
  GTEST_SKIP() << "tmux is not installed: job control on the screen route " \
                  "is tested only in a real terminal under tmux"

// The first row at or after `from` that starts with `text`; -1 when none.
int rowOf(const std::vector<std::string>& rows, const std::string& text,
          int from = 0) {
  for (int i = from; i < static_cast<int>(rows.size()); ++i) {
    if (rows[static_cast<std::size_t>(i)].rfind(text, 0) == 0) return i;
  }
  return -1;
}

bool showsRow(Pane& pane, const std::string& text) {
  if (pane.waitUntil([&] { return rowOf(pane.rows(), text) >= 0; })) {
    return true;
  }
  for (const std::string& row : pane.rows()) ADD_FAILURE() << "[" << row << "]";
  return false;
}

// The pane's scroll region and autowrap flag.
std::string screenModes(Pane& pane) {
  return pane.query(
      "#{scroll_region_upper},#{scroll_region_lower},#{wrap_flag}");
}

// Types `command` at the shell's prompt.
void type(Pane& pane, const std::string& command) {
  pane.sendKeys(quoted(command) + " Enter");
}

// The modes of the terminal as `stty -g` in the shell gives them, kept in
// `file` of `dir`.
std::string shellModes(Pane& pane, const TempDir& dir,
                       const std::string& file) {
  type(pane, "stty -g > " + file + ".tmp && mv " + file + ".tmp " + file);
  if (!pane.waitUntil([&] { return testing::pathExists(dir / file); })) {
    return "";
  }
  return testing::readFile(dir / file);
}

TEST(JobControlScreenTest, CtrlZGivesTheTerminalBackAndFgDrawsBelowTheShell) {
  SKIP_WITHOUT_TMUX();
  constexpr int HEIGHT = 15;
  const std::string whole = "0," + std::to_string(HEIGHT - 1) + ",1";
  TempDir dir;
  Pane pane(60, HEIGHT, dir, SHELL);
  ASSERT_TRUE(showsRow(pane, "$"));
  const std::string before = shellModes(pane, dir, ".m-before");
  ASSERT_FALSE(before.empty());

  // Under a short name, so that the shell's echo of the job fits one row
  // wherever the build lives.
  ASSERT_EQ(::symlink(CONSOLE_SCREEN_BINARY, (dir / "drv").c_str()), 0);
  const std::string job = "./drv pause 5";
  type(pane, job);
  ASSERT_TRUE(showsRow(pane, "line 5"));
  EXPECT_NE(screenModes(pane), whole) << "the screen route is set up";
  pane.sendKeys("C-z");
  ASSERT_TRUE(showsRow(pane, "[1]+  Stopped"));
  // Stopped: the whole screen scrolls, autowrap is on, the shell's lines
  // follow the run's, and its modes are as before.
  EXPECT_EQ(screenModes(pane), whole);
  std::vector<std::string> rows = pane.rows();
  EXPECT_EQ(rowOf(rows, "line 5"), 4);
  EXPECT_GT(rowOf(rows, "[1]+  Stopped"), 4);
  EXPECT_EQ(shellModes(pane, dir, ".m-stopped"), before);

  type(pane, "fg");
  // The shell shows the job it continues on the row after the command.
  const auto echoRow = [](const std::vector<std::string>& now) {
    const int fg = rowOf(now, "$ fg");
    return fg >= 0 && !now[static_cast<std::size_t>(fg + 1)].empty() ? fg + 1
                                                                     : -1;
  };
  ASSERT_TRUE(pane.waitUntil([&] { return echoRow(pane.rows()) >= 0; }));
  testing::writeFile(dir / ".go", "");
  ASSERT_TRUE(showsRow(pane, "line 10"));
  ASSERT_TRUE(pane.waitUntil([&] {
    const std::vector<std::string> now = pane.rows();
    return rowOf(now, "$", rowOf(now, "line 10")) >= 0;
  }));
  // Continued: the rest is drawn in order below the shell's lines, none of
  // which is drawn over.
  rows = pane.rows();
  const int echo = echoRow(rows);
  ASSERT_GE(echo, 0);
  EXPECT_EQ(rows[static_cast<std::size_t>(echo)], job);
  EXPECT_GE(rowOf(rows, "[1]+  Stopped"), 0);
  const int first = rowOf(rows, "line 6");
  EXPECT_GT(first, echo);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[static_cast<std::size_t>(first + i)],
              "line " + std::to_string(6 + i));
  }
  EXPECT_EQ(screenModes(pane), whole);
  EXPECT_EQ(shellModes(pane, dir, ".m-after"), before);
  type(pane, "exit");
  EXPECT_EQ(pane.waitForExit(), 0);
}

// The key wait's raw modes are taken off for the stop and set again for
// the continuation, where one key still ends the run.
TEST(JobControlScreenTest, AStopAtTheClosingPromptKeepsItWaiting) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  testing::writeFailingBoard(dir);
  Pane pane(80, 25, dir, SHELL);
  ASSERT_TRUE(showsRow(pane, "$"));
  const std::string before = shellModes(pane, dir, ".m-before");
  const std::string tty = pane.query("#{pane_tty}");

  type(pane,
       "sh -c 'echo $$ > .pid; exec " + std::string(BADMARK_BINARY) + "'");
  ASSERT_TRUE(pane.waitUntil([&] { return testing::inRawMode(tty); }));
  const int pid = std::stoi(testing::readFile(dir / ".pid"));
  ASSERT_GT(pid, 1);
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(showsRow(pane, "[1]+  Stopped"));
  EXPECT_FALSE(testing::inRawMode(tty));
  EXPECT_EQ(pane.query("#{scroll_region_upper},#{scroll_region_lower}"
                       ",#{wrap_flag}"),
            "0,24,1");
  EXPECT_EQ(shellModes(pane, dir, ".m-stopped"), before);

  type(pane, "fg");
  ASSERT_TRUE(pane.waitUntil([&] { return testing::inRawMode(tty); }));
  pane.sendKeys("x");
  ASSERT_TRUE(pane.waitUntil([&] {
    const std::vector<std::string> now = pane.rows();
    return rowOf(now, "$", rowOf(now, "$ fg") + 1) >= 0;
  }));
  type(pane, "echo status $?");
  ASSERT_TRUE(showsRow(pane, "status 63"));
  EXPECT_EQ(shellModes(pane, dir, ".m-after"), before);
  type(pane, "exit");
  EXPECT_EQ(pane.waitForExit(), 0);
}

TEST(JobControlScreenTest, EverySignalThatEndsTheRunGivesTheTerminalBack) {
  SKIP_WITHOUT_TMUX();
  const int signals[] = {SIGUSR1,   SIGUSR2, SIGALRM,
                         SIGVTALRM, SIGPROF, SIGXCPU};
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    Pane pane(80, 25, dir,
              "ulimit -c 0; " + DRIVER + " signal " + std::to_string(signal));
    ASSERT_EQ(pane.waitForExit(), 128 + signal);
    EXPECT_EQ(pane.rows()[0], "before the signal");
    EXPECT_EQ(pane.query("#{scroll_region_upper},#{scroll_region_lower},"
                         "#{wrap_flag},#{cursor_x},#{cursor_y}"),
              "0,24,1,0,1");
    EXPECT_FALSE(pane.modesBefore().empty());
    EXPECT_EQ(pane.modesAfter(), pane.modesBefore());
  }
}

// With job control, `badmark &` runs in a process group of its own, with
// the terminal still its standard input.
TEST(JobControlScreenTest, ABackgroundRunShowsTheReportAndNeverPrompts) {
  SKIP_WITHOUT_TMUX();
  TempDir dir;
  testing::writeFailingBoard(dir);
  Pane pane(80, 25, dir, "set -m; " + BADMARK + " & wait $!");
  ASSERT_EQ(pane.waitForExit(), 63);
  std::vector<std::string> rows = pane.rows();
  for (std::string& row : rows) row = testing::withLinesMasked(row);
  EXPECT_EQ(rows[6],
            "Bad record number in module FELDOR15 at address 0201:LLLL");
  EXPECT_EQ(rowOf(rows, "Hit any key"), -1);
  EXPECT_EQ(pane.query("#{scroll_region_upper},#{scroll_region_lower},"
                       "#{wrap_flag}"),
            "0,24,1");
  EXPECT_FALSE(pane.modesBefore().empty());
  EXPECT_EQ(pane.modesAfter(), pane.modesBefore());
}

}  // namespace
}  // namespace badmark
