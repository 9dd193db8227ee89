// A program that ignores the base's locks changes a file between the walk's
// read and the mark's writes, at a chosen file call: the run writes only on
// the bytes the file holds right before each write, and says which mark it
// did not make.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "errors/exit_statuses.h"
#include "reliability/board.h"
#include "run/options.h"
#include "sample_base.h"

namespace badmark {
namespace {

using testing::Call;
using testing::TempDir;
using testing::TestPlatform;

// Message 2 (record 3, entry 2) is the one mark; record 5 holds another
// SPAMMER that no entry names.
sample::Base board() {
  return sample::makeBase(3,
                          {{1, "SYSOP", "ALL", 0},
                           {2, "SPAMMER", "ALL", 0},
                           {3, "GOODUSER", "ALL", 0},
                           {4, "SPAMMER", "ALL", 0}},
                          {2, 3, 4});
}

std::string entryBytes(std::int32_t record) {
  const auto bytes = sample::encodeWhole(record);
  return std::string(bytes.begin(), bytes.end());
}

// `bytes` with `with` put at `at`.
std::string patched(std::string bytes, std::size_t at,
                    const std::string& with) {
  return bytes.replace(at, with.size(), with);
}

// The mark objects of a --json run's standard output, or its badmark:
// lines.
int marksShown(const std::string& output) {
  int shown = 0;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find('\n', at);
    const std::string_view line = std::string_view(output).substr(at, end - at);
    if (line.starts_with("badmark:") ||
        line.starts_with("{\"v\":2,\"type\":\"mark\",")) {
      ++shown;
    }
    at = end == std::string::npos ? output.size() : end + 1;
  }
  return shown;
}

std::string summaryLine(int entries, int messages, int marks) {
  return "badmark: summary: bases 1/1, entries " + std::to_string(entries) +
         ", messages " + std::to_string(messages) + ", marks " +
         std::to_string(marks) + ", status 0\n";
}

// The nth call of a kind on the file whose name ends so.
struct CallAt {
  Call call;
  const char* on;
  int nth;
};

// A run of `base` for SPAMMER in `dir` that makes `change` just before
// `at`, as counted in a run without the change; a PWRITE's change comes
// before the mark's re-read of its entry and header.
void runChanging(const TempDir& dir, TestPlatform& platform,
                 const sample::Base& base, const Options& options, CallAt at,
                 const std::function<void(const TempDir&)>& change) {
  std::size_t before = 0;
  {
    TempDir clean;
    sample::writeBoard(clean.path(), "SPAMMER\r\n", base);
    testing::RecordingPlatform recorded;
    ASSERT_EQ(testing::runBoard(clean, recorded, options), 0);
    int seen = 0;
    for (; before < recorded.calls().size(); ++before) {
      const testing::LoggedCall& call = recorded.calls()[before];
      if (call.call == at.call && call.path.ends_with(at.on) &&
          ++seen == at.nth) {
        break;
      }
    }
    if (at.call == Call::PWRITE) before -= 2;
  }
  sample::writeBoard(dir.path(), "SPAMMER\r\n", base);
  std::size_t calls = 0;
  platform.onCall([&](Call, const std::string&) {
    if (calls++ == before) change(dir);
  });
  EXPECT_EQ(testing::runBoard(dir, platform, options), 0);
  EXPECT_GT(calls, before);
  platform.onCall({});
}

TEST(LockIgnoringWriterTest, EachWriteGoesOnTheBytesReadRightBeforeIt) {
  const std::string index = sample::indexFileBytes(board());
  const std::string messages = sample::messageFileBytes(board());
  const std::string killed = patched(messages, 2 * 128 + 120, "\xE2");
  constexpr std::size_t ENTRY_2 = 4;
  const std::string noMark =
      "badmark: MSGBASES line 1: \"msgs\" message 2 (record 3, index entry "
      "2): its index entry no longer names the record; not marked\n";
  // A mark is shown and counted only once both its writes are made.
  const std::string figures =
      "High Msg  : 3 \r\nLo Msg    : 1 \r\nActive Msg: 4 \r\nTtl Callrs: 42 "
      "\r\n";
  const std::string markLine = "badmark:ALL   SPAMMER        2 \r\n";
  struct Case {
    const char* name;
    bool journaled;
    // The change comes just before the nth call of this kind on the file
    // whose name ends so.
    Call call;
    const char* on;
    int nth;
    std::function<void(const TempDir&)> change;
    std::string index;
    std::string messages;
    std::string errors;
    bool shown;
  };
  const Case cases[] = {
      {"the entry names another record before the header is written", false,
       Call::PWRITE, "msgs", 1,
       [&](const TempDir& d) {
         testing::writeFile(d / "msgs.ndx",
                            patched(index, ENTRY_2, entryBytes(5)));
       },
       patched(index, ENTRY_2, entryBytes(5)), messages, noMark, false},
      {"the index cut short before the header is written", false, Call::PWRITE,
       "msgs", 1,
       [&](const TempDir& d) {
         testing::writeFile(d / "msgs.ndx", index.substr(0, 4));
       },
       index.substr(0, 4), messages, noMark, false},
      {"the message header rewritten before it is written", false, Call::PWRITE,
       "msgs", 1,
       [&](const TempDir& d) {
         testing::writeFile(d / "msgs",
                            patched(messages, 2 * 128 + 23, "GOODUSER"));
       },
       index, patched(messages, 2 * 128 + 23, "GOODUSER"),
       "badmark: MSGBASES line 1: \"msgs\" message 2 (record 3, index entry "
       "2): its message header no longer holds what was read; not marked\n",
       false},
      {"the entry names another record once the header is written", false,
       Call::SYNC, "msgs", 1,
       [&](const TempDir& d) {
         testing::writeFile(d / "msgs.ndx",
                            patched(index, ENTRY_2, entryBytes(5)));
       },
       patched(index, ENTRY_2, entryBytes(5)), messages,
       "badmark: MSGBASES line 1: \"msgs\" message 2 (record 3, index entry "
       "2): its index entry changed once its message header was marked; the "
       "header is given back, not marked\n",
       true},
      {"the entry and the header changed once the header is written", false,
       Call::SYNC, "msgs", 1,
       [&](const TempDir& d) {
         testing::writeFile(d / "msgs.ndx",
                            patched(index, ENTRY_2, entryBytes(5)));
         testing::writeFile(d / "msgs", patched(killed, 2 * 128 + 100, "!!"));
       },
       patched(index, ENTRY_2, entryBytes(5)),
       patched(killed, 2 * 128 + 100, "!!"),
       "badmark: MSGBASES line 1: \"msgs\" message 2 (record 3, index entry "
       "2): its index entry changed once its message header was marked; the "
       "entry is left as it stands\n",
       true},
      {"bytes 100 and 101 of the header changed while the journal syncs", true,
       Call::SYNC, "journal", 2,
       [&](const TempDir& d) {
         testing::writeFile(d / "msgs", patched(messages, 2 * 128 + 100, "!!"));
       },
       patched(index, ENTRY_2, entryBytes(-3)),
       patched(killed, 2 * 128 + 100, "!!"), "", true},
  };
  for (const Case& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (json ? ", --json" : ""));
      Options options;
      if (c.journaled) options.journal = "journal";
      // The same line on standard error whatever standard output's form.
      options.json = json;
      options.summary = true;
      TempDir dir;
      TestPlatform platform;
      runChanging(dir, platform, board(), options, {c.call, c.on, c.nth},
                  c.change);
      EXPECT_EQ(testing::readFile(dir / "msgs.ndx"), c.index);
      EXPECT_EQ(testing::readFile(dir / "msgs"), c.messages);
      const int marks = c.shown ? 1 : 0;
      EXPECT_EQ(platform.errors(), c.errors + summaryLine(3, marks, marks));
      if (json) {
        EXPECT_TRUE(platform.output().starts_with("{\"type\":\"base\","));
        EXPECT_EQ(marksShown(platform.output()), marks) << platform.output();
      } else {
        EXPECT_EQ(platform.output(), figures + (c.shown ? markLine : ""));
      }
    }
  }
}

