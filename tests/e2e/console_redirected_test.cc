// The redirected route of the built program: output on a pipe, in a session
// of its own with no controlling terminal, as under cron.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include "support/files.h"

namespace badmark {
namespace {

using testing::TempDir;

struct Ended {
  std::string output;
  int exitStatus = -1;
  int signal = 0;
};

// Runs badmark in `dir` with standard output on a pipe; with `noReader`
// nobody reads that pipe, so every write to it fails.
Ended runDetached(const std::string& dir, bool noReader) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  if (noReader) ::close(out[0]);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::setsid();
    ::signal(SIGPIPE, SIG_DFL);  // as a shell would start it
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(out[1], 1);
    if (!noReader) ::close(out[0]);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl(BADMARK_BINARY, BADMARK_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  Ended ended;
  if (!noReader) {
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) {
      ended.output.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ended.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

TEST(ConsoleRedirectedTest, PipeGetsTheStreamBytesOnly) {
  TempDir dir;
  testing::writeFile(dir / "NITS", "");
  const std::string path = "gone/" + std::string(95, 'q');
  testing::writeFile(dir / "MSGBASES", path + "\r\n");
  const Ended ended = runDetached(dir.path(), false);
  // Not wrapped at 80, no escape sequences, nothing from the clear.
  EXPECT_EQ(ended.output,
            "GONE/" + std::string(95, 'Q') + "\r\n file missing!\r\n");
  EXPECT_EQ(ended.exitStatus, 1);
}

TEST(ConsoleRedirectedTest, ClosedPipeDoesNotEndTheRun) {
  TempDir dir;  // no NITS: one line printed into the closed pipe
  const Ended ended = runDetached(dir.path(), true);
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.exitStatus, 1);
}

}  // namespace
}  // namespace badmark
