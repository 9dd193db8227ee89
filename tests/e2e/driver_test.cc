// The run's road before any base is scanned: the list files, the probes and
// the missing-file lines, seen from outside through the built program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/files.h"

namespace badmark {
namespace {

using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::TempDir;
using testing::writeFile;

// A null pointer and an empty string are different inputs: null leaves the file out, so the probe
// fails, while "" writes an empty list that is found. `errors` has a default so that a case
// expecting no warnings can leave it off.
struct Case {
  const char* name;
  const char* nits;      // nullptr: no NITS file
  const char* msgbases;  // nullptr: no MSGBASES file
  std::string output;
  int exitStatus;
  std::string errors = "";  // the warnings after the run
};

TEST(DriverTest, MissingFilesEndTheRunWithTheirLine) {
  // An empty MSGBASES lists no base and ends with status 0, but a lone CR LF is one line with an
  // empty name, reported as missing with status 1. For "msgs " the output has two blanks before
  // "file": the one kept from the name and the one that starts the message.
  const Case cases[] = {
      {"no NITS", nullptr, "base\r\n", "NITS file missing!\r\n", 1,
       "badmark: \"NITS\" not found; looked for NITS\n"},
      {"no MSGBASES", "SMITH\r\n", nullptr, "MSGBASES file missing!\r\n", 1,
       "badmark: \"MSGBASES\" not found; looked for MSGBASES\n"},
      {"empty MSGBASES", "SMITH\r\n", "", "", 0},
      {"missing message file", "", "c:\\bbs\\msgs\r\n",
       "C:\\BBS\\MSGS file missing!\r\n", 1,
       "badmark: MSGBASES line 1: \"c:\\bbs\\msgs\" is on drive C:, "
       "which has no mapping (--drive C=DIR)\n"},
      {"empty base line", "", "\r\n", " file missing!\r\n", 1,
       "badmark: MSGBASES line 1: an empty line names no file\n"},
      {"trailing blank stays in path", "", "msgs \r\n",
       "MSGS  file missing!\r\n", 1,
       "badmark: MSGBASES line 1: \"msgs \" not found; looked for msgs \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Skipping the write is what makes the file absent.
    if (c.nits) writeFile(dir / "NITS", c.nits);
    if (c.msgbases) writeFile(dir / "MSGBASES", c.msgbases);
    const ProgramRun run = runProgram(dir.path());
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.errors, c.errors);
  }
}

// The message file exists, though empty, so its probe succeeds and the index is the first name
// found missing.
TEST(DriverTest, MissingIndexIsNamedUpperCasedWithItsSuffix) {
  TempDir dir;
  writeFile(dir / "NITS", "");
  writeFile(dir / "msgs", "");
  writeFile(dir / "MSGBASES", "msgs\r\n");
  const ProgramRun run = runProgram(dir.path());
  EXPECT_EQ(run.output, "MSGS.NDX file missing!\r\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(readFile(dir / "msgs"), "");
  // Looking for the index must not create it.
  EXPECT_FALSE(testing::pathExists(dir / "msgs.ndx"));
}

TEST(DriverTest, BasesAfterAMissingOneAreNotTouched) {
  TempDir dir;
  writeFile(dir / "NITS", "SMITH\r\n");
  // It has no index, so a run that went on to this base would print a line for LATER.NDX as well
  // and fail the output check.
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
    // Nothing opens the other end. An ordinary blocking open for reading would wait here for a
    // writer and the test would not finish.
    ASSERT_EQ(::mkfifo((dir / "NITS").c_str(), 0644), 0);
    const ProgramRun run = runProgram(dir.path());
    const std::string report =
        "\r\nDevice unavailable in module FELDOR15 at address ";
    // The 11 characters after the report are a nine-character address and the closing CR LF. The
    // address is not compared. This has to be an ASSERT: the substr calls below rely on the
    // length, and size() - 2 would wrap round on empty output.
    ASSERT_EQ(run.output.size(), report.size() + 11);
    EXPECT_EQ(run.output.substr(0, report.size()), report);
    EXPECT_EQ(run.output.substr(run.output.size() - 2), "\r\n");
    EXPECT_EQ(run.exitStatus, 68);
  }
#endif
}

}  // namespace
}  // namespace badmark
