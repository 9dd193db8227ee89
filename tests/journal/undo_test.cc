// --undo: a journaled run taken back gives the bases byte for byte as they
// were; a mark whose base has changed since is left alone and said so.
#include "run/undo.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "journal/writer.h"
#include "reliability/board.h"
#include "run/options.h"
#include "sample_base.h"

namespace badmark {
namespace {

using nlohmann::json;
using testing::Files;
using testing::snapshot;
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
            "badmark: journal line 5: message 7 of second (" +
                hostForm(dir / "second") +
                "), record 2: the base no longer holds what the mark "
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

// The lines of the journal "journal" in `dir`.
std::vector<std::string> journalLines(const TempDir& dir) {
  std::vector<std::string> lines;
  std::istringstream in(testing::readFile(dir / "journal"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void writeJournal(const TempDir& dir, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  testing::writeFile(dir / "journal", bytes);
}

// The last line of a run's standard error.
std::string lastLine(const std::string& errors) {
  const std::size_t from = errors.rfind('\n', errors.size() - 2);
  return errors.substr(from == std::string::npos ? 0 : from + 1);
}

// A journal is outside input: a mark that no run of the bases listed now
// could have made, or that its base no longer bears out, is left alone
// with its reason, and no file but the journal changes.
TEST(UndoTest, ACraftedMarkIsLeftAloneAndNoFileChanges) {
  struct Case {
    const char* name;
    std::function<void(json& mark, const TempDir& dir)> craft;
    const char* reason;
  };
  const auto hex = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      static constexpr char DIGITS[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      out += DIGITS[byte >> 4];
      out += DIGITS[byte & 0xF];
    }
    return out;
  };
  const auto setHost = [&](json& mark, const char* key,
                           const std::string& path) {
    mark[key] = path;
    mark[std::string(key) + "_hex"] = hex(path);
  };
  // The mark of message 7, record 2 of "second" through entry 1.
  const Case cases[] = {
      {"the index host another file",
       [&](json& m, const TempDir& d) {
         setHost(m, "index_host", d / "victim");
       },
       "victim is not the file second.ndx that MSGBASES line 2 names"},
      {"the host another file",
       [&](json& m, const TempDir& d) { setHost(m, "host", d / "victim"); },
       "victim is not the file second that MSGBASES line 2 names"},
      {"the host the index",
       [&](json& m, const TempDir& d) { setHost(m, "host", d / "second.ndx"); },
       "second.ndx is not the file second that MSGBASES line 2 names"},
      {"a base not listed",
       [&](json& m, const TempDir&) { setHost(m, "base", "victim"); },
       "its base is not listed in MSGBASES"},
      {"record 1",
       [](json& m, const TempDir&) {
         m["record"] = 1;
         m["entry_before"] = "00000081";
         m["entry_after"] = "00008081";
       },
       "the journal gives a mark of record 1 or below"},
      {"an entry before that names another record",
       [](json& m, const TempDir&) { m["entry_before"] = "00004082"; },
       "an entry before that does not name the record"},
      {"an entry after that is not the record negated",
       [](json& m, const TempDir&) { m["entry_after"] = "00000082"; },
       "an entry after that is not the record negated"},
      {"a status after other than 226",
       [](json& m, const TempDir&) { m["status_after"] = 32; },
       "a status after other than 226"},
      {"an index position past the index",
       [](json& m, const TempDir&) { m["index"] = 99; },
       "the index position is past its end"},
      {"record 40,000,000",
       [](json& m, const TempDir&) {
         m["record"] = 40000000;
         m["entry_before"] = "8096189a";
         m["entry_after"] = "8096989a";
       },
       "the record is past the end of the message file"},
      {"a name field that is not the record's",
       [&](json& m, const TempDir&) {
         m["field_b_hex"] = hex("SYSOP2                   ");
       },
       "the record holds another message now"},
      {"a message number that is not the record's",
       [](json& m, const TempDir&) { m["message"] = 8; },
       "the record holds another message now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    testing::writeFile(dir / "victim", std::string(512, '\x20'));
    TestPlatform run;
    ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
    const std::vector<std::string> lines = journalLines(dir);
    ASSERT_EQ(lines.size(), 5u);
    json mark = json::parse(lines[4]);
    ASSERT_EQ(mark["base"], "second");
    c.craft(mark, dir);
    writeJournal(dir, {lines[0], mark.dump()});
    const Files before = snapshotOfBases(dir.path());

    TestPlatform undo;
    Options options = testing::undoRun();
    options.summary = true;
    EXPECT_EQ(testing::runBoard(dir, undo, options), EXIT_UNDO_INCOMPLETE);
    EXPECT_EQ(snapshotOfBases(dir.path()), before);
    EXPECT_NE(undo.errors().find(std::string(c.reason) + "; left alone"),
              std::string::npos)
        << undo.errors();
    EXPECT_EQ(lastLine(undo.errors()),
              "badmark: summary: undo: marks 1, restored 0, already undone 0, "
              "left alone 1, kept 0, status 3\n");
  }
}

#ifndef _WIN32
// A base whose two names are one file, or that is not a regular file, is
// no base a run marks: its marks are left alone, and the undo goes on.
TEST(UndoTest, ABaseThatIsNoPairOfFilesIsLeftAloneAndTheUndoGoesOn) {
  struct Case {
    const char* name;
    std::function<void(const TempDir& dir)> change;
    const char* reason;
  };
  const Case cases[] = {
      {"the index a link to the message file",
       [](const TempDir& d) {
         std::remove((d / "second.ndx").c_str());
         ASSERT_EQ(::symlink("second", (d / "second.ndx").c_str()), 0);
       },
       "its message file and index are one file"},
      {"the message file a FIFO",
       [](const TempDir& d) {
         std::remove((d / "second").c_str());
         ASSERT_EQ(::mkfifo((d / "second").c_str(), 0600), 0);
       },
       "second is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    const Files original = snapshotOfBases(dir.path());
    TestPlatform run;
    ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
    c.change(dir);
    TestPlatform undo;
    EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()),
              EXIT_UNDO_INCOMPLETE);
    EXPECT_NE(undo.errors().find(std::string(c.reason) + "; left alone"),
              std::string::npos)
        << undo.errors();
    // The other base is restored. (A snapshot would wait on the FIFO.)
    for (const char* name : {"first", "first.ndx"}) {
      EXPECT_EQ(testing::readFile(dir / name), original.at(name)) << name;
    }
  }
}

// A journal that is no regular file is refused before anything is read
// into memory or written.
TEST(UndoTest, AJournalThatIsNoRegularFileIsRefused) {
  TempDir dir;
  testing::writeBoard(dir);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::string& journal :
       {std::string("/dev/zero"), dir / "fifo", dir.path()}) {
    SCOPED_TRACE(journal);
    TestPlatform undo;
    Options options = testing::undoRun();
    options.undo = journal;
    options.summary = true;
    EXPECT_EQ(testing::runBoard(dir, undo, options), ERR_PATH_FILE_ACCESS);
    EXPECT_NE(undo.errors().find("is not a regular file"), std::string::npos)
        << undo.errors();
    // An undo that ends early still says what it did.
    EXPECT_EQ(lastLine(undo.errors()),
              "badmark: summary: undo: marks 0, restored 0, already undone 0, "
              "left alone 0, kept 0, status 75\n");
  }
}
#endif

// A file that is no journal at all is refused in one line, not also
// reported line by line, by the dry run as by the undo.
TEST(UndoTest, AFileThatIsNoJournalIsOneMessage) {
  TempDir dir;
  testing::writeBoard(dir);
  testing::writeFile(dir / "notes", "hello\nworld\n");
  const Files original = testing::snapshot(dir.path());
  for (const bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "undo");
    TestPlatform undo;
    Options options = testing::undoRun();
    options.undo = "notes";
    options.dryRun = dryRun;
    const int status = testing::runBoard(dir, undo, options);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < undo.errors().size(); at = end + 1) {
      end = undo.errors().find('\n', at);
      lines.push_back(undo.errors().substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 1u) << undo.errors();
    EXPECT_EQ(status, ERR_PATH_FILE_ACCESS);
    EXPECT_NE(lines[0].find("open refused: holds something other than "
                            "journal records"),
              std::string::npos);
    EXPECT_EQ(testing::snapshot(dir.path()), original);
  }
}

// A line that is not a record is damage unless it is known cut: the last
// line without its end, or a line declared cut right after it. Damage is
// reported with its line number; the rest is undone.
TEST(UndoTest, DamageIsReportedAndTheRestUndone) {
  TempDir dir;
  testing::writeBoard(dir);
  const Files original = snapshotOfBases(dir.path());
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
  std::vector<std::string> lines = journalLines(dir);
  ASSERT_EQ(lines.size(), 5u);
  // One quote changed in the mark of message 2 of "first".
  lines[1][lines[1].find("\"index\"")] = '\'';
  // A line far longer than any record, then one cut short at the end.
  lines.push_back(std::string(3 << 20, 'x'));
  writeJournal(dir, lines);
  testing::writeFile(dir / "journal",
                     testing::readFile(dir / "journal") + "{\"v\":2,\"ty");

  TestPlatform undo;
  EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()),
            EXIT_UNDO_INCOMPLETE);
  EXPECT_EQ(undo.errors(),
            "badmark: journal line 2: not a journal record; passed over\n"
            "badmark: journal line 6: a line longer than any journal record; "
            "passed over\n");
  Files want = original;
  const Files now = snapshotOfBases(dir.path());
  EXPECT_EQ(now.at("second"), want.at("second"));
  EXPECT_EQ(now.at("second.ndx"), want.at("second.ndx"));
  EXPECT_NE(now.at("first.ndx"), want.at("first.ndx"));
}

