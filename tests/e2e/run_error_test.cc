// A run that ends on a run error, seen from outside: the report after the
// lines shown, the marks made before it still in the files, the status.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "sample_base.h"
#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::readFile;
using testing::TempDir;

std::string blanks(std::size_t n) { return std::string(n, ' '); }

TEST(RunErrorProgramTest, AStoredNumberTheRunCannotTakeEndsItAfterAMark) {
  // Message 1 (record 2) is marked first; index entry 2 then leads to the
  // damaged bytes.
  struct Case {
    const char* name;
    const char* file;  // "msgs" or "msgs.ndx"
    std::size_t at;
    std::string bytes;
    std::string report;
    int status;
    std::string diagnostic;  // after the board's directory
  };
  const Case cases[] = {
      // 2^31: one past the largest whole number.
      {"a message number that overflows", "msgs", 2 * 128 + 1,
       std::string("\x00\x00\x00\xA0", 4),
       "\r\nOverflow in module FELDOR15 at address 0201:LLLL\r\n", 6,
       "/msgs): scan stopped: Overflow (run error 6)\n"},
      // 2^25 + 4, the first stored value past record 2^25 + 1, whose
      // position no longer fits 32 bits.
      {"an index entry naming a record beyond 2^25", "msgs.ndx", 4,
       std::string("\x01\x00\x00\x9A", 4),
       "\r\nBad record number in module FELDOR15 at address 0201:LLLL\r\n", 63,
       "/msgs): read record 33554436 refused: the record lies beyond the 4 "
       "GiB a record file can address (run error 63)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    sample::writeBoard(
        dir.path(), "BAD\r\n",
        sample::makeBase(2, {{1, "BAD", "", 0}, {2, "OK", "", 0}}));
    std::string damaged = readFile(dir / c.file);
    damaged.replace(c.at, 4, c.bytes);
    testing::writeFile(dir / c.file, damaged);
    std::string msg = readFile(dir / "msgs");
    std::string ndx = readFile(dir / "msgs.ndx");

    const testing::ProgramRun run = testing::runProgram(dir.path());
    EXPECT_EQ(testing::withLinesMasked(run.output),
              "High Msg  : 2 \r\nLo Msg    : 1 \r\nActive Msg: 2 \r\n"
              "Ttl Callrs: 42 \r\nbadmark:" +
                  blanks(6) + "BAD" + blanks(11) + " 1 \r\n" + c.report);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.errors, "badmark: msgs (" + dir.path() + c.diagnostic);
    msg[128 + 120] = '\xE2';
    EXPECT_EQ(readFile(dir / "msgs"), msg);
    EXPECT_EQ(readFile(dir / "msgs.ndx"),
              std::string("\x00\x00\x80\x82", 4) + ndx.substr(4));
  }
}

}  // namespace
}  // namespace badmark
