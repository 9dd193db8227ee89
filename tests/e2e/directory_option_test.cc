// -C DIR from another directory: the run is the one started in DIR, and a
// DIR that cannot be entered is a usage error before any file is opened.
#include <gtest/gtest.h>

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

void writeMarkingBoard(const std::string& dir) {
  sample::writeBoard(dir, "BAD\r\n",
                     sample::makeBase(1, {{1, "BAD", "ALL", 0}}));
}

TEST(DirectoryOptionTest, RunsAsIfStartedInTheDirectory) {
  TempDir reference;
  writeMarkingBoard(reference.path());
  const ProgramRun started = runProgram(reference.path());
  ASSERT_EQ(started.exitStatus, 0);

  struct Case {
    const char* name;
    bool absolute;
    std::vector<std::string> args;  // the directory is appended
  };
  const Case cases[] = {
      {"absolute, short form", true, {"-C"}},
      {"relative, long form", false, {"--directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir elsewhere;
    // Lists here too, that the run must not read.
    testing::writeFile(elsewhere / "NITS", "NOBODY\r\n");
    testing::writeFile(elsewhere / "MSGBASES", "none\r\n");
    std::filesystem::create_directory(elsewhere / "board");
    writeMarkingBoard(elsewhere / "board");
    std::vector<std::string> args = c.args;
    args.push_back(c.absolute ? elsewhere / "board" : "board");
    const ProgramRun run = runProgram(elsewhere.path(), args);
    EXPECT_EQ(run.output, started.output);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitStatus, 0);
    for (const char* f : {"msgs", "msgs.ndx"}) {
      EXPECT_EQ(readFile(elsewhere / "board/" + f), readFile(reference / f));
    }
    EXPECT_FALSE(testing::pathExists(elsewhere / "none"));
  }
}

TEST(DirectoryOptionTest, ADirectoryThatCannotBeEnteredIsAUsageError) {
  TempDir dir;
  testing::writeFile(dir / "NITS", "BAD\r\n");
  testing::writeFile(dir / "MSGBASES", "msgs\r\n");
  testing::writeFile(dir / "file", "");
  struct Case {
    const char* arg;
    std::string errors;
  };
  const Case cases[] = {
      {"nope",
       "badmark: cannot change directory to \"nope\": No such file or "
       "directory\n"},
      {"file",
       "badmark: cannot change directory to \"file\": Not a directory\n"},
      {"",
       "badmark: cannot change directory to \"\": No such file or "
       "directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const ProgramRun run = runProgram(dir.path(), {"-C", c.arg});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.errors);
  }
  // The lists here were never looked at: MSGBASES names no base, and a run
  // that reached it would have said so.
  EXPECT_FALSE(testing::pathExists(dir / "msgs"));
}

}  // namespace
}  // namespace badmark
