// --patterns, seen from outside: which messages a NITS pattern marks, the
// lines, warnings and refusal it brings, and what the journal, the undo
// and the check make of it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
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

// Builds small boards in temporary directories, runs the program there and compares its exact
// output, error text, exit status and file bytes. Expected output is joined from the header and
// the mark lines below, in the order the walk meets the messages. Each board has a directory of
// its own, so tests share only constants; within a test, order counts where an undo reads the
// journal of the run before it.
constexpr int EXIT_USAGE = 2;

// Four messages, High Msg 4: a spam family, one user listed by name, and
// a name that only a case-blind reading of a pattern would take.
sample::Base spamBase() {
  // JONES is the first name of message 2 and the second of message 4, each time beside a SPAMBOT
  // name. Two lines can therefore mark one message, which the undo test relies on.
  return sample::makeBase(4, {{1, "SPAMBOT1", "ALL", 0},
                              {2, "JONES", "SPAMBOT22", 0},
                              {3, "SYSOP", "SPAMMER", 0},
                              {4, "SPAMBOT", "JONES", 0}});
}

// High Msg follows makeBase's first argument and Active Msg the number of messages, so a change to
// spamBase must be made here too.
const std::string HEADER =
    "High Msg  : 4 \r\nLo Msg    : 1 \r\nActive Msg: 4 \r\nTtl Callrs: 42 \r\n";

// Keeps the bytes of the message file and index as read back right after writing, so unchanged()
// compares against what a run really started from.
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

// Keeps journal order and skips records of other types. A line that is not JSON, even an empty
// one, makes parse throw and so fails the test.
std::vector<nlohmann::json> marksOf(const std::string& journal) {
  std::vector<nlohmann::json> marks;
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);) {
    const auto record = nlohmann::json::parse(line);
    if (record["type"] == "mark") marks.push_back(record);
  }
  return marks;
}

// The marks of message 1 to 4 as the lines show them.
const std::string MARK_1 = "badmark:ALL   SPAMBOT1       1 \r\n";
// A mark line shows the second name before the first: message 2 is built as JONES, SPAMBOT22.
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
  // In the third case SPAMBOT marks only message 4, *BOT* marks 1, 2 and 4, and SPAM* marks all
  // four, which gives eight lines. In the fourth, SPAMBOT? needs exactly one more byte, so it
  // takes SPAMBOT1 but neither SPAMBOT nor SPAMBOT22; SPAM[!B]* takes SPAMMER alone, and the
  // escaped star is a literal one that no name holds.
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
  // The ? demands a byte after SPAMBOT, so message 4 stays unmarked and the two names on the other
  // board cover the same messages.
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
      "??????????????????????????\r\nSPAM*\r\nSPAM*\r\n[!a-z]PAM*\r\n");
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
// MSGBASES is read and before a journal is made, with every such line
// named, --quiet or not.
TEST(PatternsTest, ALineMatchingEveryNameRefusesTheRun) {
  // ?* and its kin ask for at least one byte, yet are refused like a bare star; the last pattern
  // does it with a set running from blank to tilde.
  for (const char* everything : {"*", "***", "?*", "*?", "*?*", "[ -~]*"}) {
    SCOPED_TRACE(everything);
    Board board(std::string("SPAM*\r\n") + everything + "\r\nJONES\r\n*\r\n");
    // With MSGBASES gone, a run that got as far as reading it could not end with just the errors
    // expected below.
    std::remove((board.dir / "MSGBASES").c_str());
    const ProgramRun run = runProgram(
        board.dir.path(), {"--patterns", "--quiet", "--journal", "J"});
    EXPECT_EQ(run.exitStatus, EXIT_USAGE);
    EXPECT_FALSE(testing::pathExists(board.dir / "J"));
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              "badmark: NITS line 2: \"" + std::string(everything) +
                  "\" matches every name; the run is refused before any base "
                  "is opened\n"
                  "badmark: NITS line 4: \"*\" matches every name; the run is "
                  "refused before any base is opened\n");
    EXPECT_TRUE(board.unchanged());
  }
  // Without --patterns the star is an ordinary name that no field holds, so the run goes through
  // and marks nothing.
  Board plain("*\r\n");
  const ProgramRun run = runProgram(plain.dir.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, HEADER);
}

