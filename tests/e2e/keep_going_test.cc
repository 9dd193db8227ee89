// --keep-going over a MSGBASES with a missing and a locked base between two
// good ones: both good bases are marked, the others reported, and the exit
// status says what was passed over.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sample_base.h"
#include "support/files.h"
#ifndef _WIN32
#include "support/lock_holder.h"
#endif

namespace badmark {
namespace {

using testing::readFile;
using testing::TempDir;

// One message from BAD, the name in NITS, so each base that is reached gets exactly one mark and
// prints one GOOD_RUN.
sample::Base oneMark() { return sample::makeBase(1, {{1, "BAD", "ALL", 0}}); }

// The output of a single marked base; the cases repeat it once for each base they expect to be
// marked, in list order.
const std::string GOOD_RUN =
    "High Msg  : 1 \r\nLo Msg    : 1 \r\nActive Msg: 1 \r\n"
    "Ttl Callrs: 42 \r\nbadmark:ALL   BAD            1 \r\n";
// Expected with --quiet too, unlike the line for a missing base. The line number is the place of
// "locked" in the lists below.
const std::string LOCKED_LINE =
    "badmark: MSGBASES line 3: \"locked\" is locked by another process; base "
    "skipped\n";
// Written after the warnings, with the diagnostics.
const std::string MISSING_LINE =
    "badmark: MSGBASES line 2: \"missing\" not found; looked for missing\n";

TEST(KeepGoingTest, MissingAndLockedBasesArePassedOver) {
  struct Case {
    const char* name;
    std::string msgbases;
    const char* lockedFile;  // nullptr: none held
    std::string output;
    std::string errors;
    std::string quietErrors;  // with --quiet: what was asked and not done
    int exitStatus;
  };
  // A missing base alone gives 1 and a locked one gives 70; with both in the list the status is
  // 70. The third case has the same list as the first but holds no lock, so "locked" is marked
  // like the others and GOOD_RUN appears three times.
  const Case cases[] = {
      {"good, missing, locked, good: the lock wins",
       "good1\r\nmissing\r\nlocked\r\ngood2\r\n", "locked",
       GOOD_RUN + "MISSING file missing!\r\n" + GOOD_RUN,
       MISSING_LINE + LOCKED_LINE, LOCKED_LINE, 70},
      {"a locked index skips its base too",
       "good1\r\nmissing\r\nlocked\r\ngood2\r\n", "locked.ndx",
       GOOD_RUN + "MISSING file missing!\r\n" + GOOD_RUN,
       MISSING_LINE +
           "badmark: MSGBASES line 3: \"locked.ndx\" is locked by another "
           "process; base skipped\n",
       "badmark: MSGBASES line 3: \"locked.ndx\" is locked by another process; "
       "base skipped\n",
       70},
      {"only a missing base: 1", "good1\r\nmissing\r\nlocked\r\ngood2\r\n",
       nullptr, GOOD_RUN + "MISSING file missing!\r\n" + GOOD_RUN + GOOD_RUN,
       MISSING_LINE, "", 1},
      {"a missing index", "good1\r\nnoindex\r\ngood2\r\n", nullptr,
       GOOD_RUN + "NOINDEX.NDX file missing!\r\n" + GOOD_RUN,
       "badmark: MSGBASES line 2: \"noindex.ndx\" not found; looked for "
       "noindex.ndx\n",
       "", 1},
  };
  for (const Case& c : cases) {
    // --quiet may change only standard error: output, exit status and marks are checked against
    // the same values in both rounds.
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (quiet ? ", --quiet" : ""));
      // A new board for each round, since a run marks the files and the next one needs them
      // unmarked.
      TempDir dir;
      testing::writeFile(dir / "NITS", "BAD\r\n");
      testing::writeFile(dir / "MSGBASES", c.msgbases);
      for (const char* base : {"good1", "locked", "good2"}) {
        sample::writeBase(dir / base, oneMark());
      }
      // A message file without its index, for the missing-index case. The other cases don't list
      // it.
      testing::writeFile(dir / "noindex", sample::messageFileBytes(oneMark()));
      // The three bases are written from the same data, so this one copy also serves below as the
      // unmarked state of good1 and good2.
      const std::string untouched = readFile(dir / "locked");
      const std::string untouchedIndex = readFile(dir / "locked.ndx");

#ifdef _WIN32
      // The holder forks; tests/windows holds files as Windows programs do.
      if (c.lockedFile != nullptr) continue;
#else
      // Declared outside the `if` so that the lock lasts through the run and the checks, and is
      // given up at the end of the round. It stays empty when the case names no file to hold.
      std::optional<testing::LockHolder> holder;
      if (c.lockedFile != nullptr) {
        holder.emplace(dir / c.lockedFile, testing::LockKind::OFD_WRITE);
        // Without the lock in place the run would mark the base, and the failure would point at
        // the program instead of the setup.
        ASSERT_TRUE(holder->held());
      }
#endif
      const testing::ProgramRun run = testing::runProgram(
          dir.path(), quiet
                          ? std::vector<std::string>{"--keep-going", "--quiet"}
                          : std::vector<std::string>{"--keep-going"});
      EXPECT_EQ(run.output, c.output);
      EXPECT_EQ(run.errors, quiet ? c.quietErrors : c.errors);
      EXPECT_EQ(run.exitStatus, c.exitStatus);
      for (const char* base : {"good1", "good2"}) {
        // good2 comes last in every list, so its mark shows that the run went on past the bases it
        // could not use.
        EXPECT_NE(readFile(dir / base), untouched) << base;
      }
      // Marked only when listed and free.
      const bool lockedMarked = c.lockedFile == nullptr &&
                                c.msgbases.find("locked") != std::string::npos;
      // Changed or not must agree with lockedMarked in both directions. When only locked.ndx is
      // held, the message file is free and must still be left alone: a base is skipped whole.
      EXPECT_EQ(readFile(dir / "locked") != untouched, lockedMarked);
      EXPECT_EQ(readFile(dir / "locked.ndx") != untouchedIndex, lockedMarked);
    }
  }
}

// Passing over is for missing and locked bases. A damaged index is neither, so the run must stop
// there with that error's own status.
TEST(KeepGoingTest, AnyOtherRunErrorStillEndsTheRun) {
  TempDir dir;
  testing::writeFile(dir / "NITS", "BAD\r\n");
  testing::writeFile(dir / "MSGBASES", "bad\r\ngood\r\n");
  // Index entry 2 names a record beyond 2^25: 63 once message 1 is marked.
  sample::writeBase(dir / "bad",
                    sample::makeBase(2, {{1, "BAD", "", 0}, {2, "OK", "", 0}}));
  std::string ndx = readFile(dir / "bad.ndx");
  // Entries are four bytes long, so entry 2 starts at offset 4. The length is spelled out because
  // the value contains NULs, which would cut the literal short.
  ndx.replace(4, 4, std::string("\x01\x00\x00\x9A", 4));
  testing::writeFile(dir / "bad.ndx", ndx);
  sample::writeBase(dir / "good", oneMark());
  const std::string good = readFile(dir / "good");

  const testing::ProgramRun run =
      testing::runProgram(dir.path(), {"--keep-going"});
  EXPECT_EQ(run.exitStatus, 63);
  // Only the wording is looked for, as the report goes on with an address.
  EXPECT_NE(run.output.find("Bad record number"), std::string::npos);
  // "good" follows the damaged base in the list and holds a message from BAD, so unchanged bytes
  // mean the run never got to it.
  EXPECT_EQ(readFile(dir / "good"), good);
}

}  // namespace
}  // namespace badmark
