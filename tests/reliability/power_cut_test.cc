// A power cut at any file call of a run or an undo, whatever it keeps of
// what was not synced, and then a run or an undo again: the bases end as
// one uncut run or undo leaves them.
#include "support/power_cut.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "errors/exit_statuses.h"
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

#ifndef _WIN32
// Windows keeps another program out of a file the run holds open.

using testing::Call;

// Message 2 (record 3) is named by entries 2 and 3 and marked through each,
// and a program that ignores the locks makes entries from byte 4 on name
// record 4 once the header is killed: through both, or through the first
// alone while the second is marked.
sample::Base markedTwice() {
  return sample::makeBase(3,
                          {{1, "SYSOP", "ALL", 0},
                           {2, "SPAMMER", "ALL", 0},
                           {3, "GOODUSER", "ALL", 0}},
                          {2, 3, 3, 4});
}

struct OtherProgram {
  const char* name;
  std::string entries;  // put at byte 4 of the index
};

std::vector<OtherProgram> otherPrograms() {
  const auto live = sample::encodeWhole(4);
  const std::string entry(live.begin(), live.end());
  return {{"both entries changed", entry + entry},
          {"the first entry changed", entry}};
}

// The bases as the undo must leave them: the other program's entries kept
// where the state holds them, and no header left killed.
DiskFiles undoneUnder(const DiskFiles& original, const OtherProgram& other,
                      const std::string& index) {
  DiskFiles want = original;
  if (index.substr(4, other.entries.size()) == other.entries) {
    want["msgs.ndx"].replace(4, other.entries.size(), other.entries);
  }
  return want;
}

TEST(PowerCutTest, ARunCutWhileAnotherProgramChangesItsEntriesIsUndoneWhole) {
  for (const OtherProgram& other : otherPrograms()) {
    SCOPED_TRACE(other.name);
    TempDir dir;
    sample::writeBoard(dir.path(), "SPAMMER\r\n", markedTwice());
    const DiskFiles before = snapshot(dir.path());
    const DiskFiles original = snapshotOfBases(dir.path());
    PowerCutPlatform recorded(dir.path());
    recorded.otherWriteBefore(Call::SYNC, "msgs", 1, "msgs.ndx", 4,
                              other.entries);
    ASSERT_EQ(testing::runBoard(dir, recorded, testing::journaledRun()), 0);

    testing::forEachPowerCut(dir.path(), before, recorded, [&] {
      const DiskFiles want =
          undoneUnder(original, other, testing::readFile(dir / "msgs.ndx"));
      if (testing::pathExists(dir / "journal")) {
        TestPlatform undo;
        undo.syncsReachDisk = false;
        const int status = testing::runBoard(dir, undo, testing::undoRun());
        // Only a mark the other program spoiled is left alone in part.
        if (want == original) {
          EXPECT_EQ(status, 0) << undo.errors();
        } else {
          EXPECT_TRUE(status == 0 || status == EXIT_UNDO_INCOMPLETE)
              << status << undo.errors();
        }
      }
      EXPECT_EQ(snapshotOfBases(dir.path()), want);
    });
  }
}

// The run's end, and its end when killed before it gave the header back
// (no not_made records, the header still killed), undone with a cut
// anywhere and undone again.
TEST(PowerCutTest, AnUndoCutAnywhereUnderAnotherProgramsEntriesEndsTheSame) {
  for (const OtherProgram& other : otherPrograms()) {
    for (const bool killed : {false, true}) {
      SCOPED_TRACE(std::string(other.name) +
                   (killed ? ", the run killed before the give-back" : ""));
      TempDir dir;
      sample::writeBoard(dir.path(), "SPAMMER\r\n", markedTwice());
      const DiskFiles original = snapshotOfBases(dir.path());
      PowerCutPlatform run(dir.path());
      run.otherWriteBefore(Call::SYNC, "msgs", 1, "msgs.ndx", 4, other.entries);
      ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
      if (killed) {
        std::istringstream lines(testing::readFile(dir / "journal"));
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
          if (line.find("\"type\":\"not_made\"") == std::string::npos) {
            kept += line + "\n";
          }
        }
        testing::writeFile(dir / "journal", kept);
        std::string msgs = testing::readFile(dir / "msgs");
        msgs[2 * 128 + 120] = '\xE2';
        testing::writeFile(dir / "msgs", msgs);
      }
      const DiskFiles marked = snapshot(dir.path());
      const DiskFiles want =
          undoneUnder(original, other, testing::readFile(dir / "msgs.ndx"));
      // Both entries spoiled and their not_made records kept: nothing to do.
      const int status =
          !killed && other.entries.size() == 8 ? 0 : EXIT_UNDO_INCOMPLETE;
      PowerCutPlatform recorded(dir.path());
      ASSERT_EQ(testing::runBoard(dir, recorded, testing::undoRun()), status);
      ASSERT_EQ(snapshotOfBases(dir.path()), want);

      testing::forEachPowerCut(dir.path(), marked, recorded, [&] {
        TestPlatform again;
        again.syncsReachDisk = false;
        EXPECT_EQ(testing::runBoard(dir, again, testing::undoRun()), status)
            << again.errors();
        EXPECT_EQ(snapshotOfBases(dir.path()), want);
      });
    }
  }
}

#endif

}  // namespace
}  // namespace badmark