// Marks are named by run id and sequence, not by line: a line removed
// from the journal shifts nothing that an undo relies on.
TEST(UndoTest, ALineRemovedShiftsNoUndo) {
  TempDir dir;
  testing::writeBoard(dir);
  const Files original = snapshotOfBases(dir.path());
  // A run stopped mid-record left a line cut short.
  testing::writeFile(dir / "journal", "{\"v\":2,\"type\":\"mark\",\"ru");
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
  TestPlatform some;
  EXPECT_EQ(testing::runBoard(dir, some, testing::undoRun({"SPAMMER"})), 0);
  EXPECT_EQ(restoredLines(some.output()), 2u);

  // The sysop removes the cut line and its declaration.
  std::vector<std::string> lines = journalLines(dir);
  ASSERT_NE(lines[1].find("\"cut\""), std::string::npos);
  lines.erase(lines.begin(), lines.begin() + 2);
  writeJournal(dir, lines);
  TestPlatform rest;
  EXPECT_EQ(testing::runBoard(dir, rest, testing::undoRun()), 0)
      << rest.errors();
  EXPECT_EQ(restoredLines(rest.output()), 1u);
  EXPECT_EQ(snapshotOfBases(dir.path()), original);
}

// One mark that cannot be taken back ends nothing: the rest are restored.
TEST(UndoTest, OneBadMarkLeavesTheRestToBeRestored) {
  TempDir dir;
  testing::writeBoard(dir);
  const Files original = snapshotOfBases(dir.path());
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
  std::vector<std::string> lines = journalLines(dir);
  json bad = json::parse(lines[4]);
  bad["seq"] = 5;
  bad["record"] = 40000000;
  bad["entry_before"] = "8096189a";
  bad["entry_after"] = "8096989a";
  lines.insert(lines.begin() + 2, bad.dump());
  writeJournal(dir, lines);

  TestPlatform undo;
  EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()),
            EXIT_UNDO_INCOMPLETE);
  EXPECT_EQ(snapshotOfBases(dir.path()), original);
  EXPECT_NE(undo.errors().find("journal line 3: message 7 of second"),
            std::string::npos)
      << undo.errors();
}

