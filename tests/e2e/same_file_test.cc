// A base whose index is its message file, by a symbolic link or a second
// name: no mode writes a byte, a run says what the index is (not that
// another process locks it), and the check reports it as a problem.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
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

// Sets up two bases, the first with an index linked to its own message file and the second sound,
// and runs the program once for each pairing of link kind and mode. Every pairing starts in a
// fresh directory, so links and marks from one run cannot reach the next. Status, error text and
// the first base's bytes are compared each time; the mode's arguments select the further checks.
constexpr int EXIT_PROBLEM = 4;
constexpr int ERR_PATH_FILE_ACCESS = 75;

// The @ is replaced by the board's directory before comparing, and only its first occurrence, so
// an expected text may hold one at most.
const std::string REFUSED =
    "badmark: bad.ndx (@/bad.ndx): open refused: is the same file as the "
    "message file \"bad\", not an index (run error 75)\n";

#ifndef _WIN32
TEST(SameFileTest, AnIndexThatIsItsMessageFileIsNamedSo) {
  struct Mode {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string errors;  // "@" stands for the board's directory
  };
  // --keep-going still ends with status 75 although the second base is done. The check puts its
  // finding on standard output, so its error text is empty.
  const Mode modes[] = {
      {"a run", {}, ERR_PATH_FILE_ACCESS, REFUSED},
      {"a dry run", {"--dry-run"}, ERR_PATH_FILE_ACCESS, REFUSED},
      {"--keep-going goes on to the next base",
       {"--keep-going", "--quiet"},
       ERR_PATH_FILE_ACCESS,
       "badmark: MSGBASES line 1: \"bad.ndx\" is the same file as the message "
       "file \"bad\", not an index; base skipped\n"},
      {"a check", {"--check"}, EXIT_PROBLEM, ""},
  };
  for (const bool symbolic : {true, false}) {
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(mode.name) +
                   (symbolic ? ", a symbolic link" : ", a second name"));
      TempDir dir;
      const sample::Base base = sample::makeBase(1, {{1, "SPAMMER", "ALL", 0}});
      sample::writeBoard(dir.path(), "SPAMMER\r\n", base);
      // Replaces the list writeBoard made. The bad base must come first, so that --keep-going has
      // a base left to go on to.
      testing::writeFile(dir / "MSGBASES", "bad\r\ngood\r\n");
      sample::writeBase(dir / "good", base);
      // Only the message file is written for this base, which leaves the name bad.ndx free for the
      // link.
      testing::writeFile(dir / "bad", sample::messageFileBytes(base));
      if (symbolic) {
        // The target is relative and resolves from the link's own directory, not from where the
        // test runs.
        std::filesystem::create_symlink("bad", dir / "bad.ndx");
      } else {
        std::filesystem::create_hard_link(dir / "bad", dir / "bad.ndx");
      }
      const std::string before = readFile(dir / "bad");

      const ProgramRun run = runProgram(dir.path(), mode.args);
      EXPECT_EQ(run.exitStatus, mode.status);
      std::string errors = mode.errors;
      if (const auto at = errors.find('@'); at != std::string::npos) {
        errors.replace(at, 1, dir.path());
      }
      EXPECT_EQ(run.errors, errors);
      EXPECT_EQ(readFile(dir / "bad"), before);
      EXPECT_EQ(run.output.find("locked"), std::string::npos);
      if (mode.args.empty() || mode.args[0] == "--dry-run") {
        EXPECT_NE(run.output.find("Path/File access error"), std::string::npos)
            << run.output;
        // The refusal comes before even the header of the base is shown.
        EXPECT_EQ(run.output.find("High Msg"), std::string::npos);
      }
      if (mode.args == std::vector<std::string>{"--keep-going", "--quiet"}) {
        // Both bases are made from the same sample, so the bytes of bad also serve as the unmarked
        // state of good; a difference shows it was marked.
        EXPECT_NE(readFile(dir / "good"), before);
      }
      if (mode.args == std::vector<std::string>{"--check"}) {
        EXPECT_NE(
            run.output.find("  problem: the index is the message file itself"),
            std::string::npos)
            << run.output;
        const ProgramRun json = runProgram(dir.path(), {"--check", "--json"});
        EXPECT_EQ(json.exitStatus, EXIT_PROBLEM);
        // The JSON report has one line per base, so the first line belongs to bad.
        const auto first = nlohmann::json::parse(
            json.output.substr(0, json.output.find('\n')));
        EXPECT_EQ(first["problems"][0], "indexIsMessageFile");
      }
    }
  }
}
#endif

}  // namespace
}  // namespace badmark
