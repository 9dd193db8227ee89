/*
 * Runs a shell command in a detached tmux pane and watches it from outside. The pane's script
 * leaves the terminal modes and the exit status as dot files in the test's directory, where
 * waitForExit(), modesBefore() and modesAfter() pick them up. Screen, queries and keys go through
 * tmux(), which builds a command line for shell().
 */
#include "support/tmux_pane.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "sample_base.h"

namespace badmark::testing {

// Within single quotes only a single quote is special, so each one closes the word, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::optional<std::string> shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    out.append(chunk, n);
  // A nonzero exit status discards the output already read.
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

bool tmuxMissing() { return !shell("tmux -V >/dev/null 2>&1"); }

bool inRawMode(const std::string& tty) {
  // O_NOCTTY keeps the pane's terminal from becoming this process's controlling one.
  const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  termios modes{};
  const bool got = ::tcgetattr(fd, &modes) == 0;
  ::close(fd);
  return got && (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

void writeFailingBoard(const TempDir& dir) {
  sample::writeBoard(
      dir.path(), "BAD\r\n",
      sample::makeBase(2, {{1, "BAD", "", 0}, {2, "OK", "", 0}}));
  std::string ndx = readFile(dir / "msgs.ndx");
  // Entries take four bytes, so offset 4 is entry 2. The new bytes stand for (2^23 + 1) x 2^(154 -
  // 152) = 2^25 + 4; the explicit length keeps the nuls.
  ndx.replace(4, 4, std::string("\x01\x00\x00\x9A", 4));
  writeFile(dir / "msgs.ndx", ndx);
}

std::vector<std::string> screenOf(std::vector<std::string> top, int height) {
  top.resize(static_cast<std::size_t>(height));
  return top;
}

// The script saves `$?` before the second stty can overwrite it, and writes .status last, so
// .modes-after is already there when waitForExit() has a value. `dir` is kept by reference and
// must outlive the pane.
Pane::Pane(int width, int height, const TempDir& dir,
           const std::string& command)
    : dir_(dir), socket_(socketDir_ / "tmux") {
  // The shell's own notes ("Terminated") would land on the screen. The
  // pane stays open for reading while this process lives, and no longer,
  // so a test that crashes leaves no server behind.
  const std::string script =
      "exec 2>/dev/null; stty -g > .modes-before; " + command +
      "; status=$?; stty -g > .modes-after; echo $status > .status; "
      "while kill -0 " +
      std::to_string(::getpid()) + "; do sleep 1; done";
  started_ = tmux("new-session -d -s pane -x " + std::to_string(width) +
                  " -y " + std::to_string(height) + " -c " +
                  quoted(dir.path()) + " " + quoted(script))
                 .has_value();
}

Pane::~Pane() { tmux("kill-server"); }

// 2000 sleeps of 10 ms bound the wait at about 20 seconds, plus the time `condition` itself takes.
bool Pane::waitUntil(const std::function<bool()>& condition) {
  if (!started_) return false;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::optional<int> Pane::waitForExit() {
  std::optional<int> status;
  waitUntil([&] {
    if (!pathExists(dir_ / ".status")) return false;
    const std::string text = readFile(dir_ / ".status");
    // The shell creates the file before echo fills it; the newline shows that the number is whole.
    if (text.empty() || text.back() != '\n') return false;
    status = std::stoi(text);
    return true;
  });
  return status;
}

std::vector<std::string> Pane::rows() {
  std::vector<std::string> out;
  const std::string text = tmux("capture-pane -p -t pane").value_or("");
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string row = text.substr(start, end - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out.push_back(row);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::string Pane::query(const std::string& format) {
  std::string out = tmux("display -p -t pane " + quoted(format)).value_or("");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// `keys` goes in unquoted, so the shell splits "x C-c" into two keys.
void Pane::sendKeys(const std::string& keys) {
  tmux("send-keys -t pane " + keys);
}

std::string Pane::modesBefore() const {
  return pathExists(dir_ / ".modes-before") ? readFile(dir_ / ".modes-before")
                                            : "";
}

std::string Pane::modesAfter() const {
  return pathExists(dir_ / ".modes-after") ? readFile(dir_ / ".modes-after")
                                           : "";
}

std::optional<std::string> Pane::tmux(const std::string& arguments) {
  return shell("env -u TMUX tmux -S " + quoted(socket_) + " -f /dev/null " +
               arguments + " 2>/dev/null");
}

}  // namespace badmark::testing
