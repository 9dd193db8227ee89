// Scanning and marking, seen from outside: exact output and exact file
// bytes after a run of the built program over generated bases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_base.h"
#include "support/files.h"

namespace badmark {
namespace {

using sample::Base;
using sample::Message;
using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::TempDir;
using testing::writeFile;

// The four header lines of a base with Lo Msg 1 and Ttl Callrs 42, for a
// High Msg and an Active Msg of one digit each.
std::string header(char high, char active) {
  return std::string("High Msg  : ") + high + " \r\nLo Msg    : 1 \r\n" +
         "Active Msg: " + active + " \r\nTtl Callrs: 42 \r\n";
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// The message file after record r was marked killed.
std::string withMark(std::string bytes, int r) {
  // One byte for one: GCC 12 takes other forms for overlapping or
  // overflowing copies at -O2 or -O3.
  bytes.replace(static_cast<std::size_t>(r - 1) * 128 + 120, 1, 1, '\xE2');
  return bytes;
}

// The index after entry k was rewritten with the stored bytes of -r.
std::string withEntry(std::string bytes, int k, const char (&entry)[5]) {
  bytes.replace(static_cast<std::size_t>(k - 1) * 4, 4, entry, 4);
  return bytes;
}

struct Board {
  TempDir dir;
  std::string msg;  // the bytes as written
  std::string ndx;

  Board(const std::string& nits, const Base& b) {
    sample::writeBoard(dir.path(), nits, b);
    msg = readFile(dir / "msgs");
    ndx = readFile(dir / "msgs.ndx");
  }
  std::string msgNow() const { return readFile(dir / "msgs"); }
  std::string ndxNow() const { return readFile(dir / "msgs.ndx"); }
};

TEST(ScanTest, NoNamesShowsTheHeaderAndWritesNothing) {
  Board board(
      "", sample::makeBase(2, {{1, "SMITH", "ALL", 0}, {2, "JONES", "", 0}}));
  const ProgramRun run = runProgram(board.dir.path());
  EXPECT_EQ(run.output, header('2', '2'));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(board.msgNow(), board.msg);
  EXPECT_EQ(board.ndxNow(), board.ndx);
}

TEST(ScanTest, NamesMatchTrimmedUpperCasedFieldsExactly) {
  struct Case {
    const char* name;
    const char* nits;
    bool marks;
  };
  const Case cases[] = {
      {"upper-case name", "SMITH\r\n", true},
      {"lower-case name never matches", "smith\r\n", false},
      {"trailing blank never matches", "SMITH \r\n", false},
      {"leading blank counts", " SMITH\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(c.nits, sample::makeBase(1, {{1, "smith", "ALL", 0}}));
    const ProgramRun run = runProgram(board.dir.path());
    EXPECT_EQ(run.exitStatus, 0);
    if (c.marks) {
      // nameB at x = 8, nameA at the zone x = 14, the number at x = 28.
      EXPECT_EQ(run.output, header('1', '1') + "badmark:ALL" + blanks(3) +
                                "SMITH" + blanks(9) + " 1 \r\n");
      EXPECT_EQ(board.msgNow(), withMark(board.msg, 2));
      EXPECT_EQ(board.ndxNow(), withEntry(board.ndx, 1, "\x00\x00\x80\x82"));
    } else {
      EXPECT_EQ(run.output, header('1', '1'));
      EXPECT_EQ(board.msgNow(), board.msg);
      EXPECT_EQ(board.ndxNow(), board.ndx);
    }
  }
}

TEST(ScanTest, AnEmptyNameMarksEveryBlankField) {
  Board board("\r\n", sample::makeBase(3, {{1, "SYSOP", "", 0},
                                           {2, "SYSOP", "ALL", 0},
                                           {3, "", "", 0}}));
  const ProgramRun run = runProgram(board.dir.path());
  EXPECT_EQ(run.output, header('3', '3') + "badmark:" + blanks(6) + "SYSOP" +
                            blanks(9) + " 1 \r\n" + "badmark:" + blanks(20) +
                            " 3 \r\n" + "badmark:" + blanks(20) + " 3 \r\n");
  EXPECT_EQ(board.msgNow(), withMark(withMark(board.msg, 2), 4));
  EXPECT_EQ(board.ndxNow(),
            withEntry(withEntry(board.ndx, 1, "\x00\x00\x80\x82"), 3,
                      "\x00\x00\x80\x83"));
}

TEST(ScanTest, BothFieldsMatchingMarkTwiceWithTheSameBytes) {
  Board board("SPAMMER\r\nSPAMMER\r\n",
              sample::makeBase(
                  2, {{1, "SYSOP", "ALL", 0}, {2, "SPAMMER", "spammer", 0}}));
  const ProgramRun run = runProgram(board.dir.path());
  const std::string line =
      "badmark:SPAMMER" + blanks(13) + "SPAMMER" + blanks(7) + " 2 \r\n";
  EXPECT_EQ(run.output, header('2', '2') + line + line + line + line);
  EXPECT_EQ(board.msgNow(), withMark(board.msg, 3));
  EXPECT_EQ(board.ndxNow(), withEntry(board.ndx, 2, "\x00\x00\xC0\x82"));
}

TEST(ScanTest, EntriesPastTheFileAndOfOneAreNotMessages) {
  // Entry 1 names the header record itself, entry 2 a record past the end
  // of the message file; neither is compared. The list holds the name that
  // the header's bytes would give, so a header read as a message would be
  // marked.
  const Base b = sample::makeBase(1, {{1, "SYSOP", "", 0}}, {1, 9, 0, -2, 2});
  std::string headerName = sample::messageFileBytes(b).substr(23, 25);
  for (char& c : headerName) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  Board board("\r\n" + headerName + "\r\n", b);
  const ProgramRun run = runProgram(board.dir.path());
  EXPECT_EQ(run.output, header('1', '1') + "badmark:" + blanks(6) + "SYSOP" +
                            blanks(9) + " 1 \r\n");
  EXPECT_EQ(board.msgNow(), withMark(board.msg, 2));
  EXPECT_EQ(board.ndxNow(), withEntry(board.ndx, 5, "\x00\x00\x80\x82"));
}

TEST(ScanTest, TheHighestMessageIsComparedAndTheWalkEndsThere) {
  // Entry 3 stands after the message numbered High Msg: it is never read.
  Board board("BAD\r\n",
              sample::makeBase(
                  2, {{1, "OK", "", 0}, {2, "BAD", "", 0}, {3, "BAD", "", 0}}));
  const ProgramRun run = runProgram(board.dir.path());
  EXPECT_EQ(run.output, header('2', '3') + "badmark:" + blanks(6) + "BAD" +
                            blanks(11) + " 2 \r\n");
  EXPECT_EQ(board.msgNow(), withMark(board.msg, 3));
  EXPECT_EQ(board.ndxNow(), withEntry(board.ndx, 2, "\x00\x00\xC0\x82"));
}

TEST(ScanTest, AWalkPastTheIndexEndsThatBaseAndTheNextIsDone) {
  TempDir dir;
  // The first base's High Msg message was killed by an earlier run.
  sample::writeBase(
      dir / "first",
      sample::makeBase(2, {{1, "BAD", "", 0}, {2, "X", "", 0xE2}}, {2, -3}));
  sample::writeBase(dir / "second", sample::makeBase(1, {{1, "BAD", "", 0}}));
  writeFile(dir / "NITS", "BAD\r\n");
  writeFile(dir / "MSGBASES", "first\r\nsecond\r\n");
  const std::string first = readFile(dir / "first");
  const std::string second = readFile(dir / "second");
  const ProgramRun run = runProgram(dir.path());
  EXPECT_EQ(run.output, header('2', '2') + "badmark:" + blanks(6) + "BAD" +
                            blanks(11) + " 1 \r\n" + header('1', '1') +
                            "badmark:" + blanks(6) + "BAD" + blanks(11) +
                            " 1 \r\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(readFile(dir / "first"), withMark(first, 2));
  EXPECT_EQ(readFile(dir / "second"), withMark(second, 2));
  EXPECT_EQ(readFile(dir / "first.ndx"),
            std::string("\x00\x00\x80\x82\x00\x00\xC0\x82", 8));
}

TEST(ScanTest, ASecondRunMarksNothingNew) {
  Board board("BAD\r\n",
              sample::makeBase(2, {{1, "BAD", "", 0}, {2, "GOOD", "", 0}}));
  const ProgramRun first = runProgram(board.dir.path());
  EXPECT_EQ(first.output, header('2', '2') + "badmark:" + blanks(6) + "BAD" +
                              blanks(11) + " 1 \r\n");
  const std::string msg = board.msgNow();
  const std::string ndx = board.ndxNow();
  const ProgramRun second = runProgram(board.dir.path());
  EXPECT_EQ(second.output, header('2', '2'));
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_EQ(board.msgNow(), msg);
  EXPECT_EQ(board.ndxNow(), ndx);
}

TEST(ScanTest, EveryLineOfALongNameListIsAName) {
  std::string nits;
  for (int i = 1; i < 60; ++i) nits += "NOBODY " + std::to_string(i) + "\r\n";
  nits += "LAST\r\n";
  Board board(nits, sample::makeBase(1, {{1, "LAST", "", 0}}));
  const ProgramRun run = runProgram(board.dir.path());
  EXPECT_EQ(run.output, header('1', '1') + "badmark:" + blanks(6) + "LAST" +
                            blanks(10) + " 1 \r\n");
  EXPECT_EQ(board.msgNow(), withMark(board.msg, 2));
}

}  // namespace
}  // namespace badmark