// What keeps a mark with --name is the message: a record named by two
// index entries and marked for a name not given keeps every byte.
TEST(UndoTest, AMessageThatKeepsItsMarkKeepsEveryByte) {
  TempDir dir;
  sample::Base base = sample::makeBase(
      3, {{1, "AAA", "BBB", 0x20}, {3, "CCC", "BBB", 0x20}}, {2, 3, 2});
  sample::writeBase(dir / "msgs", base);
  testing::writeFile(dir / "MSGBASES", "msgs\r\n");
  testing::writeFile(dir / "NITS", "BBB\r\n");
  TestPlatform first;
  ASSERT_EQ(testing::runBoard(dir, first, testing::journaledRun()), 0);
  testing::writeFile(dir / "NITS", "AAA\r\nBBB\r\n");
  TestPlatform second;
  ASSERT_EQ(testing::runBoard(dir, second, testing::journaledRun()), 0);
  const std::string message = testing::readFile(dir / "msgs");
  const std::string index = testing::readFile(dir / "msgs.ndx");

  TestPlatform undo;
  Options options = testing::undoRun({"BBB"});
  options.summary = true;
  EXPECT_EQ(testing::runBoard(dir, undo, options), 0) << undo.errors();
  EXPECT_NE(undo.errors().find("message 1 of msgs keeps its mark"),
            std::string::npos)
      << undo.errors();
  // Record 2 keeps byte 120 and entries 1 and 3; record 3 is restored.
  const std::string nowMessage = testing::readFile(dir / "msgs");
  const std::string nowIndex = testing::readFile(dir / "msgs.ndx");
  EXPECT_EQ(nowMessage.substr(128, 128), message.substr(128, 128));
  EXPECT_EQ(nowIndex.substr(0, 4), index.substr(0, 4));
  EXPECT_EQ(nowIndex.substr(8, 4), index.substr(8, 4));
  EXPECT_EQ(nowMessage[256 + 120], '\x20');
  EXPECT_EQ(nowIndex.substr(4, 4), std::string("\x00\x00\x40\x82", 4));
  // Every mark of BBB is counted: two kept, one restored.
  EXPECT_EQ(lastLine(undo.errors()),
            "badmark: summary: undo: marks 3, restored 1, already undone 0, "
            "left alone 0, kept 2, status 0\n");
}