// A journaled run whose marks another program spoils at a chosen call, then
// an undo: a mark of which nothing stays on the base has a not_made record
// and is nothing to the undo; a mark that stays in part is left alone.
TEST(LockIgnoringWriterTest, AnUndoTakesBackOnlyWhatTheRunMade) {
  // Message 2 (record 3) is named by entries 2 and 3: marked through each.
  const sample::Base twice = sample::makeBase(3,
                                              {{1, "SYSOP", "ALL", 0},
                                               {2, "SPAMMER", "ALL", 0},
                                               {3, "GOODUSER", "ALL", 0}},
                                              {2, 3, 3, 4});
  const std::string index = sample::indexFileBytes(twice);
  const std::string messages = sample::messageFileBytes(twice);
  constexpr std::size_t ENTRY_2 = 4;
  constexpr std::size_t ENTRY_3 = 8;
  const std::string other = entryBytes(4);
  const auto changeEntry = [&](std::size_t at) {
    return [&, at](const TempDir& d) {
      testing::writeFile(d / "msgs.ndx", patched(index, at, other));
    };
  };
  struct Case {
    const char* name;
    CallAt at;
    std::function<void(const TempDir&)> change;
    int notMade;  // not_made records in the journal
    int shown;    // marks shown and counted: one for each header written
    int undoStatus;
    // The bases after the undo: the other program's change stays.
    std::string index;
    std::string messages;
  };
  const Case cases[] = {
      {"both entries changed before the headers are written",
       {Call::PWRITE, "msgs", 1},
       [&](const TempDir& d) {
         testing::writeFile(
             d / "msgs.ndx",
             patched(patched(index, ENTRY_2, other), ENTRY_3, other));
       },
       2,
       0,
       0,
       patched(patched(index, ENTRY_2, other), ENTRY_3, other),
       messages},
      {"both entries changed once the header is written",
       {Call::SYNC, "msgs", 1},
       [&](const TempDir& d) {
         testing::writeFile(
             d / "msgs.ndx",
             patched(patched(index, ENTRY_2, other), ENTRY_3, other));
       },
       2,
       2,
       0,
       patched(patched(index, ENTRY_2, other), ENTRY_3, other),
       messages},
      // The second mark wrote nothing the first had not.
      {"the second entry changed once the header is written",
       {Call::SYNC, "msgs", 1},
       changeEntry(ENTRY_3),
       1,
       2,
       0,
       patched(index, ENTRY_3, other),
       messages},
      // The first mark's header stays killed for the second, whose undo
      // gives back its own entry; the first entry is another's now, so the
      // first mark gives back only the header it killed, and says so.
      {"the first entry changed once the header is written",
       {Call::SYNC, "msgs", 1},
       changeEntry(ENTRY_2),
       0,
       2,
       3,
       patched(index, ENTRY_2, other),
       messages},
  };
  for (const Case& c : cases) {
    // Also as a crash before the not_made records reached the disk leaves
    // it: those marks are left alone, and the bases end the same.
    for (const auto& [lost, json] :
         {std::pair{false, false}, {false, true}, {true, false}}) {
      if (lost && c.notMade == 0) continue;
      SCOPED_TRACE(std::string(c.name) + (lost ? ", not_made lost" : "") +
                   (json ? ", --json" : ""));
      TempDir dir;
      TestPlatform platform;
      Options options;
      options.journal = "journal";
      options.summary = true;
      options.json = json;
      runChanging(dir, platform, twice, options, c.at, c.change);
      EXPECT_EQ(marksShown(platform.output()), c.shown) << platform.output();
      EXPECT_NE(
          platform.errors().find(summaryLine(4, c.shown > 0 ? 1 : 0, c.shown)),
          std::string::npos)
          << platform.errors();
      std::istringstream lines(testing::readFile(dir / "journal"));
      std::string kept;
      int notMade = 0;
      // The index entry of each mark record, by its seq.
      std::map<std::int64_t, std::int64_t> entryOfSeq;
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("{\"v\":2,\"type\":\"not_made\",")) {
          ++notMade;
          if (lost) continue;
        }
        if (line.starts_with("{\"v\":2,\"type\":\"mark\",")) {
          const auto record = nlohmann::json::parse(line);
          entryOfSeq[record["seq"]] = record["index"];
        }
        kept += line + "\n";
      }
      EXPECT_EQ(notMade, c.notMade);
      // A mark's object names its own journal record, past a mark not made.
      std::istringstream shown(json ? platform.output() : "");
      for (std::string line; std::getline(shown, line);) {
        const auto object = nlohmann::json::parse(line);
        if (object["type"] != "mark") continue;
        EXPECT_EQ(entryOfSeq[object["seq"]], object["index"]) << line;
      }
      testing::writeFile(dir / "journal", kept);
      for (const bool dryRun : {true, false}) {
        TestPlatform undo;
        Options undoing = testing::undoRun({}, dryRun);
        undoing.summary = true;
        EXPECT_EQ(testing::runBoard(dir, undo, undoing),
                  lost ? EXIT_UNDO_INCOMPLETE : c.undoStatus)
            << undo.output() << undo.errors();
        const int counted = lost ? 2 : 2 - c.notMade;
        EXPECT_NE(undo.errors().find("marks " + std::to_string(counted) +
                                     ", restored "),
                  std::string::npos)
            << undo.errors();
      }
      EXPECT_EQ(testing::readFile(dir / "msgs.ndx"), c.index);
      EXPECT_EQ(testing::readFile(dir / "msgs"), c.messages);
      // Nothing more to take back: a second undo says the same and writes
      // nothing.
      TestPlatform again;
      EXPECT_EQ(testing::runBoard(dir, again, testing::undoRun()),
                lost ? EXIT_UNDO_INCOMPLETE : c.undoStatus)
          << again.errors();
      EXPECT_EQ(again.output().find("restored:"), std::string::npos);
      EXPECT_EQ(testing::readFile(dir / "msgs.ndx"), c.index);
      EXPECT_EQ(testing::readFile(dir / "msgs"), c.messages);
    }
  }
}

