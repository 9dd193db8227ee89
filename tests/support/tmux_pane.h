#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

namespace badmark::testing {

// `text` as one word for /bin/sh.
std::string quoted(const std::string& text);
// Runs `command` under /bin/sh; its standard output, or nullopt on failure.
std::optional<std::string> shell(const std::string& command);
bool tmuxMissing();

// The screen as rows: `top` first, blank rows below up to `height`.
std::vector<std::string> screenOf(std::vector<std::string> top, int height);

// Whether the terminal `tty` reads keys one by one without echo, as it
// does only while the closing prompt waits.
bool inRawMode(const std::string& tty);

// A board whose run marks the first message of "msgs", then ends with 63
// at index entry 2, which names a record beyond 2^25: the way to the
// closing prompt.
void writeFailingBoard(const TempDir& dir);

// One tmux server of its own with one pane of the given size running the
// shell `command` in `dir`; the server and its socket go with the object,
// whether the test passed or not, and a server whose test process died
// ends by itself. The pane's terminal modes are kept just before the
// command and just after it.
class Pane {
 public:
  Pane(int width, int height, const TempDir& dir, const std::string& command);
  ~Pane();
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  // The exit status the shell saw, once the program has ended; a program
  // that never ends fails the test instead of hanging it.
  std::optional<int> waitForExit();
  // Whether `condition` came true within the same bound.
  bool waitUntil(const std::function<bool()>& condition);

  // The pane's rows, trailing blanks dropped.
  std::vector<std::string> rows();
  std::string query(const std::string& format);
  // Keys by tmux's names ("x", "C-c").
  void sendKeys(const std::string& keys);
  // The terminal's modes (as `stty -g`) before and after the command.
  std::string modesBefore() const;
  std::string modesAfter() const;

 private:
  std::optional<std::string> tmux(const std::string& arguments);

  const TempDir& dir_;
  // The socket lives here rather than in tmux's shared folder, so that it
  // is removed with the directory.
  TempDir socketDir_;
  std::string socket_;
  bool started_ = false;
};

}  // namespace badmark::testing