// Bases put back from a backup hold the bytes before the run's first mark
// of each message: every mark of the run is already undone.
TEST(UndoTest, BasesBackFromABackupAreAlreadyUndone) {
  TempDir dir;
  testing::writeBoard(dir);
  const Files original = snapshotOfBases(dir.path());
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
  for (const auto& [name, bytes] : original)
    testing::writeFile(dir / name, bytes);

  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    TestPlatform undo;
    Options options = testing::undoRun();
    options.summary = true;
    EXPECT_EQ(testing::runBoard(dir, undo, options), 0) << undo.errors();
    EXPECT_EQ(snapshotOfBases(dir.path()), original);
    EXPECT_EQ(lastLine(undo.errors()),
              time == 0 ? "badmark: summary: undo: marks 4, restored 0, "
                          "already undone 4, left alone 0, kept 0, status 0\n"
                        : "badmark: summary: undo: marks 0, restored 0, "
                          "already undone 0, left alone 0, kept 0, status 0\n");
  }
}

// The summary's figures add up, and a restore whose write failed is
// neither shown nor counted.
TEST(UndoTest, TheSummaryAddsUpAndCountsNoFailedRestore) {
  TempDir dir;
  testing::writeBoard(dir);
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);

  TestPlatform undo;
  // The newest mark is restored first: the 2nd pwrite is its index entry.
  undo.addFault(
      testing::FaultRule{testing::Call::PWRITE, "*second.ndx", 1, ENOSPC});
  Options options = testing::undoRun();
  options.summary = true;
  EXPECT_EQ(testing::runBoard(dir, undo, options), ERR_DISK_FULL);
  EXPECT_EQ(restoredLines(undo.output()), 0u);
  EXPECT_EQ(lastLine(undo.errors()),
            "badmark: summary: undo: marks 4, restored 0, already undone 0, "
            "left alone 0, kept 0, status 61\n");

  TestPlatform again;
  EXPECT_EQ(testing::runBoard(dir, again, options), 0);
  EXPECT_EQ(restoredLines(again.output()), 3u);
  EXPECT_EQ(lastLine(again.errors()),
            "badmark: summary: undo: marks 4, restored 4, already undone 0, "
            "left alone 0, kept 0, status 0\n");
}

// A journal of version 1, written before run ids, is undone as well, and
// the undo records written for it take its marks back for good.
TEST(UndoTest, AVersionOneJournalIsUndone) {
  TempDir dir;
  testing::writeBoard(dir);
  const Files original = snapshotOfBases(dir.path());
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
  std::vector<std::string> lines;
  for (const std::string& line : journalLines(dir)) {
    // Keys in the order written: a journal begins with its version.
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
    record["v"] = 1;
    record.erase("id");
    record.erase("run");
    record.erase("seq");
    lines.push_back(record.dump());
  }
  writeJournal(dir, lines);

  TestPlatform undo;
  EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()), 0)
      << undo.errors();
  EXPECT_EQ(restoredLines(undo.output()), 3u);
  EXPECT_EQ(snapshotOfBases(dir.path()), original);
  TestPlatform again;
  EXPECT_EQ(testing::runBoard(dir, again, testing::undoRun()), 0)
      << again.errors();
  EXPECT_EQ(restoredLines(again.output()), 0u);
  EXPECT_EQ(again.errors(), "");
}

}  // namespace
}  // namespace badmark

