#include "msgbase/base_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fileio/record_file.h"
#include "msgbase/name_match.h"
#include "sample_base.h"
#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::ScopedRun;
using testing::TempDir;
using testing::TestPlatform;

// 2^31, one past the largest whole number.
const std::string TOO_LARGE("\x00\x00\x00\xA0", 4);

// The figures, then each step as its kind and, for a message, its number
// ("-" where none): "3,1,2,42 M2 M3".
std::string walked(BaseWalk& walk) {
  std::string trace;
  for (const auto& figure : walk.figures()) {
    if (!trace.empty()) trace += ',';
    trace += figure ? std::to_string(*figure) : "-";
  }
  while (walk.nextEntry()) {
    const bool message = walk.follow();
    const WalkStep& step = walk.step();
    if (step.kind == WalkStep::Kind::NOT_A_NUMBER) trace += " N";
    if (!message) continue;
    trace += " M";
    trace += step.messageNumber ? std::to_string(*step.messageNumber) : "-";
  }
  return trace;
}

// A number that does not fit a whole number stops a run's walk where it
// meets it, which then ends the run (6, reported at the walk's caller); a
// check's walk notes it and goes on to the end of the index.
TEST(BaseWalkTest, ANumberThatDoesNotFitEndsARunAndIsNotedByACheck) {
  struct Case {
    const char* name;
    const char* file;  // "" for none damaged
    std::size_t at;
    std::string noted;  // what a check's walk sees
  };
  const Case cases[] = {
      {"sound", "", 0, "3,1,2,42 M2 M3"},
      {"Lo Msg", "msgs", 4, "3,-,2,42 M2 M3"},
      {"an index entry", "msgs.ndx", 4, "3,1,2,42 M2 N"},
      {"a message number", "msgs", 2 * 128 + 1, "3,1,2,42 M2 M-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    sample::writeBase(dir / "msgs", sample::makeBase(3, {{2, "A", "ALL", 0},
                                                         {3, "B", "ALL", 0}}));
    const bool damaged = *c.file != '\0';
    if (damaged) {
      std::string bytes = testing::readFile(dir / c.file);
      bytes.replace(c.at, TOO_LARGE.size(), TOO_LARGE);
      testing::writeFile(dir / c.file, bytes);
    }
    const NameIndex names;
    for (const WalkFaults faults : {WalkFaults::END_RUN, WalkFaults::NOTE}) {
      TestPlatform platform;
      ScopedRun run(platform);
      RecordFile messages;
      RecordFile index;
      ASSERT_EQ(messages.openIfPresent(dir / "msgs", MESSAGE_RECORD_LENGTH),
                RecordFile::OpenResult::OPENED);
      ASSERT_EQ(index.openIfPresent(dir / "msgs.ndx", INDEX_RECORD_LENGTH),
                RecordFile::OpenResult::OPENED);
      std::string trace;
      bool reaches = true;
      const int line = __LINE__ + 3;
      const int status = testing::outcomeOf([&] {
        BaseWalk walk(messages, index, names, faults, WalkNames::EVERY_FIELD,
                      SourceLocation::current());
        trace = walked(walk);
        reaches = walk.runReaches();
        walk.endRunIfStopped();
      });
      if (faults == WalkFaults::NOTE || !damaged) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(trace, c.noted);
        // Past the High Msg message, or past a number no run gets beyond.
        EXPECT_FALSE(reaches);
        continue;
      }
      EXPECT_EQ(status, 6);
      char address[16];
      std::snprintf(address, sizeof address, ":%04X\r\n", line);
      EXPECT_NE(platform.output().find("Overflow in module"),
                std::string::npos);
      EXPECT_NE(platform.output().find(address), std::string::npos)
          << platform.output();
    }
  }
}

}  // namespace
}  // namespace badmark
