// The --summary line: what a run walked and marked, and how it ended.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "reliability/board.h"
#include "run/driver.h"
#include "run/options.h"

namespace badmark {
namespace {

using testing::Call;
using testing::FaultRule;
using testing::TempDir;
using testing::TestPlatform;

TEST(RunFiguresTest, TheSummaryCountsBasesEntriesMessagesAndMarks) {
  struct Case {
    const char* name;
    const char* msgbases;  // nullptr: the board's
    bool dryRun;
    bool quiet;
    std::optional<FaultRule> fault;
    std::string summary;
    bool journaled = false;
  };
  // The board: "first" has 3 entries, one message matching once and one
  // matching twice; "second" 3 entries and one match.
  const Case cases[] = {
      {"two bases", nullptr, false, false, std::nullopt,
       "bases 2/2, entries 6, messages 3, marks 4, status 0"},
      {"a base listed twice", "first\r\nfirst\r\n", false, false, std::nullopt,
       "bases 2/2, entries 6, messages 2, marks 3, status 0"},
      {"a dry run shows the marks again", "first\r\nfirst\r\n", true, false,
       std::nullopt, "bases 2/2, entries 6, messages 4, marks 6, status 0"},
      {"a missing base", "first\r\ngone\r\nsecond\r\n", false, true,
       std::nullopt, "bases 1/3, entries 3, messages 2, marks 3, status 1"},
      {"a run error", nullptr, false, true,
       FaultRule{.call = Call::LOCK, .pathPattern = "second", .error = EAGAIN},
       "bases 1/2, entries 3, messages 2, marks 3, status 70"},
      // The journal's pass over the run's files counts the bases listed.
      {"journaled", nullptr, false, false, std::nullopt,
       "bases 2/2, entries 6, messages 3, marks 4, status 0", true},
      {"journaled, a missing base", "first\r\ngone\r\nsecond\r\n", false, true,
       std::nullopt, "bases 1/3, entries 3, messages 2, marks 3, status 1",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    if (c.msgbases) testing::writeFile(dir / "MSGBASES", c.msgbases);
    TestPlatform platform;
    if (c.fault) platform.addFault(*c.fault);
    Options options;
    options.summary = true;
    options.dryRun = c.dryRun;
    options.quiet = c.quiet;
    if (c.journaled) options.journal = "journal";
    testing::ScopedChdir here(dir.path());
    testing::ScopedRun run(platform);
    testing::exitStatusOf([&] { runDriver(options, run.console()); });
    const std::string& errors = platform.errors();
    const std::string want = "badmark: summary: " + c.summary + "\n";
    ASSERT_GE(errors.size(), want.size());
    // Last, after any warning or diagnostic; --quiet leaves it alone.
    EXPECT_EQ(errors.substr(errors.size() - want.size()), want);
    if (c.quiet) {
      EXPECT_EQ(errors, want);
    }
  }
}

}  // namespace
}  // namespace badmark
