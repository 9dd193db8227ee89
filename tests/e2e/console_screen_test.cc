// The screen route on a real terminal: each test runs a program in its own
// tmux server, waits for it to end, and compares the pane with the screen
// it must show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace badmark {
namespace {

using testing::TempDir;

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `command` under /bin/sh; its standard output, or nullopt on failure.
std::optional<std::string> shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    out.append(chunk, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

bool tmuxMissing() { return !shell("tmux -V >/dev/null 2>&1"); }

// One tmux server with one pane of the given size running `command` in
// `dir`; the server goes with the object.
class Pane {
 public:
  Pane(int width, int height, const TempDir& dir, const std::string& command)
      : dir_(dir) {
    static int count = 0;
    socket_ = "badmark-test-" + std::to_string(::getpid()) + "-" +
              std::to_string(++count);
    // The shell's own notes ("Terminated") would land on the screen.
    const std::string script =
        "exec 2>/dev/null; " + command + "; echo $? > .status; exec sleep 600";
    started_ = tmux("new-session -d -s pane -x " + std::to_string(width) +
                    " -y " + std::to_string(height) + " -c " +
                    quoted(dir.path()) + " " + quoted(script))
                   .has_value();
  }
  ~Pane() { tmux("kill-server"); }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  // The exit status the shell saw, once the program has ended; a program
  // that never ends fails the test instead of hanging it.
  std::optional<int> waitForExit() {
    if (!started_) return std::nullopt;
    for (int attempt = 0; attempt < 2000; ++attempt) {
      if (testing::pathExists(dir_ / ".status")) {
        const std::string text = testing::readFile(dir_ / ".status");
        if (!text.empty() && text.back() == '\n') return std::stoi(text);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  // The pane's rows, trailing blanks dropped.
  std::vector<std::string> rows() {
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

  std::string query(const std::string& format) {
    std::string out = tmux("display -p -t pane " + quoted(format)).value_or("");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

 private:
  std::optional<std::string> tmux(const std::string& arguments) {
    return shell("env -u TMUX tmux -L " + socket_ + " -f /dev/null " +
                 arguments + " 2>/dev/null");
  }

  const TempDir& dir_;
  std::string socket_;
  bool started_ = false;
};

// The screen as rows: `top` first, blank rows below up to `height`.
std::vector<std::string> screenOf(std::vector<std::string> top, int height) {
  top.resize(static_cast<std::size_t>(height));
  return top;
}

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

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

const std::string BADMARK = quoted(BADMARK_BINARY);
const std::string DRIVER = quoted(CONSOLE_SCREEN_BINARY);

TEST(ConsoleScreenTest, ShowsThePrintedScreen) {
  if (tmuxMissing())
    GTEST_SKIP() << "tmux is not installed: the screen route is tested only in "
                    "a real terminal under tmux";
  const std::string p100 = upper(pathOf(100)), p80 = upper(pathOf(80));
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
