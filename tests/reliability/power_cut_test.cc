// A power cut at any file call of a run or an undo, whatever it keeps of
// what was not synced, and then a run or an undo again: the bases end as
// one uncut run or undo leaves them.
#include "support/power_cut.h"

#include <gtest/gtest.h>

#include <string>

#include "reliability/board.h"
#include "run/options.h"
#include "sample_base.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::DiskFiles;
using testing::PowerCutPlatform;
using testing::snapshot;
using testing::snapshotOfBases;
using testing::TempDir;
using testing::TestPlatform;

// Two batches of marks, one a base: in the first a message matching two
// names through entry 2 and again through entry 3, then the High Msg
// message, matching in one field; in the second one mark. Cut short, the
// first message file holds that last record (bytes 384-511) only in part,
// up to before its status byte, and its mark makes the file longer.
void writePowerCutBoard(const TempDir& dir, bool cutShort) {
  sample::writeBoard(dir.path(), "SPAMMER\r\nTROLL\r\n",
                     sample::makeBase(3,
                                      {{1, "SYSOP", "ALL", 0},
                                       {2, "SPAMMER", "TROLL", 0},
                                       {3, "JONES", "spammer", 0}},
                                      {2, 3, 3, 4}));
  sample::writeBase(
      dir / "second",
      sample::makeBase(2, {{1, "SYSOP", "ALL", 0}, {2, "ALL", "TROLL", 0}}));
  testing::writeFile(dir / "MSGBASES", "msgs\r\nsecond\r\n");
  if (cutShort) {
    std::string msgs = testing::readFile(dir / "msgs");
    msgs.resize(484);
    testing::writeFile(dir / "msgs", msgs);
  }
}

// What a run stopped in its journal's first record leaves there.
constexpr const char* CUT_LINE = "{\"v\":2,\"type\":\"ru";

constexpr bool BOARDS[] = {false, true};
const char* boardName(bool cutShort) {
  return cutShort ? "the message file cut short" : "a whole board";
}

TEST(PowerCutTest, APlainRunCutAnywhereThenRunAgainEndsAsOneUncutRun) {
  for (const bool cutShort : BOARDS) {
    SCOPED_TRACE(boardName(cutShort));
    TempDir dir;
    writePowerCutBoard(dir, cutShort);
    const DiskFiles before = snapshot(dir.path());
    PowerCutPlatform recorded(dir.path());
    ASSERT_EQ(testing::runBoard(dir, recorded), 0);
    const DiskFiles done = snapshot(dir.path());
    ASSERT_NE(done, before);

    testing::forEachPowerCut(dir.path(), before, recorded, [&] {
      TestPlatform again;
      again.syncsReachDisk = false;
      EXPECT_EQ(testing::runBoard(dir, again), 0);
      EXPECT_EQ(snapshot(dir.path()), done);
    });
  }
}

// A journaled run cut at every file call in every way a power cut can, then
// undone, with or without a run again first.
// The run may find its journal ending in a line cut short.
void expectJournaledRunsUndoneWhole(bool runAgain) {
  for (const bool cutShort : BOARDS) {
    for (const bool cutJournal : {false, true}) {
      SCOPED_TRACE(boardName(cutShort));
      SCOPED_TRACE(cutJournal ? "a journal ending in a cut line"
                              : "no journal");
      TempDir dir;
      writePowerCutBoard(dir, cutShort);
      if (cutJournal) testing::writeFile(dir / "journal", CUT_LINE);
      const DiskFiles before = snapshot(dir.path());
      const DiskFiles original = snapshotOfBases(dir.path());
      PowerCutPlatform recorded(dir.path());
      ASSERT_EQ(testing::runBoard(dir, recorded, testing::journaledRun()), 0);
      const DiskFiles done = snapshotOfBases(dir.path());

      testing::forEachPowerCut(dir.path(), before, recorded, [&] {
        if (runAgain) {
          TestPlatform again;
          again.syncsReachDisk = false;
          EXPECT_EQ(testing::runBoard(dir, again, testing::journaledRun()), 0);
          EXPECT_EQ(snapshotOfBases(dir.path()), done);
        }
        // Cut before the journal was made, the run has marked nothing.
        if (!testing::pathExists(dir / "journal")) {
          EXPECT_EQ(snapshotOfBases(dir.path()), original);
          return;
        }
        TestPlatform undo;
        undo.syncsReachDisk = false;
        EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()), 0)
            << undo.output() << undo.errors();
        EXPECT_EQ(snapshotOfBases(dir.path()), original);
      });
    }
  }
}

TEST(PowerCutTest, AJournaledRunCutAnywhereIsUndoneWhole) {
  expectJournaledRunsUndoneWhole(false);
}

TEST(PowerCutTest, AJournaledRunCutAnywhereAndRunAgainIsUndoneWhole) {
  expectJournaledRunsUndoneWhole(true);
}

TEST(PowerCutTest, AnUndoCutAnywhereThenRunAgainGivesBackTheOriginalBases) {
  for (const bool cutShort : BOARDS) {
    SCOPED_TRACE(boardName(cutShort));
    TempDir dir;
    writePowerCutBoard(dir, cutShort);
    const DiskFiles original = snapshotOfBases(dir.path());
    TestPlatform run;
    ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
    // A later run stopped in its first record: the undo ends that line.
    testing::writeFile(dir / "journal",
                       testing::readFile(dir / "journal") + CUT_LINE);
    const DiskFiles marked = snapshot(dir.path());
    PowerCutPlatform recorded(dir.path());
    ASSERT_EQ(testing::runBoard(dir, recorded, testing::undoRun()), 0);
    ASSERT_EQ(snapshotOfBases(dir.path()), original);

    testing::forEachPowerCut(dir.path(), marked, recorded, [&] {
      TestPlatform again;
      again.syncsReachDisk = false;
      EXPECT_EQ(testing::runBoard(dir, again, testing::undoRun()), 0)
          << again.output() << again.errors();
      EXPECT_EQ(snapshotOfBases(dir.path()), original);
    });
  }
}

}  // namespace
}  // namespace badmark
