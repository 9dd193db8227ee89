// The journal: one record for the run's start and one per mark, each on the
// disk before the mark's first write; a journal that cannot take a record
// ends the run before that mark touches the base.
#include "journal/writer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "errors/exit_statuses.h"
#include "reliability/board.h"
#include "run/driver.h"
#include "run/options.h"
#include "sample_base.h"

namespace badmark {
namespace {

using nlohmann::json;
using testing::Call;
using testing::FaultRule;
using testing::Files;
using testing::RecordingPlatform;
using testing::TempDir;
using testing::TestPlatform;

int runJournaled(const TempDir& dir, TestPlatform& platform,
                 bool dryRun = false) {
  Options options;
  options.journal = "journal";
  options.dryRun = dryRun;
  options.arguments = {"--journal", "journal"};
  testing::ScopedChdir here(dir.path());
  testing::ScopedRun run(platform);
  return testing::exitStatusOf([&] { runDriver(options, run.console()); });
}

// The records that parse; a line cut short does not.
std::vector<json> records(const std::string& path) {
  std::vector<json> out;
  std::istringstream lines(testing::pathExists(path) ? testing::readFile(path)
                                                     : "");
  for (std::string line; std::getline(lines, line);) {
    json record = json::parse(line, nullptr, false);
    if (!record.is_discarded()) out.push_back(record);
  }
  return out;
}

std::vector<json> marks(const std::vector<json>& all) {
  std::vector<json> out;
  for (const json& r : all) {
    if (r["type"] == "mark") out.push_back(r);
  }
  return out;
}

// The board's files without the journal as the clean run `clean` left
// them after its first `made` marks.
Files basesAfterMarks(Files files, const RecordingPlatform& clean,
                      std::size_t made) {
  const std::vector<testing::MarkWrites> marks = testing::marksWritten(clean);
  for (std::size_t m = 0; m < made; ++m) {
    testing::apply(files, marks[m].header);
    testing::apply(files, marks[m].entry);
  }
  files.erase("journal");
  return files;
}

std::size_t marksShown(const std::string& output) {
  std::size_t shown = 0;
  for (std::size_t at = 0;
       (at = output.find("badmark:", at)) != std::string::npos; ++at) {
    ++shown;
  }
  return shown;
}

TEST(JournalTest, RecordsTheRunAndEveryMarkWithItsBytesBeforeAndAfter) {
  TempDir dir;
  testing::writeBoard(dir);
  TestPlatform platform;
  platform.clock = "2026-01-02T03:04:05Z";
#ifdef _WIN32
  // Windows files have no mode bits to check.
  ASSERT_EQ(runJournaled(dir, platform), 0);
#else
  const mode_t mask = ::umask(0);
  const int status = runJournaled(dir, platform);
  ::umask(mask);
  ASSERT_EQ(status, 0);

  struct stat st {};
  ASSERT_EQ(::stat((dir / "journal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif

  const std::vector<json> all = records(dir / "journal");
  ASSERT_EQ(all.size(), 5u);
  json run = all[0];
  const std::string id = run["id"];
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  run.erase("id");
  json wantRun = json::parse(R"({"v":2,"type":"run",
      "time":"2026-01-02T03:04:05Z","version":")" BADMARK_VERSION R"(",
      "args":["--journal","journal"]})");
  wantRun["cwd"] = hostForm(dir.path());
  EXPECT_EQ(run, wantRun);

  struct Mark {
    const char* base;
    int index, record, message;
    const char* name;
    const char* field;
    int statusBefore;
    const char* entryBefore;
    const char* entryAfter;
  };
  // Message 3 of "first" matches in both fields: its second mark finds the
  // bytes the first one wrote.
  const Mark want[] = {
      {"first", 2, 3, 2, "SPAMMER", "B", 0, "00004082", "0000c082"},
      {"first", 3, 4, 3, "SPAMMER", "A", 0, "00000083", "00008083"},
      {"first", 3, 4, 3, "SPAMMER", "B", 226, "00008083", "00008083"},
      {"second", 1, 2, 7, "TROLL", "A", 0, "00000082", "00008082"},
  };
  const std::vector<json> made = marks(all);
  ASSERT_EQ(made.size(), std::size(want));
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    const json& m = made[i];
    EXPECT_EQ(m["v"], 2);
    EXPECT_EQ(m["run"], id);
    EXPECT_EQ(m["seq"], i + 1);
    EXPECT_EQ(m["base"], want[i].base);
    // One form of path throughout: the host's.
    EXPECT_EQ(m["host"], hostForm(dir / want[i].base));
    EXPECT_EQ(m["index_host"], hostForm(dir / want[i].base + ".ndx"));
    EXPECT_EQ(m["index"], want[i].index);
    EXPECT_EQ(m["record"], want[i].record);
    EXPECT_EQ(m["message"], want[i].message);
    EXPECT_EQ(m["name"], want[i].name);
    EXPECT_EQ(m["field"], want[i].field);
    EXPECT_EQ(m["status_before"], want[i].statusBefore);
    EXPECT_EQ(m["status_after"], 226);
    EXPECT_EQ(m["entry_before"], want[i].entryBefore);
    EXPECT_EQ(m["entry_after"], want[i].entryAfter);
    EXPECT_EQ(m["field_a_hex"].get<std::string>().size(), 50u);
    EXPECT_EQ(m["field_b_hex"].get<std::string>().size(), 50u);
  }
  EXPECT_EQ(made[1]["field_a"], "Spammer                  ");
  EXPECT_EQ(made[1]["field_b_hex"],
            "5350414d4d4552202020202020202020202020202020202020");

  // A second run appends under an id of its own; nothing of the first is
  // lost.
  TestPlatform again;
  ASSERT_EQ(runJournaled(dir, again), 0);
  const std::vector<json> both = records(dir / "journal");
  ASSERT_EQ(both.size(), 6u);
  EXPECT_EQ(both[5]["type"], "run");
  EXPECT_NE(both[5]["id"], id);
}

#ifdef _WIN32
// A base listed by its full Windows name is journaled by that name, not
// joined to the working directory.
TEST(JournalTest, AFullWindowsNameIsJournaledAsItIs) {
  TempDir dir;
  testing::writeBoard(dir);
  std::string full = dir / "first";
  std::replace(full.begin(), full.end(), '/', '\\');
  testing::writeFile(dir / "MSGBASES", full + "\r\n");
  TestPlatform platform;
  ASSERT_EQ(runJournaled(dir, platform), 0);
  const std::vector<json> made = marks(records(dir / "journal"));
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made[0]["host"], full);
  EXPECT_EQ(made[0]["index_host"], full + ".ndx");
}
#endif

TEST(JournalTest, ADryRunWritesNoJournal) {
  TempDir dir;
  testing::writeBoard(dir);
  TestPlatform platform;
  ASSERT_EQ(runJournaled(dir, platform, true), 0);
  EXPECT_FALSE(testing::pathExists(dir / "journal"));
}

TEST(JournalTest, AJournalThatCannotBeOpenedEndsTheRunFirst) {
  TempDir dir;
  testing::writeBoard(dir);
  const Files original = testing::snapshot(dir.path());
  TestPlatform platform;
  Options options;
  options.journal = "gone/journal";
  testing::ScopedChdir here(dir.path());
  testing::ScopedRun run(platform);
  EXPECT_EQ(testing::exitStatusOf([&] { runDriver(options, run.console()); }),
            ERR_PATH_NOT_FOUND);
  EXPECT_EQ(testing::snapshot(dir.path()), original);
  EXPECT_EQ(platform.errors(),
            "badmark: journal gone/journal (" + dir.path() +
                "/gone/journal): open refused: No such file or directory (run "
                "error 76)\n");
}

// A journal named by mistake after a file of the run would append records
// to a list or a base: a file that holds anything but records is refused
// before a byte is written, and before any base is touched.
TEST(JournalTest, AFileThatIsNoJournalIsRefusedUntouched) {
  for (const char* name : {"MSGBASES", "NITS", "first", "second.ndx"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    testing::writeBoard(dir);
    const Files original = testing::snapshot(dir.path());
    TestPlatform platform;
    Options options;
    options.journal = name;
    testing::ScopedChdir here(dir.path());
    testing::ScopedRun run(platform);
    EXPECT_EQ(testing::exitStatusOf([&] { runDriver(options, run.console()); }),
              ERR_PATH_FILE_ACCESS);
    EXPECT_EQ(testing::snapshot(dir.path()), original);
    EXPECT_NE(platform.errors().find("holds something other than journal "
                                     "records"),
              std::string::npos)
        << platform.errors();
  }
}

// A journal that is a file of the run, empty or named by a link, would
// take records into a list or a base: refused before a byte is written.
TEST(JournalTest, AJournalThatIsAFileOfTheRunIsRefusedUntouched) {
  struct Case {
    const char* name;
    std::function<void(const TempDir& dir)> make;
    const char* journal;
    const char* sameAs;
  };
  const Case cases[] = {
      {"an empty NITS",
       [](const TempDir& d) { testing::writeFile(d / "NITS", ""); }, "NITS",
       "NITS"},
      {"an empty index of a listed base",
       [](const TempDir& d) { testing::writeFile(d / "second.ndx", ""); },
       "second.ndx", "MSGBASES line 2 index"},
#ifndef _WIN32
      {"a link to an empty MSGBASES",
       [](const TempDir& d) {
         testing::writeFile(d / "MSGBASES", "");
         ASSERT_EQ(::symlink("MSGBASES", (d / "link").c_str()), 0);
       },
       "link", "MSGBASES"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    c.make(dir);
    const Files original = testing::snapshot(dir.path());
    TestPlatform platform;
    Options options;
    options.journal = c.journal;
    testing::ScopedChdir here(dir.path());
    testing::ScopedRun run(platform);
    EXPECT_EQ(testing::exitStatusOf([&] { runDriver(options, run.console()); }),
              ERR_PATH_FILE_ACCESS);
    EXPECT_EQ(testing::snapshot(dir.path()), original);
    EXPECT_NE(platform.errors().find("is the same file as " +
                                     std::string(c.sameAs) + ", not a journal"),
              std::string::npos)
        << platform.errors();
  }
}

// A journal made where a list or a listed base is looked for would be
// read as that file by every later run: nothing is made, and a file
// missing is still the missing-file line.
TEST(JournalTest, AJournalIsNeverMadeWhereARunFileIsLookedFor) {
  struct Case {
    const char* name;
    std::function<void(const TempDir& dir)> make;
    const char* journal;
    int status;
    const char* errors;            // what standard error holds
    const char* linkTo = nullptr;  // the journal made a link to this
  };
  const Case cases[] = {
      {"NITS, missing",
       [](const TempDir& d) { std::remove((d / "NITS").c_str()); }, "NITS",
       EXIT_MISSING_FILE, "\"NITS\" not found"},
      {"MSGBASES, missing",
       [](const TempDir& d) { std::remove((d / "MSGBASES").c_str()); },
       "msgbases", EXIT_MISSING_FILE, "\"MSGBASES\" not found"},
#ifndef _WIN32
      // Where the system folds case itself, these names are the files.
      {"a case variant of a missing index the DOS reading finds",
       [](const TempDir& d) {
         std::filesystem::create_directory(d / "msgs");
         sample::writeBase(d / "msgs/general", sample::makeBase(1, {}));
         std::remove((d / "msgs/general.ndx").c_str());
         testing::writeFile(d / "MSGBASES", "first\r\nMSGS\\GENERAL\r\n");
       },
       "msgs/GENERAL.NDX", ERR_PATH_FILE_ACCESS,
       "would be made where MSGBASES line 2 index is looked for"},
      {"a second case of an index found by the DOS reading",
       [](const TempDir& d) {
         testing::writeFile(d / "MSGBASES", "FIRST\r\nsecond\r\n");
       },
       "FIRST.NDX", ERR_PATH_FILE_ACCESS,
       "would be made where MSGBASES line 1 index is looked for"},
      {"a dangling link to a listed base's missing index",
       [](const TempDir& d) { std::remove((d / "second.ndx").c_str()); },
       "link", ERR_PATH_FILE_ACCESS,
       "would be made where MSGBASES line 2 index is looked for", "second.ndx"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    c.make(dir);
    const Files original = testing::snapshot(dir.path());
#ifndef _WIN32
    if (c.linkTo) {
      ASSERT_EQ(::symlink(c.linkTo, (dir / c.journal).c_str()), 0);
    }
#endif
    TestPlatform platform;
    Options options;
    options.journal = c.journal;
    testing::ScopedChdir here(dir.path());
    testing::ScopedRun run(platform);
    EXPECT_EQ(testing::exitStatusOf([&] { runDriver(options, run.console()); }),
              c.status);
    if (c.linkTo) std::remove((dir / c.journal).c_str());
    EXPECT_EQ(testing::snapshot(dir.path()), original);
    EXPECT_NE(platform.errors().find(c.errors), std::string::npos)
        << platform.errors();
  }
  // Beside the file the DOS reading finds, another name is a journal.
  TempDir dir;
  testing::writeBoard(dir);
  testing::writeFile(dir / "MSGBASES", "FIRST\r\nsecond\r\n");
  TestPlatform platform;
  Options options;
  options.journal = "first.log";
  testing::ScopedChdir here(dir.path());
  testing::ScopedRun run(platform);
  EXPECT_EQ(testing::exitStatusOf([&] { runDriver(options, run.console()); }),
            0)
      << platform.errors();
}

// A new journal's directory entry is on the disk before the first mark.
TEST(JournalTest, ANewJournalsDirectoryIsSynced) {
  TempDir dir;
  testing::writeBoard(dir);
  TestPlatform fresh;
  ASSERT_EQ(runJournaled(dir, fresh), 0);
  EXPECT_EQ(fresh.syncedDirectories, std::vector<std::string>{"."});
  TestPlatform existing;
  ASSERT_EQ(runJournaled(dir, existing), 0);
  EXPECT_EQ(existing.syncedDirectories, std::vector<std::string>{});

#ifndef _WIN32
  // Made through a symbolic link, its entry is in the folder the link
  // leads to, through a second link relative to the first's folder.
  TempDir linked;
  testing::writeBoard(linked);
  ASSERT_EQ(::mkdir((linked / "logs").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("logs/hop", (linked / "journal").c_str()), 0);
  ASSERT_EQ(::symlink("real", (linked / "logs/hop").c_str()), 0);
  TestPlatform throughLink;
  ASSERT_EQ(runJournaled(linked, throughLink), 0);
  EXPECT_EQ(throughLink.syncedDirectories, std::vector<std::string>{"./logs"});
  EXPECT_TRUE(testing::pathExists(linked / "logs/real"));
#endif

  // A refused sync ends the run before any mark.
  TempDir other;
  testing::writeBoard(other);
  const Files original = testing::snapshot(other.path());
  TestPlatform refused;
  refused.addFault(FaultRule{Call::SYNC, ".", 0, EIO});
  EXPECT_EQ(runJournaled(other, refused), ERR_DEVICE_IO);
  Files now = testing::snapshot(other.path());
  now.erase("journal");
  EXPECT_EQ(now, original);
}

// A line cut short by a stopped run is ended by the next run and declared
// cut right after it, so that a reader knows it from damage.
TEST(JournalTest, ALineCutShortIsEndedAndDeclaredCut) {
  TempDir dir;
  testing::writeBoard(dir);
  testing::writeFile(dir / "journal", "{\"v\":2,\"type\":\"ma");
  TestPlatform platform;
  platform.clock = "2026-01-02T03:04:05Z";
  ASSERT_EQ(runJournaled(dir, platform), 0);
  const std::string bytes = testing::readFile(dir / "journal");
  EXPECT_EQ(bytes.substr(0, bytes.find("{\"v\":2,\"type\":\"run\"")),
            "{\"v\":2,\"type\":\"ma\n"
            "{\"v\":2,\"type\":\"cut\",\"time\":\"2026-01-02T03:04:05Z\"}\n");
  const std::vector<json> all = records(dir / "journal");
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[1]["type"], "run");
}

// A last line without its end is declared cut only where a torn append
// could have left it (a power cut may zero the tail it lost). Any other
// gets its end alone, so that no cut record hides a damaged mark from this
// undo or any later one.
TEST(JournalTest, OnlyALastLineATornAppendCouldLeaveIsDeclaredCut) {
  const std::string cut =
      "{\"v\":2,\"type\":\"cut\",\"time\":\"2026-01-02T03:04:05Z\"}\n";
  const std::string zeroed(9, '\0');
  struct Case {
    const char* name;
    std::function<std::string(std::string)> edit;
    bool declaredCut;
    int status;  // of each undo, dry run first
  };
  const Case cases[] = {
      {"a whole mark with a byte changed",
       [](std::string j) {
         j.pop_back();
         j[j.rfind("\"status_before\"")] = 'Z';
         return j;
       },
       false, EXIT_UNDO_INCOMPLETE},
      {"a whole mark whose last string never closes",
       [](std::string j) {
         j[j.size() - 3] = '}';
         return j;
       },
       false, EXIT_UNDO_INCOMPLETE},
      {"a record's start", [](std::string j) { return j + "{\"v\":2,\"ty"; },
       true, 0},
      {"NULs", [&](std::string j) { return j + zeroed; }, true, 0},
      {"a record's start, then NULs",
       [&](std::string j) { return j + "{\"v\":2,\"ty" + zeroed; }, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    TestPlatform run;
    ASSERT_EQ(runJournaled(dir, run), 0);
    const std::string edited = c.edit(testing::readFile(dir / "journal"));
    testing::writeFile(dir / "journal", edited);
    for (const bool dryRun : {true, false, false}) {
      TestPlatform undo;
      undo.clock = "2026-01-02T03:04:05Z";
      EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun({}, dryRun)),
                c.status)
          << undo.errors();
      if (c.status != 0) {
        EXPECT_NE(undo.errors().find("not a journal record; passed over"),
                  std::string::npos)
            << undo.errors();
      }
    }
    const std::string bytes = testing::readFile(dir / "journal");
    ASSERT_TRUE(bytes.starts_with(edited));
    // The undo's own records begin with its run record.
    const std::string ending =
        (edited.ends_with('\n') ? "" : "\n") +
        (c.declaredCut ? cut : "{\"v\":2,\"type\":\"run\",");
    EXPECT_EQ(bytes.substr(edited.size(), ending.size()), ending) << bytes;
    if (c.status == 0) {
      EXPECT_EQ(testing::snapshotOfBases(dir.path()),
                testing::boardAsWritten());
    }
  }
}

// A cut line whose ending was torn after its line end, left before the run
// or by another run while this one wrote: the next record this run
// appends, whichever it is, comes after that line's cut record, and an undo
// then reads no damage.
TEST(JournalTest, ACutLineWhoseEndingWasTornGetsItsCutRecordFirst) {
  const std::string torn = "{\"v\":2,\"type\":\"mark\",\"run\":\"ab\n";
  const std::string cut =
      "{\"v\":2,\"type\":\"cut\",\"time\":\"2026-01-02T03:04:05Z\"}\n";
  for (const bool meanwhile : {false, true}) {
    SCOPED_TRACE(meanwhile ? "torn by another run meanwhile"
                           : "before the run");
    // Windows' sharing mode keeps any other writer out while it is open.
    if (WINDOWS_HOST && meanwhile) continue;
    TempDir dir;
    testing::writeBoard(dir);
    if (!meanwhile) testing::writeFile(dir / "journal", torn);
    TestPlatform platform;
    platform.clock = "2026-01-02T03:04:05Z";
    // The second lock is the batch's: its marks come next.
    int locks = 0;
    platform.onCall([&](Call call, const std::string& path) {
      if (meanwhile && call == Call::LOCK && path.ends_with("journal") &&
          ++locks == 2) {
        testing::writeFile(dir / "journal",
                           testing::readFile(dir / "journal") + torn);
      }
    });
    ASSERT_EQ(runJournaled(dir, platform), 0);
    platform.onCall({});
    const std::string bytes = testing::readFile(dir / "journal");
    const std::size_t at = bytes.find(torn);
    ASSERT_NE(at, std::string::npos) << bytes;
    EXPECT_EQ(bytes.substr(at + torn.size(), cut.size()), cut) << bytes;
    EXPECT_EQ(records(dir / "journal").size(), 6u);
    TestPlatform undo;
    EXPECT_EQ(testing::runBoard(dir, undo, testing::undoRun()), 0)
        << undo.errors();
    EXPECT_EQ(testing::snapshotOfBases(dir.path()), testing::boardAsWritten());
  }
}

// Each fault at each journal record: the run ends with its number before
// the base is touched for that mark, and every mark made is in the journal.
TEST(JournalTest, AJournalThatCannotTakeARecordStopsTheRunBeforeTheMark) {
  TempDir cleanDir;
  testing::writeBoard(cleanDir);
  const Files original = testing::snapshot(cleanDir.path());
  RecordingPlatform clean;
  ASSERT_EQ(runJournaled(cleanDir, clean), 0);
  ASSERT_EQ(clean.writes().size(), 8u);

  struct Fault {
    const char* name;
    Call call;
    int error;
    std::int64_t shortCount;
    std::uint16_t number;
    bool recordWritten;  // the failing record is whole in the journal
  };
  const Fault faults[] = {
      {"write: disk full", Call::APPEND, ENOSPC, -1, ERR_DISK_FULL, false},
      {"write: I/O error", Call::APPEND, EIO, -1, ERR_DEVICE_IO, false},
      {"write: part taken", Call::APPEND, 0, 10, ERR_DISK_FULL, false},
  };
  for (const Fault& fault : faults) {
    // Record 1 is the run's; record k + 1 is mark k's.
    for (int nth = 1; nth <= 5; ++nth) {
      SCOPED_TRACE(std::string(fault.name) + ", record " + std::to_string(nth));
      TempDir dir;
      testing::writeBoard(dir);
      RecordingPlatform platform;
      platform.addFault(
          FaultRule{fault.call, "journal", nth, fault.error, fault.shortCount});
      EXPECT_EQ(runJournaled(dir, platform), fault.number);

      // The marks before the failing record, and nothing of its own.
      const std::size_t marksMade =
          static_cast<std::size_t>(nth > 1 ? nth - 2 : 0);
      EXPECT_EQ(testing::snapshotOfBases(dir.path()),
                basesAfterMarks(original, clean, marksMade));
      const std::size_t inJournal = marks(records(dir / "journal")).size();
      EXPECT_EQ(inJournal,
                marksMade + (fault.recordWritten && nth > 1 ? 1 : 0));
      EXPECT_NE(platform.errors().find("journal journal ("), std::string::npos)
          << platform.errors();
    }
  }
}

// The marks of a batch are synced together: a failing sync ends the run
// before any mark of its batch is shown or made, while every mark of an
// earlier batch stays made and in the journal.
TEST(JournalTest, AJournalThatCannotSyncStopsTheRunBeforeTheBatch) {
  TempDir cleanDir;
  testing::writeBoard(cleanDir);
  const Files original = testing::snapshot(cleanDir.path());
  RecordingPlatform clean;
  ASSERT_EQ(runJournaled(cleanDir, clean), 0);
  int syncs = 0;
  for (const testing::LoggedCall& call : clean.calls()) {
    // The journal's own syncs, not its folder's.
    if (call.call == Call::SYNC && call.path.ends_with("journal")) ++syncs;
  }
  // The run's record, then the batches: fewer than one per mark, as the
  // two marks of one message are made in separate batches.
  ASSERT_GT(syncs, 2);
  ASSERT_LT(syncs, 5);
  for (const int error : {EIO, ENOSPC}) {
    for (int nth = 1; nth <= syncs; ++nth) {
      SCOPED_TRACE(std::to_string(error) + ", sync " + std::to_string(nth));
      TempDir dir;
      testing::writeBoard(dir);
      RecordingPlatform platform;
      platform.addFault(FaultRule{Call::SYNC, "journal", nth, error});
      EXPECT_EQ(runJournaled(dir, platform),
                error == EIO ? ERR_DEVICE_IO : ERR_DISK_FULL);
      // The marks shown are the first of the clean run's, each made and
      // in the journal; the failing batch's records are there, whole.
      const std::size_t shown = marksShown(platform.output());
      EXPECT_EQ(testing::snapshotOfBases(dir.path()),
                basesAfterMarks(original, clean, shown));
      const std::size_t inJournal = marks(records(dir / "journal")).size();
      EXPECT_EQ(inJournal > shown, nth > 1);
      EXPECT_LT(shown, 4u);
    }
  }
}

// A batch's records go to the journal many at a time. A journal that takes
// only its first records, whole or with part of the next, ends the run
// after the marks of those it took, as when each record is written alone.
TEST(JournalTest, ABatchIsWrittenOnceAndAFaultInItKeepsTheMarksBefore) {
  constexpr int MESSAGES = 6;
  const auto writeSpamBoard = [](const TempDir& dir) {
    sample::Base base;
    base.highMsg = MESSAGES;
    base.loMsg = 1;
    base.activeMsg = MESSAGES;
    base.ttlCallrs = 1;
    for (int i = 1; i <= MESSAGES; ++i) {
      base.messages.push_back({i, "SPAMMER", "ALL", 0});
    }
    sample::writeBase(dir / "base", base);
    testing::writeFile(dir / "NITS", "SPAMMER\r\n");
    testing::writeFile(dir / "MSGBASES", "base\r\n");
  };
  TempDir cleanDir;
  writeSpamBoard(cleanDir);
  const Files original = testing::snapshot(cleanDir.path());
  RecordingPlatform clean;
  ASSERT_EQ(runJournaled(cleanDir, clean), 0);
  ASSERT_EQ(clean.writes().size(), 2u * MESSAGES);
  const auto journalCalls = [](const RecordingPlatform& platform) {
    return std::ranges::count_if(platform.calls(), [](const auto& call) {
      return call.call == Call::APPEND && call.path.ends_with("journal");
    });
  };
  // The run's record, then the batch.
  EXPECT_EQ(journalCalls(clean), 2);

  struct Fault {
    const char* name;
    int error;
    std::int64_t shortCount;
    std::uint16_t number;
  };
  const Fault faults[] = {
      {"disk full", ENOSPC, -1, ERR_DISK_FULL},
      {"I/O error", EIO, -1, ERR_DEVICE_IO},
      {"part of the record taken", 0, 10, ERR_DISK_FULL},
  };
  for (const Fault& fault : faults) {
    for (int k = 1; k <= MESSAGES; ++k) {
      SCOPED_TRACE(std::string(fault.name) + ", mark " + std::to_string(k));
      TempDir dir;
      writeSpamBoard(dir);
      RecordingPlatform platform;
      // Line 1 is the run's record; line k + 1 is mark k's.
      platform.addFault(FaultRule{Call::APPEND, "journal", k + 1, fault.error,
                                  fault.shortCount});
      EXPECT_EQ(runJournaled(dir, platform), fault.number);
      const auto made = static_cast<std::size_t>(k - 1);
      EXPECT_EQ(testing::snapshotOfBases(dir.path()),
                basesAfterMarks(original, clean, made));
      EXPECT_EQ(marks(records(dir / "journal")).size(), made);
      EXPECT_EQ(marksShown(platform.output()), made);
    }
  }
}

}  // namespace
}  // namespace badmark