// A run killed once the header of a message marked through two entries is
// on the disk and another program has changed both entries, before the run
// gives the header back: the journal holds both marks and no not_made. The
// undo gives the header back, keeps the other program's entries, and says
// so; so does every undo after it, writing nothing more.
TEST(LockIgnoringWriterTest, AnUndoGivesBackAHeaderUnderEntriesAnotherChanged) {
  const sample::Base twice = sample::makeBase(3,
                                              {{1, "SYSOP", "ALL", 0},
                                               {2, "SPAMMER", "ALL", 0},
                                               {3, "GOODUSER", "ALL", 0}},
                                              {2, 3, 3, 4});
  const std::string messages = sample::messageFileBytes(twice);
  const std::string other = entryBytes(4);
  const std::string changed =
      patched(patched(sample::indexFileBytes(twice), 4, other), 8, other);
  TempDir dir;
  {
    TestPlatform platform;
    Options options;
    options.journal = "journal";
    runChanging(
        dir, platform, twice, options, {Call::SYNC, "msgs", 1},
        [&](const TempDir& d) { testing::writeFile(d / "msgs.ndx", changed); });
  }
  std::istringstream lines(testing::readFile(dir / "journal"));
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("{\"v\":2,\"type\":\"not_made\",")) {
      kept += line + "\n";
    }
  }
  testing::writeFile(dir / "journal", kept);
  testing::writeFile(dir / "msgs", patched(messages, 2 * 128 + 120, "\xE2"));
  const std::string given =
      "record 3: the message header is given back; the index entry is left "
      "as another program changed it\n";
  const std::string found =
      "the message header is as the run found it and the index entry is "
      "another program's; left alone\n";
  struct Step {
    const char* name;
    Options options;
    std::string output;
    std::string given;  // in the errors, or empty for none
  };
  const Step steps[] = {
      {"dry run", testing::undoRun({}, true), "restored:msgs  2 \r\n", given},
      {"undo", testing::undoRun(), "restored:msgs  2 \r\n", given},
      {"second undo", testing::undoRun(), "", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    TestPlatform undo;
    EXPECT_EQ(testing::runBoard(dir, undo, step.options), EXIT_UNDO_INCOMPLETE);
    EXPECT_EQ(undo.output(), step.output);
    if (!step.given.empty()) {
      EXPECT_NE(undo.errors().find(step.given), std::string::npos)
          << undo.errors();
    }
    EXPECT_NE(undo.errors().find(found), std::string::npos) << undo.errors();
  }
  EXPECT_EQ(testing::readFile(dir / "msgs.ndx"), changed);
  EXPECT_EQ(testing::readFile(dir / "msgs"), messages);
}

}  // namespace
}  // namespace badmark