namespace badmark {
namespace {

// Message 2 (record 3) matches both names and is reached through entries
// 2 and 3, which a run marks in two batches; message 3 matches in field B.
void writeTwoEntryBoard(const TempDir& dir, const std::string& msgbases) {
  sample::writeBoard(dir.path(), "SPAMMER\r\nTROLL\r\n",
                     sample::makeBase(3,
                                      {{1, "SYSOP", "ALL", 0},
                                       {2, "SPAMMER", "TROLL", 0},
                                       {3, "JONES", "spammer", 0}},
                                      {2, 3, 3, 4}));
  testing::writeFile(dir / "MSGBASES", msgbases);
}

// A message marked through a second entry comes back whole from every
// state its marks can leave: the base put back from a backup, the record
// writes lost and the entry writes kept, and the base listed under a
// second name for the second entry's mark.
TEST(UndoTest, AMessageMarkedThroughTwoEntriesComesBackWhole) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, const Files& original)> after;
    const char* summary;
    std::size_t restoredLines;
  };
  const Case cases[] = {
      {"put back from a backup",
       [](const TempDir& dir, const Files& original) {
         for (const auto& [name, bytes] : original) {
           testing::writeFile(dir / name, bytes);
         }
       },
       "marks 5, restored 0, already undone 5", 0},
      {"the record writes lost",
       [](const TempDir& dir, const Files& original) {
         testing::writeFile(dir / "msgs", original.at("msgs"));
       },
       "marks 5, restored 5, already undone 0", 2},
      {"the second entry's mark under another name of the base",
       [](const TempDir& dir, const Files&) {
         std::string journal = testing::readFile(dir / "journal");
         const std::size_t at = journal.find("\"index\":3,");
         const std::size_t base = journal.rfind("\"base\":\"msgs\"", at);
         ASSERT_NE(base, std::string::npos);
         journal.replace(base, 13, "\"base\":\"" + dir.path() + "/msgs\"");
         testing::writeFile(dir / "journal", journal);
       },
       "marks 5, restored 5, already undone 0", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeTwoEntryBoard(dir, "msgs\r\n" + dir.path() + "/msgs\r\n");
    const Files original = snapshotOfBases(dir.path());
    TestPlatform run;
    ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
    c.after(dir, original);

    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(dryRun ? "dry run" : "undo");
      TestPlatform undo;
      Options options = testing::undoRun({}, dryRun);
      options.summary = true;
      EXPECT_EQ(testing::runBoard(dir, undo, options), 0) << undo.errors();
      EXPECT_EQ(lastLine(undo.errors()),
                std::string("badmark: summary: undo: ") + c.summary +
                    ", left alone 0, kept 0, status 0\n");
      // One line per message written back, whatever its entries.
      EXPECT_EQ(restoredLines(undo.output()), c.restoredLines);
    }
    EXPECT_EQ(snapshotOfBases(dir.path()), original);
  }
}

// The restores are on the disk before the undo records that say so, and a
// batch of them costs one sync of each file.
TEST(UndoTest, TheBasesAreSyncedBeforeTheUndoRecordsAreWritten) {
  TempDir dir;
  writeTwoEntryBoard(dir, "msgs\r\n");
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);

  TestPlatform undo;
  std::vector<std::string> calls;
  std::map<int, std::string> names;
  undo.onCall([&](testing::Call call, const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (call == testing::Call::SYNC) calls.push_back("sync " + name);
    if (call == testing::Call::APPEND) calls.push_back("append " + name);
    if (call == testing::Call::PWRITE) calls.push_back("write " + name);
  });
  ASSERT_EQ(testing::runBoard(dir, undo, testing::undoRun()), 0);
  const std::vector<std::string> want = {
      // The undo's run record.
      "append journal", "sync journal",
      // Three restores (two of the five marks are repeats), then one sync
      // of each file.
      "write msgs", "write msgs.ndx", "write msgs", "write msgs.ndx",
      "write msgs", "write msgs.ndx", "sync msgs", "sync msgs.ndx",
      // Every mark's undo record, in one write.
      "append journal", "sync journal"};
  EXPECT_EQ(calls, want);
}

