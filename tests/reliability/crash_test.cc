// A run killed at any point and then run again leaves the bases as one
// uninterrupted run does: a mark writes the message header first and the
// index entry second, so a mark cut between the two is made again.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "reliability/board.h"
#include "reliability/killed_run.h"

namespace badmark {
namespace {

using testing::Files;
using testing::TempDir;
using testing::TestPlatform;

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
    ASSERT_EQ(testing::runKilledAt(dir, n), SIGKILL);
    TestPlatform again;
    EXPECT_EQ(testing::runBoard(dir, again), 0);
    EXPECT_EQ(testing::snapshot(dir.path()), done);
  }
  RecordProperty("kill points", static_cast<int>(clean.calls().size()));
}

}  // namespace
}  // namespace badmark
