/*
 * Runs argument lists through the command-line parser and checks the action chosen, the error text
 * and the option values. A table covers what a list amounts to, including abbreviations, help
 * requests and refused combinations; two further tests follow values into the option fields and
 * the drive map. Nothing here starts a run, so RUN means only that the arguments were accepted.
 */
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
    // Arguments only, with no program name in front: an empty list is a plain run.
    std::vector<const char*> args;
    // Settled by the whole list, not by the first match. --version before -h still gives HELP, and
    // --help before an unknown -x still gives USAGE_ERROR: an error outranks help, and help
    // outranks the version.
    Action action;
    // Checked in the failing rows too. --dry-run with --help leaves it true, but --dry-run
    // followed by a bare --drive is an error and leaves it false, although the first option was
    // valid.
    bool dryRun;
    // Compared in full, so a change of wording in the parser needs a change here.
    std::string error;
  };
  // An abbreviation must fit one option: --dry fits --dry-run alone, while --dr also fits --drive.
  // After --journal, "/?" is that option's value and asks for no help. The last rows mostly pair
  // options that are valid apart but refused together.
  const Case cases[] = {
      {"none is a plain run", {}, Action::RUN, false, ""},
      {"dry run", {"--dry-run"}, Action::RUN, true, ""},
      {"dry run, short and bundled", {"-nq"}, Action::RUN, true, ""},
      {"an unambiguous abbreviation", {"--dry"}, Action::RUN, true, ""},
      {"help wins over a run", {"--dry-run", "--help"}, Action::HELP, true, ""},
      {"help wins over the version",
       {"--version", "-h"},
       Action::HELP,
       false,
       ""},
      {"version", {"-V"}, Action::VERSION, false, ""},
      {"\"/?\" is help", {"/?"}, Action::HELP, false, ""},
      {"\"/?\" beside options", {"--dry-run", "/?"}, Action::HELP, true, ""},
      {"\"/?\" as a value is a value",
       {"--journal", "/?"},
       Action::RUN,
       false,
       ""},
      {"\"/?\" beside an operand",
       {"/?", "x"},
       Action::USAGE_ERROR,
       false,
       "extra operand 'x'"},
      {"\"--\" alone ends the options",
       {"--dry-run", "--"},
       Action::RUN,
       true,
       ""},
      {"an unknown argument spoils a help",
       {"--help", "-x"},
       Action::USAGE_ERROR,
       false,
       "invalid option -- 'x'"},
      {"an unknown long option",
       {"--force"},
       Action::USAGE_ERROR,
       false,
       "unrecognized option '--force'"},
      {"an ambiguous abbreviation",
       {"--dr"},
       Action::USAGE_ERROR,
       false,
       "option '--dr' is ambiguous; possibilities: '--dry-run' '--drive'"},
      {"an argument to an option that takes none",
       {"--dry-run=yes"},
       Action::USAGE_ERROR,
       false,
       "option '--dry-run' doesn't allow an argument"},
      {"no operands, not even after \"--\"",
       {"--", "x"},
       Action::USAGE_ERROR,
       false,
       "extra operand 'x'"},
      {"an empty argument is an operand",
       {""},
       Action::USAGE_ERROR,
       false,
       "extra operand ''"},
      {"control bytes never reach the terminal",
       {"--\x1B[2J"},
       Action::USAGE_ERROR,
       false,
       "unrecognized option '--\\x1B[2J'"},
      {"drive in two words and in one",
       {"--drive", "c=/a", "--drive=D=/b"},
       Action::RUN,
       false,
       ""},
      {"drive without its mapping",
       {"--dry-run", "--drive"},
       Action::USAGE_ERROR,
       false,
       "option '--drive' requires an argument"},
      {"directory without its name",
       {"-C"},
       Action::USAGE_ERROR,
       false,
       "option requires an argument -- 'C'"},
      {"drive letter not a letter",
       {"--drive=1=/a"},
       Action::USAGE_ERROR,
       false,
       "--drive \"1=/a\": a drive mapping is X=DIR, with X a letter from A "
       "to Z"},
      {"drive mapped twice in two cases",
       {"--drive=c=/a", "--drive", "C=/b"},
       Action::USAGE_ERROR,
       false,
       "--drive \"C=/b\": drive C: is mapped twice"},
      {"wait not a number",
       {"--wait=5s"},
       Action::USAGE_ERROR,
       false,
       "--wait \"5s\": SECONDS is a whole number from 0 to 86400"},
      {"wait beyond a day",
       {"--wait", "86401"},
       Action::USAGE_ERROR,
       false,
       "--wait \"86401\": SECONDS is a whole number from 0 to 86400"},
      {"a journal named twice",
       {"--journal=a", "--journal=b"},
       Action::USAGE_ERROR,
       false,
       "--journal given twice"},
      {"a name without an undo",
       {"--name=SPAMMER"},
       Action::USAGE_ERROR,
       false,
       "--name needs --undo"},
      {"json with an undo",
       {"--undo=j", "--json"},
       Action::USAGE_ERROR,
       false,
       "--json is for a run or a check; --undo prints its own lines"},
      {"a check keeps no journal",
       {"--check", "--journal=j"},
       Action::USAGE_ERROR,
       false,
       "--check writes nothing, so it keeps no --journal"},
      {"a check counts no run's marks",
       {"--check", "--summary"},
       Action::USAGE_ERROR,
       false,
       "--summary counts a run's marks; --check reports its own"},
      {"an undo skips nothing on purpose",
       {"--undo=j", "--keep-going"},
       Action::USAGE_ERROR,
       false,
       "--undo leaves alone what it cannot restore; leave out --keep-going"},
      {"an undo of no journal",
       {"--undo="},
       Action::USAGE_ERROR,
       false,
       "--undo needs a journal"},
      {"check and undo",
       {"--check", "--undo=j"},
       Action::USAGE_ERROR,
       false,
       "--check and --undo cannot be combined"},
      {"an undo reads no patterns",
       {"--undo=j", "--patterns"},
       Action::USAGE_ERROR,
       false,
       "--undo takes back marks by the NITS line they were made for; leave "
       "out --patterns"},
  };
  // The parser is called many times in one process, so each call must start afresh; a journal or
  // drive left over from an earlier row would make a later one look like a duplicate.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = parseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.options.dryRun, c.dryRun);
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(OptionsTest, EveryValueReachesTheOptions) {
  // --name may be repeated and keeps its order, unlike --journal, which is refused the second
  // time. --summary and -q are accepted beside --undo, where --json and --keep-going are not.
  const std::vector<const char*> args = {
      "-C",     "/srv/bbs", "--wait=30", "--undo",    "j",
      "--name", "A",        "--name=B",  "--summary", "-q"};
  const CommandLine line = parseCommandLine(args);
  // Stops on a refused list and prints the parser's message, since the values below are meaningful
  // only after a successful parse.
  ASSERT_EQ(line.action, Action::RUN) << line.error;
  const Options& o = line.options;
  EXPECT_EQ(o.directory, "/srv/bbs");
  EXPECT_EQ(o.waitSeconds, 30);
  EXPECT_EQ(o.undo, "j");
  EXPECT_EQ(o.undoNames, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(o.summary);
  EXPECT_TRUE(o.quiet);
  EXPECT_FALSE(o.journal || o.check || o.json || o.dryRun);

  // --undo refuses both --keep-going and --patterns, so they need a list without it.
  const std::vector<const char*> keepGoing = {"--keep-going", "--journal=j",
                                              "--pat"};
  EXPECT_TRUE(parseCommandLine(keepGoing).options.keepGoing);
  EXPECT_EQ(parseCommandLine(keepGoing).options.journal, "j");
  EXPECT_TRUE(parseCommandLine(keepGoing).options.patterns);
  // o still refers to the first parse, which the later calls must leave unchanged.
  EXPECT_FALSE(o.patterns);

  // Abbreviation works in one direction only: --journal-less is longer than --journal, so it is an
  // unknown option and not a journal that clashes with --check.
  const std::vector<const char*> check = {"--directory=/b", "--check", "--json",
                                          "--journal-less"};
  EXPECT_EQ(parseCommandLine(check).error,
            "unrecognized option '--journal-less'");
  const std::vector<const char*> checkJson = {"--che", "--js"};
  EXPECT_TRUE(parseCommandLine(checkJson).options.json);
}

TEST(OptionsTest, DriveMappingsReachTheDriveMap) {
  // In the one-word form the first = ends the option name and the second parts the letter from its
  // directory.
  const std::vector<const char*> args = {"--drive", "c=/srv/bbs",
                                         "--drive=e=/mnt/e"};
  const CommandLine line = parseCommandLine(args);
  ASSERT_EQ(line.action, Action::RUN);
  // The mapping was given as c and is found as C, so case does not matter. The assertion has to
  // stop the test on null because the next line dereferences the pointer.
  ASSERT_NE(line.options.drives.directoryOf('C'), nullptr);
  EXPECT_EQ(*line.options.drives.directoryOf('C'), "/srv/bbs");
  ASSERT_NE(line.options.drives.directoryOf('e'), nullptr);
  EXPECT_EQ(*line.options.drives.directoryOf('e'), "/mnt/e");
  // A letter without a mapping gives null, so callers must check before using the directory.
  EXPECT_EQ(line.options.drives.directoryOf('D'), nullptr);
}

}  // namespace
}  // namespace badmark