// The journal names the line that matched, and that it is a pattern;
// --undo --name takes back that line's marks and no other's.
TEST(PatternsTest, TheJournalNamesTheLineAndUndoTakesItBack) {
  Board board("SPAMBOT*\r\nJONES\r\n");
  const ProgramRun run =
      runProgram(board.dir.path(), {"--patterns", "--journal", "J"});
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
  const auto marks = marksOf(readFile(board.dir / "J"));
  // Must stop the test on a mismatch, because the loop below indexes wants by the position in
  // marks.
  ASSERT_EQ(marks.size(), 5u);
  struct Want {
    int message;
    const char* name;
    const char* field;
    bool pattern;
  };
  // Within a message, field A comes before field B whichever kind of line matched: JONES leads in
  // message 2, the pattern in message 4.
  const Want wants[] = {{1, "SPAMBOT*", "A", true},
                        {2, "JONES", "A", false},
                        {2, "SPAMBOT*", "B", true},
                        {4, "SPAMBOT*", "A", true},
                        {4, "JONES", "B", false}};
  for (std::size_t i = 0; i < marks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(marks[i]["message"], wants[i].message);
    EXPECT_EQ(marks[i]["name"], wants[i].name);
    EXPECT_EQ(marks[i]["field"], wants[i].field);
    EXPECT_EQ(marks[i]["pattern"], wants[i].pattern);
  }
  // Taken between run and undo, to tell a mark that was kept from one that was restored.
  const std::string marked = readFile(board.dir / "msgs");

  const ProgramRun undo =
      runProgram(board.dir.path(), {"--undo", "J", "--name", "SPAMBOT*"});
  EXPECT_EQ(undo.exitStatus, 0) << undo.errors;
  EXPECT_NE(undo.output.find("restored:msgs"), std::string::npos);
  EXPECT_EQ(undo.errors,
            "badmark: journal line 5: message 4 of msgs keeps its mark: it "
            "was also marked for a name not given\n"
            "badmark: journal line 4: message 2 of msgs keeps its mark: it "
            "was also marked for a name not given\n");
  // Message 1 comes back; 2 and 4 keep the marks JONES made.
  const std::string msg = readFile(board.dir / "msgs");
  // Message n is record n + 1, after the header record, so it starts at n * 128; byte 120 of a
  // record takes the mark. For message 1 that is offset 248.
  EXPECT_EQ(msg[1 * 128 + 120], board.msg[1 * 128 + 120]);
  EXPECT_EQ(msg[2 * 128 + 120], marked[2 * 128 + 120]);
  EXPECT_EQ(msg[4 * 128 + 120], marked[4 * 128 + 120]);
}

TEST(PatternsTest, TheCheckReportsEachLineAndNearMisses) {
  // Line 5 holds a lower-case letter, yet matches as written: no advice.
  Board board("SPAMBOT*\r\nJONES\r\nspamm?r\r\nSPAMBOT?? \r\n[Ss]YSOP\r\n");
  const ProgramRun run =
      runProgram(board.dir.path(), {"--check", "--patterns"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(
      run.output.find("  a run would mark 4 messages (6 marks)\n"
                      "  NITS line 1 \"SPAMBOT*\" would mark 3 messages\n"
                      "  NITS line 2 \"JONES\" would mark 2 messages\n"
                      "  NITS line 5 \"[Ss]YSOP\" would mark 1 message\n"
                      "  advice: NITS line 3 \"spamm?r\" would match 1 "
                      "message stored as \"SPAMMER\"\n"
                      "  advice: NITS line 4 \"SPAMBOT?? \" would match 1 "
                      "message stored as \"SPAMBOT22\"\n"
                      "  no problems\n"),
      std::string::npos)
      << run.output;

  const ProgramRun json =
      runProgram(board.dir.path(), {"--check", "--json", "--patterns"});
  const auto report = nlohmann::json::parse(json.output);
  const auto& names = report["wouldMark"]["names"];
  // Only lines that would mark are listed, so the two near misses are absent. A plain name has no
  // pattern key at all, rather than a false one.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0]["name"], "SPAMBOT*");
  EXPECT_EQ(names[0]["pattern"], true);
  EXPECT_FALSE(names[1].contains("pattern"));
  EXPECT_EQ(report["nearMisses"][0]["pattern"], true);
  EXPECT_TRUE(board.unchanged());
}

}  // namespace
}  // namespace badmark
