// The sample writer's command line: it writes only where asked, and only
// into a new or an empty directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace badmark::testing {
namespace {

// The tests pass relative targets and look for them under `dir`, so the program has to run there.
ProgramRun runSample(const TempDir& dir, const std::vector<std::string>& args) {
  return runBinary(SAMPLE_BINARY, dir.path(), args);
}

TEST(SampleMainTest, UsageErrorsWriteNothing) {
  // In turn: no target, two unknown options, a value given to --help, one operand too many, and a
  // second operand that is no number, zero, or a number with a letter after it.
  const std::vector<std::vector<std::string>> cases = {
      {},           {"-x", "d"}, {"--bogus"},  {"--help=yes"}, {"a", "b", "c"},
      {"d", "ten"}, {"d", "0"},  {"d", "12x"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // A fresh directory for each case, so that the emptiness check below speaks for that case
    // alone.
    const TempDir dir;
    const ProgramRun run = runSample(dir, args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.errors.starts_with("badmark-sample: ")) << run.errors;
    EXPECT_NE(run.errors.find("usage: badmark-sample"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(SampleMainTest, HelpPrintsUsageAndWritesNothing) {
  const TempDir dir;
  // Asked-for usage goes to standard output with status 0, whereas a usage error puts it on
  // standard error with status 2.
  const ProgramRun run = runSample(dir, {"--help"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.output.starts_with("usage: badmark-sample")) << run.output;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A directory with a file in it and a plain file get the same message, with status 1 to tell the
// refusal from a usage error.
TEST(SampleMainTest, RefusesAnythingButANewOrEmptyDirectory) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "board");
  writeFile(dir / "board/NITS", "SYSOP\r\n");
  writeFile(dir / "plain", "text");
  for (const std::string target : {"board", "plain"}) {
    SCOPED_TRACE(target);
    const ProgramRun run = runSample(dir, {target});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.errors.find("not an empty directory"), std::string::npos);
  }
  // The old NITS unchanged and no MSGBASES beside it show that the refusal came before either was
  // written.
  EXPECT_EQ(readFile(dir / "board/NITS"), "SYSOP\r\n");
  EXPECT_FALSE(pathExists(dir / "board/MSGBASES"));
  EXPECT_EQ(readFile(dir / "plain"), "text");
}

TEST(SampleMainTest, WritesIntoANewOrAnEmptyDirectory) {
  struct Case {
    std::vector<std::string> args;
    std::string written;
  };
  // After "--" the word "-x" names a directory, though the usage test has it refused as an option.
  // "3" is a second operand that is accepted.
  const Case cases[] = {{{"new"}, "new"},
                        {{"empty"}, "empty"},
                        {{"--", "-x"}, "-x"},
                        {{"big", "3"}, "big"}};
  // The cases can share one directory because each writes to a target of its own.
  const TempDir dir;
  std::filesystem::create_directory(dir / "empty");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const ProgramRun run = runSample(dir, c.args);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_TRUE(pathExists(dir / (c.written + "/NITS")));
    EXPECT_TRUE(pathExists(dir / (c.written + "/MSGBASES")));
  }
}

}  // namespace
}  // namespace badmark::testing