// A dry run decides each mark on the bytes its earlier restores would have
// left: a mark made again by a second run after the first stopped between
// its record and its writes is already undone in both.
TEST(UndoTest, ADryRunCountsWhatItsOwnRestoresWouldLeave) {
  TempDir dir;
  writeTwoEntryBoard(dir, "msgs\r\n");
  const Files original = snapshotOfBases(dir.path());
  TestPlatform first;
  ASSERT_EQ(testing::runBoard(dir, first, testing::journaledRun()), 0);
  // As if the first run's writes never reached the base.
  for (const auto& [name, bytes] : original) {
    testing::writeFile(dir / name, bytes);
  }
  TestPlatform second;
  ASSERT_EQ(testing::runBoard(dir, second, testing::journaledRun()), 0);

  std::string summaries[2];
  for (const bool dryRun : {true, false}) {
    TestPlatform undo;
    Options options = testing::undoRun({}, dryRun);
    options.summary = true;
    EXPECT_EQ(testing::runBoard(dir, undo, options), 0) << undo.errors();
    summaries[dryRun ? 0 : 1] = lastLine(undo.errors());
  }
  EXPECT_EQ(summaries[0],
            "badmark: summary: undo: marks 10, restored 5, already undone 5, "
            "left alone 0, kept 0, status 0\n");
  EXPECT_EQ(summaries[1], summaries[0]);
  EXPECT_EQ(snapshotOfBases(dir.path()), original);
}

// Lines that are not what they seem: the dry run and the undo agree on
// each, and the undo appends after them without hiding a record.
TEST(UndoTest, AJournalAsAnEditorLeavesItIsUndoneAsItSays) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> edit;
    int status;
    const char* said;  // on standard error
    // The undo's first record comes after a cut record of its own.
    bool cutWritten = false;
  };
  const Case cases[] = {
      {"the last record without its line end",
       [](const std::string& j) { return j.substr(0, j.size() - 1); }, 0, ""},
      {"a damaged first line",
       [](const std::string& j) { return "not a record\n" + j; },
       EXIT_UNDO_INCOMPLETE,
       "journal line 1: not a journal record; passed over"},
      {"a byte order mark",
       [](const std::string& j) { return "\xEF\xBB\xBF" + j; }, 0,
       "starts with a UTF-8 byte order mark, which is passed over"},
      // A cut line whose line end alone reached the disk, and then a run;
      // or at the end, and the undo's records after it.
      {"a cut line and its line end, then a run",
       [](const std::string& j) { return "{\"v\":2,\"ty\n" + j; }, 0, ""},
      {"a cut line and its line end, last",
       [](const std::string& j) { return j + "{\"v\":2,\"ty\n"; }, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    const Files original = snapshotOfBases(dir.path());
    TestPlatform run;
    ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
    testing::writeFile(dir / "journal",
                       c.edit(testing::readFile(dir / "journal")));
    std::string summaries[2];
    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(dryRun ? "dry run" : "undo");
      TestPlatform undo;
      Options options = testing::undoRun({}, dryRun);
      options.summary = true;
      EXPECT_EQ(testing::runBoard(dir, undo, options), c.status)
          << undo.errors();
      EXPECT_NE(undo.errors().find(c.said), std::string::npos) << undo.errors();
      summaries[dryRun ? 0 : 1] = lastLine(undo.errors());
    }
    EXPECT_EQ(summaries[1], summaries[0]);
    EXPECT_NE(summaries[1].find("restored 4,"), std::string::npos)
        << summaries[1];
    EXPECT_EQ(snapshotOfBases(dir.path()), original);
    // The undo's records went after the journal's own, and a second undo
    // finds every mark taken back.
    const std::string journal = testing::readFile(dir / "journal");
    const std::size_t cut = journal.find("\"type\":\"cut\"");
    EXPECT_EQ(cut != std::string::npos, c.cutWritten) << journal;
    if (c.cutWritten) {
      EXPECT_NE(journal.find("{\"v\":2,\"ty\n{\"v\":2,\"type\":\"cut\""),
                std::string::npos)
          << journal;
    }
    TestPlatform again;
    Options options = testing::undoRun();
    options.summary = true;
    EXPECT_EQ(testing::runBoard(dir, again, options), c.status);
    EXPECT_NE(lastLine(again.errors()).find("marks 0,"), std::string::npos)
        << again.errors();
  }
}

}  // namespace
}  // namespace badmark

