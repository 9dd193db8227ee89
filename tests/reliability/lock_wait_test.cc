// --wait against another process that holds a base's lock: granted once
// the holder lets go within the wait, 70 once the wait is up, and never a
// blocking lock call.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "sample_base.h"
#include "support/files.h"
#include "support/lock_holder.h"
#include "support/tmux_pane.h"

namespace badmark {
namespace {

using testing::LockHolder;
using testing::LockKind;
using testing::TempDir;

// The one message is from BAD, the one name listed, so a run that gets its locks has exactly one
// mark to make.
void markingBoard(const TempDir& dir) {
  sample::writeBoard(dir.path(), "BAD\r\n",
                     sample::makeBase(1, {{1, "BAD", "ALL", 0}}));
}

const std::string MARK_LINE = "badmark:ALL   BAD            1 \r\n";
const std::string REPORT = "\r\nPermission denied in module FELDOR15";

// Steady time is immune to clock changes. The cast drops fractions, so 299.9 ms counts as 299 and
// fails a bound of 300.
long long millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now() - start)
      .count();
}

TEST(LockWaitTest, ALockLetGoWithinTheWaitIsTaken) {
  for (const char* path : {"msgs", "msgs.ndx", "NITS", "MSGBASES"}) {
    SCOPED_TRACE(path);
    TempDir dir;
    markingBoard(dir);
    // Taken before the holder starts, so the whole 300 ms hold lies inside the measured time and
    // the lower bound below cannot fail by a late start.
    const auto start = std::chrono::steady_clock::now();
    LockHolder holder(dir / path, LockKind::OFD_WRITE, 300);
    ASSERT_TRUE(holder.held());
    const testing::ProgramRun run =
        testing::runProgram(dir.path(), {"--wait", "5"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find(MARK_LINE), std::string::npos);
    EXPECT_GE(millisecondsSince(start), 300);
  }
}

TEST(LockWaitTest, ALockHeldPastTheWaitIs70) {
  TempDir dir;
  markingBoard(dir);
  const std::string before = testing::readFile(dir / "msgs");
  // Held until the end of the test, so the second run, without --wait, meets the same lock.
  LockHolder holder(dir / "msgs", LockKind::OFD_WRITE);
  ASSERT_TRUE(holder.held());
  const auto start = std::chrono::steady_clock::now();
  const testing::ProgramRun run =
      testing::runProgram(dir.path(), {"--wait", "1"});
  const long long took = millisecondsSince(start);
  EXPECT_EQ(run.exitStatus, 70);
  EXPECT_NE(run.output.find(REPORT), std::string::npos);
  // Said once as the wait starts, and named by the diagnostic at its end.
  EXPECT_EQ(run.errors,
            "badmark: msgs is locked by another process; waiting up to 1 "
            "second for it\n"
            "badmark: msgs (" +
                dir.path() +
                "/msgs): lock refused: locked by another process through "
                "the whole --wait of 1 second (run error 70)\n");
  EXPECT_EQ(testing::readFile(dir / "msgs"), before);
  EXPECT_GE(took, 1000);
  EXPECT_LT(took, 3000);

  // Without --wait the refusal stands at once.
  const auto again = std::chrono::steady_clock::now();
  // The limit of 500 ms is half the shortest wait used here, so a run that waited a second by
  // default would fail it.
  EXPECT_EQ(testing::runProgram(dir.path()).exitStatus, 70);
  EXPECT_LT(millisecondsSince(again), 500);
}

TEST(LockWaitTest, NoBlockingLockCallIsMade) {
  // Tracing can be denied even where strace is installed, so it is tried on a trivial command
  // first.
  if (!testing::shell("strace -o /dev/null true >/dev/null 2>&1")) {
    GTEST_SKIP() << "strace is missing or cannot trace here";
  }
  TempDir dir;
  markingBoard(dir);
  LockHolder holder(dir / "msgs", LockKind::OFD_WRITE);
  ASSERT_TRUE(holder.held());
  // strace exits with the status of the program it traces, and both their outputs are discarded,
  // so the echoed status is all that the shell prints.
  const std::optional<std::string> status =
      testing::shell("cd " + testing::quoted(dir.path()) +
                     " && strace -f -qq -e trace=fcntl -o trace.txt " +
                     testing::quoted(BADMARK_BINARY) +
                     " --wait 1 </dev/null >/dev/null 2>&1; echo $?");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, "70\n");
  const std::string trace = testing::readFile(dir / "trace.txt");
  // This one substring covers both blocking forms, F_SETLKW and F_OFD_SETLKW.
  EXPECT_EQ(trace.find("SETLKW"), std::string::npos) << trace;
  // Asked again and again within the second: NITS, MSGBASES, then "msgs"
  // many times.
  std::size_t asks = 0;
  // The comma ends the command's name, so F_OFD_SETLKW would not be counted here.
  for (std::size_t at = trace.find("F_OFD_SETLK,"); at != std::string::npos;
       at = trace.find("F_OFD_SETLK,", at + 1)) {
    ++asks;
  }
  // With one ask each for NITS and MSGBASES, eight leaves six for "msgs": a single retry as the
  // wait ends would not pass.
  EXPECT_GE(asks, 8u) << trace;
}

}  // namespace
}  // namespace badmark
