// --patterns, seen from outside: which messages a NITS pattern marks, the
// lines, warnings and refusal it brings, and what the journal, the undo
// and the check make of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_base.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::TempDir;

constexpr int EXIT_USAGE = 2;

// Four messages, High Msg 4: a spam family, one user listed by name, and
// a name that only a case-blind reading of a pattern would take.
sample::Base spamBase() {
  return sample::makeBase(4, {{1, "SPAMBOT1", "ALL", 0},
                              {2, "JONES", "SPAMBOT22", 0},
                              {3, "SYSOP", "SPAMMER", 0},
                              {4, "SPAMBOT", "JONES", 0}});
}

const std::string HEADER =
    "High Msg  : 4 \r\nLo Msg    : 1 \r\nActive Msg: 4 \r\nTtl Callrs: 42 \r\n";

struct Board {
  TempDir dir;
  std::string msg;
  std::string ndx;

  explicit Board(const std::string& nits,
                 const sample::Base& base = spamBase()) {
    sample::writeBoard(dir.path(), nits, base);
    msg = readFile(dir / "msgs");
    ndx = readFile(dir / "msgs.ndx");
  }
  bool unchanged() const {
    return readFile(dir / "msgs") == msg && readFile(dir / "msgs.ndx") == ndx;
  }
};

// The marks of message 1 to 4 as the lines show them.
const std::string MARK_1 = "badmark:ALL   SPAMBOT1       1 \r\n";
const std::string MARK_2 = "badmark:SPAMBOT22           JONES          2 \r\n";
const std::string MARK_3 = "badmark:SPAMMER             SYSOP          3 \r\n";
const std::string MARK_4 = "badmark:JONES SPAMBOT        4 \r\n";

TEST(PatternsTest, EachMatchingLineMarksOnceNamesFirst) {
  struct Case {
    const char* name;
    std::string nits;
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {"a family by its prefix",
       "SPAMBOT*\r\n",
       {"--patterns"},
       MARK_1 + MARK_2 + MARK_4},
      {"without --patterns the line is a name",
       "SPAMBOT*\r\nJONES\r\n",
       {},
       MARK_2 + MARK_4},
      {"a name before the patterns, each line once",
       "*BOT*\r\nSPAMBOT\r\nSPAM*\r\n",
       {"--patterns"},
       MARK_1 + MARK_1 + MARK_2 + MARK_2 + MARK_3 + MARK_4 + MARK_4 + MARK_4},
      {"one byte, a set, a range, an escape",
       "SPAMBOT?\r\n[XYZ]*\r\nSPAM[!B]*\r\nSPAMBOT\\*\r\n",
       {"--patterns"},
       MARK_1 + MARK_3},
      {"a repeated pattern marks again",
       "SPAMM?R\r\nSPAMM?R\r\n",
       {"--patterns"},
       MARK_3 + MARK_3},
      {"compared as written", "spambot*\r\nSPAMBOT[\r\n", {"--patterns"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(c.nits);
    std::vector<std::string> args = c.args;
    args.push_back("--dry-run");
    const ProgramRun run = runProgram(board.dir.path(), args);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output, HEADER + c.want);
    EXPECT_TRUE(board.unchanged());
  }
}

// A real run writes what a name's mark writes; --summary counts as ever.
TEST(PatternsTest, ARunMarksAndCountsAsForNames) {
  Board pattern("SPAMBOT?*\r\n");
  Board names("SPAMBOT1\r\nSPAMBOT22\r\n");
  const ProgramRun run =
      runProgram(pattern.dir.path(), {"--patterns", "--summary"});
  const ProgramRun byNames = runProgram(names.dir.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, HEADER + MARK_1 + MARK_2);
  EXPECT_EQ(run.output, byNames.output);
  EXPECT_EQ(readFile(pattern.dir / "msgs"), readFile(names.dir / "msgs"));
  EXPECT_EQ(readFile(pattern.dir / "msgs.ndx"),
            readFile(names.dir / "msgs.ndx"));
  EXPECT_EQ(run.errors,
            "badmark: summary: bases 1/1, entries 4, messages 2, marks 2, "
            "status 0\n");
}

TEST(PatternsTest, LinesThatMatchNothingAreWarnedOf) {
  Board board(
      "SPAM[0-9\r\nSPAM*\\\r\n[[:digit:]]*\r\nspam*\r\nSPAM* \r\n"
      "??????????????????????????\r\nSPAM*\r\nSPAM*\r\n[!a-z]*\r\n");
  const ProgramRun run =
      runProgram(board.dir.path(), {"--patterns", "--dry-run"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(
      run.errors,
      "badmark: NITS line 1: \"SPAM[0-9\" holds a [ that is never closed; the "
      "line matches nothing\n"
      "badmark: NITS line 2: \"SPAM*\\\" ends in a \\ that escapes nothing; "
      "the line matches nothing\n"
      "badmark: NITS line 3: \"[[:digit:]]*\" holds [:, [= or [. in a set, a "
      "class patterns do not have; the line matches nothing\n"
      "badmark: NITS line 4: \"spam*\" holds lower-case letters; names are "
      "compared upper-cased, so it never matches\n"
      "badmark: NITS line 5: \"SPAM* \" ends in a blank; names are compared "
      "without trailing blanks, so it never matches\n"
      "badmark: NITS line 6: \"??????????????????????????\" matches only "
      "names of 26 bytes or more; a name field holds 25, so it never "
      "matches\n"
      "badmark: NITS line 8: \"SPAM*\" repeats line 7; each listing marks "
      "its messages again\n");
}

// No sysop means a line that matches every name: the run ends before
// MSGBASES is read, with every such line named, --quiet or not.
TEST(PatternsTest, ALineMatchingEveryNameRefusesTheRun) {
  for (const char* everything : {"*", "***"}) {
    SCOPED_TRACE(everything);
    Board board(std::string("SPAM*\r\n") + everything + "\r\nJONES\r\n*\r\n");
    std::remove((board.dir / "MSGBASES").c_str());
    const ProgramRun run =
        runProgram(board.dir.path(), {"--patterns", "--quiet"});
    EXPECT_EQ(run.exitStatus, EXIT_USAGE);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              "badmark: NITS line 2: \"" + std::string(everything) +
                  "\" matches every name; the run is refused before any base "
                  "is opened\n"
                  "badmark: NITS line 4: \"*\" matches every name; the run is "
                  "refused before any base is opened\n");
    EXPECT_TRUE(board.unchanged());
  }
  Board plain("*\r\n");
  const ProgramRun run = runProgram(plain.dir.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, HEADER);
}

}  // namespace
}  // namespace badmark
