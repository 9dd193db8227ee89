// --undo: a journaled run taken back gives the bases byte for byte as they
// were; a mark whose base has changed since is left alone and said so.
#include "run/undo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "reliability/board.h"
#include "run/options.h"

namespace badmark {
namespace {

using testing::Files;
using testing::snapshotOfBases;
using testing::TempDir;
using testing::TestPlatform;

std::size_t restoredLines(const std::string& output) {
  std::size_t n = 0;
  for (auto at = output.find("restored:"); at != std::string::npos;
       at = output.find("restored:", at + 1)) {
    ++n;
  }
  return n;
}

TEST(UndoTest, AnUndoneRunLeavesTheBasesAsTheyWere) {
  struct Case {
    const char* name;
    const char* msgbases;
    std::size_t restored;  // messages, not marks
  };
  const Case cases[] = {
      {"one base, a message matching twice", "first\r\n", 2},
      {"several bases", "first\r\nsecond\r\n", 3},
      {"a base listed twice", "first\r\nsecond\r\nfirst\r\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    testing::writeFile(dir / "MSGBASES", c.msgbases);
    const Files original = snapshotOfBases(dir.path());
    TestPlatform run;
    ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
    ASSERT_NE(snapshotOfBases(dir.path()), original);

    TestPlatform dry;
    const std::string journal = testing::readFile(dir / "journal");
    EXPECT_EQ(testing::runBoard(dir, dry, testing::undoRun({}, true)), 0);
    EXPECT_EQ(restoredLines(dry.output()), c.restored);
    EXPECT_NE(snapshotOfBases(dir.path()), original);
    EXPECT_EQ(testing::readFile(dir / "journal"), journal);

    TestPlatform undo;
    EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()), 0);
    EXPECT_EQ(restoredLines(undo.output()), c.restored);
    EXPECT_EQ(snapshotOfBases(dir.path()), original);
    EXPECT_EQ(undo.errors(), "");

    TestPlatform again;
    EXPECT_EQ(testing::runBoard(dir, again, testing::undoRun()), 0);
    EXPECT_EQ(restoredLines(again.output()), 0u);
    EXPECT_EQ(snapshotOfBases(dir.path()), original);
  }
}

TEST(UndoTest, AMarkWhoseBaseChangedIsLeftAloneAndTheRestRestored) {
  TempDir dir;
  testing::writeBoard(dir);
  const Files original = snapshotOfBases(dir.path());
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);

  // The board killed message 7 (record 2 of "second") again its own way.
  std::string second = testing::readFile(dir / "second.ndx");
  second.replace(0, 4, std::string("\x00\x00\x00\x00", 4));
  testing::writeFile(dir / "second.ndx", second);

  TestPlatform undo;
  EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()),
            EXIT_UNDO_INCOMPLETE);
  EXPECT_EQ(restoredLines(undo.output()), 2u);
  Files want = original;
  want["second.ndx"] = second;
  want["second"] = snapshotOfBases(dir.path())["second"];
  EXPECT_EQ(snapshotOfBases(dir.path()), want);
  EXPECT_EQ(undo.errors(),
            "badmark: journal line 5: message 7 of second (" + dir.path() +
                "/second), record 2: the base no longer holds what the mark "
                "wrote; left alone\n");

  // Nothing more to restore; the mark left alone is still reported.
  TestPlatform again;
  Options summary = testing::undoRun();
  summary.summary = true;
  EXPECT_EQ(testing::runBoard(dir, again, summary), EXIT_UNDO_INCOMPLETE);
  EXPECT_EQ(restoredLines(again.output()), 0u);
  const std::string last =
      "badmark: summary: undo: marks 1, restored 0, already undone 0, left "
      "alone 1, kept 0, status 3\n";
  ASSERT_GE(again.errors().size(), last.size());
  EXPECT_EQ(again.errors().substr(again.errors().size() - last.size()), last);
}

