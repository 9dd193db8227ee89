// The command line seen from outside: what each option prints, its exit
// status, and that only a run proper, and never a dry run, changes a file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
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

// The help and the version end their lines as the host's tools do.
const std::string NL(HOST_LINE_END);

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
      {"help", {"--help"}, 0, "Usage: badmark [OPTION]..." + NL, false, ""},
      {"help beside a dry run",
       {"--dry-run", "--help"},
       0,
       "Usage: badmark [OPTION]..." + NL,
       false,
       ""},
      {"help as Windows asks",
       {"/?"},
       0,
       "Usage: badmark [OPTION]..." + NL,
       false,
       ""},
      {"version",
       {"--version"},
       0,
       "badmark " BADMARK_VERSION + NL + "Copyright",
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
      EXPECT_NE(
          run.output.find(c.args[0] == "--version" ? "NO WARRANTY"
                                                   : NL + "Exit status:" + NL),
          std::string::npos);
    }
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// The help in the host's words: every line ended alike, the manual named
// as this host has it, and a place for bug reports only where a build has
// one.
TEST(CommandLineTest, TheHelpIsInTheHostsWords) {
  TempDir dir;
  const ProgramRun run = runProgram(dir.path(), {"--help"});
  ASSERT_EQ(run.exitStatus, 0);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < run.output.size(); ++lines) {
    const std::size_t end = run.output.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a last line without its end";
    EXPECT_EQ(run.output[end - 1] == '\r', WINDOWS_HOST) << lines;
    at = end + 1;
  }
  EXPECT_GT(lines, 20u);
  EXPECT_EQ(run.output.find("\r\r"), std::string::npos);
  EXPECT_NE(
      run.output.find(WINDOWS_HOST ? "See badmark.txt " : "See badmark(1) "),
      std::string::npos);
  EXPECT_EQ(run.output.find("Report bugs to") == std::string::npos,
            std::string_view(BADMARK_BUG_ADDRESS).empty());
  if (WINDOWS_HOST) {
    for (const char* linuxOnly : {"root@localhost", "cron", "badmark(1)"}) {
      EXPECT_EQ(run.output.find(linuxOnly), std::string::npos) << linuxOnly;
    }
  }
}

#ifndef _WIN32
// Where standard output goes in a run whose output cannot be written.
enum class LostOutput { CLOSED, FULL_DISK, NO_READER };

struct Ended {
  int status = -1;  // -1 when a signal ended it
  std::string errors;
};

// badmark with `args` in `dir`, standard output as `lost` says and standard
// error read; SIGPIPE as a shell leaves it, so that nothing hides it.
Ended runWithLostOutput(const std::string& dir,
                        const std::vector<std::string>& args, LostOutput lost) {
  int errors[2];
  int output[2];
  if (::pipe(errors) != 0 || ::pipe(output) != 0) std::abort();
  ::close(output[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(errors[1], 2);
    if (lost == LostOutput::CLOSED) ::close(1);
    if (lost == LostOutput::FULL_DISK) {
      ::dup2(::open("/dev/full", O_WRONLY | O_CLOEXEC), 1);
    }
    if (lost == LostOutput::NO_READER) ::dup2(output[1], 1);
    ::close(output[1]);
    ::close(errors[0]);
    ::close(errors[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(BADMARK_BINARY)};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(BADMARK_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(output[1]);
  ::close(errors[1]);
  Ended ended;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(errors[0], chunk, sizeof chunk)) > 0) {
    ended.errors.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(errors[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  return ended;
}

// Output that a failed write lost fails the run, whatever the run is for,
// with one line that says what was lost; the marks and restores are made
// all the same. A reader that left is no failure, in any mode. The help
// and the version are GNU's: any loss fails them.
TEST(CommandLineTest, OutputThatCannotBeWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    LostOutput lost;
    int status;
    // The whole of standard error; "@" stands for the number of bytes the
    // same run prints on a pipe that is read.
    std::string errors;
  };
  const std::string fullDisk =
      "badmark: write error: No space left on device (@ bytes of standard "
      "output lost)\n";
  const std::string closed =
      "badmark: write error: Bad file descriptor (@ bytes of standard output "
      "lost)\n";
  const Case cases[] = {
      {"help, closed",
       {"--help"},
       LostOutput::CLOSED,
       1,
       "badmark: write error: Bad file descriptor\n"},
      {"help, full disk",
       {"--help"},
       LostOutput::FULL_DISK,
       1,
       "badmark: write error: No space left on device\n"},
      {"version, a pipe nobody reads",
       {"--version"},
       LostOutput::NO_READER,
       1,
       "badmark: write error: Broken pipe\n"},
      {"a run, full disk", {}, LostOutput::FULL_DISK, 80, fullDisk},
      {"a run, closed, with its summary",
       {"--summary"},
       LostOutput::CLOSED,
       80,
       closed + "badmark: summary: bases 2/2, entries 4, messages 3, marks 3, "
                "status 80, output lost @ bytes\n"},
      {"a run as JSON, full disk",
       {"--json"},
       LostOutput::FULL_DISK,
       80,
       fullDisk},
      {"a dry run, full disk",
       {"--dry-run"},
       LostOutput::FULL_DISK,
       80,
       fullDisk},
      {"a quiet check, full disk",
       {"--check", "--quiet"},
       LostOutput::FULL_DISK,
       80,
       fullDisk},
      {"check as JSON, closed",
       {"--check", "--json"},
       LostOutput::CLOSED,
       80,
       closed},
      {"undo, full disk",
       {"--undo", "journal"},
       LostOutput::FULL_DISK,
       80,
       fullDisk},
      {"a run, a pipe nobody reads", {}, LostOutput::NO_READER, 0, ""},
      {"a dry run, a pipe nobody reads, with its summary",
       {"--dry-run", "--summary"},
       LostOutput::NO_READER,
       0,
       "badmark: summary: bases 2/2, entries 4, messages 3, marks 3, status "
       "0, output lost @ bytes\n"},
      {"check, a pipe nobody reads", {"--check"}, LostOutput::NO_READER, 0, ""},
      {"undo, a pipe nobody reads",
       {"--undo", "journal"},
       LostOutput::NO_READER,
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir twin;
    const bool undo = !c.args.empty() && c.args[0] == "--undo";
    for (const TempDir* d : {&dir, &twin}) {
      writeBoard(d->path(), "main\r\nlocal\r\n");
      if (undo) {
        ASSERT_EQ(runProgram(d->path(), {"--journal", "journal"}).exitStatus,
                  0);
      }
    }
    const std::string before = readFile(dir / "main");
    const ProgramRun read = runProgram(twin.path(), c.args);
    const Ended ended = runWithLostOutput(dir.path(), c.args, c.lost);
    EXPECT_EQ(ended.status, c.status);
    std::string want = c.errors;
    const std::string shown = std::to_string(read.output.size());
    for (std::size_t at = want.find('@'); at != std::string::npos;
         at = want.find('@', at)) {
      want.replace(at, 1, shown);
    }
    EXPECT_EQ(ended.errors, want);
    // A run's marks are made and an undo's restores, whatever the output.
    EXPECT_EQ(readFile(dir / "main"), readFile(twin / "main"));
    const bool changes = c.args.empty() || c.args[0] == "--summary" ||
                         c.args[0] == "--json" || undo;
    EXPECT_EQ(readFile(dir / "main") != before, changes);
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
