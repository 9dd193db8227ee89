// A journaled run or an undo killed at any file call, then run again,
// converges: the run's marks are all in the journal, and an undo of it all
// gives back the bases as they were before any run.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "reliability/board.h"
#include "reliability/killed_run.h"
#include "run/options.h"
#include "sample_base.h"

namespace badmark {
namespace {

using testing::Files;
using testing::snapshotOfBases;
using testing::TempDir;
using testing::TestPlatform;

std::size_t callsOf(const TempDir& dir, const Options& options) {
  testing::RecordingPlatform platform;
  EXPECT_EQ(testing::runBoard(dir, platform, options), 0);
  return platform.calls().size();
}

TEST(UndoCrashTest, AKilledJournaledRunRunAgainCanBeUndoneWhole) {
  TempDir cleanDir;
  testing::writeBoard(cleanDir);
  const Files original = snapshotOfBases(cleanDir.path());
  const std::size_t calls = callsOf(cleanDir, testing::journaledRun());
  const Files done = snapshotOfBases(cleanDir.path());

  for (std::size_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("killed before call " + std::to_string(n) + " of " +
                 std::to_string(calls));
    TempDir dir;
    testing::writeBoard(dir);
    ASSERT_EQ(testing::runKilledAt(dir, n, testing::journaledRun()), SIGKILL);
    TestPlatform again;
    EXPECT_EQ(testing::runBoard(dir, again, testing::journaledRun()), 0);
    EXPECT_EQ(snapshotOfBases(dir.path()), done);
    TestPlatform undo;
    EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()), 0)
        << undo.errors();
    EXPECT_EQ(snapshotOfBases(dir.path()), original);
  }
}

// Killed anywhere, a journaled run is undone whole without a run again:
// among the marks one batch decides and one sync commits, a message marked
// twice through one entry (in both fields) and one marked again through a
// repeated entry.
TEST(UndoCrashTest, AKilledJournaledRunIsUndoneWholeAsItStands) {
  const struct {
    const char* what;
    void (*write)(const TempDir&);
  } boards[] = {
      {"a message marked in both fields", testing::writeBoard},
      {"a message marked through two entries",
       [](const TempDir& dir) {
         sample::writeBoard(
             dir.path(), "SPAMMER\r\n",
             sample::makeBase(
                 9, {{1, "SPAMMER", "SPAMMER", 0}, {9, "SYSOP", "ALL", 0}},
                 {2, 2, 3}));
       }},
  };
  for (const auto& board : boards) {
    SCOPED_TRACE(board.what);
    TempDir cleanDir;
    board.write(cleanDir);
    const Files original = snapshotOfBases(cleanDir.path());
    const std::size_t calls = callsOf(cleanDir, testing::journaledRun());
    for (std::size_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE("killed before call " + std::to_string(n) + " of " +
                   std::to_string(calls));
      TempDir dir;
      board.write(dir);
      ASSERT_EQ(testing::runKilledAt(dir, n, testing::journaledRun()), SIGKILL);
      // Killed before the journal was made, the run has marked nothing.
      if (std::filesystem::exists(dir / "journal")) {
        TestPlatform undo;
        EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()), 0)
            << undo.errors();
      }
      EXPECT_EQ(snapshotOfBases(dir.path()), original);
    }
  }
}

TEST(UndoCrashTest, AKilledUndoRunAgainConverges) {
  // The journal names its bases by their host paths: each kill point gets
  // a board of its own, marked there.
  const auto markedBoard = [](const TempDir& dir) {
    testing::writeBoard(dir);
    TestPlatform run;
    EXPECT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
  };
  TempDir cleanDir;
  testing::writeBoard(cleanDir);
  const Files original = snapshotOfBases(cleanDir.path());
  markedBoard(cleanDir);
  const std::size_t calls = callsOf(cleanDir, testing::undoRun());

  for (std::size_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("killed before call " + std::to_string(n) + " of " +
                 std::to_string(calls));
    TempDir dir;
    markedBoard(dir);
    ASSERT_EQ(testing::runKilledAt(dir, n, testing::undoRun()), SIGKILL);
    TestPlatform again;
    EXPECT_EQ(testing::runBoard(dir, again, testing::undoRun()), 0)
        << again.errors();
    EXPECT_EQ(snapshotOfBases(dir.path()), original);
    // Converged: a further undo finds nothing left to restore.
    TestPlatform third;
    EXPECT_EQ(testing::runBoard(dir, third, testing::undoRun()), 0);
    EXPECT_EQ(third.output().find("restored:"), std::string::npos);
  }
}

}  // namespace
}  // namespace badmark