namespace badmark {
namespace {

// Two messages, the second (record 3, bytes 256-383) held only up to byte
// 356: its mark writes the whole header and makes the file 384 bytes.
constexpr std::size_t HELD_IN_PART = 356;
constexpr std::size_t MARK_LEFT = 384;

void writeCutBoard(const TempDir& dir) {
  sample::writeBoard(
      dir.path(), "SPAMMER\r\n",
      sample::makeBase(2, {{1, "SYSOP", "ALL", 0}, {2, "SPAMMER", "ALL", 0}},
                       {2, 3}));
  std::string msgs = testing::readFile(dir / "msgs");
  msgs.resize(HELD_IN_PART);
  testing::writeFile(dir / "msgs", msgs);
}

// A mark that made the message file longer gives the length back on undo,
// where nothing but its own zeros lies past the old end; otherwise the
// file stays longer and the undo says so with exit 3. The dry run agrees.
TEST(UndoTest, AMarkThatMadeTheFileLongerGivesTheLengthBack) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, const Files& original)> after;
    int status;
    std::size_t length;  // of the message file after the undo
    const char* said;    // on standard error, when status is 3
  };
  const Case cases[] = {
      {"as the run left it", [](const TempDir&, const Files&) {}, 0,
       HELD_IN_PART, ""},
      {"restored by an undo that stopped before the length went back",
       [](const TempDir& dir, const Files& original) {
         std::string msgs = original.at("msgs");
         msgs.resize(MARK_LEFT, '\0');
         testing::writeFile(dir / "msgs", msgs);
         testing::writeFile(dir / "msgs.ndx", original.at("msgs.ndx"));
       },
       0, HELD_IN_PART, ""},
      {"made longer since",
       [](const TempDir& dir, const Files&) {
         testing::writeFile(dir / "msgs",
                            testing::readFile(dir / "msgs") + "more");
       },
       3, MARK_LEFT + 4, "stays 388 bytes, not the 356 the mark found"},
      {"written past the old end since",
       [](const TempDir& dir, const Files&) {
         std::string msgs = testing::readFile(dir / "msgs");
         msgs[HELD_IN_PART + 2] = 'x';
         testing::writeFile(dir / "msgs", msgs);
       },
       3, MARK_LEFT, "past that length it holds bytes the mark did not write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeCutBoard(dir);
    const Files original = snapshotOfBases(dir.path());
    TestPlatform run;
    ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
    ASSERT_EQ(testing::readFile(dir / "msgs").size(), MARK_LEFT);
    EXPECT_NE(
        testing::readFile(dir / "journal").find("\"host_length_before\":356}"),
        std::string::npos);
    c.after(dir, original);

    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(dryRun ? "dry run" : "undo");
      TestPlatform undo;
      EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun({}, dryRun)),
                c.status)
          << undo.errors();
      EXPECT_NE(undo.errors().find(c.said), std::string::npos) << undo.errors();
    }
    const std::string msgs = testing::readFile(dir / "msgs");
    EXPECT_EQ(msgs.size(), c.length);
    if (c.status == 0) {
      EXPECT_EQ(snapshotOfBases(dir.path()), original);
    }
    // The header is restored either way.
    EXPECT_EQ(msgs.substr(0, HELD_IN_PART),
              original.at("msgs").substr(0, HELD_IN_PART));
  }
}

// A writer that ignores the locks appends a message while the undo is at
// work: the file no longer ends where the mark left it, so nothing of it
// is cut, whatever length the undo read at the start of its batch. Windows'
// sharing modes keep any such writer out while the undo holds the base.
#ifndef _WIN32
TEST(UndoTest, ALengthIsGivenBackOnlyFromTheEndTheMarkLeftRightThen) {
  TempDir dir;
  writeCutBoard(dir);
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
  const std::string appended(128, 'N');
  TestPlatform undo;
  bool done = false;
  undo.onCall([&](testing::Call call, const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (done || call != testing::Call::PWRITE || name != "msgs") return;
    done = true;
    testing::writeFile(dir / "msgs",
                       testing::readFile(dir / "msgs") + appended);
  });
  EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()), 3);
  EXPECT_NE(undo.errors().find("it no longer ends where the mark left it"),
            std::string::npos)
      << undo.errors();
  const std::string msgs = testing::readFile(dir / "msgs");
  ASSERT_EQ(msgs.size(), MARK_LEFT + appended.size());
  EXPECT_EQ(msgs.substr(MARK_LEFT), appended);
}
#endif