// A pack can leave message text where a marked header was: a message
// number that cannot be decoded is another message, not the undo's end.
TEST(UndoTest, ARecordThatNoLongerDecodesIsLeftAlone) {
  TempDir dir;
  testing::writeBoard(dir);
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);

  // Record 2 of "second" (message 7) now holds text.
  std::string second = testing::readFile(dir / "second");
  second.replace(128, 128, std::string(128, '\xff'));
  testing::writeFile(dir / "second", second);
  const Files changed = snapshotOfBases(dir.path());

  TestPlatform undo;
  EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()),
            EXIT_UNDO_INCOMPLETE);
  EXPECT_EQ(restoredLines(undo.output()), 2u);
  EXPECT_EQ(snapshotOfBases(dir.path())["second"], changed.at("second"));
  EXPECT_NE(undo.errors().find("journal line 5: message 7 of second"),
            std::string::npos)
      << undo.errors();
}

// A base that is there but cannot be opened is not called gone: the
// system's reason is given, as a run gives it for a base it cannot probe.
TEST(UndoTest, ABaseThatCannotBeOpenedIsLeftAloneWithTheReason) {
  TempDir dir;
  testing::writeBoard(dir);
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
  const Files marked = snapshotOfBases(dir.path());

  TestPlatform undo;
  undo.addFault(testing::FaultRule{testing::Call::OPEN, "*second", 0, EMFILE});
  EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()),
            EXIT_UNDO_INCOMPLETE);
  EXPECT_EQ(restoredLines(undo.output()), 2u);
  EXPECT_EQ(snapshotOfBases(dir.path())["second"], marked.at("second"));
  EXPECT_NE(undo.errors().find(": second cannot be opened: Too many open "
                               "files; left alone"),
            std::string::npos)
      << undo.errors();
  EXPECT_EQ(undo.errors().find("is not there"), std::string::npos);
}

// Undoing the marks of some names leaves the bases as a run with only the
// other names would have.
TEST(UndoTest, NamesRestoreOnlyTheirOwnMarks) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    const char* otherNames;  // the NITS of the run the undo must equal
    std::size_t restored;
    bool keptLine;
  };
  // NITS adds SYSOP: message 1 of "first" is marked for SYSOP, message 7 of
  // "second" for TROLL and for SYSOP.
  const Case cases[] = {
      {"one name", {"SPAMMER"}, "TROLL\r\nSYSOP\r\n", 2, false},
      {"a message also marked for a name not given",
       {"TROLL"},
       "SPAMMER\r\nSYSOP\r\n",
       0,
       true},
      {"both of its names", {"TROLL", "SYSOP"}, "SPAMMER\r\n", 2, false},
      {"a name that marked nothing",
       {"spammer"},
       "SPAMMER\r\nTROLL\r\nSYSOP\r\n",
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    testing::writeFile(dir / "NITS", "SPAMMER\r\nTROLL\r\nSYSOP\r\n");
    TestPlatform run;
    ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);

    TestPlatform undo;
    EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun(c.names)), 0);
    EXPECT_EQ(restoredLines(undo.output()), c.restored);
    EXPECT_EQ(undo.errors().find("keeps its mark") != std::string::npos,
              c.keptLine)
        << undo.errors();
    // A name that marked nothing is said so, not passed over in silence.
    EXPECT_EQ(
        undo.errors().find("names no mark in the journal") != std::string::npos,
        c.restored == 0 && !c.keptLine)
        << undo.errors();

    TempDir other;
    testing::writeBoard(other);
    testing::writeFile(other / "NITS", c.otherNames);
    TestPlatform reference;
    ASSERT_EQ(testing::runBoard(other, reference), 0);
    Files want = snapshotOfBases(other.path());
    want["NITS"] = "SPAMMER\r\nTROLL\r\nSYSOP\r\n";
    EXPECT_EQ(snapshotOfBases(dir.path()), want);
  }
}

}  // namespace
}  // namespace badmark
