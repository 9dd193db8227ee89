// The command line seen from outside: what each option prints, its exit
// status, and that only a run proper, and never a dry run, changes a file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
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
using testing::writeFile;

// Every entry of a directory with its bytes and modification time.
struct Entry {
  std::string bytes;
  std::int64_t mtimeNs;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

Snapshot snapshot(const std::string& dir) {
  Snapshot out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const auto since = e.last_write_time().time_since_epoch();
    out[e.path().filename().string()] = {
        readFile(e.path().string()),
        std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()};
  }
  return out;
}

// A board whose run would mark messages in both of its bases.
void writeBoard(const std::string& dir, const std::string& msgbases) {
  writeFile(dir + "/NITS", "SPAMMER\r\nTROLL\r\n");
  writeFile(dir + "/MSGBASES", msgbases);
  sample::writeBase(dir + "/main",
                    sample::makeBase(3, {{1, "SYSOP", "ALL", 0},
                                         {2, "SPAMMER", "ALL", 0},
                                         {3, "ALL", "troll", 0}}));
  sample::writeBase(dir + "/local",
                    sample::makeBase(1, {{1, "TROLL", "SYSOP", 0}}));
}

TEST(CommandLineTest, HelpVersionAndUsageErrorsTouchNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    std::string output;  // its start; the whole of it when `whole`
    bool whole;
    std::string errors;
  };
  const Case cases[] = {
      {"help", {"--help"}, 0, "Usage: badmark [OPTION]...\n", false, ""},
      {"help beside a dry run",
       {"--dry-run", "--help"},
       0,
       "Usage: badmark [OPTION]...\n",
       false,
       ""},
      {"version",
       {"--version"},
       0,
       "badmark " BADMARK_VERSION "\nCopyright",
       false,
       ""},
      {"unknown argument",
       {"--force"},
       2,
       "",
       true,
       "badmark: unrecognized option '--force'"
       "\nTry 'badmark --help' for more information.\n"},
      {"a file name is no argument",
       {"NITS"},
       2,
       "",
       true,
       "badmark: extra operand 'NITS'"
       "\nTry 'badmark --help' for more information.\n"},
      {"unknown beside a help",
       {"--help", "-x"},
       2,
       "",
       true,
       "badmark: invalid option -- 'x'"
       "\nTry 'badmark --help' for more information.\n"},
      {"bad drive",
       {"--drive", "CC=/x"},
       2,
       "",
       true,
       "badmark: --drive \"CC=/x\": a drive mapping is X=DIR, with X a "
       "letter from A to Z"
       "\nTry 'badmark --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The base files are missing their index: any open of a base would
    // create one, and any run would print a line.
    writeBoard(dir.path(), "main\r\nlocal\r\n");
    std::filesystem::remove(dir / "local.ndx");
    const Snapshot before = snapshot(dir.path());
    const ProgramRun run = runProgram(dir.path(), c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    if (c.whole) {
      EXPECT_EQ(run.output, c.output);
    } else {
      EXPECT_EQ(run.output.substr(0, c.output.size()), c.output);
      EXPECT_NE(run.output.find(c.args[0] == "--version" ? "NO WARRANTY"
                                                         : "\nExit status: 0"),
                std::string::npos);
    }
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

#ifndef _WIN32
// As GNU tools do: asked-for output that could not be written is a failure.
TEST(CommandLineTest, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    const std::string command = std::string(BADMARK_BINARY) + " " + option +
                                " >/dev/full 2>" + (dir / "errors");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(dir / "errors"),
              "badmark: write error: No space left on device\n");
  }
}
#endif

// The dry run and a real run over two copies of the same board.
TEST(CommandLineTest, DryRunPrintsWhatARunPrintsAndChangesNoByte) {
  struct Case {
    const char* name;
    const char* msgbases;
    int exitStatus;
    bool marks;
  };
  const Case cases[] = {
      {"marks in two bases", "main\r\nlocal\r\n", 0, true},
      {"a missing base after a marked one", "main\r\ngone\r\nlocal\r\n", 1,
       true},
      {"a missing index", "main.ndx\r\n", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir real;
    TempDir dry;
    writeBoard(real.path(), c.msgbases);
    writeBoard(dry.path(), c.msgbases);
    const Snapshot untouched = snapshot(dry.path());

    const ProgramRun wanted = runProgram(real.path());
    const ProgramRun run = runProgram(dry.path(), {"--dry-run"});
    EXPECT_EQ(run.output, wanted.output);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(wanted.exitStatus, c.exitStatus);
    EXPECT_EQ(run.errors, wanted.errors);
    EXPECT_EQ(snapshot(dry.path()), untouched);
    // The real run did mark, so the dry run had something to hold back.
    EXPECT_EQ(readFile(real / "main") != readFile(dry / "main"), c.marks);
    EXPECT_EQ(wanted.output.find("badmark:") != std::string::npos, c.marks);
  }
}

}  // namespace
}  // namespace badmark
