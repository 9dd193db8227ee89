// A run killed at any point and then run again leaves the bases as one
// uninterrupted run does: a mark writes the message header first and the
// index entry second, so a mark cut between the two is made again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "reliability/board.h"

namespace badmark {
namespace {

using testing::Call;
using testing::Files;
using testing::TempDir;
using testing::TestPlatform;

// Runs the board in a child killed by SIGKILL just before its `callNumber`-th
// file call; the signal that ended the child, or 0 when it was not killed.
int runKilledAt(const TempDir& dir, std::size_t callNumber) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    TestPlatform platform;
    std::size_t seen = 0;
    platform.onCall([&](Call, const std::string&) {
      if (++seen == callNumber) ::raise(SIGKILL);
    });
    ::_exit(testing::runBoard(dir, platform));
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(CrashTest, AKilledRunRunAgainEndsAsOneUninterruptedRun) {
  TempDir cleanDir;
  testing::writeBoard(cleanDir);
  testing::RecordingPlatform clean;
  ASSERT_EQ(testing::runBoard(cleanDir, clean), 0);
  const Files done = testing::snapshot(cleanDir.path());
  ASSERT_FALSE(clean.writes().empty());

  // Every call of the run is a kill point: before the first write, between
  // a mark's two writes, after the last one.
  for (std::size_t n = 1; n <= clean.calls().size(); ++n) {
    SCOPED_TRACE("killed before call " + std::to_string(n) + " of " +
                 std::to_string(clean.calls().size()));
    TempDir dir;
    testing::writeBoard(dir);
    ASSERT_EQ(runKilledAt(dir, n), SIGKILL);
    TestPlatform again;
    EXPECT_EQ(testing::runBoard(dir, again), 0);
    EXPECT_EQ(testing::snapshot(dir.path()), done);
  }
  RecordProperty("kill points", static_cast<int>(clean.calls().size()));
}

}  // namespace
}  // namespace badmark
