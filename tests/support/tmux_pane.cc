#include "support/tmux_pane.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace badmark::testing {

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
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

bool tmuxMissing() { return !shell("tmux -V >/dev/null 2>&1"); }

Pane::Pane(int width, int height, const TempDir& dir,
           const std::string& command)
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

Pane::~Pane() { tmux("kill-server"); }

std::optional<int> Pane::waitForExit() {
  if (!started_) return std::nullopt;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (pathExists(dir_ / ".status")) {
      const std::string text = readFile(dir_ / ".status");
      if (!text.empty() && text.back() == '\n') return std::stoi(text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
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

std::optional<std::string> Pane::tmux(const std::string& arguments) {
  return shell("env -u TMUX tmux -L " + socket_ + " -f /dev/null " + arguments +
               " 2>/dev/null");
}

}  // namespace badmark::testing
