#pragma once

// A real terminal for the screen route: a program run in a tmux pane of
// its own, the pane read back as rows and queried for its modes.

#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

namespace badmark::testing {

// `text` quoted for /bin/sh.
std::string quoted(const std::string& text);
// Runs `command` under /bin/sh; its standard output, or nullopt on failure.
std::optional<std::string> shell(const std::string& command);
bool tmuxMissing();

// One tmux server with one pane of the given size running `command` in
// `dir`; the server goes with the object.
class Pane {
 public:
  Pane(int width, int height, const TempDir& dir, const std::string& command);
  ~Pane();
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  // The exit status the shell saw, once the program has ended; a program
  // that never ends fails the test instead of hanging it.
  std::optional<int> waitForExit();
  // The pane's rows, trailing blanks dropped.
  std::vector<std::string> rows();
  // A tmux format (#{...}) expanded for the pane.
  std::string query(const std::string& format);

 private:
  std::optional<std::string> tmux(const std::string& arguments);

  const TempDir& dir_;
  std::string socket_;
  bool started_ = false;
};

}  // namespace badmark::testing
