// The end of a run in process: the report's bytes, the closing prompt, and
// every open file closed whoever held it.
#include "errors/run_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "errors/run_context.h"
#include "errors/source_files.h"
#include "run/driver.h"
#include "run/options.h"
#include "sample_base.h"
#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::Call;
using testing::exitStatusOf;
using testing::FaultRule;
using testing::ScopedChdir;
using testing::ScopedRun;
using testing::TempDir;
using testing::TestPlatform;

// Call sites with lines of known value; defined at the end of this file.
SourceLocation baseScanLine0x95();
SourceLocation recordFileLine0xABCD();
SourceLocation untabledFileLine0x1234();

TEST(RunErrorTest, ReportBytes) {
  struct Case {
    const char* name;
    std::uint16_t number;
    SourceLocation where;
    std::string want;
    // The status is the error number itself while it fits in a byte: 200 comes back as 200, but
    // 256 would wrap to 0 and look like success, so 255 is wanted instead.
    int status;
  };
  const Case cases[] = {
      {"a row of the table, leading zeros", ERR_DISK_FULL, baseScanLine0x95(),
       "\r\nDisk full in module FELDOR15 at address 0201:0095\r\n", 61},
      {"upper-case hex digits", ERR_ADVANCED_FEATURE, recordFileLine0xABCD(),
       "\r\nAdvanced feature unavailable in module FELDOR15 at address "
       "0303:ABCD\r\n",
       73},
      {"a number without a row", 200, baseScanLine0x95(),
       "\r\nUnprintable error in module FELDOR15 at address 0201:0095\r\n",
       200},
      {"a number no exit status can carry", 256, baseScanLine0x95(),
       "\r\nUnprintable error in module FELDOR15 at address 0201:0095\r\n",
       255},
      {"a file without a number", ERR_OVERFLOW, untabledFileLine0x1234(),
       "\r\nOverflow in module FELDOR15 at address 0000:1234\r\n", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    ScopedRun run(platform);
    EXPECT_EQ(exitStatusOf([&] { raiseRunError(c.number, c.where); }),
              c.status);
    EXPECT_EQ(platform.output(), c.want);
    // The report leaves in one write.
    EXPECT_EQ(platform.stdoutWrites(), 1);
  }
}

// A terminal as interactive as a case says, with nothing to put back.
class PromptedTerminal final : public RunTerminal {
 public:
  explicit PromptedTerminal(bool interactive) : interactive_(interactive) {}
  void restoreTerminal() override {}
  bool interactive() const override { return interactive_; }
  void noticeWritten() override {}

 private:
  const bool interactive_;
};

TEST(RunErrorTest, ThePromptWaitsForOneKeyOnlyAfterAFailureAtATerminal) {
  const std::string report =
      "\r\nDisk full in module FELDOR15 at address 0201:0095\r\n";
  const std::string prompt = "\r\nHit any key to return to system";
  struct Case {
    const char* name;
    bool interactive;
    bool failure;
    int endStatus;  // for endRun
    std::string keys;
    std::string want;
    // Lengths the output had reached at each wait for a key. The one wanted entry is report plus
    // prompt, so the prompt must be written out before the wait starts and the closing line end
    // only after it.
    std::vector<std::size_t> waits;
    std::string keysLeft;
  };
  const Case cases[] = {
      {"failure at a terminal: one key",
       true,
       true,
       0,
       "xy",
       report + prompt + "\r\n",
       {report.size() + prompt.size()},
       "y"},
      {"failure at a terminal, input at its end",
       true,
       true,
       0,
       "",
       report + prompt + "\r\n",
       {report.size() + prompt.size()},
       ""},
      {"failure, not interactive", false, true, 0, "x", report, {}, "x"},
      {"normal end at a terminal",
       true,
       false,
       EXIT_COMPLETE,
       "x",
       "",
       {},
       "x"},
      {"missing-file end at a terminal",
       true,
       false,
       EXIT_MISSING_FILE,
       "x",
       "",
       {},
       "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    // Set for every case, so in the case that is not interactive only the terminal's own answer
    // can hold the prompt back.
    platform.terminalIn = true;
    platform.keys = c.keys;
    ScopedRun run(platform);
    PromptedTerminal terminal(c.interactive);
    runContext().terminal = &terminal;
    const int status = exitStatusOf([&] {
      // raiseRunError does not return, so endRun is reached only without a failure; that is why
      // the failing cases want 61 and not their endStatus of 0.
      if (c.failure) raiseRunError(ERR_DISK_FULL, baseScanLine0x95());
      endRun(c.endStatus);
    });
    EXPECT_EQ(status, c.failure ? 61 : c.endStatus);
    EXPECT_EQ(platform.output(), c.want);
    EXPECT_EQ(platform.keyWaits(), c.waits);
    EXPECT_EQ(platform.keys, c.keysLeft);
  }
}

std::string header() {
  return "High Msg  : 2 \r\nLo Msg    : 1 \r\nActive Msg: 2 \r\n"
         "Ttl Callrs: 42 \r\n";
}

std::string markLine(char number) {
  return std::string("badmark:") + std::string(6, ' ') + "BAD" +
         std::string(11, ' ') + " " + number + " \r\n";
}

TEST(RunErrorTest, AFailureWithEveryFileOpenClosesAllThree) {
  struct Case {
    const char* name;
    std::vector<FaultRule> extraRules;
    std::string reports;
  };
  const std::string writeReport =
      "\r\nDevice I/O error in module FELDOR15 at address 0201:LLLL\r\n";
  const Case cases[] = {
      {"a write fails", {}, writeReport},
      // The base list is the oldest entry: its close fails first, and the
      // two record files are still closed after the second report.
      {"and closing the base list fails too",
       {{Call::CLOSE, "MSGBASES", 0, EIO}},
       writeReport +
           "\r\nDevice I/O error in module FELDOR15 at address 0302:LLLL\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    sample::writeBoard(
        dir.path(), "BAD\r\n",
        sample::makeBase(2, {{1, "BAD", "", 0}, {2, "BAD", "", 0}}));
    const std::string msg = testing::readFile(dir / "msgs");
    const std::string ndx = testing::readFile(dir / "msgs.ndx");

    ScopedChdir inDir(dir.path());
    TestPlatform platform;
    // The second index write fails with EIO, number 57: by then the first message is marked in
    // both files and the second in msgs alone.
    platform.addFault({Call::PWRITE, "*.ndx", 2, EIO});
    for (const FaultRule& rule : c.extraRules) platform.addFault(rule);
    std::vector<std::string> openAtFailure;
    int ndxWrites = 0;
    // The open files are noted during the failing write itself, since the end of the run closes
    // them and they could not be seen afterwards.
    platform.onCall([&](Call call, const std::string& path) {
      if (call == Call::PWRITE && path == "msgs.ndx" && ++ndxWrites == 2) {
        openAtFailure = platform.openPaths();
      }
    });
    ScopedRun run(platform);
    EXPECT_EQ(exitStatusOf([&] { runDriver({}, run.console()); }), 57);

    std::multiset<std::string> open(openAtFailure.begin(), openAtFailure.end());
    EXPECT_EQ(open,
              (std::multiset<std::string>{"MSGBASES", "msgs", "msgs.ndx"}));
    EXPECT_TRUE(platform.openPaths().empty());
    EXPECT_TRUE(runContext().openFiles.empty());
    // Line numbers are masked as LLLL, so edits that move code in the sources do not break the
    // expected reports.
    EXPECT_EQ(testing::withLinesMasked(platform.output()),
              header() + markLine('1') + markLine('2') + c.reports);
    // Both message headers were written; only the first index entry.
    std::string msgWant = msg;
    // Records are 128 bytes and the first is not a message, so message 1 has its changed byte at
    // 128 + 120 = 248 and message 2 at 376.
    msgWant[128 + 120] = '\xE2';
    msgWant[2 * 128 + 120] = '\xE2';
    EXPECT_EQ(testing::readFile(dir / "msgs"), msgWant);
    // The length 4 is needed because the bytes start with NULs, which would end a plain C string
    // at once. The rest from offset 4 must be as before, second entry included.
    EXPECT_EQ(testing::readFile(dir / "msgs.ndx"),
              std::string("\x00\x00\x80\x82", 4) + ndx.substr(4));
  }
}

TEST(RunErrorTest, EverySourceFileHasItsOwnNumber) {
  std::set<std::uint16_t> seen;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(BADMARK_SOURCE_DIR)) {
    if (entry.path().extension() != ".cc") continue;
    SCOPED_TRACE(entry.path().generic_string());
    const std::uint16_t number =
        sourceFileNumber(entry.path().generic_string());
    // Zero is what a report shows for a file without a number, as in 0000:1234 above, so a new .cc
    // file fails here until it gets one.
    EXPECT_NE(number, 0);
    EXPECT_TRUE(seen.insert(number).second) << "number shared";
  }
  // Without this a directory holding no .cc files would pass, as the loop would check nothing.
  EXPECT_FALSE(seen.empty());
}

}  // namespace
}  // namespace badmark

// Call sites at chosen lines, last in the file so that #line moves nothing
// else.
namespace badmark {
namespace {
#line 149 "/build/src/msgbase/base_scan.cc"
// #line numbers the line right after it, so each function must stay on that single line for
// current() to give the chosen value. The leading /build/ here and the bare src/ below show that
// the number is found for either form of path.
SourceLocation baseScanLine0x95() { return SourceLocation::current(); }
#line 43981 "src/fileio/record_file.cc"
SourceLocation recordFileLine0xABCD() { return SourceLocation::current(); }
#line 4660 "tests/errors/run_error_test.cc"
SourceLocation untabledFileLine0x1234() { return SourceLocation::current(); }
}  // namespace
}  // namespace badmark
