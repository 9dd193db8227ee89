#include "run/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace badmark {
namespace {

using Action = CommandLine::Action;

TEST(OptionsTest, ArgumentsAndWhatTheyAmountTo) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    Action action;
    bool dryRun;
    std::string error;
  };
  const Case cases[] = {
      {"none is today's run", {}, Action::RUN, false, ""},
      {"dry run", {"--dry-run"}, Action::RUN, true, ""},
      {"help wins over a run", {"--dry-run", "--help"}, Action::HELP, true, ""},
      {"help wins over the version",
       {"--version", "--help"},
       Action::HELP,
       false,
       ""},
      {"version", {"--version"}, Action::VERSION, false, ""},
      {"an unknown argument spoils a help",
       {"--help", "-n"},
       Action::USAGE_ERROR,
       false,
       "unknown argument \"-n\"; see badmark --help"},
      {"no abbreviations",
       {"--dry"},
       Action::USAGE_ERROR,
       false,
       "unknown argument \"--dry\"; see badmark --help"},
      {"an empty argument",
       {""},
       Action::USAGE_ERROR,
       false,
       "unknown argument \"\"; see badmark --help"},
      {"control bytes never reach the terminal",
       {"\x1B[2J"},
       Action::USAGE_ERROR,
       false,
       "unknown argument \"\\x1B[2J\"; see badmark --help"},
      {"drive in two words and in one",
       {"--drive", "c=/a", "--drive=D=/b"},
       Action::RUN,
       false,
       ""},
      {"drive without its mapping",
       {"--dry-run", "--drive"},
       Action::USAGE_ERROR,
       false,
       "--drive needs X=DIR; see badmark --help"},
      {"drive letter not a letter",
       {"--drive=1=/a"},
       Action::USAGE_ERROR,
       false,
       "--drive \"1=/a\": a drive mapping is X=DIR, with X a letter from A "
       "to Z; see badmark --help"},
      {"drive mapped twice in two cases",
       {"--drive=c=/a", "--drive", "C=/b"},
       Action::USAGE_ERROR,
       false,
       "--drive \"C=/b\": drive C: is mapped twice; see badmark --help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = parseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.options.dryRun, c.dryRun);
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(OptionsTest, DriveMappingsReachTheDriveMap) {
  const std::vector<const char*> args = {"--drive", "c=/srv/bbs",
                                         "--drive=e=/mnt/e"};
  const CommandLine line = parseCommandLine(args);
  ASSERT_EQ(line.action, Action::RUN);
  ASSERT_NE(line.options.drives.directoryOf('C'), nullptr);
  EXPECT_EQ(*line.options.drives.directoryOf('C'), "/srv/bbs");
  ASSERT_NE(line.options.drives.directoryOf('e'), nullptr);
  EXPECT_EQ(*line.options.drives.directoryOf('e'), "/mnt/e");
  EXPECT_EQ(line.options.drives.directoryOf('D'), nullptr);
}

}  // namespace
}  // namespace badmark
