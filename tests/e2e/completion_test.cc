// The bash completion the package installs: the long options read from
// --help, each in its one form and once on a line, and what each option's
// value can be.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace badmark {
namespace {

using testing::ProgramRun;
using testing::runBinary;
using testing::TempDir;

constexpr char BASH_COMPLETION[] = "/usr/share/bash-completion/bash_completion";

// What bash offers for the last of `words` after "badmark", sorted, one a
// line.
ProgramRun complete(const std::string& dir,
                    const std::vector<std::string>& words) {
  const std::string script =
      std::string("source ") + BASH_COMPLETION +
      "\nsource " BADMARK_SOURCE_DIR
      "/../doc/bash-completion/badmark\n"
      "registered=$(complete -p badmark) || exit 1\n"
      "function=${registered#complete -F }; function=${function% badmark}\n"
      "binary=$1; shift\n"
      "COMP_WORDS=(badmark \"$@\"); COMP_CWORD=$#\n"
      "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
      "\"$function\" \"$binary\" \"${COMP_WORDS[-1]}\" \"${COMP_WORDS[-2]}\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort -u\n";
  std::vector<std::string> args = {"-c", script, "bash", BADMARK_BINARY};
  args.insert(args.end(), words.begin(), words.end());
  return runBinary("/bin/bash", dir, args);
}

TEST(CompletionTest, OffersEveryLongOptionInItsForm) {
  ASSERT_TRUE(std::filesystem::exists(BASH_COMPLETION))
      << "install bash-completion";
  struct Case {
    std::vector<std::string> words;
    const char* want;
  };
  const Case cases[] = {
      {{"--"},
       "--check\n--directory=\n--drive=\n--dry-run\n--help\n--journal=\n"
       "--json\n--keep-going\n--name=\n--patterns\n--quiet\n--summary\n"
       "--undo=\n--version\n--wait=\n"},
      {{"--d"}, "--directory=\n--drive=\n--dry-run\n"},
      {{"--un"}, "--undo=\n"},
      {{"--q"}, "--quiet\n"},
      // Once on a line, in either form; --drive and --name repeat.
      {{"-n", "--d"}, "--directory=\n--drive=\n"},
      {{"--drive=C=/c", "-C", "bbs", "--d"}, "--drive=\n--dry-run\n"},
      {{"--name", "A", "--na"}, "--name=\n"},
      // A value: folders for -C, files for a journal, nothing for a number.
      {{"-C", ""}, "bbs\n"},
      {{"--directory", "b"}, "bbs\n"},
      {{"--journal", ""}, "NITS\nbbs\n"},
      {{"--wait", ""}, "\n"},
      {{"--wait="}, "\n"},
  };
  TempDir dir;
  std::filesystem::create_directory(dir / "bbs");
  testing::writeFile(dir / "NITS", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front() + " ... " + c.words.back());
    const ProgramRun run = complete(dir.path(), c.words);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output, c.want);
  }
}

}  // namespace
}  // namespace badmark
