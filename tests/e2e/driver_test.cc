// The run's road before any base is scanned: the list files, the probes and
// the missing-file lines, seen from outside through the built program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "sample_base.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::TempDir;
using testing::writeFile;

struct Case {
  const char* name;
  const char* nits;      // nullptr: no NITS file
  const char* msgbases;  // nullptr: no MSGBASES file
  std::string output;
  int exitStatus;
  std::string errors = "";  // the warnings after the run
};

TEST(DriverTest, MissingFilesEndTheRunWithTheirLine){
    const Case cases[] = {
        {"no NITS", nullptr, "base\r\n", "NITS file missing!\r\n", 1,
         "badmark: \"NITS\" not found; looked for NITS\n"},
        {"no MSGBASES", "SMITH\r\n", nullptr, "MSGBASES file missing!\r\n", 1,
         "badmark: \"MSGBASES\" not found; looked for MSGBASES\n"},
        {"empty MSGBASES", "SMITH\r\n", "", "", 0,
         "badmark: MSGBASES: lists no bases, so none is read\n"},
        {"missing message file", "SMITH\r\n", "c:\\bbs\\msgs\r\n",
         "C:\\BBS\\MSGS file missing!\r\n", 1,
#ifdef _WIN32
         // Drive letters are Windows' own.
         "badmark: MSGBASES line 1: \"c:\\bbs\\msgs\" not found; looked for "
         "c:\\bbs\\msgs\n"},
#else
         "badmark: MSGBASES line 1: \"c:\\bbs\\msgs\" is on drive C:, "
         "which has no mapping (--drive C=DIR)\n"},
#endif
        {"empty base line", "SMITH\r\n", "\r\n", " file missing!\r\n", 1,
         "badmark: MSGBASES line 1: an empty line names no file\n"},
        {"trailing blank stays in path", "SMITH\r\n", "msgs \r\n",
         "MSGS  file missing!\r\n", 1,
         "badmark: MSGBASES line 1: \"msgs \" not found; looked for msgs \n"},
    };
for (const Case& c : cases) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  if (c.nits) writeFile(dir / "NITS", c.nits);
  if (c.msgbases) writeFile(dir / "MSGBASES", c.msgbases);
  const ProgramRun run = runProgram(dir.path());
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  EXPECT_EQ(run.errors, c.errors);
}
}  // namespace

// Lists as other editors save them: a UTF-8 mark is passed over, UTF-16
// is refused before any base or the journal is opened, and a list that
// does nothing says so.
TEST(DriverTest, ListsInAnEditorsEncoding) {
  using namespace std::string_literals;
  const std::string mark = "badmark:ALL   BAD            1 \r\n";
  const std::string utf16 =
      "is UTF-16 text (little-endian), and a list is read one byte a "
      "character: save it as ANSI or UTF-8 text; the run is refused before "
      "any base is opened\n";
  struct ListCase {
    const char* name;
    std::string nits;
    std::string msgbases;
    bool marks;
    int exitStatus;
    std::string errors;
  };
  const ListCase cases[] = {
      {"utf-8 mark on NITS",
       "\xEF\xBB\xBF"
       "BAD\r\n",
       "msgs\r\n", true, 0,
       "badmark: NITS: starts with a UTF-8 byte order mark, which is passed "
       "over\n"},
      {"utf-8 mark on MSGBASES", "BAD\r\n", "\xEF\xBB\xBFmsgs\r\n", true, 0,
       "badmark: MSGBASES: starts with a UTF-8 byte order mark, which is "
       "passed over\n"},
      {"utf-16 NITS",
       "\xFF\xFE"
       "B\0A\0D\0\r\0\n\0"s,
       "msgs\r\n", false, 2, "badmark: NITS: " + utf16},
      {"utf-16 NITS without a mark", "B\0A\0D\0\r\0\n\0"s, "msgs\r\n", false, 2,
       "badmark: NITS: " + utf16},
      {"utf-16 MSGBASES, big-endian", "BAD\r\n",
       "\xFE\xFF\0m\0s\0g\0s\0\r\0\n"s, false, 2,
       "badmark: MSGBASES: is UTF-16 text (big-endian), and a list is read "
       "one byte a character: save it as ANSI or UTF-8 text; the run is "
       "refused before any base is opened\n"},
      {"empty NITS", "", "msgs\r\n", false, 0,
       "badmark: NITS: lists no names, so no message matches\n"},
      {"NITS of a mark alone", "\xEF\xBB\xBF", "msgs\r\n", false, 0,
       "badmark: NITS: starts with a UTF-8 byte order mark, which is passed "
       "over\nbadmark: NITS: lists no names, so no message matches\n"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    sample::writeBoard(dir.path(), c.nits,
                       sample::makeBase(1, {{1, "BAD", "ALL", 0}}));
    writeFile(dir / "MSGBASES", c.msgbases);
    const std::string before = readFile(dir / "msgs");
    const ProgramRun run = runProgram(dir.path(), {"--journal", "j"});
    EXPECT_EQ(run.output.find(mark) != std::string::npos, c.marks);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.errors, c.errors);
    // A refused run leaves no journal either.
    EXPECT_EQ(testing::pathExists(dir / "j"), c.exitStatus != 2);
    if (c.exitStatus == 2) {
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(readFile(dir / "msgs"), before);
    }
  }
}

TEST(DriverTest, MissingIndexIsNamedUpperCasedWithItsSuffix) {
  TempDir dir;
  writeFile(dir / "NITS", "");
  writeFile(dir / "msgs", "");
  writeFile(dir / "MSGBASES", "msgs\r\n");
  const ProgramRun run = runProgram(dir.path());
  EXPECT_EQ(run.output, "MSGS.NDX file missing!\r\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(readFile(dir / "msgs"), "");
  EXPECT_FALSE(testing::pathExists(dir / "msgs.ndx"));
}

TEST(DriverTest, BasesAfterAMissingOneAreNotTouched) {
  TempDir dir;
  writeFile(dir / "NITS", "SMITH\r\n");
  writeFile(dir / "later", "");
  writeFile(dir / "MSGBASES", "gone\r\nlater\r\n");
  const ProgramRun run = runProgram(dir.path());
  EXPECT_EQ(run.output, "GONE file missing!\r\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_FALSE(testing::pathExists(dir / "later.ndx"));
}

TEST(DriverTest, ListsThatAreNotFilesNeverHangTheRun) {
  {
    SCOPED_TRACE("a directory probes as absent");
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "NITS"));
    const ProgramRun run = runProgram(dir.path());
    EXPECT_EQ(run.output, "NITS file missing!\r\n");
    EXPECT_EQ(run.exitStatus, 1);
  }
#ifndef _WIN32
  {
    SCOPED_TRACE("a FIFO is refused without waiting for a writer");
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "NITS").c_str(), 0644), 0);
    const ProgramRun run = runProgram(dir.path());
    const std::string report =
        "\r\nDevice unavailable in module FELDOR15 at address ";
    ASSERT_EQ(run.output.size(), report.size() + 11);
    EXPECT_EQ(run.output.substr(0, report.size()), report);
    EXPECT_EQ(run.output.substr(run.output.size() - 2), "\r\n");
    EXPECT_EQ(run.exitStatus, 68);
  }
#endif
}

}  // namespace badmark
}  // namespace badmark
