// The bash completion the package installs: bash-completion's _longopt,
// reading the options from --help, offers each of them in its one form
// (readline shows a candidate given twice once).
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

// What bash offers for the word `word` after "badmark", sorted, one a line.
ProgramRun complete(const std::string& dir, const std::string& word) {
  const std::string script =
      std::string("source ") + BASH_COMPLETION +
      "\nsource " BADMARK_SOURCE_DIR
      "/../doc/bash-completion/badmark\n"
      "registered=$(complete -p badmark) || exit 1\n"
      "function=${registered#complete -F }; function=${function% badmark}\n"
      "COMP_WORDS=(badmark \"$1\"); COMP_CWORD=1\n"
      "COMP_LINE=\"badmark $1\"; COMP_POINT=${#COMP_LINE}\n"
      "\"$function\" \"$2\" \"$1\" badmark\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort -u\n";
  return runBinary("/bin/bash", dir,
                   {"-c", script, "bash", word, BADMARK_BINARY});
}

TEST(CompletionTest, OffersEveryLongOptionInItsForm) {
  ASSERT_TRUE(std::filesystem::exists(BASH_COMPLETION))
      << "install bash-completion";
  struct Case {
    const char* word;
    const char* want;
  };
  const Case cases[] = {
      {"--",
       "--check\n--directory=\n--drive=\n--dry-run\n--help\n--journal=\n"
       "--json\n--keep-going\n--name=\n--patterns\n--quiet\n--summary\n"
       "--undo=\n--version\n--wait=\n"},
      {"--d", "--directory=\n--drive=\n--dry-run\n"},
      {"--un", "--undo=\n"},
      {"--q", "--quiet\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const ProgramRun run = complete(dir.path(), c.word);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output, c.want);
  }
}

}  // namespace
}  // namespace badmark