// The cut is synced with the restore, before the undo record says so.
TEST(UndoTest, ALengthGivenBackIsSyncedBeforeTheUndoRecord) {
  TempDir dir;
  writeCutBoard(dir);
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, testing::journaledRun()), 0);
  TestPlatform undo;
  std::vector<std::string> calls;
  undo.onCall([&](testing::Call call, const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (call == testing::Call::SYNC) calls.push_back("sync " + name);
    if (call == testing::Call::APPEND) calls.push_back("append " + name);
    if (call == testing::Call::PWRITE) calls.push_back("write " + name);
    if (call == testing::Call::TRUNCATE) calls.push_back("truncate " + name);
  });
  ASSERT_EQ(testing::runBoard(dir, undo, testing::undoRun()), 0);
  const std::vector<std::string> want = {
      "append journal", "sync journal",   "write msgs",
      "write msgs.ndx", "truncate msgs",  "sync msgs",
      "sync msgs.ndx",  "append journal", "sync journal"};
  EXPECT_EQ(calls, want);
}

}  // namespace
}  // namespace badmark

namespace badmark {
namespace {

// Windows lets one run at a time append, and takes no lock: these are
// POSIX cases.
#ifndef _WIN32
// Two runs share a journal: B stops on a full disk with its mark's line
// cut short after A opened the journal. A's next records end that line
// first, so undo reads every record of both, and no damage.
TEST(UndoTest, ARunSharingTheJournalEndsALineAnotherLeftCut) {
  std::string left;
  {
    TempDir elsewhere;
    writeTwoEntryBoard(elsewhere, "msgs\r\n");
    TestPlatform b;
    ASSERT_EQ(testing::runBoard(elsewhere, b, testing::journaledRun()), 0);
    const std::string journal = testing::readFile(elsewhere / "journal");
    const std::size_t second = journal.find('\n') + 1;
    left =
        journal.substr(0, second + (journal.find('\n', second) - second) / 2);
  }
  TempDir dir;
  writeTwoEntryBoard(dir, "msgs\r\n");
  const Files original = snapshotOfBases(dir.path());
  TestPlatform a;
  int journalLocks = 0;
  // Held at A's lock for its first batch of marks, after its run record.
  a.onCall([&](testing::Call call, const std::string& path) {
    if (call == testing::Call::LOCK && path == "journal" &&
        ++journalLocks == 2) {
      testing::writeFile(dir / "journal",
                         testing::readFile(dir / "journal") + left);
    }
  });
  ASSERT_EQ(testing::runBoard(dir, a, testing::journaledRun()), 0);
  ASSERT_GE(journalLocks, 2);
  const std::string journal = testing::readFile(dir / "journal");
  EXPECT_NE(journal.find(left + "\n{\"v\":2,\"type\":\"cut\""),
            std::string::npos)
      << journal;

  TestPlatform undo;
  Options options = testing::undoRun();
  options.summary = true;
  EXPECT_EQ(testing::runBoard(dir, undo, options), 0) << undo.errors();
  EXPECT_EQ(lastLine(undo.errors()),
            "badmark: summary: undo: marks 5, restored 5, already undone 0, "
            "left alone 0, kept 0, status 0\n");
  EXPECT_EQ(snapshotOfBases(dir.path()), original);
}

// Another run's append holds the journal's lock for a moment: the run
// waits it out; one held on past any write ends the run before a mark.
TEST(UndoTest, AJournalLockedByAnotherRunIsWaitedFor) {
  struct Case {
    const char* name;
    int nth;  // the ask refused; 0: every one
    int status;
  };
  const Case cases[] = {{"for the first ask", 1, 0}, {"for good", 0, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeTwoEntryBoard(dir, "msgs\r\n");
    const Files original = snapshotOfBases(dir.path());
    TestPlatform run;
    run.fakeClock = true;
    run.addFault({testing::Call::LOCK, "journal", c.nth, EAGAIN});
    EXPECT_EQ(testing::runBoard(dir, run, testing::journaledRun()), c.status)
        << run.errors();
    EXPECT_EQ(snapshotOfBases(dir.path()) == original, c.status != 0);
  }
}
#endif

}  // namespace
}  // namespace badmark
