// The redirected route of the built program: output on a pipe, in a session
// of its own with no controlling terminal, as under cron.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "support/files.h"

namespace badmark {
namespace {

using testing::TempDir;

// Runs badmark in `dir` with standard output on a pipe, in a session of its
// own; with `noReader` nobody reads that pipe, so every write to it fails.
testing::ProgramRun runDetached(const std::string& dir, bool noReader) {
  return testing::runWithOutputPipe(
      dir,
      [] {
        ::setsid();
        ::signal(SIGPIPE, SIG_DFL);  // as a shell would start it
      },
      !noReader);
}

TEST(ConsoleRedirectedTest, PipeGetsTheStreamBytesOnly) {
  TempDir dir;
  testing::writeFile(dir / "NITS", "");
  const std::string path = "gone/" + std::string(95, 'q');
  testing::writeFile(dir / "MSGBASES", path + "\r\n");
  const testing::ProgramRun ended = runDetached(dir.path(), false);
  // Not wrapped at 80, no escape sequences, nothing from the clear.
  EXPECT_EQ(ended.output,
            "GONE/" + std::string(95, 'Q') + "\r\n file missing!\r\n");
  EXPECT_EQ(ended.exitStatus, 1);
}

TEST(ConsoleRedirectedTest, ClosedPipeDoesNotEndTheRun) {
  TempDir dir;  // no NITS: one line printed into the closed pipe
  const testing::ProgramRun ended = runDetached(dir.path(), true);
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.exitStatus, 1);
}

}  // namespace
}  // namespace badmark
